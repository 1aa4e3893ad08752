/*
 * Reads an icon file's directory and images, and rebuilds such a file from a group resource whose
 * images are stored apart. ReadIconDirectory checks only that the directory fits; an entry's image
 * range stays unchecked until IconImage gets it with the same file bytes. IconFileOfGroup writes
 * the layout ReadIconDirectory reads: header, entries, then images in entry order. A bad file
 * throws, while an unusable group gives an empty result.
 */
#include "toolkit/formats/ico.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tk::formats {

namespace {

constexpr std::size_t kHeader = 6;
constexpr std::size_t kGroupEntry = 14;
constexpr std::size_t kFileEntry = 16;

// Does no bounds check: the caller makes sure that at + 1 is inside `d`.
std::uint32_t Le16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at] | (d[at + 1] << 8));
}

std::uint32_t Le32(std::span<const std::uint8_t> d, std::size_t at) {
  return Le16(d, at) | (Le16(d, at + 2) << 16);
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

[[noreturn]] void BadIcon(const char* why) {
  throw std::runtime_error(std::string("bad icon: ") + why);
}

}  // namespace

std::vector<IconEntry> ReadIconDirectory(std::span<const std::uint8_t> file) {
  if (file.size() < kHeader || Le16(file, 0) != 0 || Le16(file, 2) != 1)
    BadIcon("not an icon file");
  const std::uint32_t count = Le16(file, 4);
  if (count == 0) BadIcon("no images");
  if (file.size() < kHeader + kFileEntry * count) BadIcon("directory past the end");
  std::vector<IconEntry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kHeader + kFileEntry * i;
    // A side is stored in one byte, so 256 is written as 0.
    entries[i] = {file[at] == 0 ? 256U : file[at], file[at + 1] == 0 ? 256U : file[at + 1],
                  Le32(file, at + 8), Le32(file, at + 12)};
  }
  return entries;
}

std::span<const std::uint8_t> IconImage(std::span<const std::uint8_t> file,
                                        const IconEntry& entry) {
  // The offset is tested first so that the subtraction cannot wrap; adding offset and size in 32
  // bits could.
  if (entry.offset > file.size() || file.size() - entry.offset < entry.size)
    BadIcon("image past the end");
  return file.subspan(entry.offset, entry.size);
}

bool IsPngImage(std::span<const std::uint8_t> image) {
  static constexpr std::uint8_t kPngStart[] = {0x89, 'P', 'N', 'G'};
  return image.size() >= 4 && std::equal(image.begin(), image.begin() + 4, kPngStart);
}

std::vector<std::uint8_t> IconFileOfGroup(
    std::span<const std::uint8_t> group,
    const std::function<std::span<const std::uint8_t>(std::uint16_t id)>& image) {
  if (group.size() < kHeader || Le16(group, 2) != 1) return {};
  const std::size_t listed = Le16(group, 4);
  // The count is capped by what the group holds: 40 bytes have room for (40 - 6) / 14 = 2 entries,
  // whatever it lists.
  const std::size_t count = std::min(listed, (group.size() - kHeader) / kGroupEntry);
  std::vector<std::span<const std::uint8_t>> images;
  std::vector<std::span<const std::uint8_t>> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::span<const std::uint8_t> entry =
        group.subspan(kHeader + i * kGroupEntry, kGroupEntry);
    const std::span<const std::uint8_t> bytes = image(static_cast<std::uint16_t>(Le16(entry, 12)));
    // Skipping before both pushes keeps images[i] and entries[i] about the same picture.
    if (bytes.empty()) continue;
    images.push_back(bytes);
    entries.push_back(entry);
  }
  if (images.empty()) return {};
  std::vector<std::uint8_t> out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(images.size()));
  // The first image follows the directory: with two images it starts at 6 + 2 * 16 = 38, and if it
  // has 100 bytes the second starts at 138.
  auto offset = static_cast<std::uint32_t>(kHeader + kFileEntry * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Width, height, colours, planes and bits as the group has them.
    out.insert(out.end(), entries[i].begin(), entries[i].begin() + 8);
    // The size comes from the bytes in hand, not from the group's entry, so it agrees with the
    // offsets.
    Put32(out, static_cast<std::uint32_t>(images[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& bytes : images) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

}  // namespace tk::formats
