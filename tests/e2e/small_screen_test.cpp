// On a screen too small for the usual place, the window moves just enough to fit.
#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

namespace e2e {
namespace {

TEST(SmallScreenTest, FrameIsPushedIntoTheBottomRightCorner) {
  XServer server(Size{1280, 720});
  App app(server);
  ASSERT_TRUE(app.WaitForWindow());

  const Rect work = server.WorkArea();
  EXPECT_TRUE(WaitUntil([&] { return work.Contains(app.FrameRect()); }, Millis(5000)))
      << "frame " << app.FrameRect() << " is not inside the work area " << work;
  const Rect frame = app.FrameRect();
  EXPECT_LE(work.Right() - frame.Right(), FrameSlack()) << "frame " << frame;
  EXPECT_LE(work.Bottom() - frame.Bottom(), FrameSlack()) << "frame " << frame;
  EXPECT_EQ(app.ClientSize(), kClientSize);
  EXPECT_TRUE(app.WaitForFirstPaint());
}

}  // namespace
}  // namespace e2e
