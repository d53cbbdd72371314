// The Hold-K state machine as sequences of key events on a fake clock.
#include "hotkey/hook.h"

#include <gtest/gtest.h>

#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kavo::hotkey {
namespace {

// Feeds scripted key events to hook_decide, hook_release_ahead and hook_timer_due and checks the
// swallow flag, the actions and the phase left in HookShared. Times are plain millisecond numbers
// passed in with the calls, so a hold of 399 can be told from one of 400. A Case runs as one
// sequence on a single HookShared, so a step depends on the phase and press time the earlier steps
// left. The separate tests cover what the table cannot express: a disabled or paused hook, the
// timer, racing threads and settings that change during a press.
constexpr uint32_t kK = 45;  // an X keycode for K
constexpr uint32_t kA = 38;

// KUpAhead: K's release read from the keyboard before the grab delivers it.
enum class Ev { KDown, KUp, ADown, AUp, KDownMod, KDownInjected, KUpAhead };

// The flags go by position: is it K, does it go down, is it injected, is a modifier held.
// KDownInjected thus differs from KDown only in the fourth value and KDownMod only in the last.
KeyEvent make(Ev e) {
  switch (e) {
    case Ev::KDown:
      return {kK, true, true, false, false};
    case Ev::KUp:
      return {kK, true, false, false, false};
    case Ev::ADown:
      return {kA, false, true, false, false};
    case Ev::AUp:
      return {kA, false, false, false, false};
    case Ev::KDownMod:
      return {kK, true, true, false, true};
    case Ev::KDownInjected:
      return {kK, true, true, true, false};
    // Has no KeyEvent form, since Sequence sends it to hook_release_ahead; the case only keeps the
    // switch complete.
    case Ev::KUpAhead:
      break;
  }
  return {};
}

struct Step {
  // Absolute time, not the time since the previous step: a press at 1000 and a release at 1400
  // make a hold of 400.
  uint64_t at;
  Ev event;
  bool swallow;
  // Compared whole and in order; an empty list demands that nothing is asked for, it does not skip
  // the check.
  std::vector<HookAction> actions;
  KeyPhase phase;
};

struct Case {
  std::string name;
  // The setting before clamping; Sequence hands it to set_threshold, so 100 works as 250 and 5000
  // as 900.
  uint32_t threshold = 400;
  std::vector<Step> steps;
  // Holds for the whole sequence; a focus change in the middle of a press has its own test under
  // HookGates.
  bool chat_focused = false;
};

// A Fire carries 0 as its key, while Tap and Down carry the keycode to replay.
const HookAction kFire{ActionKind::Fire, 0};
const HookAction kTapK{ActionKind::Tap, kK};

class HookTable : public ::testing::TestWithParam<Case> {};

TEST_P(HookTable, Sequence) {
  const Case& c = GetParam();
  HookShared s;
  s.set_threshold(c.threshold);
  // A new HookShared is disabled and would let every key through, so no step could reach Pressed
  // without this.
  s.enabled = true;
  s.chat_focused = c.chat_focused;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    // A release seen ahead is passed as a time alone, because it can only be K's.
    Decision d =
        step.event == Ev::KUpAhead ? hook_release_ahead(s, step.at) : hook_decide(s, make(step.event), step.at);
    // All steps share the three checks below, so the index (from 0) is what tells them apart in a
    // failure.
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(d.swallow, step.swallow);
    EXPECT_EQ(d.actions, step.actions);
    EXPECT_EQ(s.phase, step.phase);
  }
}

// Pressed swallows K until the outcome is known: a Tap gives it back, a Fire replaces it. Reaching
// the threshold exactly counts as a hold, so 400 fires and 399 is a tap. Another key during
// Pressed is swallowed too and replayed as a Down after K's Tap, which keeps the typed order. A
// clock that runs backwards, pressed at 5000 and released at 100, must count as a hold of 0; a
// plain unsigned difference would wrap to a huge one and fire.
INSTANTIATE_TEST_SUITE_P(
    Presses, HookTable,
    ::testing::Values(
        Case{"TapBelowThresholdReplaysK",
             400,
             {{0, Ev::KDown, true, {}, KeyPhase::Pressed}, {120, Ev::KUp, true, {kTapK}, KeyPhase::Idle}}},
        Case{"RepeatOneBelowThresholdDoesNotFire",
             400,
             {{0, Ev::KDown, true, {}, KeyPhase::Pressed},
              {399, Ev::KDown, true, {}, KeyPhase::Pressed},
              {399, Ev::KUp, true, {kTapK}, KeyPhase::Idle}}},
        Case{"RepeatAtExactThresholdFiresOnce",
             400,
             {{0, Ev::KDown, true, {}, KeyPhase::Pressed},
              {400, Ev::KDown, true, {kFire}, KeyPhase::Fired},
              {430, Ev::KDown, true, {}, KeyPhase::Fired},
              {900, Ev::KUp, true, {}, KeyPhase::Idle}}},
        Case{"ReleaseAtExactThresholdFires",
             400,
             {{1000, Ev::KDown, true, {}, KeyPhase::Pressed}, {1400, Ev::KUp, true, {kFire}, KeyPhase::Idle}}},
        Case{"LowThresholdClampedTo250",
             100,
             {{0, Ev::KDown, true, {}, KeyPhase::Pressed},
              {249, Ev::KDown, true, {}, KeyPhase::Pressed},
              {250, Ev::KDown, true, {kFire}, KeyPhase::Fired},
              {260, Ev::KUp, true, {}, KeyPhase::Idle}}},
        Case{"HighThresholdClampedTo900",
             5000,
             {{0, Ev::KDown, true, {}, KeyPhase::Pressed},
              {899, Ev::KDown, true, {}, KeyPhase::Pressed},
              {900, Ev::KUp, true, {kFire}, KeyPhase::Idle}}},
        Case{"AnotherKeyDuringHoldReplaysKThenThatKey",
             400,
             {{0, Ev::KDown, true, {}, KeyPhase::Pressed},
              {50, Ev::ADown, true, {kTapK, {ActionKind::Down, kA}}, KeyPhase::Typing},
              {80, Ev::KDown, false, {}, KeyPhase::Typing},
              {90, Ev::AUp, false, {}, KeyPhase::Typing},
              {900, Ev::KDown, false, {}, KeyPhase::Typing},
              // K's repeats passed, so its release passes too.
              {950, Ev::KUp, false, {}, KeyPhase::Idle}}},
        Case{"ModifiedKPassesAndStartsNoPress",
             400,
             {{0, Ev::KDownMod, false, {}, KeyPhase::Idle},
              {800, Ev::KDownMod, false, {}, KeyPhase::Idle},
              {900, Ev::KUp, false, {}, KeyPhase::Idle}}},
        Case{"InjectedKeysPassAndNeverChangeThePhase",
             400,
             {{0, Ev::KDownInjected, false, {}, KeyPhase::Idle},
              {10, Ev::KDown, true, {}, KeyPhase::Pressed},
              {500, Ev::KDownInjected, false, {}, KeyPhase::Pressed},
              {510, Ev::KUp, true, {kFire}, KeyPhase::Idle}}},
        Case{"OtherKeysPassWhenIdleAndAfterFiring",
             400,
             {{0, Ev::ADown, false, {}, KeyPhase::Idle},
              {5, Ev::AUp, false, {}, KeyPhase::Idle},
              {10, Ev::KDown, true, {}, KeyPhase::Pressed},
              {410, Ev::KDown, true, {kFire}, KeyPhase::Fired},
              {420, Ev::ADown, false, {}, KeyPhase::Fired},
              {430, Ev::AUp, false, {}, KeyPhase::Fired},
              {440, Ev::KUp, true, {}, KeyPhase::Idle}}},
        Case{"AStrayKReleaseInIdlePasses", 400, {{0, Ev::KUp, false, {}, KeyPhase::Idle}}},
        Case{"AReleaseSeenAheadBelowThresholdIsATap",
             400,
             {{0, Ev::KDown, true, {}, KeyPhase::Pressed}, {399, Ev::KUpAhead, true, {kTapK}, KeyPhase::Idle}}},
        // The release still comes through the grab, and ends the press there.
        Case{"AReleaseSeenAheadAtThresholdFiresAndWaitsForTheRelease",
             400,
             {{0, Ev::KDown, true, {}, KeyPhase::Pressed},
              {400, Ev::KUpAhead, true, {kFire}, KeyPhase::Fired},
              {401, Ev::KDown, true, {}, KeyPhase::Fired},
              {402, Ev::KUp, true, {}, KeyPhase::Idle}}},
        Case{"AReleaseSeenAheadAfterTheTimerFiredChangesNothing",
             400,
             {{0, Ev::KDown, true, {}, KeyPhase::Pressed},
              {420, Ev::KDown, true, {kFire}, KeyPhase::Fired},
              {500, Ev::KUpAhead, true, {}, KeyPhase::Fired},
              {500, Ev::KUp, true, {}, KeyPhase::Idle}}},
        Case{"ClockEarlierThanThePressCountsAsNoHold",
             400,
             {{5000, Ev::KDown, true, {}, KeyPhase::Pressed},
              {100, Ev::KDown, true, {}, KeyPhase::Pressed},
              {100, Ev::KUp, true, {kTapK}, KeyPhase::Idle}}}),
    [](const auto& info) { return info.param.name; });

// With the chat focused the platform lets go of K; a press that still comes was
// caught just before, while K is down, so it reaches the chat only once K is up.
INSTANTIATE_TEST_SUITE_P(
    ChatFocused, HookTable,
    ::testing::Values(Case{"ACaughtTapReachesTheChatAtItsRelease",
                           400,
                           {{0, Ev::KDown, true, {}, KeyPhase::Passing}, {30, Ev::KUp, true, {kTapK}, KeyPhase::Idle}},
                           true},
                      Case{"ACaughtTapSeenAheadReachesTheChat",
                           400,
                           {{0, Ev::KDown, true, {}, KeyPhase::Passing},
                            {1500, Ev::KUpAhead, true, {kTapK}, KeyPhase::Idle}},
                           true},
                      Case{"ACaughtHoldAndItsRepeatsFireNothingAndReachTheChatAsOneTap",
                           400,
                           {{0, Ev::KDown, true, {}, KeyPhase::Passing},
                            {660, Ev::KDown, true, {}, KeyPhase::Passing},
                            {1500, Ev::KDown, true, {}, KeyPhase::Passing},
                            {2000, Ev::KUp, true, {kTapK}, KeyPhase::Idle}},
                           true},
                      Case{"AnotherKeyDuringACaughtPressReplaysKThenThatKey",
                           400,
                           {{0, Ev::KDown, true, {}, KeyPhase::Passing},
                            {50, Ev::ADown, true, {kTapK, {ActionKind::Down, kA}}, KeyPhase::Typing},
                            {90, Ev::AUp, false, {}, KeyPhase::Typing},
                            {950, Ev::KUp, false, {}, KeyPhase::Idle}},
                           true},
                      Case{"OtherKeysModifiedKAndStrayReleasesPass",
                           400,
                           {{0, Ev::ADown, false, {}, KeyPhase::Idle},
                            {5, Ev::AUp, false, {}, KeyPhase::Idle},
                            {10, Ev::KDownMod, false, {}, KeyPhase::Idle},
                            {20, Ev::KUp, false, {}, KeyPhase::Idle}},
                           true}),
    [](const auto& info) { return info.param.name; });

// Variant 0 is a disabled hook, variant 1 an enabled but paused one; either alone must let keys
// pass and start no press.
TEST(HookGates, DisabledOrPausedLetsEverythingThrough) {
  for (int variant = 0; variant < 2; ++variant) {
    HookShared s;
    s.enabled = variant == 1;
    s.paused = variant == 1;
    for (Ev e : {Ev::KDown, Ev::ADown, Ev::KUp}) {
      Decision d = hook_decide(s, make(e), 1000);
      EXPECT_FALSE(d.swallow);
      EXPECT_TRUE(d.actions.empty());
      EXPECT_EQ(s.phase, KeyPhase::Idle);
    }
    // Set by hand, as hook_decide stays in Idle while the hook is off; so the timer's refusal
    // cannot come from there being no press.
    s.phase = KeyPhase::Pressed;
    EXPECT_FALSE(hook_timer_due(s, 5000)) << "the timer does nothing while the hook is off";
  }
}

// The press was already swallowed, so its release has to be swallowed and replayed as a tap (150 -
// 100 = 50 ms). Passing it would give the window a release without a press and lose the letter.
TEST(HookGates, APressBegunBeforeTheChatTookTheFocusIsCompleted) {
  HookShared s;
  s.enabled = true;
  EXPECT_TRUE(hook_decide(s, make(Ev::KDown), 100).swallow);
  s.chat_focused = true;
  Decision d = hook_decide(s, make(Ev::KUp), 150);
  EXPECT_TRUE(d.swallow);
  EXPECT_EQ(d.actions, std::vector<HookAction>{kTapK});
}

// A press caught with the chat focused goes to Passing, not Pressed. Even 2000 ms of holding must
// not move it on, since its tap is still owed at the release.
TEST(HookGates, WithTheChatFocusedTheTimerNeverFiresACaughtPress) {
  HookShared s;
  s.enabled = true;
  s.chat_focused = true;
  hook_decide(s, make(Ev::KDown), 0);
  EXPECT_FALSE(hook_timer_due(s, 2000));
  EXPECT_EQ(s.phase, KeyPhase::Passing);
}

// Uses the threshold a new HookShared comes with: pressed at 1000, it is not due at 1399 and due
// at 1400. hook_timer_due moves the phase to Fired as it answers true, so the next timer turn, the
// repeat and the release find the summon done.
TEST(HookTimer, FiresAtTheThresholdOnlyOnce) {
  HookShared s;
  s.enabled = true;
  hook_decide(s, make(Ev::KDown), 1000);
  EXPECT_FALSE(hook_timer_due(s, 1399));
  EXPECT_TRUE(hook_timer_due(s, 1400));
  EXPECT_EQ(s.phase, KeyPhase::Fired);
  EXPECT_FALSE(hook_timer_due(s, 1415));
  Decision repeat = hook_decide(s, make(Ev::KDown), 1420);
  EXPECT_TRUE(repeat.actions.empty());
  Decision release = hook_decide(s, make(Ev::KUp), 1500);
  EXPECT_TRUE(release.swallow);
  EXPECT_TRUE(release.actions.empty());
}

// All three see a hold of 500 ms, so the first one in fires. If that is the timer or the repeat,
// Fired keeps the others quiet. If it is the release, the phase is Idle again, and a repeat that
// follows starts a new press at 500, whose hold of 0 cannot fire.
TEST(HookTimer, TimerRepeatAndReleaseRaceFireExactlyOnce) {
  for (int round = 0; round < 500; ++round) {
    HookShared s;
    s.enabled = true;
    hook_decide(s, make(Ev::KDown), 0);
    std::atomic<int> fires{0};
    // Lets the threads go together; otherwise the first could be done before the third is even
    // created.
    std::latch go(3);
    auto count = [&](const Decision& d) {
      for (auto& a : d.actions) fires += a.kind == ActionKind::Fire;
    };
    std::thread timer([&] {
      go.arrive_and_wait();
      fires += hook_timer_due(s, 500) ? 1 : 0;
    });
    std::thread repeat([&] {
      go.arrive_and_wait();
      count(hook_decide(s, make(Ev::KDown), 500));
    });
    std::thread release([&] {
      go.arrive_and_wait();
      count(hook_decide(s, make(Ev::KUp), 500));
    });
    timer.join();
    repeat.join();
    release.join();
    // Comes after the joins because ASSERT leaves the test, and destroying a joinable std::thread
    // ends the process.
    ASSERT_EQ(fires.load(), 1) << "round " << round;
  }
}

TEST(HookWriters, PausingResetsThePhaseOnceAndRederivesTheThreshold) {
  HookShared s;
  s.enabled = true;
  // Written past set_threshold, so the working value is only brought in line when pausing derives
  // it: 2000 becomes 900.
  s.threshold_setting = 2000;
  s.phase = KeyPhase::Pressed;
  s.set_paused(true);
  EXPECT_EQ(s.phase, KeyPhase::Idle);
  EXPECT_EQ(s.threshold_ms, 900u);

  // Put back by hand so that a second reset would show.
  s.phase = KeyPhase::Pressed;
  s.set_paused(true);
  EXPECT_EQ(s.phase, KeyPhase::Pressed) << "already paused: no second reset";
  s.set_paused(false);
  EXPECT_EQ(s.phase, KeyPhase::Pressed) << "resuming leaves the phase alone";
}

// The first disable() meets a hook that is already off and leaves the phase alone; the same call
// on an enabled one resets it to Idle.
TEST(HookWriters, DisablingForgetsAPressOnlyWhenTheHookWasOn) {
  HookShared s;
  s.phase = KeyPhase::Pressed;
  s.disable();
  EXPECT_EQ(s.phase, KeyPhase::Pressed);
  s.enabled = true;
  s.disable();
  EXPECT_EQ(s.phase, KeyPhase::Idle);
  EXPECT_FALSE(s.enabled);
}

// The setting is kept as given next to the clamped working value, and a press under way is not
// forgotten.
TEST(HookWriters, ThresholdUpdateLeavesThePhase) {
  HookShared s;
  s.phase = KeyPhase::Pressed;
  s.set_threshold(100);
  EXPECT_EQ(s.threshold_ms, 250u);
  EXPECT_EQ(s.threshold_setting, 100u);
  EXPECT_EQ(s.phase, KeyPhase::Pressed);
}

}  // namespace
}  // namespace kavo::hotkey
