// The contents window as a web page, for the medium's readers whose systems run neither
// program: index.html with the cover as its own PNG file beside it, the heading and one link a
// tile in the window's order, colours and fonts; it works from file:// with neither scripts nor
// network. Made by formcheck from the window it has built and clicked through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/forms.h"

namespace page {

// A tile and what its click opens: a document path relative to the medium's top folder
// ('/'-separated), or a web address.
struct Tile {
  const tk::TControl* control = nullptr;
  std::string caption;  // as the reader sees it, lines separated by '\r'
  std::string target;
  bool document = false;
};

inline constexpr char kCoverFile[] = "cover.png";

// index.html for `form` (created and painted) and its tiles in reading order.
std::string ContentsPage(const tk::TForm& form, const std::vector<Tile>& tiles);
// The form's first picture (the cover) as a PNG file; throws std::runtime_error when the form
// has none.
std::vector<std::uint8_t> CoverPng(const tk::TForm& form);

// A relative path as a URL path: every byte but the unreserved ones and '/' percent-encoded.
std::string PercentEncoded(const std::string& path);

}  // namespace page
