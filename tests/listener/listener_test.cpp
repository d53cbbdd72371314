// The listener's loop with a fake hook, fake shortcuts and a fake app program.
#include "listener/listener.h"

#include <gtest/gtest.h>

#include <fstream>

#include "hotkey/fake_hook_driver.h"
#include "hotkey/fake_shortcuts.h"
#include "hotkey/running_lock.h"
#include "listener/process_support.h"
#include "settings/store.h"
#include "platform/file_lock.h"
#include "support/temp_dir.h"

namespace kavo::listener {
namespace {

using Kind = ListenerMode::Kind;
using namespace std::chrono_literals;

// Registered when the hook cannot be installed and no settings file names a chord; the failed-hook
// test expects it.
const hotkey::Shortcut kDefaultChord{hotkey::kModControl | hotkey::kModShift, 0x6b};
const hotkey::Shortcut kCtrlAltJ{hotkey::kModControl | hotkey::kModAlt, 0x6a};

// Builds a new listener on fakes for each test. The loop advances when a test calls ticks(), and
// launch spacing follows the fixture's clock, so no test waits for real seconds to pass.
class ListenerLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ListenerConfig config;
    config.data_dir = dir.path();
    config.shortcuts = &shortcuts;
    config.driver = &driver;
    config.app_executable = testing::write_fake_program(dir.path() / "fake app" / "kavo", marker());
    // Reads the member at each call, so a later `clock +=` in a test is seen by the listener
    // without building it again.
    config.now = [this] { return clock; };
    listener = std::make_unique<Listener>(config);
  }
  void TearDown() override {
    // The driver is stopped while the listener and its hook state still exist; only then is the
    // listener destroyed.
    driver.stop();
    listener.reset();
  }

  std::filesystem::path marker() { return dir.path() / "launches.txt"; }
  // Writes settings.json with a last-write time one second later than before.
  void write_settings(const std::string& summon_json) {
    auto path = dir.path() / "settings.json";
    // The temporary stream is closed at the end of this statement. It has to be closed before the
    // time is set below, or a late flush would replace that time.
    std::ofstream(path) << "{\"settings\": {\"summon\": " << summon_json << "}}";
    // Two writes within one test can fall into the same file system time step. Moving the stamp by
    // a whole second keeps their last-write times apart.
    stamp += 1s;
    std::filesystem::last_write_time(path, stamp);
  }
  // Plays the running app by taking its lock in the data folder. A failed ASSERT here leaves only
  // this helper, and the calling test goes on.
  void hold_running_lock() {
    std::string error;
    ASSERT_EQ(running.try_lock(dir.path() / hotkey::kRunningLockName, platform::FileLock::Kind::Exclusive, error),
              platform::FileLock::Result::Granted);
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) listener->tick();
  }

  testing::TempDir dir;
  testing::FakeShortcuts shortcuts;
  testing::FakeHookDriver driver;
  platform::FileLock running;
  // Starts at zero, and a first summon at that time must still open the app: "never launched" is
  // not the same as "launched at zero".
  std::chrono::steady_clock::time_point clock{};
  std::filesystem::file_time_type stamp = std::filesystem::file_time_type::clock::now();
  std::unique_ptr<Listener> listener;
};

TEST_F(ListenerLoop, WithoutSettingsItListensForHoldKAt400) {
  ticks(1);
  EXPECT_EQ(listener->mode(), (ListenerMode{Kind::LongPress, 400, {}}));
  EXPECT_TRUE(listener->hook().shared->enabled);
  EXPECT_EQ(listener->hook().shared->threshold_ms, 400u);
  EXPECT_TRUE(shortcuts.registered().empty());
}

TEST_F(ListenerLoop, ChordSettingsRegisterTheChordAndLeaveTheHookOff) {
  write_settings(R"({"mode": "chord", "chord": "Ctrl+Alt+J", "threshold_ms": 400})");
  ticks(1);
  // A chord mode carries no threshold, so the 400 in the file becomes 0 here; a long-press mode
  // likewise has an empty chord.
  EXPECT_EQ(listener->mode(), (ListenerMode{Kind::Chord, 0, "Ctrl+Alt+J"}));
  EXPECT_EQ(shortcuts.registered(), std::vector<hotkey::Shortcut>{kCtrlAltJ});
  EXPECT_FALSE(listener->hook().shared->enabled);
  EXPECT_EQ(driver.runs.load(), 0);
}

TEST_F(ListenerLoop, ASettingsChangeIsAdoptedAtTheNextOnceASecondLook) {
  ticks(1);
  write_settings(R"({"mode": "longpress-k", "threshold_ms": 700})");
  // The first tick has read the settings already. Ticks 2 to 9 leave the changed file alone, and
  // by tick 11 it has been adopted.
  ticks(8);
  EXPECT_EQ(listener->mode().threshold_ms, 400u) << "settings are looked at once every ten ticks";
  ticks(2);  // the counter reaches ten: the file is looked at again
  EXPECT_EQ(listener->mode(), (ListenerMode{Kind::LongPress, 700, {}}));
  EXPECT_EQ(listener->hook().shared->threshold_ms, 700u);
  EXPECT_EQ(driver.runs.load(), 1) << "the hook starts once and is then only switched";
}

TEST_F(ListenerLoop, RestsWhileTheAppRunsAndReadsTheSettingsAgainAfter) {
  ticks(1);
  hold_running_lock();
  // One tick is enough, because the running lock is looked at more often than the settings are.
  ticks(1);
  EXPECT_EQ(listener->mode().kind, Kind::Resting);
  EXPECT_FALSE(listener->hook().shared->enabled);
  EXPECT_TRUE(shortcuts.registered().empty());

  // The app changes the mode while it runs; the listener keeps resting.
  write_settings(R"({"mode": "chord", "chord": "Ctrl+Alt+J"})");
  // Fifteen ticks span a whole ten-tick settings interval, so the mode stays at rest because of
  // the lock and not because the file has yet to be looked at.
  ticks(15);
  EXPECT_EQ(listener->mode().kind, Kind::Resting);

  running.release();
  // The same tick notices the released lock and adopts the file written meanwhile, without waiting
  // for the next periodic look.
  ticks(1);
  EXPECT_EQ(listener->mode(), (ListenerMode{Kind::Chord, 0, "Ctrl+Alt+J"}));
  EXPECT_EQ(shortcuts.registered(), std::vector<hotkey::Shortcut>{kCtrlAltJ});
}

TEST_F(ListenerLoop, APressInProgressDelaysRestingUntilKIsReleased) {
  ticks(1);
  // The press and the release below differ only in the third field: true when the key goes down,
  // false when it comes up.
  ASSERT_TRUE(driver.on_key_event({45, true, true, false, false}));
  hold_running_lock();
  // The lock is held, yet the hook stays enabled while the key is down, so that it still sees the
  // release.
  ticks(3);
  EXPECT_EQ(listener->mode().kind, Kind::LongPress);
  EXPECT_TRUE(listener->hook().shared->enabled);
  driver.clock = 100;
  ASSERT_TRUE(driver.on_key_event({45, true, false, false, false}));
  ticks(1);
  EXPECT_EQ(listener->mode().kind, Kind::Resting);
}

TEST_F(ListenerLoop, WithoutAHookItListensForTheChordUntilTheSettingsChange) {
  driver.install = testing::FakeHookDriver::Install::Fail;
  // Covers more than one settings look with an unchanged wanted mode. The hook is tried once only,
  // and mode() keeps reporting the wanted long press while the chord stands in for it.
  ticks(25);
  EXPECT_EQ(listener->mode().kind, Kind::LongPress);
  EXPECT_EQ(shortcuts.registered(), std::vector<hotkey::Shortcut>{kDefaultChord});
  EXPECT_EQ(driver.runs.load(), 1);
  // 500 differs from the default 400, which makes this a new wanted mode. The driver still fails,
  // so runs counts attempts, not successes.
  write_settings(R"({"mode": "longpress-k", "threshold_ms": 500})");
  ticks(10);
  EXPECT_EQ(driver.runs.load(), 2) << "a new wanted mode tries the hook again";
}

TEST_F(ListenerLoop, AnUnusableChordListensForNothing) {
  // A chord that cannot be parsed does not fall back to the default chord: the mode stays Chord
  // with nothing registered.
  write_settings(R"({"mode": "chord", "chord": "Ctrl+Nothing"})");
  ticks(1);
  EXPECT_EQ(listener->mode().kind, Kind::Chord);
  EXPECT_TRUE(shortcuts.registered().empty());
  // Now the chord is valid but the fake reports it as taken. The mode still names it, although
  // registering it fails.
  shortcuts.taken = {kCtrlAltJ};
  write_settings(R"({"mode": "chord", "chord": "Ctrl+Alt+J"})");
  ticks(10);
  EXPECT_EQ(listener->mode().chord, "Ctrl+Alt+J");
  EXPECT_TRUE(shortcuts.registered().empty());
}

TEST_F(ListenerLoop, SummonsOpenTheAppAtMostOncePer15Seconds) {
  ticks(1);
  listener->open_app_on_summon();
  listener->open_app_on_summon();
  ASSERT_TRUE(testing::eventually([&] { return testing::read_lines(marker()).size() == 1; }));
  // The limit is inclusive: 14999 ms after the launch is refused, 15000 ms is allowed. The refused
  // summon must not restart the wait, or the one a millisecond later would fail too.
  clock += 14999ms;
  listener->open_app_on_summon();
  clock += 1ms;
  listener->open_app_on_summon();
  ASSERT_TRUE(testing::eventually([&] { return testing::read_lines(marker()).size() == 2; }));
  // Every started copy has ended (and was reaped): none wrote after this.
  EXPECT_TRUE(testing::eventually([] { return testing::children_of(::getpid()) == 0; }));
  EXPECT_EQ(testing::read_lines(marker()), (std::vector<std::string>{"--summon", "--summon"}));
}

TEST_F(ListenerLoop, TheHoldOfKOpensTheAppThroughTheHook) {
  ticks(1);
  driver.clock = 0;
  driver.on_key_event({45, true, true, false, false});
  // The key is down from 0 to 500, longer than the default threshold of 400. This is the driver's
  // own clock, apart from the one that spaces launches.
  driver.clock = 500;
  driver.on_key_event({45, true, false, false, false});
  ASSERT_TRUE(testing::eventually([&] { return testing::read_lines(marker()).size() == 1; }));
}

TEST_F(ListenerLoop, SeeingTheAppRunForgetsTheLastLaunch) {
  ticks(1);
  listener->open_app_on_summon();
  ASSERT_TRUE(testing::eventually([&] { return testing::read_lines(marker()).size() == 1; }));
  hold_running_lock();
  // A tick is needed while the lock is held, since that is when the listener sees the app. The
  // clock never moves in this test, so the second launch passes only because the first was
  // forgotten.
  ticks(1);
  running.release();
  ticks(1);
  listener->open_app_on_summon();
  EXPECT_TRUE(testing::eventually([&] { return testing::read_lines(marker()).size() == 2; }));
}

struct SettingsCase {
  // Becomes the suffix of the test's name, where googletest accepts no spaces or punctuation.
  std::string name;
  std::string file;
  settings::SummonMode mode;
  uint32_t threshold;
  std::string chord;
};

class ListenerSettingsFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ListenerSettingsFile, Reads) {
  const auto& c = GetParam();
  testing::TempDir dir;
  auto path = dir.path() / "settings.json";
  // An empty string means that no file is written at all, not that the file is empty.
  if (!c.file.empty()) std::ofstream(path) << c.file;
  auto s = settings::read_settings_file(path);
  EXPECT_EQ(s.summon.mode, c.mode);
  EXPECT_EQ(s.summon.threshold_ms, c.threshold);
  EXPECT_EQ(s.summon.chord, c.chord);
}

using settings::SummonMode;
// A broken document or an unknown mode drops everything, so the 600 beside "tap" is lost and 400
// returns. Smaller faults are mended one by one: 10 is raised to 250, 2000 is lowered to 900, and
// a blank chord becomes the default while the chord mode stays.
INSTANTIATE_TEST_SUITE_P(
    Files, ListenerSettingsFile,
    ::testing::Values(
        SettingsCase{"Missing", "", SummonMode::LongpressK, 400, "CommandOrControl+Shift+K"},
        SettingsCase{"NotJson", "{settings", SummonMode::LongpressK, 400, "CommandOrControl+Shift+K"},
        SettingsCase{"TrailingGarbage", R"({"settings": {"summon": {"mode": "chord"}}} x)", SummonMode::LongpressK, 400,
                     "CommandOrControl+Shift+K"},
        SettingsCase{"TopLevelNotObject", "[1]", SummonMode::LongpressK, 400, "CommandOrControl+Shift+K"},
        SettingsCase{"NoSettingsMember", R"({"other": 1})", SummonMode::LongpressK, 400, "CommandOrControl+Shift+K"},
        SettingsCase{"ChordWithTrailingSpace",
                     "{\"settings\": {\"summon\": {\"mode\": \"chord\", \"chord\": \" "
                     "Alt+J \", \"threshold_ms\": 2000}}}\n ",
                     SummonMode::Chord, 900, "Alt+J"},
        SettingsCase{"LowThresholdClamped", R"({"settings": {"summon": {"threshold_ms": 10}}})", SummonMode::LongpressK,
                     250, "CommandOrControl+Shift+K"},
        SettingsCase{"EmptyChordIsTheDefault", R"({"settings": {"summon": {"mode": "chord", "chord": "  "}}})",
                     SummonMode::Chord, 400, "CommandOrControl+Shift+K"},
        SettingsCase{"UnknownModeGivesDefaults", R"({"settings": {"summon": {"mode": "tap", "threshold_ms": 600}}})",
                     SummonMode::LongpressK, 400, "CommandOrControl+Shift+K"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kavo::listener
