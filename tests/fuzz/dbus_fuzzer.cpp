// The accessibility check's D-Bus reading. Every input is read whole as a bus address list; its
// first byte chooses a piece size and the rest is read as one message (and, once decoded, as a
// status reply, a property change and an owner change) and as what the bus sends after the
// authentication, fed to the conversation in pieces of that size. Nothing may read outside the
// input, or fail to end.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "toolkit/x11/a11y/dbus_wire.h"

namespace dbus = tk::x11::dbus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)dbus::ParseAddresses(bytes);

  if (size == 0) return 0;
  const std::string_view stream = bytes.substr(1);
  if (const std::optional<dbus::Message> message = dbus::Decode(stream)) {
    (void)dbus::VariantBoolean(*message);
    (void)dbus::ReadPropertyChange(*message, "org.a11y.Status",
                                   {"IsEnabled", "ScreenReaderEnabled"});
    (void)dbus::ReadNameOwnerChange(*message, "org.a11y.Bus");
  }

  dbus::StatusQuery query(1000);
  query.Received("OK 0123456789abcdef0123456789abcdef\r\n");
  const std::size_t piece = data[0] % 64 + 1;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    query.Received(stream.substr(at, piece));
    query.Output().clear();  // as the socket would take it
  }
  return 0;
}
