// The content the tests expect, read once from the build's catalogue.json.
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "tests/e2e/window_layout.h"

namespace e2e {

namespace {

// Parses the JSON file at CONTENT_JSON into one Content value and hands out its parts through free
// functions. Every accessor goes through TheContent, whose first call runs Read; later calls reuse
// that result, so the file must exist by then and later changes to it go unseen. A missing key,
// malformed JSON or a rejected colour reaches the accessor's caller as an exception.
Rect RectOf(const nlohmann::json& value) {
  return {value.at(0).get<int>(), value.at(1).get<int>(), value.at(2).get<int>(),
          value.at(3).get<int>()};
}

// "#rrggbb"
Rgb RgbOf(const nlohmann::json& value) {
  // With "#E67814", stoul gives 0xE67814, and the shifts and masks split it into 230, 120 and 20.
  // The length check comes first, so an empty string never reaches stoul.
  const std::string text = value.get<std::string>();
  if (text.size() != 7 || text[0] != '#') throw std::runtime_error("not a colour: " + text);
  const unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
  return {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
          static_cast<int>(rgb & 0xFF)};
}

struct Content {
  std::string title;
  Size client;
  Point place;
  Rgb background;
  Rect cover;
  std::string cover_name;
  Rect heading;
  std::string heading_name;
  Rect exit;
  std::string exit_name;
  std::vector<Tile> tiles;
  std::vector<ContentEntry> entries;
};

Content Read() {
  std::ifstream in(CONTENT_JSON);
  if (!in) throw std::runtime_error(std::string("cannot read ") + CONTENT_JSON);
  const nlohmann::json json = nlohmann::json::parse(in);
  Content c;
  c.title = json.at("title").get<std::string>();
  c.client = {json.at("client").at(0).get<int>(), json.at("client").at(1).get<int>()};
  c.place = {json.at("place").at(0).get<int>(), json.at("place").at(1).get<int>()};
  c.background = RgbOf(json.at("color"));
  c.cover = RectOf(json.at("cover").at("rect"));
  c.cover_name = json.at("cover").at("name").get<std::string>();
  c.heading = RectOf(json.at("heading").at("rect"));
  c.heading_name = json.at("heading").at("name").get<std::string>();
  c.exit = RectOf(json.at("exit").at("rect"));
  c.exit_name = json.at("exit").at("name").get<std::string>();
  // Both vectors grow by one element per JSON entry, so tiles[i] and entries[i] describe the same
  // tile; skipping an entry in one alone would break that pairing.
  for (const nlohmann::json& entry : json.at("entries")) {
    c.tiles.push_back({entry.at("tile").get<std::string>(), RectOf(entry.at("rect")),
                       RgbOf(entry.at("face")), entry.at("name").get<std::string>()});
    c.entries.push_back({entry.at("tile").get<std::string>(),
                         entry.at("caption").get<std::string>(),
                         entry.at("kind").get<std::string>(), entry.at("target").get<std::string>(),
                         entry.at("description").get<std::string>()});
  }
  return c;
}

// If Read throws, the static stays uninitialised and the next call reads the file again.
const Content& TheContent() {
  static const Content content = Read();
  return content;
}

}  // namespace

// The references returned here and below point into the static Content, so they stay valid between
// calls and tests.
const std::string& Title() { return TheContent().title; }
Size ClientSize() { return TheContent().client; }
Point FrameCorner() { return TheContent().place; }
Rgb Background() { return TheContent().background; }
Rect CoverArea() { return TheContent().cover; }
const std::string& CoverName() { return TheContent().cover_name; }
Rect HeadingRect() { return TheContent().heading; }
const std::string& HeadingName() { return TheContent().heading_name; }
Rect ExitButton() { return TheContent().exit; }
const std::string& ExitName() { return TheContent().exit_name; }
const std::vector<Tile>& Tiles() { return TheContent().tiles; }
const std::vector<ContentEntry>& ContentEntries() { return TheContent().entries; }

}  // namespace e2e
