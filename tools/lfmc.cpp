// lfmc: compiles a component description from its text form to the binary
// stream, or prints a binary stream as text.
//
//   lfmc INPUT.lfm OUTPUT.bin [--map OUTPUT.map] [--include-dir DIR]...
//     file references resolve against INPUT's directory, then each DIR in turn (the build's
//     made files, such as the icons); the map gives, for the stream's
//     components, properties and values, where they stand in INPUT: a first line
//     "source INPUT", then one line "OFFSET LINE COLUMN" each (formcheck's messages use it);
//     pictures given as png('...') are stored with their rows filtered and deflated anew at
//     the highest level (tools/png_rows.h)
//   lfmc --print INPUT.bin
//   lfmc --catalogue INPUT.tsv OUTPUT.inc
//     the program's catalogue (tools/catalogue.h); a fault names INPUT as given, and its line
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "toolkit/stream.h"
#include "toolkit/textform.h"
#include "tools/catalogue.h"
#include "tools/png_rows.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return data;
}

// Writes beside the target and renames, so that a failed run leaves no half file.
void WriteFileAtomically(const fs::path& path, const std::vector<std::uint8_t>& data) {
  fs::path temp = path;
  temp += ".tmp";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::runtime_error("cannot create " + temp.string() + ": " + std::strerror(errno));
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  std::error_code error;
  if (!out) {
    fs::remove(temp, error);
    throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, path, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw std::runtime_error("cannot rename " + temp.string() + ": " + error.message());
  }
}

int Report(const fs::path& file, const std::exception& error) {
  std::cerr << "lfmc: " << file.string() << ": " << error.what() << '\n';
  return 1;
}

// The stream read back has the parsed tree's shape: each part's offset beside its position.
void MapPositions(const tk::ComponentNode& parsed, const tk::ComponentNode& read,
                  std::string& map) {
  auto add = [&](std::size_t offset, const tk::TextPosition& source) {
    map += std::to_string(offset) + ' ' + std::to_string(source.line) + ' ' +
           std::to_string(source.column) + '\n';
  };
  add(read.offset, parsed.source);
  for (std::size_t i = 0; i < parsed.properties.size() && i < read.properties.size(); ++i) {
    add(read.properties[i].offset, parsed.properties[i].source);
    add(read.properties[i].value.offset, parsed.properties[i].value.source);
  }
  for (std::size_t i = 0; i < parsed.children.size() && i < read.children.size(); ++i)
    MapPositions(parsed.children[i], read.children[i], map);
}

int Compile(const fs::path& input, const fs::path& output, const fs::path& map_file,
            const std::vector<fs::path>& include_dirs) {
  std::vector<std::uint8_t> stream;
  std::string map = "source " + input.string() + '\n';
  try {
    const fs::path base = input.parent_path();
    auto load = [&](const std::string& path) {
      fs::path found = base / path;
      for (auto dir = include_dirs.begin(); !fs::exists(found) && dir != include_dirs.end(); ++dir)
        if (fs::exists(*dir / path)) found = *dir / path;
      std::string data = ReadFile(found);
      return std::vector<std::uint8_t>(data.begin(), data.end());
    };
    const tk::ComponentNode tree =
        tk::ParseTextForm(ReadFile(input), load, tools::RecompressedRows);
    stream = tk::WriteComponentStream(tree);
    if (!map_file.empty()) MapPositions(tree, tk::ReadComponentStream(stream), map);
  } catch (const tk::TextFormError& error) {
    // As compilers name a place, so that editors find it.
    std::cerr << "lfmc: " << input.string() << ':' << error.line() << ':' << error.column() << ": "
              << error.message() << '\n';
    return 1;
  } catch (const std::exception& error) {
    return Report(input, error);
  }
  try {
    WriteFileAtomically(output, stream);
    if (!map_file.empty()) WriteFileAtomically(map_file, {map.begin(), map.end()});
  } catch (const std::exception& error) {
    return Report(output, error);
  }
  return 0;
}

int Print(const fs::path& input) {
  std::string text;
  try {
    std::string data = ReadFile(input);
    auto bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    text = tk::PrintTextForm(tk::ReadComponentStream({bytes, data.size()}));
  } catch (const std::exception& error) {
    return Report(input, error);
  }
  std::cout << text << std::flush;
  if (!std::cout) return Report("(stdout)", std::runtime_error("write failed"));
  return 0;
}

int Catalogue(const fs::path& input, const fs::path& output) {
  std::string rows;
  try {
    rows = tools::CompileCatalogue(ReadFile(input), input.string());
  } catch (const tools::CatalogueError& error) {
    std::cerr << "lfmc: " << error.what() << '\n';
    return 1;
  } catch (const std::exception& error) {
    return Report(input, error);
  }
  try {
    WriteFileAtomically(output, {rows.begin(), rows.end()});
  } catch (const std::exception& error) {
    return Report(output, error);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--print") return Print(args[1]);
  if (args.size() == 3 && args[0] == "--catalogue") return Catalogue(args[1], args[2]);
  if (args.size() >= 2 && args.size() % 2 == 0 && !args[0].starts_with("-") &&
      !args[1].starts_with("-")) {
    fs::path map;
    std::vector<fs::path> include_dirs;
    bool known = true;
    for (std::size_t i = 2; i < args.size() && known; i += 2) {
      if (args[i] == "--map" && map.empty())
        map = args[i + 1];
      else if (args[i] == "--include-dir")
        include_dirs.emplace_back(args[i + 1]);
      else
        known = false;
    }
    if (known) return Compile(args[0], args[1], map, include_dirs);
  }
  std::cerr << "usage: lfmc INPUT.lfm OUTPUT.bin [--map OUTPUT.map] [--include-dir DIR]... | "
               "lfmc --print INPUT.bin | lfmc --catalogue INPUT.tsv OUTPUT.inc\n";
  return 2;
}
