// The launcher's window as the window manager and a user see it on a full-HD screen.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

// After the harness, which brings in gtest: Xlib's macros would break gtest's headers.
#include <X11/Xutil.h>
#include <png.h>
#include <unistd.h>

namespace e2e {
namespace {

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<XServer>(Size{1920, 1080}); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "the X server did not start";
    server_->MovePointer({10, 10});
    app_ = std::make_unique<App>(*server_);
    ASSERT_TRUE(app_->WaitForWindow());
    ASSERT_TRUE(app_->WaitForFirstPaint());
    shot_ = std::make_unique<Image>(app_->Capture());
  }

  XServer& Server() { return *server_; }
  App& Launcher() { return *app_; }
  const Image& Shot() { return *shot_; }

  static inline std::unique_ptr<XServer> server_;
  std::unique_ptr<App> app_;
  std::unique_ptr<Image> shot_;
};

// An ICCCM text property (STRING or COMPOUND_TEXT) as UTF-8, decoded by Xlib.
std::string DecodeText(_XDisplay* display, const Property& property) {
  std::string text = property.bytes;
  XTextProperty xtext{reinterpret_cast<unsigned char*>(text.data()),
                      XInternAtom(display, property.type.c_str(), False), 8, text.size()};
  char** list = nullptr;
  int count = 0;
  std::string out;
  if (Xutf8TextPropertyToTextList(display, &xtext, &list, &count) == Success && count == 1) {
    out = list[0];
  }
  if (list != nullptr) XFreeStringList(list);
  return out;
}

// The caption names the window and its icon: in UTF-8 for EWMH, and in WM_NAME and
// WM_ICON_NAME in the encodings the ICCCM lists (the title is Cyrillic: COMPOUND_TEXT).
TEST_F(WindowTest, CaptionNamesTheWindowAndItsIcon) {
  const struct {
    const char* name;
    const char* type;
  } names[] = {{"_NET_WM_NAME", "UTF8_STRING"},
               {"_NET_WM_ICON_NAME", "UTF8_STRING"},
               {"WM_NAME", "COMPOUND_TEXT"},
               {"WM_ICON_NAME", "COMPOUND_TEXT"}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    // Wine names the icon in WM_ICON_NAME alone.
    if (UnderWine() && std::string_view(n.name) == "_NET_WM_ICON_NAME") continue;
    const auto property = Server().GetProperty(Launcher().ClientWindow(), n.name);
    if (!property.has_value()) {
      ADD_FAILURE() << n.name << " is missing";
      continue;
    }
    EXPECT_EQ(property->type, n.type);
    EXPECT_EQ(property->format, 8);
    const std::string text =
        property->type == "UTF8_STRING" ? property->bytes : DecodeText(Server().Dpy(), *property);
    EXPECT_EQ(text, Title());
  }
}

std::string HostName() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

TEST_F(WindowTest, ClassMachinePidAndDeleteProtocol) {
  const XWindow w = Launcher().ClientWindow();
  const auto wm_class = Server().GetProperty(w, "WM_CLASS");
  ASSERT_TRUE(wm_class.has_value()) << "WM_CLASS is missing";
  EXPECT_EQ(wm_class->bytes, ExpectedWmClass());

  // The pid means something on the machine it names.
  const auto pid = Server().GetProperty(w, "_NET_WM_PID");
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(pid->numbers, std::vector<long>{Launcher().Pid()});
  const auto machine = Server().GetProperty(w, "WM_CLIENT_MACHINE");
  ASSERT_TRUE(machine.has_value()) << "WM_CLIENT_MACHINE is missing beside _NET_WM_PID";
  EXPECT_EQ(machine->type, "STRING");
  EXPECT_EQ(machine->bytes, HostName());

  const auto protocols = Server().GetAtomNames(w, "WM_PROTOCOLS");
  EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end());
}

TEST_F(WindowTest, FixedSizeAtItsPlace) {
  EXPECT_EQ(Launcher().ClientSize(), ClientSize());
  const Extents e = Launcher().FrameExtents();
  EXPECT_GT(e.top, 0) << "the window manager gave the window no title bar";
  EXPECT_TRUE(FrameAtItsPlace(Launcher()));
}

TEST_F(WindowTest, SizeHintsFixTheSizeAndGivePosition) {
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_NE(XGetWMNormalHints(Server().Dpy(), Launcher().ClientWindow(), &hints, &supplied), 0)
      << "WM_NORMAL_HINTS is missing";
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_TRUE(hints.flags & PMaxSize);
  EXPECT_EQ((Size{hints.min_width, hints.min_height}), ClientSize());
  EXPECT_EQ((Size{hints.max_width, hints.max_height}), ClientSize());
  // Wine places every window by its client area.
  EXPECT_TRUE(hints.flags & PWinGravity);
  EXPECT_EQ(hints.win_gravity, UnderWine() ? StaticGravity : NorthWestGravity);
  EXPECT_TRUE(hints.flags & (PPosition | USPosition)) << "no program-specified position";
}

TEST_F(WindowTest, WindowManagerOffersMinimiseAndCloseOnly) {
  const auto actions = Server().GetAtomNames(Launcher().ClientWindow(), "_NET_WM_ALLOWED_ACTIONS");
  const auto has = [&](const char* action) {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
  };
  std::ostringstream all;
  for (const auto& a : actions) all << a << " ";
  EXPECT_TRUE(has("_NET_WM_ACTION_MINIMIZE")) << all.str();
  EXPECT_TRUE(has("_NET_WM_ACTION_CLOSE")) << all.str();
  EXPECT_FALSE(has("_NET_WM_ACTION_MAXIMIZE_HORZ")) << all.str();
  EXPECT_FALSE(has("_NET_WM_ACTION_MAXIMIZE_VERT")) << all.str();
  EXPECT_FALSE(has("_NET_WM_ACTION_RESIZE")) << all.str();
}

// Motif hints: flags, functions, decorations. A set "all" bit inverts the other bits.
TEST_F(WindowTest, MotifHintsForbidMaximiseAndResize) {
  constexpr long kFunctionsGiven = 1, kDecorationsGiven = 2;
  constexpr long kAll = 1, kResize = 2, kMinimise = 8, kMaximise = 16;           // functions
  constexpr long kResizeHandle = 4, kMinimiseButton = 32, kMaximiseButton = 64;  // decorations
  const auto motif = Server().GetProperty(Launcher().ClientWindow(), "_MOTIF_WM_HINTS");
  ASSERT_TRUE(motif.has_value()) << "_MOTIF_WM_HINTS is missing";
  ASSERT_EQ(motif->format, 32);
  ASSERT_GE(motif->numbers.size(), 3u);
  const long flags = motif->numbers[0];
  const auto effective = [](long bits) { return (bits & kAll) ? ~bits : bits; };
  ASSERT_TRUE(flags & (kFunctionsGiven | kDecorationsGiven)) << "the hints say nothing";
  if (flags & kFunctionsGiven) {
    const long functions = effective(motif->numbers[1]);
    EXPECT_FALSE(functions & kResize);
    EXPECT_FALSE(functions & kMaximise);
    EXPECT_TRUE(functions & kMinimise);
  }
  if (flags & kDecorationsGiven) {
    const long decorations = effective(motif->numbers[2]);
    EXPECT_FALSE(decorations & kResizeHandle);
    EXPECT_FALSE(decorations & kMaximiseButton);
    EXPECT_TRUE(decorations & kMinimiseButton);
  }
}

// An icon image: straight (not premultiplied) ARGB, rows top to bottom.
struct IconImage {
  Size size;
  std::vector<std::uint32_t> argb;
  std::uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * size.width + x]; }
};

std::string Hex(std::uint32_t argb) {
  std::ostringstream out;
  out << std::hex << std::setw(8) << std::setfill('0') << argb;
  return out.str();
}

int Alpha(std::uint32_t argb) { return static_cast<int>(argb >> 24); }
int Channel(std::uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xff); }

// The images of _NET_WM_ICON: width, height and the pixels of each in turn.
::testing::AssertionResult ParseNetWmIcon(const std::vector<long>& numbers,
                                          std::vector<IconImage>& images) {
  for (auto at = numbers.begin(); at != numbers.end();) {
    if (numbers.end() - at < 2) return ::testing::AssertionFailure() << "a truncated header";
    const Size size{static_cast<int>(at[0]), static_cast<int>(at[1])};
    const long pixels = static_cast<long>(size.width) * size.height;
    if (size.width <= 0 || size.height <= 0 || pixels > numbers.end() - at - 2) {
      return ::testing::AssertionFailure() << "a truncated or empty image of " << size;
    }
    IconImage image{size, {}};
    for (long p = 0; p < pixels; ++p) image.argb.push_back(static_cast<std::uint32_t>(at[2 + p]));
    images.push_back(std::move(image));
    at += 2 + pixels;
  }
  return ::testing::AssertionSuccess();
}

// The program's icon picture: resources/icon.png, which ICON_FILE names, as straight ARGB.
IconImage ProgramIcon() {
  const char* path = std::getenv("ICON_FILE");
  if (path == nullptr) throw std::runtime_error("ICON_FILE is not set");
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path) == 0)
    throw std::runtime_error(std::string(path) + ": " + png.message);
  png.format = PNG_FORMAT_ARGB;
  std::vector<unsigned char> data(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, data.data(), 0, nullptr) == 0) {
    const std::string message = png.message;
    png_image_free(&png);
    throw std::runtime_error(std::string(path) + ": " + message);
  }
  IconImage image{{static_cast<int>(png.width), static_cast<int>(png.height)}, {}};
  for (size_t i = 0; i + 3 < data.size(); i += 4) {
    image.argb.push_back(static_cast<std::uint32_t>(data[i]) << 24 | data[i + 1] << 16 |
                         data[i + 2] << 8 | data[i + 3]);
  }
  return image;
}

// The smallest box holding some pixels: right and bottom exclusive, empty at first.
struct Box {
  int left = 1 << 20;
  int top = 1 << 20;
  int right = 0;
  int bottom = 0;
  void Add(int x, int y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x + 1);
    bottom = std::max(bottom, y + 1);
  }
};

// Whether `square` is the square `picture` scaled to its size. Checked where a pixel of
// `square` covers only transparent pixels of the picture (none may show), or only opaque ones of
// nearly one colour (that colour it must be); and the box of its visible pixels must be the
// picture's, scaled.
::testing::AssertionResult IsScaledPicture(const IconImage& square, const IconImage& picture) {
  const int side = picture.size.height;
  const int n = square.size.width;
  if (square.size.height != n) return ::testing::AssertionFailure() << "not square";
  constexpr int kSpread = 8;
  int compared_opaque = 0;
  Box shown;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const std::uint32_t got = square.At(x, y);
      if (Alpha(got) != 0) shown.Add(x, y);
      std::vector<std::uint32_t> covered;
      for (int v = y * side / n; v * n < (y + 1) * side; ++v) {
        for (int u = x * side / n; u * n < (x + 1) * side; ++u) covered.push_back(picture.At(u, v));
      }
      if (std::all_of(covered.begin(), covered.end(), [](auto p) { return Alpha(p) == 0; })) {
        if (Alpha(got) != 0) {
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") of " << square.size << " shows, alpha "
                 << Alpha(got) << ", where the picture is transparent";
        }
        continue;
      }
      if (!std::all_of(covered.begin(), covered.end(), [](auto p) { return Alpha(p) == 255; })) {
        continue;
      }
      bool uniform = true;
      for (int shift : {0, 8, 16}) {
        const auto [lo, hi] = std::minmax_element(
            covered.begin(), covered.end(),
            [&](auto a, auto b) { return Channel(a, shift) < Channel(b, shift); });
        uniform = uniform && Channel(*hi, shift) - Channel(*lo, shift) <= kSpread;
      }
      if (!uniform) continue;
      ++compared_opaque;
      for (int shift : {0, 8, 16}) {
        double mean = 0;
        for (auto p : covered) mean += Channel(p, shift);
        mean /= static_cast<double>(covered.size());
        if (Alpha(got) < 250 || std::abs(Channel(got, shift) - mean) > kSpread) {
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") of " << square.size << " is ARGB " << Hex(got)
                 << ", where the picture has about channel " << shift << " = " << mean
                 << " all over it";
        }
      }
    }
  }
  if (compared_opaque < n * n / 16) {
    return ::testing::AssertionFailure()
           << "only " << compared_opaque << " pixels of " << square.size
           << " are where the picture is of one colour";
  }
  Box visible;  // the picture's visible pixels
  for (int y = 0; y < picture.size.height; ++y) {
    for (int x = 0; x < picture.size.width; ++x) {
      if (Alpha(picture.At(x, y)) != 0) visible.Add(x, y);
    }
  }
  // Scaled, a square pixel shows where it covers a visible pixel, if only a little of one (too
  // little may round to nothing: one pixel less on each side).
  const Box want{visible.left * n / side, visible.top * n / side,
                 (visible.right * n + side - 1) / side, (visible.bottom * n + side - 1) / side};
  const auto within = [](int got, int from, int to) { return got >= from && got <= to; };
  if (!within(shown.left, want.left, want.left + 1) || !within(shown.top, want.top, want.top + 1) ||
      !within(shown.right, want.right - 1, want.right) ||
      !within(shown.bottom, want.bottom - 1, want.bottom)) {
    return ::testing::AssertionFailure()
           << "the visible pixels of " << square.size << " span columns " << shown.left << ".."
           << shown.right - 1 << " and rows " << shown.top << ".." << shown.bottom - 1
           << ", not about " << want.left << ".." << want.right - 1 << " and " << want.top << ".."
           << want.bottom - 1;
  }
  return ::testing::AssertionSuccess();
}

// _NET_WM_ICON offers the form's icon, the largest of the window's icon file (which
// tools/make-icons.py makes of 16 to 48 pixels), then the window's others: each
// resources/icon.png scaled, never another picture. Under Wine the property holds the
// window's big and small icons.
TEST_F(WindowTest, IconsAreThePictureScaled) {
  const auto property = Server().GetProperty(Launcher().ClientWindow(), "_NET_WM_ICON");
  ASSERT_TRUE(property.has_value()) << "_NET_WM_ICON is missing";
  std::vector<IconImage> images;
  ASSERT_TRUE(ParseNetWmIcon(property->numbers, images));
  std::vector<Size> sizes(images.size());
  std::transform(images.begin(), images.end(), sizes.begin(), [](const auto& i) { return i.size; });
  const std::vector<Size> want = UnderWine()
                                     ? std::vector<Size>{{32, 32}, {16, 16}}
                                     : std::vector<Size>{{48, 48}, {16, 16}, {24, 24}, {32, 32}};
  ASSERT_EQ(sizes, want);

  const IconImage picture = ProgramIcon();
  ASSERT_EQ(picture.size.width, picture.size.height);
  for (const IconImage& image : images) {
    if (image.size != picture.size) {
      EXPECT_TRUE(IsScaledPicture(image, picture));
      continue;
    }
    for (int y = 0; y < picture.size.height; ++y) {
      for (int x = 0; x < picture.size.width; ++x) {
        const std::uint32_t got = image.At(x, y);
        const std::uint32_t wanted = picture.At(x, y);
        ASSERT_EQ(Alpha(got), Alpha(wanted)) << "at (" << x << ", " << y << ")";
        if (Alpha(wanted) < 255) continue;  // colours of translucent pixels lose a little
        for (int shift : {0, 8, 16}) {
          ASSERT_NEAR(Channel(got, shift), Channel(wanted, shift), 1)
              << "at (" << x << ", " << y << ")";
        }
      }
    }
  }
}

// The picture's pixels where it reaches, and the background in the rest of its area.
TEST_F(WindowTest, CoverIsDrawnAtNaturalSizeFromTheCorner) {
  const Rect area = CoverArea();
  const Rect shown = CoverShown();
  int mismatches = 0;
  std::ostringstream first;
  for (int x = area.x; x < area.Right(); ++x) {
    for (int y = area.y; y < area.Bottom(); ++y) {
      const bool on_picture = Inside(shown, {x, y});
      const Rgb want = on_picture ? Cover().At(x - area.x, y - area.y) : Background();
      if (Shot().At(x, y) == want) continue;
      if (++mismatches <= 8) {
        first << " (" << x << ", " << y << "): " << Shot().At(x, y) << " want " << want
              << (on_picture ? " of cover.png" : " of the background");
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "the cover area differs from cover.png at " << Cover().Width() << "x"
                           << Cover().Height() << " from its corner:" << first.str();
}

TEST_F(WindowTest, CoverIsClippedBeforeItsMagentaColumns) {
  for (int x = CoverArea().Right(); x < CoverArea().Right() + 8; ++x) {
    for (int y = 0; y < ClientSize().height; ++y) {
      ASSERT_EQ(Shot().At(x, y), Background()) << "at (" << x << ", " << y << ")";
    }
  }
  const auto magenta =
      FindPixels(Shot(), {0, 0, ClientSize().width, ClientSize().height}, [](Rgb c) {
        return c == Rgb{255, 0, 255};
      });
  std::vector<Point> stray;
  for (Point p : magenta) {
    const Point on_picture{p.x - CoverArea().x, p.y - CoverArea().y};
    if (!Inside(CoverShown(), p) || Cover().At(on_picture) != Rgb{255, 0, 255}) stray.push_back(p);
  }
  EXPECT_TRUE(stray.empty()) << stray.size() << " magenta pixels, first at " << stray.front();
}

class TileTest : public WindowTest, public ::testing::WithParamInterface<Tile> {};

TEST_P(TileTest, FaceBevelAndCentredCaption) {
  const Tile& tile = GetParam();
  const Rect r = tile.rect;
  const Rect face = Inset(r, kBevel);
  for (Point p :
       {Point{face.x + 2, face.y + 2}, Point{face.Right() - 3, face.y + 2},
        Point{face.x + 2, face.Bottom() - 3}, Point{face.Right() - 3, face.Bottom() - 3}}) {
    EXPECT_EQ(Shot().At(p), tile.face) << "face at " << p;
  }
  const Point mid = Centre(r);
  for (int i = 0; i < kBevel; ++i) {
    EXPECT_EQ(Shot().At(mid.x, r.y + i), kBevelLight) << "top side, row " << i;
    EXPECT_EQ(Shot().At(r.x + i, mid.y), kBevelLight) << "left side, column " << i;
    EXPECT_EQ(Shot().At(mid.x, r.Bottom() - 1 - i), kBevelShadow) << "bottom side, row " << i;
    EXPECT_EQ(Shot().At(r.Right() - 1 - i, mid.y), kBevelShadow) << "right side, column " << i;
  }
  const auto caption = BoundingBox(FindPixels(Shot(), face, IsDark));
  ASSERT_TRUE(caption.has_value()) << "no caption text on " << tile.name;
  const Point caption_mid{caption->x + caption->width / 2, caption->y + caption->height / 2};
  EXPECT_NEAR(caption_mid.x, mid.x, 3) << "caption " << *caption;
  EXPECT_NEAR(caption_mid.y, mid.y, 5) << "caption " << *caption;
}

INSTANTIATE_TEST_SUITE_P(Tiles, TileTest, ::testing::ValuesIn(Tiles()),
                         [](const auto& test) { return std::string(test.param.name); });

// Right of the cover, everything outside the heading, the tiles and the button is background.
TEST_F(WindowTest, BackgroundBetweenTheControls) {
  // The heading is sized to its text: a substitute face may make it wider than stored, but it
  // keeps its row and stays within the column.
  const Rect heading_row{HeadingRect().x, HeadingRect().y,
                         Tiles()[0].rect.Right() - HeadingRect().x, HeadingRect().height};
  std::vector<Rect> controls{heading_row, ExitButton()};
  for (const Tile& t : Tiles()) controls.push_back(t.rect);
  const Rect right_side{CoverArea().Right(), 0, ClientSize().width - CoverArea().Right(),
                        ClientSize().height};
  const auto wrong = FindPixels(Shot(), right_side, [](Rgb c) { return c != Background(); });
  int outside = 0;
  std::ostringstream first;
  for (Point p : wrong) {
    if (std::any_of(controls.begin(), controls.end(), [&](const Rect& c) { return Inside(c, p); }))
      continue;
    if (++outside <= 8) first << " " << p << " " << Shot().At(p);
  }
  EXPECT_EQ(outside, 0) << "non-background pixels between controls:" << first.str();
}

TEST_F(WindowTest, HeadingIsBoldMaroonText) {
  const auto ink = FindPixels(Shot(), HeadingRect(), [](Rgb c) { return c != Background(); });
  const auto text = BoundingBox(ink);
  ASSERT_TRUE(text.has_value()) << "the heading is blank";
  const auto not_maroonish = std::count_if(ink.begin(), ink.end(), [&](Point p) {
    const Rgb c = Shot().At(p);
    return !(c.r >= c.g && std::abs(c.g - c.b) <= 8);  // maroon blended into grey: g == b <= r
  });
  EXPECT_LE(not_maroonish, static_cast<long>(ink.size() / 20)) << "heading is not maroon on grey";
  // Fully inked pixels per column of text: about 5 for bold faces at this size, 2 to 3 for
  // regular ones.
  const auto maroon = FindPixels(Shot(), HeadingRect(), IsMaroon);
  EXPECT_GE(static_cast<double>(maroon.size()) / text->width, 4.0)
      << maroon.size() << " maroon pixels over " << *text << ": not bold";
}

TEST_F(WindowTest, ExitButtonShowsGlyphLeftOfUnderlinedCaption) {
  const Rect inner = Inset(ExitButton(), 2);
  EXPECT_TRUE(Near(Shot().At(inner.x + 8, Centre(inner).y), Background(), 20))
      << "button face " << Shot().At(inner.x + 8, Centre(inner).y);

  const auto glyph = BoundingBox(FindPixels(Shot(), inner, IsRed));
  ASSERT_TRUE(glyph.has_value()) << "no red glyph on the Exit button";
  EXPECT_LE(glyph->width, 16);
  EXPECT_LE(glyph->height, 16);
  EXPECT_GE(glyph->width * glyph->height, 64) << "glyph " << *glyph;
  EXPECT_LT(Centre(*glyph).x, Centre(ExitButton()).x) << "glyph " << *glyph;

  // The caption: dark, not red, right of the glyph, kept clear of a focus mark near the edges.
  const Rect band{glyph->Right(), glyph->y - 3, ExitButton().Right() - 7 - glyph->Right(),
                  glyph->height + 6};
  const auto text = FindPixels(Shot(), band, [](Rgb c) { return IsDark(c) && !IsRed(c); });
  const auto caption = BoundingBox(text);
  ASSERT_TRUE(caption.has_value()) << "no caption right of the glyph " << *glyph;
  EXPECT_GE(caption->width, 25) << "caption " << *caption;
  EXPECT_NEAR((glyph->x + caption->Right()) / 2.0, Centre(ExitButton()).x, 4)
      << "glyph " << *glyph << " and caption " << *caption << " are not centred";

  // An underline under the first letter reaches below the baseline of the letters beside it.
  const auto lowest_row = [&](double from, double to) {
    int lowest = -1;
    for (Point p : text) {
      const double at = static_cast<double>(p.x - caption->x) / caption->width;
      if (at >= from && at < to) lowest = std::max(lowest, p.y);
    }
    return lowest;
  };
  const int under_first = lowest_row(0.0, 0.2);
  const int under_middle = lowest_row(0.25, 0.6);
  EXPECT_GT(under_first, under_middle) << "no underline under the first letter of " << *caption;
}

// Dark pixels near the edges of the Exit button's face, clear of its glyph and caption.
size_t FocusMarkPixels(const Image& shot) {
  const Rect face = Inset(ExitButton(), 2);
  const Rect middle = Inset(face, 5);
  const auto dark = FindPixels(shot, face, IsDark);
  return std::count_if(dark.begin(), dark.end(), [&](Point p) { return !Inside(middle, p); });
}

TEST_F(WindowTest, ExitButtonShowsAFocusMarkAtStart) {
  ASSERT_TRUE(Launcher().WaitForFocus());
  EXPECT_TRUE(WaitUntil([&] { return FocusMarkPixels(Launcher().Capture()) >= 20; }, Millis(2000)))
      << "no focus mark on the Exit button: " << FocusMarkPixels(Launcher().Capture())
      << " dark pixels along its edges";
}

TEST_F(WindowTest, ClickingTheCoverOrTheHeadingDoesNothing) {
  Server().MovePointer(Launcher().ToScreen(OnCover()));
  const Image before = Launcher().Capture();
  Launcher().Click(OnCover());
  Launcher().Click(OnHeading());
  Server().MovePointer(Launcher().ToScreen(OnCover()));
  ASSERT_TRUE(Launcher().WaitForRepaint());
  EXPECT_TRUE(Launcher().IsRunning());
  EXPECT_TRUE(Launcher().Capture() == before) << "the window changed after the clicks";
}

}  // namespace
}  // namespace e2e
