// The launcher window's fixed layout in client coordinates, and pixel searches over it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/xsession.h"

namespace e2e {

// The shipped content as the build's check of the description wrote it (catalogue.json): what
// the window shows and where, so that the tests hold for any conference's content.
struct Tile {
  std::string name;
  Rect rect;
  Rgb face;
  std::string spoken;  // the name a screen reader reads: the caption on one line
};
struct ContentEntry {
  std::string tile;
  std::string caption;  // its lines broken by '\r'
  std::string kind;     // "document" or "address"
  std::string target;   // collection/FILE, or the address
  std::string description;
};
const std::string& Title();
Size ClientSize();
Point FrameCorner();
Rgb Background();
Rect CoverArea();
const std::string& CoverName();
Rect HeadingRect();
const std::string& HeadingName();
Rect ExitButton();
const std::string& ExitName();
// The tiles in reading order, with what each opens.
const std::vector<Tile>& Tiles();
const std::vector<ContentEntry>& ContentEntries();

// WM_CLASS: the launcher's own, or under Wine the program's file name in both halves, as Wine
// names the windows of every program.
inline std::string ExpectedWmClass() {
  return UnderWine() ? std::string("launcher.exe\0launcher.exe\0", 26)
                     : std::string("launcher\0Launcher\0", 18);
}

// How far the frame may lie off the place the program asks for: Wine puts the client area where
// its own Windows frame would have it, and openbox's frame around that is thinner.
inline int FrameSlack() { return UnderWine() ? 4 : 0; }

// The frame's top-left corner at FrameCorner(), give or take FrameSlack().
inline ::testing::AssertionResult FrameAtItsPlace(const App& app) {
  const Rect frame = app.FrameRect();
  if (std::abs(frame.x - FrameCorner().x) <= FrameSlack() &&
      std::abs(frame.y - FrameCorner().y) <= FrameSlack()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "frame " << frame << ", its corner is not at "
                                       << FrameCorner() << " within " << FrameSlack() << " px";
}

inline constexpr Rgb kBevelLight{255, 255, 255};
inline constexpr Rgb kBevelShadow{160, 160, 160};
inline constexpr int kBevel = 3;

inline constexpr Point Centre(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// Where the cover picture shows: at its natural size from the area's corner, clipped to the area.
inline Rect CoverShown() {
  const Rect area = CoverArea();
  return {area.x, area.y, std::min(area.width, Cover().Width()),
          std::min(area.height, Cover().Height())};
}

// Points a user clicks that must do nothing: on the cover and on the heading.
inline Point OnCover() { return Centre(CoverArea()); }
inline Point OnHeading() { return Centre(HeadingRect()); }

inline constexpr Rect Inset(const Rect& r, int by) {
  return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

inline constexpr bool Inside(const Rect& r, Point p) {
  return p.x >= r.x && p.y >= r.y && p.x < r.Right() && p.y < r.Bottom();
}

inline bool IsDark(Rgb c) { return c.r + c.g + c.b < 250; }
inline bool IsRed(Rgb c) { return c.r > 150 && c.g < 80 && c.b < 80; }
inline bool IsMaroon(Rgb c) { return c.r >= 100 && c.r <= 160 && c.g < 40 && c.b < 40; }

// The points of `area` in `image` whose colour satisfies `wanted`.
template <typename Pred>
std::vector<Point> FindPixels(const Image& image, const Rect& area, Pred wanted) {
  std::vector<Point> out;
  for (int y = area.y; y < area.Bottom(); ++y) {
    for (int x = area.x; x < area.Right(); ++x) {
      if (wanted(image.At(x, y))) out.push_back({x, y});
    }
  }
  return out;
}

// The smallest rectangle holding all `points`; nullopt for none.
inline std::optional<Rect> BoundingBox(const std::vector<Point>& points) {
  if (points.empty()) return std::nullopt;
  Point lo = points.front();
  Point hi = points.front();
  for (Point p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  return Rect{lo.x, lo.y, hi.x - lo.x + 1, hi.y - lo.y + 1};
}

}  // namespace e2e
