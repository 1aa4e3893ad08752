// The icon file's directory as the core reads it, and the icon group resource a Windows program
// carries turned back into the file it was made from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/formats/ico.h"

namespace tk::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A directory entry's first eight bytes: width, height, colours, reserved, planes, bits.
Bytes Sizes(std::uint8_t width, std::uint8_t height) { return {width, height, 0, 0, 1, 0, 32, 0}; }

// An .ico file of `images`, each with its side in the directory.
Bytes IconFile(const std::vector<std::pair<std::uint8_t, Bytes>>& images) {
  Bytes file;
  Put16(file, 0);
  Put16(file, 1);
  Put16(file, static_cast<std::uint32_t>(images.size()));
  auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const auto& [side, image] : images) {
    const Bytes sizes = Sizes(side, side);
    file.insert(file.end(), sizes.begin(), sizes.end());
    Put32(file, static_cast<std::uint32_t>(image.size()));
    Put32(file, offset);
    offset += static_cast<std::uint32_t>(image.size());
  }
  for (const auto& [side, image] : images) file.insert(file.end(), image.begin(), image.end());
  return file;
}

TEST(IconDirectory, ListsEveryImageWithItsBytes) {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1};
  const Bytes dib = {40, 0, 0, 0, 2, 3};
  const Bytes file = IconFile({{16, dib}, {0, png}});
  const std::vector<IconEntry> entries = ReadIconDirectory(file);
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].width, 16U);
  EXPECT_EQ(entries[1].width, 256U) << "0 in the directory";
  EXPECT_EQ(entries[1].height, 256U);
  const std::span<const std::uint8_t> first = IconImage(file, entries[0]);
  const std::span<const std::uint8_t> second = IconImage(file, entries[1]);
  EXPECT_EQ(Bytes(first.begin(), first.end()), dib);
  EXPECT_EQ(Bytes(second.begin(), second.end()), png);
  EXPECT_FALSE(IsPngImage(first));
  EXPECT_TRUE(IsPngImage(second));
}

TEST(IconDirectory, RefusesAFileThatIsNotWhole) {
  const Bytes good = IconFile({{16, {1, 2, 3, 4}}, {32, {5, 6, 7, 8}}});
  Bytes resource_type = good;
  resource_type[2] = 2;  // a cursor file
  Bytes none = good;
  none[4] = 0;
  const struct {
    const char* name;
    Bytes file;
    const char* error;
  } rows[] = {
      {"empty", {}, "bad icon: not an icon file"},
      {"a cursor", resource_type, "bad icon: not an icon file"},
      {"no images", none, "bad icon: no images"},
      {"second entry cut off", Bytes(good.begin(), good.begin() + 6 + 16 + 15),
       "bad icon: directory past the end"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THAT([&] { ReadIconDirectory(row.file); },
                ThrowsMessage<std::runtime_error>(::testing::StrEq(row.error)));
  }

  // The directory is whole; an image past the end is a fault of that image alone.
  Bytes far = good;
  far[6 + 16 + 15] = 0x7F;  // the second image's offset
  const std::vector<IconEntry> entries = ReadIconDirectory(far);
  EXPECT_NO_THROW(IconImage(far, entries[0]));
  EXPECT_THAT([&] { IconImage(far, entries[1]); },
              ThrowsMessage<std::runtime_error>(HasSubstr("image past the end")));
  Bytes long_image = good;
  long_image[6 + 16 + 8] = 5;  // the second image one byte longer than the file
  EXPECT_THAT([&] { IconImage(long_image, ReadIconDirectory(long_image)[1]); },
              ThrowsMessage<std::runtime_error>(HasSubstr("image past the end")));
}

// A group's directory: 14-byte entries, the image's resource id in the last two bytes.
Bytes Group(const std::vector<std::pair<std::uint8_t, std::uint16_t>>& entries,
            std::uint32_t listed) {
  Bytes group;
  Put16(group, 0);
  Put16(group, 1);
  Put16(group, listed);
  for (const auto& [side, id] : entries) {
    const Bytes sizes = Sizes(side, side);
    group.insert(group.end(), sizes.begin(), sizes.end());
    Put32(group, 999);  // the image's size as the resource compiler saw it
    Put16(group, id);
  }
  return group;
}

TEST(IconFileOfGroup, GivesTheFileTheGroupWasMadeFrom) {
  const std::map<std::uint16_t, Bytes> resources = {
      {1, {0x11, 0x12, 0x13}}, {2, {0x21}}, {7, {0x71, 0x72}}};
  const auto image = [&](std::uint16_t id) -> std::span<const std::uint8_t> {
    const auto it = resources.find(id);
    if (it == resources.end()) return {};
    return it->second;
  };
  const struct {
    const char* name;
    Bytes group;
    std::vector<std::pair<std::uint8_t, Bytes>> file;  // empty: none
  } rows[] = {
      {"every image",
       Group({{16, 1}, {32, 2}, {48, 7}}, 3),
       {{16, resources.at(1)}, {32, resources.at(2)}, {48, resources.at(7)}}},
      {"a missing image left out",
       Group({{16, 1}, {32, 5}, {48, 7}}, 3),
       {{16, resources.at(1)}, {48, resources.at(7)}}},
      {"more listed than held",
       Group({{16, 1}, {32, 2}}, 9),
       {{16, resources.at(1)}, {32, resources.at(2)}}},
      {"fewer listed than held", Group({{16, 1}, {32, 2}}, 1), {{16, resources.at(1)}}},
      {"every image missing", Group({{16, 4}}, 1), {}},
      {"a cursor group",
       [] {
         Bytes group = Group({{16, 1}}, 1);
         group[2] = 2;
         return group;
       }(),
       {}},
      {"too short", Bytes{0, 0, 1}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes file = IconFileOfGroup(row.group, image);
    EXPECT_EQ(file, row.file.empty() ? Bytes{} : IconFile(row.file));
  }
}

}  // namespace
}  // namespace tk::formats
