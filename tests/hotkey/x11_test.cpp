// The hook and the chords on a real X server (Xvfb) driven by xdotool.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "hotkey/chord.h"
#include "hotkey/chord_grammar.h"
#include "hotkey/notice.h"
#include "hotkey/summon.h"
#include "hotkey/x11_hook.h"
#include "hotkey/x11_shortcuts.h"
#include "hotkey/x11_test_window.h"
#include "settings/summon_port.h"
#include "support/desktop.h"
#include "support/fake_app.h"
#include "support/x11_grab.h"
#include "support/xvfb.h"

// X11 last: its macros (None, Status) clash with other headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "hotkey/x11_raw_keys.h"

namespace kavo::hotkey {
namespace {

using namespace std::chrono_literals;
using testing::X11TestWindow;

bool have_tool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class X11Desktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XInitThreads();
    if (have_tool("Xvfb") && have_tool("xdotool")) server_ = std::make_unique<testing::Xvfb>();
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_ || server_->display().empty()) KAVO_DESKTOP_MISSING("Xvfb and xdotool are needed for desktop tests");
  }
  const std::string& display() { return server_->display(); }
  int xdotool(const std::vector<std::string>& args) { return server_->xdotool(args); }
  bool k_grabbed() { return testing::key_grabbed(display(), XK_k); }

  static std::unique_ptr<testing::Xvfb> server_;
};
std::unique_ptr<testing::Xvfb> X11Desktop::server_;

// Waits until `pred` holds; the deadline only ends a test that would hang.
template <class P>
bool eventually(P pred) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!pred() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  return pred();
}

// The keyboard's own events of K, which the X server reports at once, even while a
// grab holds the keyboard's delivered events back.
class RawKWatcher {
 public:
  explicit RawKWatcher(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_ || raw_.init(display_)) return;
    raw_.select(DefaultRootWindow(display_), true);
    XSync(display_, False);
    k_ = XKeysymToKeycode(display_, XK_k);
  }
  ~RawKWatcher() {
    if (display_) XCloseDisplay(display_);
  }
  RawKWatcher(const RawKWatcher&) = delete;
  RawKWatcher& operator=(const RawKWatcher&) = delete;

  // Whether K went down (or up) since the last answer; waits for it.
  bool saw(bool down) {
    if (k_ == 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      while (!raw_.empty()) {
        RawKey key = raw_.pop();
        if (key.code == k_ && key.down == down) return true;
      }
      if (!XPending(display_)) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      XEvent e;
      XNextEvent(display_, &e);
      raw_.take(e);
    }
    return false;
  }

 private:
  Display* display_;
  RawKeys raw_;
  KeyCode k_ = 0;
};

class X11Hook : public X11Desktop {
 protected:
  void start() {
    driver_ = std::make_unique<X11HookDriver>(display());
    ASSERT_TRUE(start_hook(
        state_, [this] { ++summons_; }, *driver_));
    state_.shared->enable();
    ASSERT_TRUE(eventually([&] { return k_grabbed(); })) << "the hook thread grabs K on its next turn";
  }
  // Holds K until the hook fires its `n`th summon, then lets go.
  void hold_k_until(int n) {
    ASSERT_EQ(xdotool({"keydown", "k"}), 0);
    EXPECT_TRUE(eventually([&] { return summons_ == n; }));
    ASSERT_EQ(xdotool({"keyup", "k"}), 0);
  }
  bool idle() { return phase() == KeyPhase::Idle; }
  KeyPhase phase() {
    std::lock_guard lock(state_.shared->mutex);
    return state_.shared->phase;
  }
  HookState state_;
  std::atomic<int> summons_{0};
  std::unique_ptr<X11HookDriver> driver_;
};

// Auto-repeat off while it lives, so that only the X server's clock tells the hook
// that K is still held.
class RepeatOff {
 public:
  explicit RepeatOff(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) return;
    XAutoRepeatOff(display_);
    XSync(display_, False);
  }
  ~RepeatOff() {
    if (!display_) return;
    XAutoRepeatOn(display_);
    XCloseDisplay(display_);
  }
  RepeatOff(const RepeatOff&) = delete;
  RepeatOff& operator=(const RepeatOff&) = delete;

 private:
  Display* display_;
};

TEST_F(X11Hook, HoldingKSummonsAndKeepsKAway) {
  X11TestWindow window(display());
  ASSERT_TRUE(window.ok());
  RepeatOff no_repeats(display());
  start();
  hold_k_until(1);
  // Once the hook has seen the release, a typed X marks the end: any K it let
  // through would have reached the window before it.
  ASSERT_TRUE(eventually([&] { return idle(); }));
  ASSERT_EQ(xdotool({"key", "x"}), 0);
  EXPECT_EQ(window.typed(30s, 1), "x");
  EXPECT_EQ(summons_, 1);
}

TEST_F(X11Hook, AKeyPressedAfterTheSummonDoesNotLeaveThePressStuck) {
  X11TestWindow window(display());
  ASSERT_TRUE(window.ok());
  start();
  ASSERT_EQ(xdotool({"keydown", "k"}), 0);
  ASSERT_TRUE(eventually([&] { return summons_ == 1; }));
  // The keyboard is handed back for A, so K's release no longer comes to the
  // hook; it must still see the press end.
  ASSERT_EQ(xdotool({"key", "a"}), 0);
  ASSERT_EQ(xdotool({"keyup", "k"}), 0);
  ASSERT_TRUE(eventually([&] { return idle(); }));
  hold_k_until(2);
}

TEST_F(X11Hook, TapOfKReachesTheFocusedWindow) {
  X11TestWindow window(display());
  ASSERT_TRUE(window.ok());
  start();
  ASSERT_EQ(xdotool({"key", "k"}), 0);
  EXPECT_EQ(window.typed(30s, 1), "k");
  EXPECT_TRUE(eventually([&] { return window.typed(0ms), window.releases() >= 1; })) << "the replayed K is released";
  // Our replay is not caught again: one press in, one character out, no
  // summon. A typed X after the hook is idle again marks the end.
  ASSERT_TRUE(eventually([&] { return idle(); }));
  ASSERT_EQ(xdotool({"key", "x"}), 0);
  EXPECT_EQ(window.typed(30s, 2), "kx");
  EXPECT_EQ(summons_, 0);
}

// The user's quick tap into the chat that a hold brought up, on a busy machine: the
// hook reads the hold's end and the tap's press only after both came through its
// grab of K, and it lets go of K (the chat has the focus) before it reads the press.
TEST_F(X11Hook, ATapRightAfterAHoldReachesTheFocusedChat) {
  X11TestWindow chat(display());
  ASSERT_TRUE(chat.ok());
  start();
  ASSERT_EQ(xdotool({"keydown", "k"}), 0);
  ASSERT_TRUE(eventually([&] { return summons_ == 1; }));
  state_.shared->set_chat_focused(true);
  RawKWatcher keyboard(display());
  {
    std::unique_lock busy(state_.shared->mutex);  // the hook thread waits here
    ASSERT_EQ(xdotool({"keyup", "k"}), 0);
    ASSERT_TRUE(keyboard.saw(false));
    ASSERT_EQ(xdotool({"keydown", "k"}), 0);
    ASSERT_TRUE(keyboard.saw(true));
  }
  // The tap's press is held back while K is down; then K comes up.
  ASSERT_TRUE(eventually([&] { return phase() == KeyPhase::Passing; })) << "the caught press waits for K to come up";
  ASSERT_EQ(xdotool({"keyup", "k"}), 0);
  EXPECT_EQ(chat.typed(30s, 1), "k");
  ASSERT_TRUE(eventually([&] { return idle(); }));
  EXPECT_EQ(summons_, 1);
}

TEST_F(X11Hook, KeysPassUntouchedWhileTheHookIsOff) {
  X11TestWindow window(display());
  ASSERT_TRUE(window.ok());
  start();
  state_.shared->disable();
  ASSERT_TRUE(eventually([&] { return !k_grabbed(); })) << "released on the hook thread's next turn";
  // Held past the threshold: a hook that was on would fire meanwhile.
  ASSERT_EQ(xdotool({"keydown", "k"}), 0);
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(xdotool({"keyup", "k"}), 0);
  EXPECT_EQ(window.typed(30s, 1).substr(0, 1), "k");
  EXPECT_EQ(summons_, 0);
}

TEST_F(X11Hook, ControlKIsNeverGrabbed) {
  X11TestWindow window(display());
  ASSERT_TRUE(window.ok());
  start();
  ASSERT_EQ(xdotool({"key", "ctrl+k"}), 0);
  // Ctrl+K maps to the control character 0x0b in the window.
  EXPECT_EQ(window.typed(30s, 1), "\x0b");
  EXPECT_EQ(summons_, 0);
}

TEST_F(X11Hook, WithTheChatFocusedATapPassesAndNothingFires) {
  X11TestWindow window(display());
  ASSERT_TRUE(window.ok());
  start();
  state_.shared->set_chat_focused(true);
  ASSERT_TRUE(eventually([&] { return !k_grabbed(); })) << "released on the hook thread's next turn";
  ASSERT_EQ(xdotool({"keydown", "k"}), 0);
  std::this_thread::sleep_for(500ms);  // past the threshold
  ASSERT_EQ(xdotool({"keyup", "k"}), 0);
  EXPECT_EQ(window.typed(30s, 1).substr(0, 1), "k");
  EXPECT_EQ(summons_, 0);
}

// The whole road in the app: settings applied, K held, "hotkey:summon" to the mascot.
class X11App : public X11Desktop {
 protected:
  void SetUp() override {
    X11Desktop::SetUp();
    if (IsSkipped()) return;
    driver_ = std::make_unique<X11HookDriver>(display());
    manage_summon_state(app_);
    take_launch_summon_for(app_, "mascot");  // the page listens
    app_.state().get<HookState>()->driver = driver_.get();
    std::shared_ptr<GlobalShortcuts> shortcuts =
        std::make_shared<X11Shortcuts>([this](std::function<void()> fn) { app_.post(std::move(fn)); }, display());
    app_.state().manage(shortcuts);
  }
  int summons() {
    int n = 0;
    for (auto& e : app_.events()) n += e.target == "mascot" && e.event == "hotkey:summon";
    return n;
  }
  testing::FakeApp app_;
  std::unique_ptr<X11HookDriver> driver_;  // after the app: its threads stop first
};

TEST_F(X11App, HoldingKSendsTheSummonToTheMascot) {
  ASSERT_TRUE(apply_summon(app_, settings::Settings{}, false));
  ASSERT_TRUE(eventually([&] { return testing::key_grabbed(display(), XK_k); }));
  ASSERT_EQ(xdotool({"keydown", "k"}), 0);
  EXPECT_TRUE(eventually([&] { return summons() == 1; }));
  ASSERT_EQ(xdotool({"keyup", "k"}), 0);
}

TEST_F(X11App, ChordModeRegistersAndFires) {
  settings::Settings s;
  s.summon.mode = settings::SummonMode::Chord;
  s.summon.chord = "Alt+Shift+M";
  ASSERT_TRUE(apply_summon(app_, s, true));
  ASSERT_EQ(xdotool({"key", "alt+shift+m"}), 0);
  EXPECT_TRUE(eventually([&] { return summons() == 1; }));
}

// Another X client that grabs keys on the root window, as a program with its own shortcuts would.
class OtherClient {
 public:
  explicit OtherClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  void grab(KeySym key, unsigned modifiers) {
    XGrabKey(display_, XKeysymToKeycode(display_, key), modifiers, DefaultRootWindow(display_), False, GrabModeAsync,
             GrabModeAsync);
    XSync(display_, False);
  }
  void ungrab_all() {
    XUngrabKey(display_, AnyKey, AnyModifier, DefaultRootWindow(display_));
    XSync(display_, False);
  }

 private:
  Display* display_;
};

settings::Settings summon_settings(settings::SummonMode mode, const char* chord) {
  settings::Settings s;
  s.summon.mode = mode;
  s.summon.chord = chord;
  return s;
}

std::optional<std::string> notice_of(testing::FakeApp& app) {
  auto n = app.state().get<NoticeState>()->get();
  return n ? std::optional(n->message) : std::nullopt;
}

TEST_F(X11App, ATakenChordAtLaunchFallsBackToHoldK) {
  OtherClient other(display());
  ASSERT_TRUE(other.ok());
  other.grab(XK_m, ControlMask | Mod1Mask);
  apply_summon_at_launch(app_, summon_settings(settings::SummonMode::Chord, "Ctrl+Alt+M"));
  EXPECT_EQ(notice_of(app_), "Ctrl+Alt+M is unavailable. Using Hold-K instead.");
  EXPECT_TRUE(app_.state().get<HookState>()->shared->enabled);
}

TEST_F(X11App, AKTakenByAnotherProgramFallsBackToTheChord) {
  OtherClient other(display());
  ASSERT_TRUE(other.ok());
  other.grab(XK_k, 0);
  apply_summon_at_launch(app_, summon_settings(settings::SummonMode::LongpressK, "Ctrl+Alt+M"));
  EXPECT_EQ(notice_of(app_), "Hold-K is unavailable. Using Ctrl+Alt+M instead.");
  EXPECT_FALSE(app_.state().get<HookState>()->shared->enabled);
  ASSERT_EQ(xdotool({"key", "ctrl+alt+m"}), 0);
  EXPECT_TRUE(eventually([&] { return summons() == 1; })) << "the chord works meanwhile";

  // Choosing Hold-K in the settings is refused with the reason while K is taken...
  auto refused = apply_summon(app_, summon_settings(settings::SummonMode::LongpressK, "Ctrl+Alt+M"), true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "another program holds the K key");
  // ...and works once the other program lets go.
  other.ungrab_all();
  ASSERT_TRUE(apply_summon(app_, summon_settings(settings::SummonMode::LongpressK, "Ctrl+Alt+M"), true));
  EXPECT_EQ(notice_of(app_), std::nullopt);
}

TEST_F(X11App, AKHeldDownAtLaunchIsTakenOnceItIsLetGo) {
  // The resident listener that opened the app holds K until the user lets go of it.
  OtherClient listener(display());
  ASSERT_TRUE(listener.ok());
  listener.grab(XK_k, 0);
  ASSERT_EQ(xdotool({"keydown", "k"}), 0);
  apply_summon_at_launch(app_, summon_settings(settings::SummonMode::LongpressK, "CommandOrControl+Alt+M"));
  EXPECT_EQ(notice_of(app_), std::nullopt);
  ASSERT_EQ(xdotool({"keyup", "k"}), 0);
  listener.ungrab_all();  // the press ended: the listener rests
  ASSERT_TRUE(eventually([&] { return testing::key_grabbed(display(), XK_k); }));
  ASSERT_EQ(xdotool({"keydown", "k"}), 0);
  EXPECT_TRUE(eventually([&] { return summons() == 1; }));
  ASSERT_EQ(xdotool({"keyup", "k"}), 0);
}

// The launch apply runs as a task while the windows come up: the notice is read, and a
// change asked for meanwhile is made, only after it.
TEST_F(X11App, TheNoticeIsReadAfterTheLaunchApply) {
  OtherClient other(display());
  ASSERT_TRUE(other.ok());
  other.grab(XK_m, ControlMask | Mod1Mask);
  begin_summon_at_launch(app_, summon_settings(settings::SummonMode::Chord, "Ctrl+Alt+M"));
  {
    auto launched = summon_apply_lock(app_);
    EXPECT_EQ(notice_of(app_), "Ctrl+Alt+M is unavailable. Using Hold-K instead.");
  }
}

TEST_F(X11App, AChangeMadeDuringTheLaunchApplyIsNotUndoneByIt) {
  // K is taken, so the launch keeps retrying Hold-K; K comes free only after the
  // change returned, which must not be undone by a late success of the launch.
  OtherClient other(display());
  ASSERT_TRUE(other.ok());
  other.grab(XK_k, 0);
  begin_summon_at_launch(app_, summon_settings(settings::SummonMode::LongpressK, "Ctrl+Alt+M"));
  auto port = app_.state().get<settings::SummonPort>();
  ASSERT_TRUE(port->apply(app_, summon_settings(settings::SummonMode::Chord, "Ctrl+Alt+M"), true));
  other.ungrab_all();
  summon_apply_lock(app_);
  EXPECT_FALSE(app_.state().get<HookState>()->shared->enabled) << "the change stands";
  EXPECT_EQ(registered_chord(), "Ctrl+Alt+M");
}

TEST_F(X11App, WithKAndTheChordTakenTheNoticeSaysNeitherWorks) {
  OtherClient other(display());
  ASSERT_TRUE(other.ok());
  other.grab(XK_k, 0);
  other.grab(XK_m, ControlMask | Mod1Mask);
  apply_summon_at_launch(app_, summon_settings(settings::SummonMode::LongpressK, "Ctrl+Alt+M"));
  EXPECT_EQ(notice_of(app_),
            "Neither Hold-K nor Ctrl+Alt+M can be used. Click the mascot to open Kavo, or choose another shortcut in "
            "Settings.");
}

// An X server is there (XWayland would be), but the session is Wayland's.
TEST_F(X11App, InAWaylandSessionNeitherGestureClaimsToWork) {
  struct Row {
    const char* variable;
    const char* value;
  };
  for (Row row : {Row{"WAYLAND_DISPLAY", "wayland-0"}, Row{"XDG_SESSION_TYPE", "wayland"}}) {
    SCOPED_TRACE(row.variable);
    ::setenv(row.variable, row.value, 1);
    X11HookDriver driver(display());
    HookState state;
    auto hook = start_hook(
        state, [] {}, driver);
    X11Shortcuts shortcuts([](std::function<void()> fn) { fn(); }, display());
    auto chord = shortcuts.register_shortcut({kModControl | kModAlt, XK_m}, [](ShortcutState) {});
    testing::FakeApp app;
    manage_summon_state(app);
    app.state().get<HookState>()->driver = &driver;
    app.state().manage<GlobalShortcuts>(
        std::make_shared<X11Shortcuts>([](std::function<void()> fn) { fn(); }, display()));
    apply_summon_at_launch(app, summon_settings(settings::SummonMode::LongpressK, "Ctrl+Alt+M"));
    ::unsetenv(row.variable);

    ASSERT_FALSE(hook);
    EXPECT_EQ(hook.error(), "the keyboard hook cannot see the keys of other programs in a Wayland session");
    ASSERT_FALSE(chord);
    EXPECT_EQ(chord.error(), "global shortcuts cannot see the keys of other programs in a Wayland session");
    EXPECT_EQ(notice_of(app),
              "Kavo cannot see the keyboard in a Wayland session, so neither Hold-K nor Ctrl+Alt+M works. Click the "
              "mascot to open Kavo, or sign in to an X11 session.");
  }
}

class X11Chords : public X11Desktop {};

TEST_F(X11Chords, ARegisteredChordFiresPressedThenReleased) {
  std::mutex mutex;
  std::vector<ShortcutState> seen;
  X11Shortcuts shortcuts([](std::function<void()> fn) { fn(); }, display());
  ASSERT_TRUE(shortcuts.register_shortcut({kModControl | kModShift, XK_k}, [&](ShortcutState s) {
    std::lock_guard lock(mutex);
    seen.push_back(s);
  }));
  ASSERT_EQ(xdotool({"key", "ctrl+shift+k"}), 0);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return seen.size() == 2;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));
}

TEST_F(X11Chords, UnregisteredChordsReachTheFocusedWindow) {
  X11TestWindow window(display());
  ASSERT_TRUE(window.ok());
  std::atomic<int> fired{0};
  X11Shortcuts shortcuts([](std::function<void()> fn) { fn(); }, display());
  ASSERT_TRUE(shortcuts.register_shortcut({kModControl | kModAlt, XK_j}, [&](ShortcutState) { ++fired; }));
  ASSERT_TRUE(shortcuts.unregister_all());
  ASSERT_EQ(xdotool({"key", "ctrl+alt+j"}), 0);
  EXPECT_EQ(window.typed(30s, 1).size(), 1u);
  EXPECT_EQ(fired, 0);
}

TEST_F(X11Chords, AChordHeldByAnotherClientCannotBeRegistered) {
  Display* other = XOpenDisplay(display().c_str());
  ASSERT_NE(other, nullptr);
  XGrabKey(other, XKeysymToKeycode(other, XK_j), ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);

  X11Shortcuts shortcuts([](std::function<void()> fn) { fn(); }, display());
  auto r = shortcuts.register_shortcut({kModControl | kModAlt, XK_j}, [](ShortcutState) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the key combination is taken by another program");
  XCloseDisplay(other);
  // Once the other program lets go, the same chord registers.
  EXPECT_TRUE(shortcuts.register_shortcut({kModControl | kModAlt, XK_j}, [](ShortcutState) {}));
}

// Every key the settings screen can record either registers on this keyboard
// or is refused with a sentence.
TEST_F(X11Chords, EveryRecordableKeyRegistersOrIsRefused) {
  X11Shortcuts shortcuts([](std::function<void()> fn) { fn(); }, display());
  size_t registered = 0;
  for (const auto& key : testing::recorder_grammar().keys) {
    SCOPED_TRACE(key);
    auto shortcut = parse_shortcut("CommandOrControl+Alt+" + key);
    ASSERT_TRUE(shortcut) << shortcut.error();
    auto r = shortcuts.register_shortcut(*shortcut, [](ShortcutState) {});
    if (r)
      ++registered;
    else
      EXPECT_EQ(r.error(), "the keyboard has no such key");
    ASSERT_TRUE(shortcuts.unregister_all());
  }
  // Letters, digits, F1-F12, the keypad and the 25 named keys; Xvfb's keyboard has no F13-F24.
  EXPECT_GE(registered, 26u + 10u + 12u + 16u + 25u);
}

TEST(X11NoDisplay, HookAndChordsReportAMissingDisplay) {
  X11HookDriver driver(":4095");
  HookState state;
  auto r = start_hook(
      state, [] {}, driver);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "XOpenDisplay: cannot open display ':4095'");
  X11Shortcuts shortcuts([](std::function<void()> fn) { fn(); }, ":4095");
  auto c = shortcuts.register_shortcut({kModControl, XK_k}, [](ShortcutState) {});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "cannot open the X display");
  EXPECT_TRUE(shortcuts.unregister_all());
}

}  // namespace
}  // namespace kavo::hotkey
