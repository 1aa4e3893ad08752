// On a screen too small for the usual place, the window moves just enough to fit; where it
// cannot fit, its title bar stays on the work area and the bottom is cut. Without a window
// manager it starts on the screen.
#include <optional>
#include <ostream>

#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

namespace e2e {
namespace {

struct Strip {
  ReservedStrip::Edge edge;
  int thickness;
};

struct SmallScreen {
  const char* name;
  Size screen;
  std::optional<Strip> strip;  // a panel or taskbar
  bool taller;                 // the frame is taller than the work area
};
void PrintTo(const SmallScreen& row, std::ostream* out) { *out << row.name; }

constexpr SmallScreen kSmallScreens[] = {
    {"FitsInTheBottomRightCorner", {1280, 720}, std::nullopt, false},
    {"TallerThanATaskbarLeaves", {800, 600}, Strip{ReservedStrip::Edge::kBottom, 40}, true},
    {"TallerBelowATopPanel", {800, 600}, Strip{ReservedStrip::Edge::kTop, 30}, true},
};

class SmallScreenTest : public ::testing::TestWithParam<SmallScreen> {};

TEST_P(SmallScreenTest, FrameIsMovedJustEnoughOrToTheTop) {
  const SmallScreen& row = GetParam();
  XServer server(row.screen);
  std::optional<ReservedStrip> strip;
  if (row.strip) strip.emplace(server, row.strip->edge, row.strip->thickness);
  App app(server);
  ASSERT_TRUE(app.WaitForWindow());
  // The launcher moves its frame, if it must, as soon as it learns the frame's size, which the
  // window manager tells it before the window is first exposed: once the cover shows, the move
  // has reached the server, and once the window manager has caught up, the frame is in place.
  const Point on_cover = Centre(CoverShown());
  const Rgb cover_pixel = Cover().At(on_cover.x - CoverArea().x, on_cover.y - CoverArea().y);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return app.Capture({on_cover.x, on_cover.y, 1, 1}).At(0, 0) == cover_pixel;
      },
      StartTimeout()))
      << "the cover is not shown";
  server.SyncWindowManager();

  const Rect work = server.WorkArea();
  const Rect frame = app.FrameRect();
  EXPECT_EQ(frame.height > work.height, row.taller) << "frame " << frame << ", work area " << work;
  EXPECT_LE(std::abs(work.Right() - frame.Right()), FrameSlack())
      << "frame " << frame << " is not moved left just enough for the work area " << work;
  if (row.taller) {
    EXPECT_LE(std::abs(frame.y - work.y), FrameSlack())
        << "frame " << frame << " does not start at the top of the work area " << work;
  } else {
    EXPECT_LE(std::abs(work.Bottom() - frame.Bottom()), FrameSlack())
        << "frame " << frame << " is not moved up just enough for the work area " << work;
  }
  EXPECT_GE(frame.y, work.y) << "the title bar is above the work area: frame " << frame;
  EXPECT_GE(frame.x, work.x) << "frame " << frame;
  EXPECT_EQ(app.ClientSize(), ClientSize());
  // The paint check reads the whole client area, which a top panel pushes past the screen.
  if (Rect{0, 0, row.screen.width, row.screen.height}.Contains(app.ClientRect())) {
    EXPECT_TRUE(app.WaitForFirstPaint());
  }
}

// With no window manager nothing would move the window later: it starts wholly on the screen,
// moved just enough from its stored place.
TEST(NoWindowManagerTest, WindowStartsWhollyOnTheScreen) {
  XServer server({1024, 768}, XServer::WindowManager::kNone);
  App app(server);
  ASSERT_TRUE(app.WaitForWindow());
  EXPECT_TRUE(app.WaitForFirstPaint());
  const Rect client = app.ClientRect();
  const Rect screen{0, 0, 1024, 768};
  EXPECT_TRUE(screen.Contains(client)) << "client area " << client;
  EXPECT_EQ(app.ClientSize(), ClientSize());
  if (!UnderWine()) {
    EXPECT_EQ(client.Right(), 1024) << "client area " << client << " not moved just enough";
    EXPECT_EQ(client.Bottom(), 768) << "client area " << client << " not moved just enough";
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, SmallScreenTest, ::testing::ValuesIn(kSmallScreens),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace e2e
