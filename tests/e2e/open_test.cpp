// What a click on a tile hands to the desktop. The real xdg-open runs with a private desktop
// configuration whose default applications for PDF files and https addresses are a recorder
// script: it logs its argument, working directory, descriptors and process ids, then returns.
// Under Wine the shell of the tests' prefix has a recorder program for both instead.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "tests/e2e/desktop_case.h"
#include "tests/e2e/desktop_config.h"
#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr Millis kPrompt(10000);  // xdg-open is a shell script that starts a dozen processes

// What is wrong with the raised bevels of all the tiles in `shot`; empty when nothing is.
std::string RaisedProblems(const Image& shot) {
  std::ostringstream out;
  for (const Tile& tile : Tiles()) {
    const Rect r = tile.rect;
    const Point mid = Centre(r);
    for (int i = 0; i < kBevel; ++i) {
      const struct {
        const char* side;
        Point at;
        Rgb want;
      } probes[] = {{"top", {mid.x, r.y + i}, kBevelLight},
                    {"left", {r.x + i, mid.y}, kBevelLight},
                    {"bottom", {mid.x, r.Bottom() - 1 - i}, kBevelShadow},
                    {"right", {r.Right() - 1 - i, mid.y}, kBevelShadow}};
      for (const auto& probe : probes) {
        if (shot.At(probe.at) != probe.want) {
          out << tile.name << " " << probe.side << " " << probe.at << " is " << shot.At(probe.at)
              << "; ";
        }
      }
    }
  }
  return out.str();
}

Image Crop(const Image& image, const Rect& area) {
  std::vector<Rgb> pixels;
  for (int y = area.y; y < area.Bottom(); ++y) {
    for (int x = area.x; x < area.Right(); ++x) pixels.push_back(image.At(x, y));
  }
  return Image(area.width, area.height, std::move(pixels));
}

// Lines of text inside `area`: bands of rows holding dark pixels. A gap of up to
// `kGlyphGap` blank rows stays inside a line: a face drawn without smoothing (Wine's) leaves
// one between a letter and its breve or descender.
std::vector<std::pair<int, int>> TextRows(const Image& shot, const Rect& area) {
  constexpr int kGlyphGap = 2;
  std::vector<std::pair<int, int>> rows;  // first and last row of each band
  for (int y = area.y; y < area.Bottom(); ++y) {
    bool dark = false;
    for (int x = area.x; x < area.Right() && !dark; ++x) dark = IsDark(shot.At(x, y));
    if (!dark) continue;
    if (rows.empty() || y - rows.back().second > kGlyphGap + 1) rows.push_back({y, y});
    rows.back().second = y;
  }
  return rows;
}

// The first entry whose kind differs from `entry`'s, or else the last other entry; nullptr when
// there is no other.
const Entry* AnotherEntry(const Entry& entry) {
  const auto& all = Entries();
  const auto other =
      std::find_if(all.begin(), all.end(), [&](const Entry& e) { return e.kind != entry.kind; });
  if (other != all.end()) return &*other;
  for (auto e = all.rbegin(); e != all.rend(); ++e) {
    if (e->tile != entry.tile) return &*e;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Fixture

class OpenTest : public DesktopCase {
 protected:
  // A handler left sleeping runs in a session of its own: stop it and its xdg-open by pid.
  void TearDown() override {
    app_.reset();
    EXPECT_EQ(StopHungHandlers(record_dir_, kPrompt), "") << "a sleeping handler lives on";
  }

  // Starts the launcher in the working folder with the private desktop, and waits for its
  // first paint with the pointer off the window.
  void Launch(const std::map<std::string, std::optional<std::string>>& env = {},
              AppOptions options = {}) {
    options.env = desktop_->Environment(record_dir_);
    for (const auto& [name, value] : env) options.env[name] = value;
    if (options.cwd.empty()) options.cwd = work_dir_;
    app_ = std::make_unique<App>(*server_, options);
    ASSERT_TRUE(app_->WaitForWindow());
    ASSERT_TRUE(app_->WaitForFirstPaint());
    first_ = std::make_unique<Image>(app_->Capture());
    ASSERT_EQ(RaisedProblems(*first_), "") << "not every tile is raised at start";
  }

  // Clicks tile `index` and waits until its handler is called; meanwhile every other tile must
  // look as at start, and afterwards all of them, the clicked one raised again.
  ::testing::AssertionResult ClickTile(int index) {
    const size_t before = Calls().size();
    app_->Click(Centre(Tiles()[index].rect));
    std::string changed;
    const auto called = [&] {
      const Image shot = app_->Capture();
      for (int t = 0; t < static_cast<int>(std::size(Tiles())) && changed.empty(); ++t) {
        if (t != index && !(Crop(shot, Tiles()[t].rect) == Crop(*first_, Tiles()[t].rect))) {
          changed = Tiles()[t].name;
        }
      }
      return !changed.empty() || Calls().size() > before;
    };
    if (!WaitUntil(called, kPrompt)) {
      return ::testing::AssertionFailure()
             << "a click on " << Tiles()[index].name << " reached no handler within "
             << kPrompt.count() << " ms; launcher stderr: " << app_->Stderr();
    }
    if (!changed.empty()) {
      return ::testing::AssertionFailure()
             << changed << " changed while " << Tiles()[index].name << " was clicked";
    }
    return AllTilesAsAtStart();
  }

  // Waits until every tile looks as it did at start: raised, face and caption unchanged.
  ::testing::AssertionResult AllTilesAsAtStart() {
    std::string problems;
    const auto same = [&] {
      const Image shot = app_->Capture();
      problems = RaisedProblems(shot);
      for (const Tile& t : Tiles()) {
        if (!(Crop(shot, t.rect) == Crop(*first_, t.rect)))
          problems += t.name + std::string(" differs; ");
      }
      return problems.empty();
    };
    if (WaitUntil(same, kPrompt)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the tiles are not back as at start: " << problems;
  }

  // Clicks each point in turn, waiting for nothing.
  void ClickAll(const std::vector<Point>& points) {
    for (Point p : points) app_->Click(p);
  }

  ::testing::AssertionResult ExitsWithZero() {
    app_->Click(Centre(ExitButton()));
    const auto status = app_->WaitExit(kPrompt);
    if (status == std::optional<int>(0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the Exit button gave " << (status ? std::to_string(*status) : "no exit")
           << "; stderr: " << app_->Stderr();
  }

  std::unique_ptr<App> app_;
  std::unique_ptr<Image> first_;
};

// ---------------------------------------------------------------------------------------------
// Cases

class EntryTest : public OpenTest, public ::testing::WithParamInterface<Entry> {};

TEST_P(EntryTest, EachClickHandsTheTargetOnAsIs) {
  const Entry& entry = GetParam();
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  const Call want = ExpectedCall(entry, work_dir_);
  for (int click = 1; click <= 3; ++click) {
    SCOPED_TRACE("click " + std::to_string(click));
    ASSERT_TRUE(ClickTile(entry.tile));
    ASSERT_EQ(Calls().size(), static_cast<size_t>(click));
    EXPECT_EQ(Calls().back(), want);
  }
  // The sync point: a click on the next tile, handed on after the three.
  const Entry& next = Entries()[(entry.tile + 1) % std::size(Entries())];
  ASSERT_TRUE(ClickTile(next.tile));
  server_->Sync();
  EXPECT_EQ(Calls(), (std::vector<Call>{want, want, want, ExpectedCall(next, work_dir_)}))
      << "a click was handed on more than once";
  if (entry.document.empty() == false && !UnderWine()) {
    const fs::path opened = fs::path(Calls().front().cwd) / Calls().front().target;
    EXPECT_TRUE(fs::equivalent(opened, work_dir_ / "collection" / entry.document)) << opened;
  }
  EXPECT_TRUE(app_->IsRunning());
  EXPECT_EQ(app_->Stderr(), "");
  EXPECT_TRUE(ExitsWithZero());
}

INSTANTIATE_TEST_SUITE_P(Tiles, EntryTest, ::testing::ValuesIn(Entries()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(OpenTest, WithoutTheCollectionOnlyTheAddressOpens) {
  const fs::path elsewhere = work_dir_.parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  Launch({}, {.cwd = elsewhere});
  ASSERT_FALSE(HasFatalFailure());
  for (const Entry& e : Entries()) {
    if (!e.document.empty()) app_->Click(Centre(Tiles()[e.tile].rect));
  }
  // The sync point: the address tiles, handed on after the documents'.
  std::vector<Call> want;
  for (const Entry& e : Entries()) {
    if (!e.document.empty()) continue;
    ASSERT_TRUE(ClickTile(e.tile)) << e.name;
    want.push_back(ExpectedCall(e, elsewhere));
  }
  if (want.empty()) {
    ASSERT_TRUE(app_->WaitForRepaint());
  }
  server_->Sync();
  EXPECT_EQ(Calls(), want);
  EXPECT_TRUE(app_->IsRunning());
  EXPECT_TRUE(app_->IsShown());
  server_->MovePointer({10, 10});
  EXPECT_TRUE(WaitUntil([&] { return app_->Capture() == *first_; }, kPrompt))
      << "the window changed after the failed opens";
  EXPECT_EQ(LauncherOwnOutput(app_->Stderr()), "") << "the launcher printed something";
  EXPECT_TRUE(ExitsWithZero());
}

TEST_F(OpenTest, WithoutXdgOpenClicksChangeNothing) {
  if (UnderWine()) GTEST_SKIP() << "Wine's shell starts programs itself, without xdg-open";
  Launch({{"PATH", desktop_->EmptyPath().string()}});
  ASSERT_FALSE(HasFatalFailure());
  for (const Tile& t : Tiles()) app_->Click(Centre(t.rect));
  // The sync point: the launcher has handled the clicks, and it learns whether an opener
  // started before a click's handling ends, so no hand-off can still be on its way.
  ASSERT_TRUE(app_->WaitForRepaint());
  EXPECT_EQ(Calls(), std::vector<Call>{}) << "handed on without xdg-open";
  EXPECT_TRUE(AllTilesAsAtStart());
  server_->MovePointer({10, 10});
  EXPECT_TRUE(WaitUntil([&] { return app_->Capture() == *first_; }, kPrompt))
      << "the window changed after the failed opens";
  EXPECT_EQ(app_->Stderr(), "");
  EXPECT_TRUE(ExitsWithZero());
}

TEST_F(OpenTest, AHandlerThatNeverReturnsHoldsNothingUp) {
  const Entry& hanging = Entries().front();
  const Entry* next = AnotherEntry(hanging);
  ASSERT_NE(next, nullptr) << "a single tile";
  Launch({{"RECORDER_HANG", hanging.kind}});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(ClickTile(hanging.tile));
  const pid_t hung = Calls().back().pid;
  ASSERT_TRUE(ClickTile(next->tile)) << "the launcher no longer hands clicks on";
  EXPECT_EQ(Calls().back(), ExpectedCall(*next, work_dir_));
  if (UnderWine()) {
    // The processes are Wine's; its session ends with the suite's X server.
    EXPECT_TRUE(ExitsWithZero());
    return;
  }
  EXPECT_FALSE(Gone(hung)) << "the never-returning handler is not running";
  EXPECT_TRUE(WaitUntil([&] { return ChildrenOf(app_->Pid()).empty(); }, kPrompt))
      << "the launcher has children:" << Describe(ChildrenOf(app_->Pid()));
  EXPECT_TRUE(ExitsWithZero());
  EXPECT_FALSE(Gone(hung)) << "the handler went with the launcher";
}

TEST_F(OpenTest, ClicksOffTheTilesHandNothingOn) {
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GE(Tiles().size(), 2U);
  const Rect top = Tiles().front().rect;
  std::vector<Point> off{OnCover(), OnHeading(), {Centre(top).x, top.y - 3}};
  for (const Tile& t : Tiles()) {
    off.push_back({(CoverArea().Right() + t.rect.x) / 2, Centre(t.rect).y});
    off.push_back({(t.rect.Right() + ClientSize().width) / 2, Centre(t.rect).y});
    off.push_back({Centre(t.rect).x, t.rect.Bottom() + 3});  // below it: a gap or the next gap
  }
  ClickAll(off);
  // Pressed on a tile and released off it, and the other way round: no click either.
  const auto drag = [&](Point from, Point to) {
    server_->MovePointer(app_->ToScreen(from));
    server_->PressButton();
    server_->MovePointer(app_->ToScreen(to));
    server_->ReleaseButton();
  };
  drag(Centre(Tiles()[0].rect), OnCover());
  drag(OnCover(), Centre(Tiles()[1].rect));
  drag(Centre(Tiles().back().rect), Centre(Tiles()[Tiles().size() - 2].rect));
  // The sync point: a click that counts, handed on after the others.
  const Entry& counted = Entries()[Entries().size() / 2];
  ASSERT_TRUE(ClickTile(counted.tile));
  server_->Sync();
  EXPECT_EQ(Calls(), std::vector<Call>{ExpectedCall(counted, work_dir_)});
  EXPECT_TRUE(AllTilesAsAtStart());
}

TEST_F(OpenTest, SectionCaptionsTakeTwoRowsTheOthersOne) {
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  for (const Entry& e : Entries()) {
    const auto rows = TextRows(*first_, Inset(Tiles()[e.tile].rect, kBevel));
    std::ostringstream seen;
    for (const auto& [top, bottom] : rows) seen << " " << top << ".." << bottom;
    EXPECT_EQ(rows.size(), static_cast<size_t>(e.caption_rows))
        << e.name << " has text rows at y" << seen.str();
  }
}

TEST_F(OpenTest, TwentyClicksLeaveNoDescriptorNorChild) {
  if (UnderWine()) GTEST_SKIP() << "under Wine the descriptors and children are Wine's own";
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  const FdTable before = FdsOf(app_->Pid());
  ASSERT_FALSE(before.empty()) << "cannot read the launcher's descriptors";
  for (int click = 0; click < 20; ++click) {
    ASSERT_TRUE(ClickTile(click % static_cast<int>(Tiles().size()))) << "click " << click;
  }
  EXPECT_EQ(Calls().size(), 20u);
  const auto no_child = [&] { return ChildrenOf(app_->Pid()).empty(); };
  EXPECT_TRUE(WaitUntil(no_child, kPrompt))
      << "the launcher keeps children:" << Describe(ChildrenOf(app_->Pid()));
  const FdTable after = FdsOf(app_->Pid());
  EXPECT_EQ(after, before) << "before:" << Describe(before) << "\nafter:" << Describe(after);
  EXPECT_TRUE(ExitsWithZero());
}

// The opener and so the handler get the standard streams only (stdin from /dev/null), not the
// launcher's X connection, its stdin or a descriptor it inherited, and run in another session.
TEST_F(OpenTest, TheHandlerGetsNothingOfTheLaunchers) {
  if (UnderWine()) GTEST_SKIP() << "Wine's shell, not the launcher, starts the handler";
  const fs::path input = work_dir_.parent_path() / "launcher-stdin";
  const fs::path inherited = work_dir_.parent_path() / "inherited";
  WriteText(input, "");
  WriteText(inherited, "");
  const int fd = open(inherited.c_str(), O_RDONLY);  // no close-on-exec: the launcher keeps it
  ASSERT_GE(fd, 0);
  Launch({}, {.stdin_file = input, .inherited_fd = fd});
  close(fd);
  ASSERT_FALSE(HasFatalFailure());
  const FdTable launcher_fds = FdsOf(app_->Pid());
  ASSERT_EQ(launcher_fds.count(fd), 1u) << "the launcher did not get the descriptor to leak";
  const auto launcher = StatOf(app_->Pid());
  ASSERT_TRUE(launcher.has_value());

  for (const Entry& e : Entries()) ASSERT_TRUE(ClickTile(e.tile)) << e.name;
  ASSERT_EQ(Calls().size(), Entries().size());

  // What the recorder's shell opens by itself, seen when the test starts it directly.
  const fs::path own_dir = work_dir_.parent_path() / "own";
  fs::create_directories(own_dir);
  const CommandResult direct = RunCommand(
      {"env", "RECORDER_DIR=" + own_dir.string(), desktop_->Recorder().string(), "pdf", "x"},
      kPrompt);
  ASSERT_EQ(direct.status, std::optional<int>(0)) << direct.output;
  const auto own_calls = ReadCalls(own_dir);
  ASSERT_EQ(own_calls.size(), 1u);
  FdTable own = ParseFdListing(ReadText(own_dir / ("fds-" + std::to_string(own_calls[0].pid))));
  own.erase(own.begin(), own.upper_bound(2));
  ASSERT_FALSE(own.empty()) << "the shell opened nothing: the listing is broken";
  for (const Call& call : Calls()) {
    SCOPED_TRACE(::testing::Message() << call);
    const FdTable fds = ParseFdListing(ReadText(record_dir_ / ("fds-" + std::to_string(call.pid))));
    ASSERT_EQ(fds.count(0), 1u) << "no descriptor listing:" << Describe(fds);
    EXPECT_EQ(fds.at(0), "/dev/null") << "stdin";
    for (const auto& [n, target] : fds) {
      EXPECT_EQ(target.rfind("socket:", 0), std::string::npos)
          << "descriptor " << n << " is a socket";
      EXPECT_NE(target, input.string()) << "descriptor " << n << " is the launcher's stdin";
      EXPECT_NE(target, inherited.string()) << "descriptor " << n << " came from the launcher";
    }
    FdTable beyond_standard = fds;
    beyond_standard.erase(beyond_standard.begin(), beyond_standard.upper_bound(2));
    EXPECT_EQ(beyond_standard, own) << "descriptors beyond 0-2:" << Describe(beyond_standard)
                                    << "\nthe shell's own:" << Describe(own);
    const auto stats = Split(ReadText(record_dir_ / ("stat-" + std::to_string(call.pid))), '\n');
    ASSERT_EQ(stats.size(), 2u) << "no process record";
    const auto handler = ParseStat(stats[0]);
    const auto opener = ParseStat(stats[1]);
    ASSERT_TRUE(handler && opener);
    EXPECT_NE(handler->session, launcher->session) << "the handler is in the launcher's session";
    EXPECT_NE(opener->ppid, app_->Pid())
        << "xdg-open " << opener->pid << " is the launcher's child";
  }
  EXPECT_TRUE(ExitsWithZero());
}

}  // namespace
}  // namespace e2e
