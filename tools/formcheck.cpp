// formcheck: builds the contents window from its compiled description on the display-less
// backend of the tests, as the program does at start-up (load, OnCreate) and paints it once,
// so that a description that does not fit TForm1 fails the build instead of the program.
//
//   formcheck DESCRIPTION.bin [NAME=FILE...]   NAME=FILE: resources the components load
#include <cerrno>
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

void Check(const std::string& description, const std::vector<std::string>& resources) {
  for (const std::string& resource : resources) {
    const std::size_t equals = resource.find('=');
    if (equals == 0 || equals == std::string::npos)
      throw std::runtime_error("expected NAME=FILE, not " + resource);
    tk::fake::SetResource(resource.substr(0, equals), ReadFile(resource.substr(equals + 1)));
  }
  const std::vector<std::uint8_t> stream = ReadFile(description);
  TForm1 form(nullptr);
  tk::LoadForm(form, stream);
  if (form.OnCreate) form.OnCreate(&form);
  tk::fake::Canvas canvas;
  form.DispatchPaint(canvas);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0].starts_with("-")) {
    std::cerr << "usage: formcheck DESCRIPTION.bin [NAME=FILE...]\n";
    return 2;
  }
  try {
    Check(args[0], {args.begin() + 1, args.end()});
  } catch (const std::exception& error) {
    std::cerr << "formcheck: " << args[0] << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
