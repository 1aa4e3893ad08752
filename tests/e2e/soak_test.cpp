// Hundreds of clicks in a row on the tiles, through the real xdg-open with the private desktop
// of desktop_config.h: every click is handed on, and the launcher keeps nothing of them, no
// child, no descriptor, no memory. One tile's document is missing from the collection folder
// (xdg-open refuses it) and the address handler never returns (it records, then sleeps); with
// no address tile, another tile's handler instead.
//
// SOAK_CLICKS sets the number of clicks, 40 to 5000, default 150 (what scripts/check runs):
//   SOAK_CLICKS=1000 ctest --preset release -R soak
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/e2e/desktop_config.h"
#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

// After the harness, which brings in gtest: Xlib's macros would break gtest's headers.
#include <X11/Xlib.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultClicks = 150;
constexpr int kFirstRound = 20;  // clicks before the first measurement
constexpr int kMinClicks = 2 * kFirstRound;
constexpr int kMaxClicks = 5000;  // each click on the address leaves a sleeping handler
// At most this many clicks wait for their handler: the launcher gets bursts of clicks, and the
// machine is not flooded with xdg-open's shells.
constexpr size_t kInFlight = 8;
constexpr Millis kPrompt(20000);  // xdg-open, under the load of the others in flight
constexpr unsigned kSeed = 20231114;

// The entry whose document is not in the collection folder: the last document's.
int MissingEntry() {
  const auto& all = Entries();
  for (int i = static_cast<int>(all.size()) - 1; i >= 0; --i) {
    if (!all[i].document.empty()) return i;
  }
  throw std::runtime_error("no tile opens a document");
}

// The entry whose handler never returns: the first address's, or else the first other one.
int HangingEntry() {
  const auto& all = Entries();
  const auto address =
      std::find_if(all.begin(), all.end(), [](const Entry& e) { return e.document.empty(); });
  if (address != all.end()) return static_cast<int>(address - all.begin());
  for (int i = 0; i < static_cast<int>(all.size()); ++i) {
    if (i != MissingEntry()) return i;
  }
  throw std::runtime_error("a single tile");
}

// How much the resident memory may grow from the first round to the end: eight pages. With the
// sanitised build's quarantines off (see Launch) freed memory is reused at once in either build;
// the growth measured is 0 KiB in the release build (also over 3000 clicks), 0 or 4 KiB in the
// sanitised one. A launcher that keeps one allocation of 512 bytes per click exceeds the margin
// over the default run's 130 clicks after the first round (it grew by 56 KiB), one of 64 bytes
// over 1000 (80 KiB); smaller leaks of unreachable memory are the sanitised build's leak check's.
constexpr long kRssMarginKib = 32;

// The number of clicks: SOAK_CLICKS, or the default; nullopt when it is not a count.
std::optional<int> ClickCount() {
  const char* value = std::getenv("SOAK_CLICKS");
  if (value == nullptr || *value == '\0') return kDefaultClicks;
  const char* end = value + std::strlen(value);
  int count = 0;
  const auto [stop, error] = std::from_chars(value, end, count);
  if (error != std::errc() || stop != end || count < kMinClicks || count > kMaxClicks) {
    return std::nullopt;
  }
  return count;
}

// VmRSS from /proc/PID/status in KiB; nullopt when unreadable.
std::optional<long> ResidentKib(pid_t pid) {
  std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return std::nullopt;
}

// What the launcher holds at one moment.
struct Snapshot {
  FdTable fds;
  long rss_kib = 0;
};

// Calls, as text, to how many times they came.
using Tally = std::map<std::string, int>;

std::string Show(const Tally& tally) {
  std::ostringstream out;
  for (const auto& [call, count] : tally) out << "\n  " << count << " x " << call;
  return out.str();
}

class SoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<XServer>(Size{1920, 1080});
    desktop_ = std::make_unique<Desktop>();
    record_dir_ = desktop_->Root() / "record";
    work_dir_ = desktop_->Root() / "work";
    fs::create_directories(record_dir_);
    WriteCollection(work_dir_);
    fs::remove(work_dir_ / "collection" / Entries()[missing_].document);
    server_->MovePointer({10, 10});
  }

  // The sleeping handlers, and only they, by the pids they noted.
  void TearDown() override {
    app_.reset();
    if (desktop_ != nullptr) {
      EXPECT_EQ(StopHungHandlers(record_dir_, kPrompt), "") << "a sleeping handler lives on";
    }
  }

  // Starts the launcher with the hanging entry's handler hanging, and waits for its first paint.
  void Launch() {
    AppOptions options{.cwd = work_dir_, .env = desktop_->Environment(record_dir_)};
    options.env["RECORDER_HANG"] = Entries()[hanging_].kind;
    // Without the quarantines the sanitised build reuses freed memory at once, as the release
    // build does, and its resident set shows what is still allocated.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") +
                                  ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    app_ = std::make_unique<App>(*server_, options);
    ASSERT_TRUE(app_->WaitForWindow());
    ASSERT_TRUE(app_->WaitForFirstPaint());
    first_ = std::make_unique<Image>(app_->Capture());
  }

  // A press and release at `at`, in client coordinates; the harness returns once the server
  // has played the release, so the next move cannot overtake it.
  void ClickAt(Point at) { server_->Click(app_->ToScreen(at)); }

  // Clicks entry `index`'s tile at a point of its face, off the bevel, that `random` picks.
  void ClickEntry(int index, std::minstd_rand& random) {
    const Rect face = Inset(Tiles()[Entries()[index].tile].rect, kBevel + 1);
    const Point at{face.x + static_cast<int>(random() % static_cast<unsigned>(face.width)),
                   face.y + static_cast<int>(random() % static_cast<unsigned>(face.height))};
    ++clicked_[index];
    if (index != missing_) ++handed_;
    ClickAt(at);
  }

  // The calls the clicks so far must have made: each once, as it is; none for the missing one.
  Tally Wanted() const {
    Tally out;
    for (const auto& [index, count] : clicked_) {
      const Entry& e = Entries()[index];
      if (index != missing_) out[Key({e.kind, e.Target(), work_dir_.string()})] = count;
    }
    return out;
  }

  Tally Recorded() const {
    Tally out;
    for (const Call& call : ReadCalls(record_dir_)) ++out[Key(call)];
    return out;
  }

  static std::string Key(const Call& call) {
    std::ostringstream out;
    out << call;
    return out.str();
  }

  // The number of handler records so far; cheaper than reading them.
  size_t RecordCount() const {
    const std::string calls = ReadText(record_dir_ / "calls");
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), '\n'));
  }

  // Waits until all but `pending` of the clicks to be handed on have reached their handler.
  ::testing::AssertionResult HandedOn(size_t pending = 0) {
    const size_t want = handed_ > pending ? handed_ - pending : 0;
    if (WaitUntil([&] { return RecordCount() >= want; }, kPrompt)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << RecordCount() << " of " << want << " clicks reached a handler within "
           << kPrompt.count() << " ms; wanted:" << Show(Wanted())
           << "\nrecorded:" << Show(Recorded()) << "\nlauncher stderr: " << app_->Stderr();
  }

  // Once the launcher has no child: its descriptors and resident memory.
  ::testing::AssertionResult Measure(Snapshot& out) {
    const auto no_child = [&] { return ChildrenOf(app_->Pid()).empty(); };
    if (!WaitUntil(no_child, kPrompt)) {
      return ::testing::AssertionFailure()
             << "the launcher keeps children:" << Describe(ChildrenOf(app_->Pid()));
    }
    out.fds = FdsOf(app_->Pid());
    const auto rss = ResidentKib(app_->Pid());
    if (out.fds.empty() || !rss) {
      return ::testing::AssertionFailure() << "cannot read the launcher's /proc entries";
    }
    out.rss_kib = *rss;
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<XServer> server_;
  std::unique_ptr<Desktop> desktop_;
  fs::path record_dir_;
  fs::path work_dir_;
  std::unique_ptr<App> app_;
  std::unique_ptr<Image> first_;
  const int missing_ = MissingEntry();
  const int hanging_ = HangingEntry();
  const int final_ = missing_ == 0 ? 1 : 0;  // the entry of the click after the measurements
  std::map<int, int> clicked_;               // entry index to clicks on its tile
  size_t handed_ = 0;                        // clicks that must reach a handler
};

TEST_F(SoakTest, HundredsOfClicksLeaveNothingBehind) {
  const std::optional<int> clicks = ClickCount();
  ASSERT_TRUE(clicks.has_value()) << "SOAK_CLICKS must be a whole number from " << kMinClicks
                                  << " to " << kMaxClicks << ", not \""
                                  << std::getenv("SOAK_CLICKS") << "\"";
  Launch();
  ASSERT_FALSE(HasFatalFailure());

  std::minstd_rand random(kSeed);  // the standard fixes its sequence: the same order each run
  const auto start = Clock::now();
  Clock::duration first_round{};
  Snapshot after_first;
  for (int click = 1; click <= *clicks; ++click) {
    ClickEntry(static_cast<int>(random() % std::size(Entries())), random);
    ASSERT_TRUE(HandedOn(kInFlight)) << "at click " << click;
    if (click == kFirstRound) {
      ASSERT_TRUE(HandedOn()) << "after the first round";
      ASSERT_TRUE(Measure(after_first)) << "after the first round";
      first_round = Clock::now() - start;
    }
  }
  ASSERT_TRUE(HandedOn()) << "at the end";
  Snapshot at_end;
  ASSERT_TRUE(Measure(at_end)) << "at the end";
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  std::cout << "soak: " << *clicks << " clicks in " << seconds(Clock::now() - start) << " s (the "
            << kFirstRound << " of the first round " << seconds(first_round) << " s); resident "
            << after_first.rss_kib << " KiB after them, " << at_end.rss_kib << " KiB at the end; "
            << at_end.fds.size() << " descriptors\n";

  EXPECT_EQ(at_end.fds, after_first.fds) << "after the first round:" << Describe(after_first.fds)
                                         << "\nat the end:" << Describe(at_end.fds);
  EXPECT_LE(at_end.rss_kib, after_first.rss_kib + kRssMarginKib)
      << "the resident memory grew by " << at_end.rss_kib - after_first.rss_kib << " KiB over "
      << *clicks - kFirstRound << " clicks";
  EXPECT_EQ(Recorded(), Wanted());
  EXPECT_GT(clicked_[missing_], 0) << "no click on the tile whose document is missing";
  EXPECT_GT(clicked_[hanging_], 0) << "no click on the tile whose handler never returns";

  // The window still answers, looks as at start, and closes.
  ClickAt(Centre(Tiles()[Entries()[final_].tile].rect));
  ++clicked_[final_];
  ++handed_;
  ASSERT_TRUE(HandedOn()) << "the final click";
  EXPECT_EQ(Recorded(), Wanted());
  server_->MovePointer({10, 10});
  EXPECT_TRUE(WaitUntil([&] { return app_->Capture() == *first_; }, kPrompt))
      << "the window does not look as at start";
  app_->Click(Centre(ExitButton()));
  EXPECT_EQ(app_->WaitExit(kPrompt), std::optional<int>(0))
      << "the Exit button; stderr: " << app_->Stderr();
  EXPECT_EQ(LauncherOwnOutput(app_->Stderr()), "") << "the launcher printed something";
}

}  // namespace
}  // namespace e2e
