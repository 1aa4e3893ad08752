// When the X server fails the launcher: the connection breaks, or a request of its fails. Either
// ends it with one line on stderr and status 1, not with Xlib's report of several lines.
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

// After the harness, which brings in gtest: Xlib's macros would break gtest's headers.
#include <X11/Xlib.h>

namespace e2e {
namespace {

constexpr Millis kPrompt(5000);

// Starts the launcher on `server` and waits until it is painted.
std::unique_ptr<App> Launch(XServer& server) {
  auto app = std::make_unique<App>(server);
  EXPECT_TRUE(app->WaitForWindow());
  EXPECT_TRUE(app->WaitForFirstPaint());
  return app;
}

// Status 1 and one line on stderr that names the program and holds `what`.
void ExpectOneLine(App& app, const std::string& what) {
  EXPECT_EQ(app.WaitExit(kPrompt), std::optional<int>(1));
  const std::string err = app.Stderr();
  EXPECT_EQ(err.rfind("launcher: ", 0), 0U) << "stderr: " << err;
  EXPECT_NE(err.find(what), std::string::npos) << "stderr: " << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
}

struct LostConnection {
  const char* name;
  std::function<void(XServer&, App&)> act;
};

void PrintTo(const LostConnection& row, std::ostream* os) { *os << row.name; }

class LostConnectionTest : public ::testing::TestWithParam<LostConnection> {};

TEST_P(LostConnectionTest, EndsWithOneLine) {
  XServer server;
  const std::unique_ptr<App> app = Launch(server);
  ASSERT_FALSE(HasFailure());
  GetParam().act(server, *app);
  ExpectOneLine(*app, "lost the connection to the X server");
}

const LostConnection kLostConnections[] = {
    // What a window manager's "kill" (xkill) does: the server closes the client's connection.
    {"ClientKilled",
     [](XServer& server, App& app) {
       XKillClient(server.Dpy(), app.ClientWindow());
       XSync(server.Dpy(), False);
     }},
    {"ServerGone", [](XServer& server, App&) { server.Kill(); }},
};

INSTANTIATE_TEST_SUITE_P(X, LostConnectionTest, ::testing::ValuesIn(kLostConnections),
                         [](const auto& test) { return std::string(test.param.name); });

// Another client destroys the launcher's window just after uncovering part of it: the launcher
// copies its picture to the exposed part of a window that is gone.
TEST(XErrorTest, RequestOnAWindowDestroyedByAnotherClientEndsWithOneLine) {
  XServer server;
  const std::unique_ptr<App> app = Launch(server);
  ASSERT_FALSE(HasFailure());
  Display* d = server.Dpy();
  const Rect client = app->ClientRect();
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window cover =
      XCreateWindow(d, server.Root(), client.x, client.y, 100, 100, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect, &attributes);
  // The server does it all before it reads the launcher's next request.
  XGrabServer(d);
  XMapWindow(d, cover);
  XUnmapWindow(d, cover);
  XDestroyWindow(d, app->ClientWindow());
  XUngrabServer(d);
  XDestroyWindow(d, cover);
  XSync(d, False);
  ExpectOneLine(*app, "X error");
}

}  // namespace
}  // namespace e2e
