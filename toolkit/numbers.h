// Locale-independent conversions between reals and their shortest decimal text, and the
// bits of a number, in forms every supported compiler has.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tk {

// The object representation of `from` as a `To` of the same size.
template <typename To, typename From>
To BitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
                std::is_trivially_copyable_v<From>);
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

// A decimal real ("12.5", "-3e-4"): the nearest double, or nothing when the text is not
// one whole real or its value is out of a double's range.
std::optional<double> ParseReal(std::string_view text);

// The shortest decimal that reads back as exactly `value` (fixed or scientific, whichever
// is shorter, fixed on a tie), as "%g"-style text with a two-digit exponent. Finite only.
std::string ShortestReal(double value);
std::string ShortestReal(float value);

}  // namespace tk
