// Applying the summon settings in the app: hook, chord, launch fallback, notice
// and the summon commands.
#include "hotkey/summon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "host/command.h"
#include "hotkey/commands.h"
#include "hotkey/fake_hook_driver.h"
#include "hotkey/fake_shortcuts.h"
#include "hotkey/hook_driver.h"
#include "hotkey/launch.h"
#include "hotkey/notice.h"
#include "hotkey/running_lock.h"
#include "hotkey/wayland.h"
#include "platform/file_lock.h"
#include "settings/summon_port.h"
#include "support/fake_app.h"

namespace kavo::hotkey {
namespace {

using settings::Settings;
using settings::SummonMode;

// Applies summon settings to a fake app and checks which gesture works afterwards, what the notice
// says and which events the windows get. apply_summon hands the failing step's error back to its
// caller, while apply_summon_at_launch may retry, falls back to the other gesture and leaves a
// notice. manage_summon_state comes first, then the fake driver and shortcuts are plugged in, and
// only then are settings applied. Keys enter through the driver's on_key_event or the fake
// shortcuts' press, and leave as hotkey:summon events once the mascot page listens.
constexpr uint32_t kKeysymK = 0x6b;
constexpr uint32_t kKeysymJ = 0x6a;
// The parsed form of settings::kDefaultChord; the fake's taken and registered lists hold chords in
// this form, not as text.
const Shortcut kDefaultChord{kModControl | kModShift, kKeysymK};
const Shortcut kCtrlAltJ{kModControl | kModAlt, kKeysymJ};

// Hold-K settings carry a chord too, because the launch falls back to it when the hook cannot be
// used.
Settings with_summon(SummonMode mode, std::string chord = settings::kDefaultChord, uint32_t threshold = 400) {
  Settings s;
  s.summon.mode = mode;
  s.summon.chord = std::move(chord);
  s.summon.threshold_ms = threshold;
  return s;
}

class Summon : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates the HookState fetched on the next line, so it has to run first; the driver must be
    // set before a test applies Hold-K.
    manage_summon_state(app);
    hook = app.state().get<HookState>();
    hook->driver = &driver;
    app.state().manage<GlobalShortcuts>(shortcuts);
  }

  // Runs a command without a real window. The window name matters to take_launch_summon, which
  // marks the page as listening only when the mascot calls.
  host::Answer call(host::Answer (*fn)(host::CommandContext&), const char* name, const char* window = "chat") {
    host::Call c{name, host::json::object(), {}, window};
    host::CommandContext ctx(app, c);
    return fn(ctx);
  }
  // The mascot page has its listeners in place and takes the launch summon.
  bool mascot_listens() { return call(&take_launch_summon, "take_launch_summon", "mascot").value(); }
  // An empty optional means that no notice is set, which differs from a notice with an empty text.
  std::optional<std::string> notice() {
    auto n = app.state().get<NoticeState>()->get();
    return n ? std::optional(n->message) : std::nullopt;
  }
  // Counts from the start of the test, so the expected numbers are running totals. Events that
  // carry a payload are left out.
  int events_named(const std::string& target, const std::string& name) {
    int n = 0;
    for (auto& e : app.events()) n += e.target == target && e.event == name && e.payload.is_null();
    return n;
  }

  testing::FakeApp app;
  testing::FakeHookDriver driver;  // after the app: its threads stop first
  // Shared with the app's state, so a test can change the fake after the app has taken it.
  std::shared_ptr<testing::FakeShortcuts> shortcuts = std::make_shared<testing::FakeShortcuts>();
  std::shared_ptr<HookState> hook;
};

TEST_F(Summon, LaunchInChordModeWithATakenChordRetriesThenUsesHoldK) {
  shortcuts->taken = {kCtrlAltJ};
  auto start = std::chrono::steady_clock::now();
  apply_summon_at_launch(app, with_summon(SummonMode::Chord, "CommandOrControl+Alt+J"));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(shortcuts->register_calls, 7) << "seven attempts, then Hold-K";
  // Seven attempts have six pauses of 150 ms between them, at least 900 ms. There is no upper
  // bound, as a busy machine may take longer.
  EXPECT_GE(elapsed, std::chrono::milliseconds(6 * 150));
  auto notice = call(&get_notice, "get_notice");
  ASSERT_TRUE(notice);
  // The chord as the settings screen's key cap shows it, not as it is stored.
  EXPECT_EQ(*notice,
            (host::json{{"message", "Ctrl+Alt+J is unavailable. Using Hold-K instead."}, {"action", nullptr}}));
  EXPECT_TRUE(hook->shared->enabled);
  EXPECT_EQ(registered_chord(), std::nullopt);
}

// Which gesture works after the launch, and what the notice says about it.
TEST(SummonLaunch, TheNoticeTellsWhichGestureWorks) {
  using Install = testing::FakeHookDriver::Install;
  // The sentence is the same whichever mode was asked for, so rows of both modes share it.
  const std::string bothTaken =
      "Neither Hold-K nor Ctrl+Alt+J can be used. Click the mascot to open Kavo, or choose another shortcut in "
      "Settings.";
  const std::string wayland =
      "Kavo cannot see the keyboard in a Wayland session, so neither Hold-K nor Ctrl+Alt+J works. Click the mascot "
      "to open Kavo, or sign in to an X11 session.";
  // Hold-K can fail in two ways, kept apart here: install says whether the hook can start at all,
  // key_taken whether another program holds K although it can.
  struct Row {
    const char* name;
    SummonMode mode;
    Install install;
    bool key_taken, chord_taken, wayland;
    std::optional<std::string> notice;
    bool hook_on;
    std::vector<Shortcut> registered;
  };
  const Row rows[] = {
      {"Hold-K works", SummonMode::LongpressK, Install::Succeed, false, false, false, std::nullopt, true, {}},
      {"no hook, the chord works",
       SummonMode::LongpressK,
       Install::Fail,
       false,
       false,
       false,
       "Hold-K is unavailable. Using Ctrl+Alt+J instead.",
       false,
       {kCtrlAltJ}},
      {"K held by another program, the chord works",
       SummonMode::LongpressK,
       Install::Succeed,
       true,
       false,
       false,
       "Hold-K is unavailable. Using Ctrl+Alt+J instead.",
       false,
       {kCtrlAltJ}},
      {"no hook, the chord taken", SummonMode::LongpressK, Install::Fail, false, true, false, bothTaken, false, {}},
      {"K and the chord taken", SummonMode::LongpressK, Install::Succeed, true, true, false, bothTaken, false, {}},
      {"the chord works", SummonMode::Chord, Install::Succeed, false, false, false, std::nullopt, false, {kCtrlAltJ}},
      {"the chord taken, Hold-K works",
       SummonMode::Chord,
       Install::Succeed,
       false,
       true,
       false,
       "Ctrl+Alt+J is unavailable. Using Hold-K instead.",
       true,
       {}},
      {"the chord taken, no hook", SummonMode::Chord, Install::Fail, false, true, false, bothTaken, false, {}},
      {"the chord and K taken", SummonMode::Chord, Install::Succeed, true, true, false, bothTaken, false, {}},
      {"Wayland, Hold-K mode", SummonMode::LongpressK, Install::Fail, false, true, true, wayland, false, {}},
      {"Wayland, chord mode", SummonMode::Chord, Install::Fail, false, true, true, wayland, false, {}},
  };
  ::unsetenv("XDG_SESSION_TYPE");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own app and fakes, so no notice, chord or hook state carries over. The
    // driver comes after the app, as in the fixture, and is therefore destroyed first.
    testing::FakeApp app;
    testing::FakeHookDriver driver;
    auto shortcuts = std::make_shared<testing::FakeShortcuts>();
    manage_summon_state(app);
    app.state().get<HookState>()->driver = &driver;
    app.state().manage<GlobalShortcuts>(shortcuts);
    driver.install = row.install;
    // The number of checks that find K taken: 1000 outlasts the launch's retries, 0 leaves K free
    // from the start.
    driver.key_taken_for = row.key_taken ? 1000 : 0;
    if (row.chord_taken) shortcuts->taken = {kCtrlAltJ};
    // Only this variable changes between rows. XDG_SESSION_TYPE was removed before the loop, since
    // a value of wayland there would make every row a Wayland session.
    row.wayland ? ::setenv("WAYLAND_DISPLAY", "wayland-0", 1) : ::unsetenv("WAYLAND_DISPLAY");

    // Stored as the recorder writes it; every notice shows it as the key cap does.
    apply_summon_at_launch(app, with_summon(row.mode, "CommandOrControl+Alt+J"));
    ::unsetenv("WAYLAND_DISPLAY");

    auto notice = app.state().get<NoticeState>()->get();
    EXPECT_EQ(notice ? std::optional(notice->message) : std::nullopt, row.notice);
    EXPECT_EQ(app.state().get<HookState>()->shared->enabled.load(), row.hook_on);
    // Checked in all rows, so a chord left registered next to a working Hold-K fails the test.
    EXPECT_EQ(shortcuts->registered(), row.registered);
  }
}

TEST_F(Summon, AKeyHeldByAnotherProgramAtLaunchIsTriedAgain) {
  // The resident listener lets go of K a moment after the app started.
  driver.key_taken_for = 2;
  apply_summon_at_launch(app, with_summon(SummonMode::LongpressK));
  // Two checks find K taken and the third finds it free.
  EXPECT_EQ(driver.key_checks.load(), 3);
  EXPECT_TRUE(hook->shared->enabled);
  EXPECT_EQ(notice(), std::nullopt);

  // A settings change while another program holds K is refused with the reason.
  driver.key_taken_for = 1;
  // A settings change does not try again: a single check that finds K taken is enough to refuse
  // it, where the launch above got past two.
  auto r = apply_summon(app, with_summon(SummonMode::LongpressK), true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "another program holds the K key");
}

TEST_F(Summon, AKeyHeldDownAtLaunchKeepsHoldKWithoutANotice) {
  // The resident listener that opened the app keeps K until the user lets go of it.
  driver.key_taken_for = 1000;
  // Tells a K that is taken for the length of a press from one taken for good. The launch then
  // accepts Hold-K after one check instead of retrying and falling back.
  driver.key_down = true;
  apply_summon_at_launch(app, with_summon(SummonMode::LongpressK));
  EXPECT_EQ(driver.key_checks.load(), 1) << "no waiting for the press to end";
  EXPECT_TRUE(hook->shared->enabled) << "the hook takes K once it is free";
  EXPECT_EQ(notice(), std::nullopt);
  EXPECT_TRUE(shortcuts->registered().empty());

  // In chord mode with the chord taken, Hold-K is the fallback all the same.
  ASSERT_TRUE(apply_summon(app, with_summon(SummonMode::Chord), false));
  // The apply just before switched the hook off and got the chord while it was free. With the
  // chord now taken, an enabled hook below can only come from the fallback.
  shortcuts->taken = {kDefaultChord};
  apply_summon_at_launch(app, with_summon(SummonMode::Chord));
  EXPECT_TRUE(hook->shared->enabled);
  EXPECT_EQ(notice(), "Ctrl+Shift+K is unavailable. Using Hold-K instead.");

  // A settings change is still refused with the reason.
  auto r = apply_summon(app, with_summon(SummonMode::LongpressK), true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "another program holds the K key while it is held down");
}

TEST_F(Summon, LaunchWithoutAHookFallsBackToTheChordAfterOneAttempt) {
  driver.install = testing::FakeHookDriver::Install::Fail;
  apply_summon_at_launch(app, with_summon(SummonMode::LongpressK));
  // A hook that cannot be installed is not tried again, unlike a K that is taken.
  EXPECT_EQ(driver.runs.load(), 1);
  EXPECT_EQ(shortcuts->registered(), std::vector<Shortcut>{kDefaultChord});
  EXPECT_EQ(registered_chord(), settings::kDefaultChord);
  EXPECT_FALSE(hook->shared->enabled);
  auto notice = app.state().get<NoticeState>()->get();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->message, "Hold-K is unavailable. Using Ctrl+Shift+K instead.");
  EXPECT_FALSE(notice->action);

  // A later successful apply (a settings change) clears it and tells the chat window.
  driver.install = testing::FakeHookDriver::Install::Succeed;
  ASSERT_TRUE(apply_summon(app, with_summon(SummonMode::LongpressK), true));
  EXPECT_EQ(call(&get_notice, "get_notice").value(), nullptr);
  // The total covers the launch as well: setting the notice there added nothing to this count,
  // clearing it added the one event.
  EXPECT_EQ(events_named("chat", "app:notice"), 1);
  EXPECT_TRUE(shortcuts->registered().empty());
  EXPECT_TRUE(hook->shared->enabled);

  ASSERT_TRUE(apply_summon(app, with_summon(SummonMode::LongpressK), true));
  EXPECT_EQ(events_named("chat", "app:notice"), 1) << "no notice, no event";
}

// Leaving Hold-K mode only disables the shared state and drops the press; coming back enables it
// again. The driver is started once for both, so runs stays at 1.
TEST_F(Summon, SwitchingModesDisablesAndReenablesTheHookWithoutNewThreads) {
  ASSERT_TRUE(apply_summon(app, with_summon(SummonMode::LongpressK), false));
  EXPECT_TRUE(hook->shared->enabled);
  driver.clock = 10;
  // on_key_event answers whether the key was swallowed. The press is left unfinished so that the
  // change of mode has something to reset.
  ASSERT_TRUE(driver.on_key_event({45, true, true, false, false}));
  EXPECT_EQ(hook->shared->phase, KeyPhase::Pressed);

  ASSERT_TRUE(apply_summon(app, with_summon(SummonMode::Chord), true));
  EXPECT_FALSE(hook->shared->enabled);
  EXPECT_EQ(hook->shared->phase, KeyPhase::Idle);
  EXPECT_EQ(shortcuts->registered(), std::vector<Shortcut>{kDefaultChord});

  ASSERT_TRUE(apply_summon(app, with_summon(SummonMode::LongpressK), true));
  EXPECT_TRUE(hook->shared->enabled);
  EXPECT_TRUE(shortcuts->registered().empty());
  EXPECT_EQ(driver.runs.load(), 1);
}

TEST_F(Summon, ThresholdIsClampedForTheHook) {
  struct Row {
    uint32_t setting, working;
  };
  // One value below the range, one above it, one just inside the lower edge and one in the middle;
  // the last two must stay as they are.
  for (Row row : {Row{100, 250}, Row{5000, 900}, Row{251, 251}, Row{650, 650}}) {
    ASSERT_TRUE(apply_summon(app, with_summon(SummonMode::LongpressK, settings::kDefaultChord, row.setting), true));
    // The hook's threads share these fields under the mutex. The lock ends with each round, so it
    // is free before the next apply_summon.
    std::lock_guard lock(hook->shared->mutex);
    EXPECT_EQ(hook->shared->threshold_ms, row.working);
    EXPECT_EQ(hook->shared->threshold_setting, row.setting);
  }
}

// Three steps fail in turn: reading the chord's text, registering it, and giving up what was
// registered before.
TEST_F(Summon, ApplyErrorsAreTheFirstFailingStepsText) {
  auto bad = apply_summon(app, with_summon(SummonMode::Chord, "Shift+Nope"), true);
  ASSERT_FALSE(bad);
  // rfind with position 0 matches only at the start, so the parser's own reason after the colon is
  // left open.
  EXPECT_EQ(bad.error().rfind("invalid shortcut 'Shift+Nope': ", 0), 0u) << bad.error();

  shortcuts->taken = {kCtrlAltJ};
  auto taken = apply_summon(app, with_summon(SummonMode::Chord, "CommandOrControl+Alt+J"), true);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "could not register 'Ctrl+Alt+J': the key combination is taken by another program");

  // The chord asked for next is the default one, which is not in the taken list, so the error can
  // only come from unregistering.
  shortcuts->unregister_error = "the desktop refused";
  auto unreg = apply_summon(app, with_summon(SummonMode::Chord), true);
  ASSERT_FALSE(unreg);
  EXPECT_EQ(unreg.error(), "the desktop refused");
}

TEST_F(Summon, BothGesturesEmitTheSummonToTheMascot) {
  // Makes the mascot page a listener; without it the summons would be kept and the counts below
  // stay 0. The answer is false because none is waiting yet.
  EXPECT_FALSE(mascot_listens());
  ASSERT_TRUE(apply_summon(app, with_summon(SummonMode::Chord), false));
  EXPECT_TRUE(shortcuts->press(kDefaultChord, ShortcutState::Pressed));
  EXPECT_TRUE(shortcuts->press(kDefaultChord, ShortcutState::Released));
  EXPECT_EQ(events_named("mascot", "hotkey:summon"), 1) << "only Pressed summons";

  ASSERT_TRUE(apply_summon(app, with_summon(SummonMode::LongpressK), true));
  driver.clock = 0;
  driver.on_key_event({45, true, true, false, false});
  driver.clock = 450;
  // Held for 450 ms against a threshold of 400, so this is a summon and not a tap.
  driver.on_key_event({45, true, false, false, false});
  EXPECT_EQ(events_named("mascot", "hotkey:summon"), 2);

  // Starting the app a second time counts as a summon, just like the two gestures.
  on_second_instance(app);
  EXPECT_EQ(events_named("mascot", "hotkey:summon"), 3);
}

// A waiting summon is a flag, not a queue: the second start and the hold both come before the page
// listens, yet together they yield one true answer.
TEST_F(Summon, SummonsBeforeTheMascotPageListensAreKeptForIt) {
  ASSERT_TRUE(apply_summon(app, with_summon(SummonMode::LongpressK), false));
  on_second_instance(app);
  driver.clock = 0;
  driver.on_key_event({45, true, true, false, false});
  driver.clock = 450;
  driver.on_key_event({45, true, false, false, false});
  EXPECT_EQ(events_named("mascot", "hotkey:summon"), 0) << "nobody would hear it yet";

  // Only the mascot page's call marks it as listening; it then takes the kept summon once.
  EXPECT_TRUE(call(&take_launch_summon, "take_launch_summon", "chat").value());
  // The chat's call took the kept summon without making anyone a listener, so this one is kept
  // again instead of being sent.
  on_second_instance(app);
  EXPECT_EQ(events_named("mascot", "hotkey:summon"), 0);
  // Takes the kept summon and marks the page as listening in one call; the next call finds nothing
  // left.
  EXPECT_TRUE(mascot_listens());
  EXPECT_FALSE(mascot_listens());
  on_second_instance(app);
  EXPECT_EQ(events_named("mascot", "hotkey:summon"), 1);
  EXPECT_FALSE(mascot_listens()) << "a summon sent to a listening page is not kept";
}

// Goes through the SummonPort that manage_summon_state put into the app, not through apply_summon
// directly. The short spelling Ctrl+Alt+J gives the same chord as CommandOrControl+Alt+J.
TEST_F(Summon, SettingsChangesReachTheGestureThroughThePort) {
  auto port = app.state().get<settings::SummonPort>();
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->apply(app, with_summon(SummonMode::Chord, "Ctrl+Alt+J"), true));
  EXPECT_EQ(shortcuts->registered(), std::vector<Shortcut>{kCtrlAltJ});
}

TEST_F(Summon, CaptureReleasesAndRestoresTheRegisteredChord) {
  ASSERT_TRUE(apply_summon(app, with_summon(SummonMode::Chord, "Ctrl+Alt+J"), false));
  ASSERT_TRUE(call(&summon_capture_start, "summon_capture_start"));
  EXPECT_TRUE(shortcuts->registered().empty());
  // The name stays while the chord itself is released, so there is still a record of what to
  // restore when the capture ends.
  EXPECT_EQ(registered_chord(), "Ctrl+Alt+J");
  ASSERT_TRUE(call(&summon_capture_end, "summon_capture_end"));
  EXPECT_EQ(shortcuts->registered(), std::vector<Shortcut>{kCtrlAltJ});

  // Hold-K mode: nothing to restore.
  ASSERT_TRUE(apply_summon(app, with_summon(SummonMode::LongpressK), true));
  ASSERT_TRUE(call(&summon_capture_start, "summon_capture_start"));
  auto end = call(&summon_capture_end, "summon_capture_end");
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, nullptr);
  EXPECT_TRUE(shortcuts->registered().empty());

  // A chord that cannot be released must make the start of the capture fail with the desktop's own
  // reason.
  shortcuts->unregister_error = "the desktop refused";
  auto failed = call(&summon_capture_start, "summon_capture_start");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the desktop refused");
}

TEST_F(Summon, PausingResetsAPressAndLetsKeysThrough) {
  ASSERT_TRUE(apply_summon(app, with_summon(SummonMode::LongpressK), false));
  driver.on_key_event({45, true, true, false, false});
  host::Call c{"summon_set_paused"};
  host::CommandContext ctx(app, c);
  // Takes the flag as a second argument, so it does not fit the call helper and gets its context
  // built by hand.
  ASSERT_TRUE(summon_set_paused(ctx, true));
  EXPECT_TRUE(hook->shared->paused);
  EXPECT_EQ(hook->shared->phase, KeyPhase::Idle);
  // The same event three times: swallowed before the pause, passed during it, and swallowed again
  // once resumed.
  EXPECT_FALSE(driver.on_key_event({45, true, true, false, false}));
  ASSERT_TRUE(summon_set_paused(ctx, false));
  EXPECT_TRUE(driver.on_key_event({45, true, true, false, false}));
}

// Without manage_summon_state the app has no HookState, and the command must still succeed with a
// JSON null.
TEST(SummonCommands, PausingWithoutAHookAnswersNull) {
  testing::FakeApp app;
  host::Call c{"summon_set_paused"};
  host::CommandContext ctx(app, c);
  auto r = summon_set_paused(ctx, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, nullptr);
}

TEST(SummonCommands, LaunchSummonIsAnsweredTrueAtMostOnce) {
  testing::FakeApp app;
  host::Call c{"take_launch_summon"};
  host::CommandContext ctx(app, c);
  // Belongs to the process and not to the app, so it is set here directly; the first answer clears
  // it.
  LAUNCH_SUMMON = true;
  EXPECT_EQ(take_launch_summon(ctx).value(), true);
  EXPECT_EQ(take_launch_summon(ctx).value(), false);
}

TEST(WaylandSession, IsReadFromTheEnvironment) {
  struct Row {
    const char* wayland_display;
    const char* session_type;
    bool wayland;
  };
  // Either variable alone is enough for a Wayland session, while an empty WAYLAND_DISPLAY counts
  // as not set.
  for (Row row : {Row{nullptr, nullptr, false}, Row{"", "x11", false}, Row{"wayland-0", nullptr, true},
                  Row{nullptr, "wayland", true}, Row{nullptr, "tty", false}}) {
    SCOPED_TRACE(::testing::Message() << (row.wayland_display ? row.wayland_display : "-") << " "
                                      << (row.session_type ? row.session_type : "-"));
    row.wayland_display ? ::setenv("WAYLAND_DISPLAY", row.wayland_display, 1) : ::unsetenv("WAYLAND_DISPLAY");
    row.session_type ? ::setenv("XDG_SESSION_TYPE", row.session_type, 1) : ::unsetenv("XDG_SESSION_TYPE");
    EXPECT_EQ(wayland_session(), row.wayland);
  }
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("XDG_SESSION_TYPE");
}

TEST(RunningLock, BusyLockIsRetriedThenTakenWhenFree) {
  testing::TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  // Has to be the very file take_running_lock opens below XDG_DATA_HOME, or the two locks would
  // never meet.
  auto path = dir.path() / "com.quenlarkworks.kavo" / kRunningLockName;
  std::filesystem::create_directories(path.parent_path());

  platform::FileLock other;
  std::string error;
  // A shared lock is enough to keep take_running_lock out, because that one asks for the file
  // exclusively.
  ASSERT_EQ(other.try_lock(path, platform::FileLock::Kind::Shared, error), platform::FileLock::Result::Granted);
  auto start = std::chrono::steady_clock::now();
  take_running_lock();
  // At least 39 pauses of 25 ms, 975 ms in all, pass before it gives up.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(39 * 25));
  EXPECT_FALSE(running_lock_held()) << "the running-lock stayed busy";

  other.release();
  take_running_lock();
  EXPECT_TRUE(running_lock_held());
  // Shared locks go together, so Busy for a shared probe shows that the lock now held is
  // exclusive.
  EXPECT_EQ(platform::FileLock::probe(path, platform::FileLock::Kind::Shared, error), platform::FileLock::Result::Busy);
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace kavo::hotkey
