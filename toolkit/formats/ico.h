// The Windows icon file (.ico): a directory of images, each a PNG file or a device-independent
// bitmap; and the icon group resource a Windows program carries it as.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tk::formats {

// One image as the file's directory lists it.
struct IconEntry {
  std::uint32_t width = 0;   // 1 to 256
  std::uint32_t height = 0;  // 1 to 256
  std::uint32_t size = 0;    // the image's bytes
  std::uint32_t offset = 0;  // where they start in the file
};

// The directory of an .ico file, in the file's order. Throws std::runtime_error ("bad icon: ...")
// unless the header and every entry are within the file and it lists an image.
std::vector<IconEntry> ReadIconDirectory(std::span<const std::uint8_t> file);

// The bytes of the image `entry` lists. Throws std::runtime_error where they run past the end.
std::span<const std::uint8_t> IconImage(std::span<const std::uint8_t> file, const IconEntry& entry);

// True when an icon's image is a PNG file, false for a device-independent bitmap.
bool IsPngImage(std::span<const std::uint8_t> image);

// An icon group resource as the .ico file it was made from: the group's directory has 14-byte
// entries ending in the image's resource id, the file's 16-byte entries ending in the image's
// offset. `image` gives an image's bytes by its id, empty where it is missing; entries whose
// image is missing are left out. Empty when the group is no icon group or has no image left.
std::vector<std::uint8_t> IconFileOfGroup(
    std::span<const std::uint8_t> group,
    const std::function<std::span<const std::uint8_t>(std::uint16_t id)>& image);

}  // namespace tk::formats
