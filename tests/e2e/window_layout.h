// The launcher window's fixed layout in client coordinates, and pixel searches over it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/xsession.h"

namespace e2e {

inline constexpr char kTitle[] = "Велдора-2023";
inline constexpr Size kClientSize{596, 568};
inline constexpr Point kFrameCorner{1055, 233};

// WM_CLASS: the launcher's own, or under Wine the program's file name in both halves, as Wine
// names the windows of every program.
inline std::string ExpectedWmClass() {
  return UnderWine() ? std::string("launcher.exe\0launcher.exe\0", 26)
                     : std::string("launcher\0Launcher\0", 18);
}

// How far the frame may lie off the place the program asks for: Wine puts the client area where
// its own Windows frame would have it, and openbox's frame around that is thinner.
inline int FrameSlack() { return UnderWine() ? 4 : 0; }

// The frame's top-left corner at kFrameCorner, give or take FrameSlack().
inline ::testing::AssertionResult FrameAtItsPlace(const App& app) {
  const Rect frame = app.FrameRect();
  if (std::abs(frame.x - kFrameCorner.x) <= FrameSlack() &&
      std::abs(frame.y - kFrameCorner.y) <= FrameSlack()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "frame " << frame << ", its corner is not at "
                                       << kFrameCorner << " within " << FrameSlack() << " px";
}

inline constexpr Rgb kBackground{240, 240, 240};
inline constexpr Rgb kBevelLight{255, 255, 255};
inline constexpr Rgb kBevelShadow{160, 160, 160};
inline constexpr int kBevel = 3;

inline constexpr Rect kCoverArea{0, 0, 400, 568};
inline constexpr Rect kHeading{425, 8, 131, 25};
inline constexpr Rect kExitButton{408, 520, 177, 36};

struct Tile {
  const char* name;
  Rect rect;
  Rgb face;
  const char* spoken;  // the name a screen reader reads: the caption on one line
};
inline constexpr Tile kTiles[] = {
    {"Panel1", {408, 40, 177, 90}, {255, 255, 128}, "Управление в цифровую эпоху"},
    {"Panel2", {408, 136, 177, 90}, {255, 255, 128}, "Цифровое обучение"},
    {"Panel3", {408, 232, 177, 90}, {255, 255, 128}, "Цифровизация и воспитание"},
    {"Panel4", {408, 328, 177, 90}, {255, 255, 128}, "Обложка сборника"},
    {"Panel5", {408, 424, 177, 40}, {240, 240, 240}, "О сборнике"},
    {"Panel6", {408, 472, 177, 40}, {128, 255, 255}, "На сайт конференции"},
};

// Points a user clicks that must do nothing: on the cover and on the heading.
inline constexpr Point kOnCover{200, 300};
inline constexpr Point kOnHeading{490, 20};

inline constexpr Point Centre(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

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
