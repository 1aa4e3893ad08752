// formcheck: builds the contents window from its compiled description on the display-less
// backend of the tests, as the program does at start-up (load, OnCreate) and paints it once,
// so that a description that does not fit TForm1 fails the build instead of the program. Then
// it clicks every control that has a click handler and writes down what the program opens:
// the catalogue the demo collection, publishing and the medium's pages are made from.
//
//   formcheck DESCRIPTION.bin [--catalogue FILE.json] [--documents FILE.txt] [NAME=FILE...]
//     --catalogue  the window's title and, in reading order (top to bottom, then left to
//                  right), each tile with the caption the reader sees and what it opens
//     --documents  the documents the tiles open, one path a line, relative to the folder
//                  the program runs in
//     NAME=FILE    resources the components load
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/unit1.h"
#include "tests/unit/fake_platform.h"
#include "toolkit/loader.h"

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

// Every control with a click handler, in reading order, clicked once.
std::vector<Entry> ClickEveryTile(TForm1& form) {
  std::vector<tk::TControl*> tiles;
  for (tk::TComponent* component : form.Components()) {
    auto* control = dynamic_cast<tk::TControl*>(component);
    if (control != nullptr && control->OnClick) tiles.push_back(control);
  }
  std::stable_sort(tiles.begin(), tiles.end(), [](const tk::TControl* a, const tk::TControl* b) {
    const tk::TRect ra = a->FormRect();
    const tk::TRect rb = b->FormRect();
    return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
  });
  std::vector<Entry> entries;
  for (tk::TControl* tile : tiles) {
    tk::fake::ClearOpened();
    tile->Click();
    Entry entry{tile, tile->Caption(), {}, tk::fake::OpenedAddresses()};
    for (const std::string& target : tk::fake::Opened()) {
      if (std::find(entry.addresses.begin(), entry.addresses.end(), target) ==
          entry.addresses.end())
        entry.documents.push_back(target);
    }
    for (const std::string& target : tk::fake::Opened()) {
      if (target.empty() || target.find_first_of("\n\r") != std::string::npos)
        throw std::runtime_error(std::string(tile->Name()) + " opens " + JsonString(target) +
                                 ", which is not a file name or an address");
    }
    entries.push_back(std::move(entry));
  }
  tk::fake::ClearOpened();
  return entries;
}

std::string CatalogueJson(const TForm1& form, const std::vector<Entry>& entries) {
  std::string json = "{\n  \"title\": " + JsonString(form.Caption()) + ",\n  \"entries\": [";
  for (const Entry& entry : entries) {
    json += &entry == entries.data() ? "\n" : ",\n";
    json += "    {\"tile\": " + JsonString(entry.tile->Name()) +
            ", \"caption\": " + JsonString(entry.caption);
    for (const std::string& document : entry.documents)
      json += ", \"kind\": \"document\", \"target\": " + JsonString(document);
    for (const std::string& address : entry.addresses)
      json += ", \"kind\": \"address\", \"target\": " + JsonString(address);
    json += "}";
  }
  return json + "\n  ]\n}\n";
}

struct Options {
  std::string description;
  std::string catalogue;
  std::string documents;
  std::vector<std::string> resources;
};

void Check(const Options& options) {
  for (const std::string& resource : options.resources) {
    const std::size_t equals = resource.find('=');
    if (equals == 0 || equals == std::string::npos)
      throw std::runtime_error("expected NAME=FILE, not " + resource);
    tk::fake::SetResource(resource.substr(0, equals), ReadFile(resource.substr(equals + 1)));
  }
  const std::vector<std::uint8_t> stream = ReadFile(options.description);
  TForm1 form(nullptr);
  tk::LoadForm(form, stream);
  if (form.OnCreate) form.OnCreate(&form);
  tk::fake::Canvas canvas;
  form.DispatchPaint(canvas);

  const std::vector<Entry> entries = ClickEveryTile(form);
  for (const Entry& entry : entries) {
    if (entry.documents.size() + entry.addresses.size() != 1)
      throw std::runtime_error(std::string(entry.tile->Name()) + " opens " +
                               std::to_string(entry.documents.size() + entry.addresses.size()) +
                               " targets, not one");
  }
  if (!options.catalogue.empty()) WriteFile(options.catalogue, CatalogueJson(form, entries));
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
    if ((args[i] == "--catalogue" || args[i] == "--documents") && i + 1 < args.size()) {
      (args[i] == "--catalogue" ? options.catalogue : options.documents) = args[i + 1];
      ++i;
    } else if (args[i].starts_with("-")) {
      usage = true;
    } else {
      options.resources.push_back(args[i]);
    }
  }
  if (usage) {
    std::cerr << "usage: formcheck DESCRIPTION.bin [--catalogue FILE.json] [--documents FILE.txt]"
                 " [NAME=FILE...]\n";
    return 2;
  }
  try {
    Check(options);
  } catch (const std::exception& error) {
    std::cerr << "formcheck: " << options.description << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
