// What the Windows program does on a desktop beyond the common suite, under Wine: a fatal error
// in a message box when it has no standard error (started from the desktop), a held button let
// go when the window loses the mouse, no DLL taken from the program's folder, and the system's
// colour scheme in the window.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

// After the harness, which brings in gtest: Xlib's macros would break gtest's headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Wine takes a few seconds to end a process.
constexpr Millis kPrompt(15000);
constexpr Millis kSettle(300);  // long enough to see that something did not happen

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of the program, named as it is, whose cover picture no longer reads as a PNG: the
// description fails after the window's caption has been read.
fs::path DamagedProgram(const fs::path& dir) {
  const char* launcher = std::getenv("LAUNCHER");
  const char* cover = std::getenv("COVER_PNG");
  if (launcher == nullptr || cover == nullptr) {
    throw std::runtime_error("LAUNCHER and COVER_PNG must name the program and its cover");
  }
  std::string program = ReadBytes(launcher);
  // Its signature and header chunk (with the size), which the stored picture keeps: its image
  // data is stored anew (lfmc).
  constexpr std::size_t kHead = 8 + 25;
  const std::string head = ReadBytes(cover).substr(0, kHead);
  const std::size_t at = program.find(head);
  if (head.size() < kHead || at == std::string::npos ||
      program.find(head, at + 1) != std::string::npos) {
    throw std::runtime_error(std::string("the cover is not in ") + launcher + " exactly once");
  }
  program.replace(at + 1, 3, "XYZ");  // "\x89PNG" -> "\x89XYZ"
  fs::create_directories(dir);
  fs::path copy = dir / fs::path(launcher).filename();
  std::ofstream(copy, std::ios::binary) << program;
  fs::permissions(copy, fs::perms::owner_all);
  return copy;
}

// LAUNCHER names another program for the lifetime of the object.
class ScopedLauncher {
 public:
  explicit ScopedLauncher(const fs::path& program) {
    const char* saved = std::getenv("LAUNCHER");
    saved_ = saved != nullptr ? saved : "";
    setenv("LAUNCHER", program.c_str(), 1);
  }
  ~ScopedLauncher() { setenv("LAUNCHER", saved_.c_str(), 1); }
  ScopedLauncher(const ScopedLauncher&) = delete;
  ScopedLauncher& operator=(const ScopedLauncher&) = delete;

 private:
  std::string saved_;
};

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (UnderWine()) server_ = std::make_unique<XServer>(Size{1920, 1080});
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!UnderWine()) GTEST_SKIP() << "LAUNCHER is no Windows program";
    ASSERT_NE(server_, nullptr) << "the X server did not start";
    server_->MovePointer({10, 10});
  }

  // A managed window titled with the launcher's caption, or 0.
  XWindow TitledWindow() const {
    for (XWindow w : server_->ClientList()) {
      const auto name = server_->GetProperty(w, "_NET_WM_NAME");
      if (name && name->bytes == Title()) return w;
    }
    return 0;
  }

  static inline std::unique_ptr<XServer> server_;
};

TEST_F(DesktopTest, FatalErrorGoesToStandardErrorWhereThereIsOne) {
  const ScopedLauncher damaged(DamagedProgram(server_->TempDir() / "damaged"));
  App app(*server_);
  bool window_seen = false;
  EXPECT_TRUE(WaitUntil(
      [&] {
        window_seen = window_seen || TitledWindow() != 0;
        return !app.IsRunning();
      },
      kPrompt));
  EXPECT_EQ(app.WaitExit(Millis(0)), std::optional<int>(1));
  EXPECT_FALSE(window_seen) << "a window came up for the error";
  const std::string err = app.Stderr();
  EXPECT_EQ(err.rfind("launcher: Picture.Data: bad PNG", 0), 0U) << "stderr: " << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
}

TEST_F(DesktopTest, FatalErrorIsShownInABoxTitledWithTheCaptionWhenStartedFromTheDesktop) {
  const ScopedLauncher damaged(DamagedProgram(server_->TempDir() / "damaged"));
  App app(*server_, {.from_desktop = true});
  XWindow box = 0;
  ASSERT_TRUE(WaitUntil([&] { return (box = TitledWindow()) != 0 || !app.IsRunning(); }, kPrompt));
  ASSERT_NE(box, 0U) << "no window titled " << Title() << "; the program ended with status "
                     << app.WaitExit(Millis(0)).value_or(-1);
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(server_->Dpy(), box, &attributes), 0);
  EXPECT_LT(attributes.width, ClientSize().width) << "the launcher's own window, not a box";
  EXPECT_LT(attributes.height, ClientSize().height) << "the launcher's own window, not a box";
  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(app.IsRunning()) << "the box did not wait for the user";

  // Its OK button takes Return once the box has the focus.
  ASSERT_TRUE(WaitUntil([&] { return server_->ActiveWindow() == box; }, kPrompt))
      << "the box never became active";
  server_->TypeKey(XK_Return);
  EXPECT_EQ(app.WaitExit(kPrompt), std::optional<int>(1));
}

// A uxtheme.dll beside the program, which Wine is told to prefer to its own: the program takes
// the system folder's (a stub without the theme functions would keep a program that imports them
// from starting), and the planted copy is never loaded.
TEST_F(DesktopTest, ADllPlantedBesideTheProgramIsNotLoaded) {
  const char* launcher = std::getenv("LAUNCHER");
  const char* stub = std::getenv("STUB_DLL");
  ASSERT_NE(stub, nullptr) << "STUB_DLL must name the stub DLL";
  const fs::path dir = server_->TempDir() / "planted";
  fs::create_directories(dir);
  fs::copy_file(launcher, dir / fs::path(launcher).filename());
  fs::copy_file(stub, dir / "uxtheme.dll");
  const char* overrides = std::getenv("WINEDLLOVERRIDES");
  const std::string native_first =
      (overrides != nullptr && *overrides != '\0' ? std::string(overrides) + ";" : "") +
      "uxtheme=n,b";
  const ScopedLauncher planted(dir / fs::path(launcher).filename());
  App app(*server_, {.cwd = server_->TempDir(), .env = {{"WINEDLLOVERRIDES", native_first}}});
  ASSERT_TRUE(app.WaitForWindow());
  EXPECT_TRUE(app.WaitForFirstPaint());
  EXPECT_FALSE(fs::exists(dir / "uxtheme.dll.loaded")) << "the planted uxtheme.dll was loaded";
}

// Another window takes the keyboard while the Exit button is held: Windows cancels the press
// (Wine sends WM_CANCELMODE), the button comes up, and the release on it does nothing.
TEST_F(DesktopTest, ExitButtonComesUpWhenTheWindowLosesTheMouseMidPress) {
  App app(*server_);
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(app.WaitForFirstPaint());
  ASSERT_TRUE(app.WaitForFocus());
  const auto button = [&] { return app.Capture(ExitButton()); };
  server_->MovePointer(app.ToScreen(Centre(ExitButton())));
  std::this_thread::sleep_for(kSettle);  // a hover look, if any, is not the pressed look
  const Image up = button();
  server_->PressButton();
  ASSERT_TRUE(WaitUntil([&] { return !(button() == up); }, kPrompt))
      << "the button does not look pressed while the mouse button is held on it";

  Display* d = server_->Dpy();
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window other = XCreateWindow(d, server_->Root(), 0, 0, 50, 50, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapWindow(d, other);
  XSync(d, False);
  XSetInputFocus(d, other, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  EXPECT_TRUE(WaitUntil([&] { return button() == up; }, kPrompt))
      << "the button still looks pressed after the window lost the mouse";

  server_->ReleaseButton();
  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(app.IsRunning()) << "the release after the lost press closed the program";
  XDestroyWindow(d, other);
  XSync(d, False);
  app.Click(Centre(ExitButton()));
  EXPECT_EQ(app.WaitExit(kPrompt), std::optional<int>(0));
}

// A colour scheme (a .reg file of this folder) in the prefix for the object's lifetime, Windows'
// standard one again afterwards; programs started meanwhile read it.
class ScopedColorScheme {
 public:
  explicit ScopedColorScheme(const std::string& file) { Import(file); }
  ~ScopedColorScheme() {
    try {
      Import("standard_colors.reg");
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
  ScopedColorScheme(const ScopedColorScheme&) = delete;
  ScopedColorScheme& operator=(const ScopedColorScheme&) = delete;

  // Visual styles on again, with the scheme's colours.
  static void ThemeOn() {
    Reg({"add", R"(HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager)", "/v",
         "ThemeActive", "/d", "1", "/f"});
  }

 private:
  static void Import(const std::string& file) {
    const char* dir = std::getenv("WINDOWS_TESTS_DIR");
    if (dir == nullptr) throw std::runtime_error("WINDOWS_TESTS_DIR names no folder");
    std::string path = "Z:" + (fs::path(dir) / file).string();
    std::replace(path.begin(), path.end(), '/', '\\');
    Reg({"import", path});
  }
  static void Reg(std::vector<std::string> args) {
    const char* wine = std::getenv("WINE");
    args.insert(args.begin(), {wine != nullptr && *wine != '\0' ? wine : "wine64", "reg"});
    const CommandResult result = RunCommand(args, kPrompt);
    if (result.status != std::optional<int>(0)) {
      throw std::runtime_error("wine reg " + args[2] + " failed: " + result.output);
    }
  }
};

constexpr Rgb kBlack{0, 0, 0};
bool IsLight(Rgb c) { return c.r + c.g + c.b > 600; }

// A point of the background between the cover and the first tile.
Point BetweenCoverAndTiles() {
  const Rect tile = Tiles().front().rect;
  return {(CoverArea().Right() + tile.x) / 2, Centre(tile).y};
}

// The Exit button's face, left of its glyph.
Point ExitFace() { return {ExitButton().x + 10, Centre(ExitButton()).y}; }

// Light pixels right of the Exit button's red glyph, clear of the focus mark near its edges.
std::vector<Point> ExitCaption(const Image& shot, bool (*ink)(Rgb)) {
  const auto glyph = BoundingBox(FindPixels(shot, Inset(ExitButton(), 2), IsRed));
  if (!glyph) return {};
  const Rect band{glyph->Right(), glyph->y - 3, ExitButton().Right() - 7 - glyph->Right(),
                  glyph->height + 6};
  return FindPixels(shot, band, ink);
}

// Windows' high-contrast schemes: black faces and windows with light text, visual styles off.
// The system's colours reach the background, the grey tile and the Exit button, whose caption
// stays readable; the colours the window stores stay as they are.
TEST_F(DesktopTest, HighContrastSchemeReachesTheWindowAndStoredColoursStay) {
  const ScopedColorScheme scheme("high_contrast.reg");
  App app(*server_);
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(app.WaitForFirstPaint(StartTimeout(), kBlack));
  const Image shot = app.Capture();

  EXPECT_EQ(shot.At(BetweenCoverAndTiles()), kBlack)
      << "the background between the cover and the tiles";
  // The tiles in the form's colour take the system's.
  for (const Tile& tile : Tiles()) {
    if (tile.face != Background()) continue;
    SCOPED_TRACE(tile.name + " in the form's colour");
    const Rect grey = tile.rect;
    const Rect face = Inset(grey, kBevel);
    EXPECT_EQ(shot.At(face.x + 2, face.y + 2), kBlack) << "the grey tile's face";
    EXPECT_EQ(shot.At(Centre(grey).x, grey.y), (Rgb{192, 192, 192})) << "its bevel's light side";
    EXPECT_EQ(shot.At(Centre(grey).x, grey.Bottom() - 1), (Rgb{128, 128, 128}))
        << "its bevel's dark side";
    EXPECT_GE(FindPixels(shot, face, IsLight).size(), 30U) << "no light caption on the grey tile";
  }

  EXPECT_EQ(shot.At(ExitFace()), kBlack) << "the Exit button's face";
  const auto caption = BoundingBox(ExitCaption(shot, IsLight));
  ASSERT_TRUE(caption.has_value()) << "no light caption on the Exit button";
  EXPECT_GE(caption->width, 25) << "caption " << *caption;

  // The tiles with faces of their own keep them; those whose captions are black keep them.
  bool black_caption = false;
  for (const Tile& tile : Tiles()) {
    if (tile.face == Background()) continue;
    const Rect inner = Inset(tile.rect, kBevel);
    EXPECT_EQ(shot.At(inner.x + 2, inner.y + 2), tile.face) << tile.name << " keeps its colour";
    black_caption = black_caption || !FindPixels(shot, inner, IsDark).empty();
  }
  EXPECT_TRUE(black_caption || std::all_of(Tiles().begin(), Tiles().end(),
                                           [](const Tile& t) { return t.face == Background(); }))
      << "no tile keeps its black caption";
  EXPECT_FALSE(FindPixels(shot, HeadingRect(), IsMaroon).empty()) << "the heading keeps its maroon";

  app.Click(Centre(ExitButton()));
  EXPECT_EQ(app.WaitExit(kPrompt), std::optional<int>(0));
}

// With visual styles on, the theme draws the button's face and gives its text colour: the
// scheme's light button text would vanish on the theme's light face.
TEST_F(DesktopTest, ThemedButtonKeepsTheThemesTextColourUnderAHighContrastScheme) {
  const ScopedColorScheme scheme("high_contrast.reg");
  ScopedColorScheme::ThemeOn();
  App app(*server_);
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(app.WaitForFirstPaint());
  const Image shot = app.Capture();
  EXPECT_EQ(shot.At(BetweenCoverAndTiles()), kBlack)
      << "the background between the cover and the tiles";
  const auto caption = BoundingBox(ExitCaption(shot, [](Rgb c) { return IsDark(c) && !IsRed(c); }));
  ASSERT_TRUE(caption.has_value()) << "no dark caption on the themed Exit button";
  EXPECT_GE(caption->width, 25) << "caption " << *caption;
  app.Click(Centre(ExitButton()));
  EXPECT_EQ(app.WaitExit(kPrompt), std::optional<int>(0));
}

}  // namespace
}  // namespace e2e
