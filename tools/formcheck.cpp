// formcheck: builds the contents window from its compiled description on the display-less
// backend (toolkit/headless), as the program does at start-up (load, OnCreate) and paints it
// once, so that a description that does not fit TForm1 fails the build instead of the program.
// Then it clicks every control that has a click handler and writes down what the program opens:
// the catalogue the demo collection, publishing and the medium's pages are made from.
//
//   formcheck DESCRIPTION.bin [--map FILE.map] [--catalogue FILE.json] [--documents FILE.txt]
//             [NAME=FILE...]
//     --map        lfmc's map of the stream to its text: faults and warnings then name the
//                  text's line and column (FILE:LINE:COLUMN) instead of the stream's byte
//     --catalogue  the window's title and, in reading order (top to bottom, then left to
//                  right), each tile with the caption the reader sees and what it opens
//     --documents  the documents the tiles open, one path a line, relative to the folder
//                  the program runs in
//     --page       a folder to write the window as a web page into (tools/page.h): index.html
//                  and the cover beside it
//     --glyphs     the fonts the controls draw in, one a line ("PIXELS BOLD ANTIALIAS"), each
//                  with the code points (hexadecimal) of every caption, stored or set at
//                  creation, that tools/glyphs renders for the X11 backend
//     --fit        GLYPHS.bin (tools/glyphs): measured with the X11 program's glyphs, a tile
//                  whose caption does not fit its text area gives one warning; nothing else
//                  is written then
//     NAME=FILE    resources the components load
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "app/unit1.h"
#include "toolkit/headless/headless.h"
#include "toolkit/loader.h"
#include "toolkit/stream.h"
#include "toolkit/utf.h"
#include "tools/page.h"

namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return data;
}

// Writes beside the target and renames, so that a failed run leaves no half file.
void WriteFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temp);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw std::runtime_error("cannot rename " + temp + ": " + std::strerror(errno));
  }
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

struct Entry {
  const tk::TControl* tile;
  std::string caption;
  std::vector<std::string> documents;
  std::vector<std::string> addresses;
};

// Every shown control with a click handler, in reading order, clicked once.
std::vector<Entry> ClickEveryTile(TForm1& form) {
  std::vector<tk::TControl*> tiles;
  for (tk::TComponent* component : form.Components()) {
    auto* control = dynamic_cast<tk::TControl*>(component);
    if (control != nullptr && control->OnClick && control->Showing()) tiles.push_back(control);
  }
  std::stable_sort(tiles.begin(), tiles.end(), [](const tk::TControl* a, const tk::TControl* b) {
    const tk::TRect ra = a->FormRect();
    const tk::TRect rb = b->FormRect();
    return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
  });
  std::vector<Entry> entries;
  for (tk::TControl* tile : tiles) {
    tk::headless::ClearOpened();
    tile->Click();
    Entry entry{tile, tile->Caption(), {}, tk::headless::OpenedAddresses()};
    for (const std::string& target : tk::headless::Opened()) {
      if (std::find(entry.addresses.begin(), entry.addresses.end(), target) ==
          entry.addresses.end())
        entry.documents.push_back(target);
    }
    for (const std::string& target : tk::headless::Opened()) {
      if (target.empty() || target.find_first_of("\n\r") != std::string::npos)
        throw std::runtime_error(std::string(tile->Name()) + " opens " + JsonString(target) +
                                 ", which is not a file name or an address");
    }
    entries.push_back(std::move(entry));
  }
  tk::headless::ClearOpened();
  return entries;
}

std::string JsonRect(const tk::TRect& r) {
  char text[64];
  std::snprintf(text, sizeof text, "[%d, %d, %d, %d]", r.left, r.top, r.width, r.height);
  return text;
}

std::string JsonColor(tk::TRgb c) {
  char text[16];
  std::snprintf(text, sizeof text, "\"#%02x%02x%02x\"", c.r, c.g, c.b);
  return text;
}

// The first shown control of a kind, in creation order.
template <class Control>
const Control* FirstShown(const TForm1& form) {
  for (const tk::TComponent* component : form.Components()) {
    const auto* control = dynamic_cast<const Control*>(component);
    if (control != nullptr && control->Showing()) return control;
  }
  return nullptr;
}

// The window's content as the tests and publishing read it: the title, where the window stands
// and its colour, the cover, the heading, the Exit button and, in reading order, each tile with
// its place, colours, caption, what it opens and what a screen reader is told.
std::string CatalogueJson(const TForm1& form, const std::vector<Entry>& entries) {
  const std::vector<tk::TAccessibleItem> items = form.AccessibleItems();
  const auto spoken = [&](const tk::TControl& control) -> const tk::TAccessibleItem& {
    static const tk::TAccessibleItem kNone;
    const std::size_t index = form.AccessibleIndexOf(&control);
    return index < items.size() ? items[index] : kNone;
  };
  const tk::TRect client = form.BoundsRect();
  char place[96];
  std::snprintf(place, sizeof place, ",\n  \"place\": [%d, %d],\n  \"client\": [%d, %d]",
                client.left, client.top, client.width, client.height);
  std::string json = "{\n  \"title\": " + JsonString(form.Caption()) + place +
                     ",\n  \"color\": " + JsonColor(form.EffectiveColor());
  if (const auto* cover = FirstShown<tk::TImage>(form)) {
    const tk::TBitmap& picture = cover->Picture().bitmap;
    json += ",\n  \"cover\": {\"rect\": " + JsonRect(cover->FormRect()) + ", \"picture\": [" +
            std::to_string(picture.Width()) + ", " + std::to_string(picture.Height()) +
            "], \"name\": " + JsonString(spoken(*cover).name) + "}";
  }
  if (const auto* heading = FirstShown<tk::TLabel>(form)) {
    json += ",\n  \"heading\": {\"caption\": " + JsonString(heading->Caption()) +
            ", \"rect\": " + JsonRect(heading->FormRect()) +
            ", \"text\": " + JsonColor(tk::ColorToRgb(heading->EffectiveFont().color)) +
            ", \"name\": " + JsonString(spoken(*heading).name) + "}";
  }
  if (const auto* exit = FirstShown<tk::TBitBtn>(form)) {
    json += ",\n  \"exit\": {\"caption\": " + JsonString(exit->Caption()) +
            ", \"rect\": " + JsonRect(exit->FormRect()) +
            ", \"name\": " + JsonString(spoken(*exit).name) + "}";
  }
  json += ",\n  \"entries\": [";
  for (const Entry& entry : entries) {
    json += &entry == entries.data() ? "\n" : ",\n";
    json += "    {\"tile\": " + JsonString(entry.tile->Name()) +
            ", \"caption\": " + JsonString(entry.caption);
    for (const std::string& document : entry.documents)
      json += ", \"kind\": \"document\", \"target\": " + JsonString(document);
    for (const std::string& address : entry.addresses)
      json += ", \"kind\": \"address\", \"target\": " + JsonString(address);
    const tk::TAccessibleItem& item = spoken(*entry.tile);
    json += ", \"rect\": " + JsonRect(entry.tile->FormRect()) +
            ", \"face\": " + JsonColor(entry.tile->EffectiveColor()) +
            ", \"text\": " + JsonColor(tk::ColorToRgb(entry.tile->EffectiveFont().color)) +
            ", \"name\": " + JsonString(item.name) +
            ", \"description\": " + JsonString(item.description) + "}";
  }
  return json + "\n  ]\n}\n";
}

// Places in the description: the text's line and column where lfmc left a map, else the
// stream's byte.
class Places {
 public:
  Places(std::string description, const std::string& map_file)
      : description_(std::move(description)) {
    if (map_file.empty()) return;
    std::ifstream in(map_file);
    std::string word;
    if (!in || !(in >> word) || word != "source" || !(in >> std::ws) || !std::getline(in, source_))
      throw std::runtime_error("cannot read the map " + map_file);
    for (std::size_t offset = 0; in >> offset;) {
      int line = 0;
      int column = 0;
      if (!(in >> line >> column)) throw std::runtime_error("cannot read the map " + map_file);
      positions_[offset] = {line, column};
    }
  }

  // "app/unit1.lfm:24:5: <message> in Form1.Panel1", or as the stream's error says it.
  std::string Describe(const tk::StreamError& error) const {
    const auto at = positions_.upper_bound(error.offset());
    if (at == positions_.begin()) return description_ + ": " + error.what();
    const tk::TextPosition& position = std::prev(at)->second;
    return source_ + ':' + std::to_string(position.line) + ':' + std::to_string(position.column) +
           ": " + error.message() + " in " + error.path();
  }

 private:
  std::string description_;
  std::string source_;
  std::map<std::size_t, tk::TextPosition> positions_;
};

// The stream's node of a control, found by the control's path below the form.
const tk::ComponentNode* FindNode(const tk::ComponentNode& node, const tk::TControl& control) {
  if (node.name == control.Name()) return &node;
  for (const tk::ComponentNode& child : node.children) {
    if (const tk::ComponentNode* found = FindNode(child, control)) return found;
  }
  return nullptr;
}

// Where `property` of `control` stands in the stream: its value, else the component.
std::size_t OffsetOf(const tk::ComponentNode& root, const tk::TControl& control,
                     std::string_view property) {
  const tk::ComponentNode* node = FindNode(root, control);
  if (node == nullptr) return root.offset;
  for (const tk::Property& p : node->properties) {
    if (p.name == property) return p.value.offset;
  }
  return node->offset;
}

std::string PathOf(const tk::TControl& control) {
  std::string path = control.Name();
  for (const tk::TControl* parent = control.Parent(); parent != nullptr; parent = parent->Parent())
    path.insert(0, parent->Name() + ".");
  return path;
}

std::string Size(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Every control lies wholly within the form's client area: one that does not would be cut
// off or not seen at all.
void CheckLayout(const TForm1& form, const tk::ComponentNode& root) {
  const int width = form.BoundsRect().width;
  const int height = form.BoundsRect().height;
  for (const tk::TComponent* component : form.Components()) {
    const auto* control = dynamic_cast<const tk::TControl*>(component);
    if (control == nullptr || !control->Showing()) continue;
    const tk::TRect r = control->FormRect();
    std::string_view culprit;
    if (r.left < 0) {
      culprit = "Left";
    } else if (r.top < 0) {
      culprit = "Top";
    } else if (r.Right() > width) {
      culprit = r.left >= width ? "Left" : "Width";
    } else if (r.Bottom() > height) {
      culprit = r.top >= height ? "Top" : "Height";
    } else {
      continue;
    }
    const bool wholly = r.Right() <= 0 || r.Bottom() <= 0 || r.left >= width || r.top >= height;
    throw tk::StreamError(std::string(culprit) + ": " + control->Name() + " at " +
                              std::to_string(r.left) + "," + std::to_string(r.top) + " size " +
                              Size(r.width, r.height) + " lies " + (wholly ? "wholly" : "partly") +
                              " outside the window's client area " + Size(width, height),
                          PathOf(*control), OffsetOf(root, *control, culprit));
  }
}

// A hidden tile (Visible = False) needs no catalogue line, and must have none: its document
// would be required on the medium and never opened.
void CheckHiddenTiles(TForm1& form, const tk::ComponentNode& root) {
  for (tk::TComponent* component : form.Components()) {
    auto* control = dynamic_cast<tk::TControl*>(component);
    if (control == nullptr || !control->OnClick || control->Showing()) continue;
    tk::headless::ClearOpened();
    control->Click();
    const bool opens = !tk::headless::Opened().empty();
    tk::headless::ClearOpened();
    if (opens) {
      throw tk::StreamError("Visible: " + std::string(control->Name()) +
                                " is hidden, but app/catalogue.tsv gives it an entry: remove "
                                "that line, or show the tile",
                            PathOf(*control), OffsetOf(root, *control, "Visible"));
    }
  }
}

// What builds but shows what its author may not mean: a picture smaller than its control,
// which leaves a gap, or larger, which the control clips, and a stored caption that the
// window's creation replaces with another text.
void Warn(const Places& places, const tk::StreamError& warning) {
  std::cerr << "formcheck: warning: " << places.Describe(warning) << '\n';
}

void WarnOfPictures(const TForm1& form, const tk::ComponentNode& root, const Places& places) {
  for (const tk::TComponent* component : form.Components()) {
    const auto* image = dynamic_cast<const tk::TImage*>(component);
    if (image == nullptr || !image->Showing()) continue;
    const tk::TBitmap& picture = image->Picture().bitmap;
    const tk::TRect r = image->BoundsRect();
    const bool smaller = picture.Width() < r.width || picture.Height() < r.height;
    if (!smaller && picture.Width() == r.width && picture.Height() == r.height) continue;
    const std::string control = Size(r.width, r.height);
    std::string text = "Picture.Data: the picture is " + Size(picture.Width(), picture.Height());
    if (smaller) {
      text += ", smaller than the control's " + control + ": it leaves a gap";
    } else {
      text += ", larger than the control's " + control;
      text += ": the window shows its top left " + control + " alone";
    }
    Warn(places, tk::StreamError(text, PathOf(*image), OffsetOf(root, *image, "Picture.Data")));
  }
}

std::string SpacedLines(std::string text) {
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

void WarnOfReplacedCaptions(const TForm1& form, const std::map<std::string, std::string>& stored,
                            const tk::ComponentNode& root, const Places& places) {
  for (const tk::TComponent* component : form.Components()) {
    const auto* control = dynamic_cast<const tk::TControl*>(component);
    if (control == nullptr || !control->Showing()) continue;
    const auto before = stored.find(control->Name());
    if (before == stored.end() || SpacedLines(control->Caption()) == before->second) continue;
    Warn(places, tk::StreamError("Caption: '" + before->second +
                                     "' is not shown: the window's creation " + "sets it to '" +
                                     SpacedLines(control->Caption()) + "' (app/catalogue.tsv)",
                                 PathOf(*control), OffsetOf(root, *control, "Caption")));
  }
}

// Every font a control draws in, with the characters of all captions: what the window can
// show, whichever control shows which caption.
std::string GlyphList(const TForm1& form, const std::map<std::string, std::string>& stored) {
  std::set<char32_t> characters;
  const auto add = [&characters](std::string_view caption) {
    const std::string shown = tk::ShownCaption(caption);
    for (std::size_t pos = 0; pos < shown.size();) {
      const char32_t c = tk::DecodeUtf8(shown, pos);
      if (c >= 0x20) characters.insert(c);
    }
  };
  std::set<std::tuple<int, bool, bool>> fonts;
  for (const tk::TComponent* component : form.Components()) {
    const auto* control = dynamic_cast<const tk::TControl*>(component);
    if (control == nullptr || !control->Showing()) continue;
    const tk::TFont& font = control->EffectiveFont();
    fonts.emplace(font.PixelSize(), (font.style & tk::fsBold) != 0,
                  font.quality != tk::fqNonAntialiased);
    add(control->Caption());
  }
  for (const auto& [name, caption] : stored) add(caption);
  std::string list;
  for (const auto& [pixels, bold, antialias] : fonts) {
    char line[32];
    std::snprintf(line, sizeof line, "%d %d %d", pixels, bold ? 1 : 0, antialias ? 1 : 0);
    list += line;
    for (const char32_t c : characters) {
      std::snprintf(line, sizeof line, " %X", static_cast<unsigned>(c));
      list += line;
    }
    list += '\n';
  }
  return list;
}

// Each shown tile's caption laid out as the panel lays it out (its lines broken as the panel
// breaks them, within its bevels) on a canvas that measures with the X11 program's glyphs: a line
// wider than the text area, or lines taller than it, give one warning with the sizes.
void WarnOfCaptionsThatDoNotFit(const TForm1& form,
                                const std::map<std::string, std::string>& stored,
                                const tk::ComponentNode& root, const Places& places,
                                tk::TCanvas& canvas) {
  for (const tk::TComponent* component : form.Components()) {
    const auto* panel = dynamic_cast<const tk::TPanel*>(component);
    if (panel == nullptr || !panel->Showing() || panel->Caption().empty()) continue;
    const tk::TRect area = panel->TextArea(panel->FormRect());
    const int width = area.width;
    const int height = area.height;
    const tk::TFont& font = panel->EffectiveFont();
    const std::vector<std::string> lines = panel->CaptionLines(canvas, area);
    const int line_height = canvas.Metrics(font).Height();
    std::string problem;
    for (const std::string& line : lines) {
      const int line_width = canvas.TextWidth(font, line);
      if (line_width > width) {
        problem = "the line '" + line + "' is " + std::to_string(line_width) +
                  " pixels wide, wider than the tile's text area of " + std::to_string(width);
        break;
      }
    }
    const int needed = line_height * static_cast<int>(lines.size());
    if (problem.empty() && needed > height) {
      problem = "its " + std::to_string(lines.size()) + " lines take " + std::to_string(needed) +
                " pixels, higher than the tile's text area of " + std::to_string(height);
    }
    if (problem.empty()) continue;
    const auto before = stored.find(panel->Name());
    const bool from_catalogue = before == stored.end() || before->second != panel->Caption();
    Warn(places,
         tk::StreamError("Caption: " + problem + " (Open Sans " + std::to_string(font.PixelSize()) +
                             " px" + ((font.style & tk::fsBold) != 0 ? ", bold" : "") + ")" +
                             (from_catalogue ? " (app/catalogue.tsv)" : ""),
                         PathOf(*panel), OffsetOf(root, *panel, "Caption")));
  }
}

struct Options {
  std::string description;
  std::string fit;
  std::string glyphs;
  std::string map;
  std::string catalogue;
  std::string documents;
  std::string page;
  std::vector<std::string> resources;
};

void Check(const Options& options, const Places& places) {
  for (const std::string& resource : options.resources) {
    const std::size_t equals = resource.find('=');
    if (equals == 0 || equals == std::string::npos)
      throw std::runtime_error("expected NAME=FILE, not " + resource);
    tk::headless::SetResource(resource.substr(0, equals), ReadFile(resource.substr(equals + 1)));
  }
  const std::vector<std::uint8_t> stream = ReadFile(options.description);
  TForm1 form(nullptr);
  try {
    tk::LoadForm(form, stream);
  } catch (const tk::StreamError& error) {
    // A tile's panel deleted from the description: the window's class still has its field.
    const std::string& message = error.message();
    if (!message.starts_with("field ") || !message.ends_with(" has no component")) throw;
    const std::string field = message.substr(6, message.size() - 6 - 17);
    throw tk::StreamError(message +
                              " (to drop a tile, keep its panel with Visible = False; to "
                              "delete it, remove the field " +
                              field + " and its click handler from TForm1 in app/unit1.cpp)",
                          error.path(), error.offset(), error.fault());
  }
  const tk::ComponentNode root = tk::ReadComponentStream(stream);
  std::map<std::string, std::string> stored;
  for (const tk::TComponent* component : form.Components()) {
    const auto* control = dynamic_cast<const tk::TControl*>(component);
    if (control != nullptr && control->Showing()) stored[control->Name()] = control->Caption();
  }
  if (form.OnCreate) form.OnCreate(&form);
  if (!options.fit.empty()) {
    tk::headless::Canvas measuring(ReadFile(options.fit));
    WarnOfCaptionsThatDoNotFit(form, stored, root, places, measuring);
    return;
  }
  tk::headless::Canvas canvas;
  form.DispatchPaint(canvas);
  CheckLayout(form, root);
  WarnOfPictures(form, root, places);
  WarnOfReplacedCaptions(form, stored, root, places);

  CheckHiddenTiles(form, root);
  const std::vector<Entry> entries = ClickEveryTile(form);
  for (const Entry& entry : entries) {
    const std::size_t opened = entry.documents.size() + entry.addresses.size();
    if (opened != 1) {
      throw tk::StreamError("OnClick: a click on " + entry.tile->Name() + " opens " +
                                (opened == 0 ? std::string("nothing: the tile has no entry in "
                                                           "app/catalogue.tsv")
                                             : std::to_string(opened) + " targets, not one"),
                            PathOf(*entry.tile), OffsetOf(root, *entry.tile, "OnClick"));
    }
  }
  if (!options.catalogue.empty()) WriteFile(options.catalogue, CatalogueJson(form, entries));
  if (!options.glyphs.empty()) WriteFile(options.glyphs, GlyphList(form, stored));
  if (!options.page.empty()) {
    std::vector<page::Tile> tiles;
    for (const Entry& entry : entries) {
      const bool document = !entry.documents.empty();
      tiles.push_back({entry.tile, entry.caption,
                       document ? entry.documents.front() : entry.addresses.front(), document});
    }
    WriteFile(options.page + "/index.html", page::ContentsPage(form, tiles));
    const std::vector<std::uint8_t> cover = page::CoverPng(form);
    WriteFile(options.page + "/" + page::kCoverFile, std::string(cover.begin(), cover.end()));
  }
  if (!options.documents.empty()) {
    std::string list;
    for (const Entry& entry : entries) {
      for (const std::string& document : entry.documents) list += document + "\n";
    }
    WriteFile(options.documents, list);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  bool usage = args.empty() || args[0].starts_with("-");
  if (!usage) options.description = args[0];
  for (std::size_t i = 1; i < args.size() && !usage; ++i) {
    if (args[i] == "--map" && i + 1 < args.size()) {
      options.map = args[++i];
    } else if (args[i] == "--page" && i + 1 < args.size()) {
      options.page = args[++i];
    } else if (args[i] == "--glyphs" && i + 1 < args.size()) {
      options.glyphs = args[++i];
    } else if (args[i] == "--fit" && i + 1 < args.size()) {
      options.fit = args[++i];
    } else if ((args[i] == "--catalogue" || args[i] == "--documents") && i + 1 < args.size()) {
      (args[i] == "--catalogue" ? options.catalogue : options.documents) = args[i + 1];
      ++i;
    } else if (args[i].starts_with("-")) {
      usage = true;
    } else {
      options.resources.push_back(args[i]);
    }
  }
  if (usage) {
    std::cerr << "usage: formcheck DESCRIPTION.bin [--map FILE.map] [--catalogue FILE.json]"
                 " [--documents FILE.txt] [--page DIR] [--glyphs FILE] [--fit GLYPHS.bin]"
                 " [NAME=FILE...]\n";
    return 2;
  }
  try {
    const Places places(options.description, options.map);
    try {
      Check(options, places);
    } catch (const tk::StreamError& error) {
      std::cerr << "formcheck: " << places.Describe(error) << '\n';
      return 1;
    }
  } catch (const std::exception& error) {
    std::cerr << "formcheck: " << options.description << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
