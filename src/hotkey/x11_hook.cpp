#include "hotkey/x11_hook.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "host/log.h"
#include "hotkey/wayland.h"
#include "hotkey/x11_errors.h"
#include "hotkey/x11_raw_keys.h"

namespace kavo::hotkey {

namespace {

// While the keyboard waits for a press to be decided the hook thread asks the X
// server for its time this often, and the grab is retried this often while
// another program holds K.
constexpr int kHoldPollMs = 20;
constexpr int kGrabRetryMs = 100;
constexpr auto kProbeWait = std::chrono::seconds(3);
// The keyboard never waits longer than this for a press to be decided, even if
// K's release was never read (the timer decides a hold well before).
constexpr uint64_t kMaxHoldMs = 2000;

// One check_key question, answered by the hook thread.
struct Probe {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<tl::expected<void, std::string>> answer;
};

bool has(const Decision& d, ActionKind kind) {
  for (const auto& action : d.actions)
    if (action.kind == kind) return true;
  return false;
}

}  // namespace

// How this client holds the keyboard for the press of K under way. K is grabbed
// in the X server's synchronous mode: the press that starts the grab waits with
// every key typed after it until the hook decides, then either goes on to the
// focused window as it came (the X server replays it, and the keys queued behind
// it follow in their order) or is kept.
enum class Hold {
  Free,      // the keyboard runs freely
  Frozen,    // the K press waits; raw events tell what the user does meanwhile
  Stepping,  // the grab lasts until K's release; each key comes here alone and the keyboard waits after it
};

struct X11HookDriver::Impl {
  explicit Impl(X11HookDriver& owner) : driver(owner) {}
  X11HookDriver& driver;
  std::string display_name;
  Display* display = nullptr;
  Window root = 0;
  KeyCode k = 0;
  unsigned num_lock = Mod2Mask;
  bool grabbed = false;  // K's passive grabs are in place
  bool grab_refused_logged = false;
  std::array<int, 2> wake_pipe{-1, -1};
  std::mutex probes_mutex;
  std::vector<std::shared_ptr<Probe>> probes;

  RawKeys raw;
  Hold hold = Hold::Free;
  uint64_t frozen_at = 0;             // hook clock
  std::optional<Time> k_released_at;  // the last release of K read, in X server time

  // A hold is timed on the X server's clock, which stamped the user's keys: a hook
  // thread or a desktop that lags then cannot turn quick typing into a hold, nor
  // the reverse. The server's time now comes with an empty change to a property
  // of a window of ours; the keys stamped before it are read by then.
  Window clock_window = 0;
  Atom clock_atom = None;
  std::optional<uint64_t> clock_asked_at;  // hook clock
  std::optional<Time> last_time;
  uint64_t server_now = uint64_t{1} << 40;  // far from 0, so that earlier times stay positive

  // X server times wrap every 49 days; the table wants a clock that does not.
  uint64_t server_ms(Time t) {
    if (last_time) server_now += static_cast<int32_t>(static_cast<uint32_t>(t - *last_time));
    last_time = t;
    return server_now;
  }

  // At most once a poll: an answer must not start the next question at once.
  void ask_time() {
    if (clock_asked_at && driver.now_ms() - *clock_asked_at < kHoldPollMs) return;
    XChangeProperty(display, clock_window, clock_atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(display);
    clock_asked_at = driver.now_ms();
  }

  std::array<unsigned, 8> variants() const {
    std::array<unsigned, 8> out{};
    const unsigned locks[4] = {0, LockMask, num_lock, LockMask | num_lock};
    for (int i = 0; i < 4; ++i) {
      out[i] = locks[i];
      out[4 + i] = locks[i] | ShiftMask;  // Shift+K counts as K
    }
    return out;
  }

  bool grab() {
    X11ErrorTrap trap(display);
    for (unsigned mods : variants()) XGrabKey(display, k, mods, root, False, GrabModeAsync, GrabModeSync);
    if (trap.sync() != Success) {
      for (unsigned mods : variants()) XUngrabKey(display, k, mods, root);
      trap.sync();
      return false;
    }
    grab_refused_logged = false;
    grabbed = true;
    return true;
  }

  void ungrab() {
    for (unsigned mods : variants()) XUngrabKey(display, k, mods, root);
    grabbed = false;
    XFlush(display);
  }

  bool k_down() {
    char keys[32];
    XQueryKeymap(display, keys);
    return keys[k / 8] & (1 << (k % 8));
  }

  // Answers the waiting check_key calls: K is ours when it is grabbed already
  // or a grab succeeds now (the loop lets it go again if the hook is off); a
  // refusal says whether K is down at that moment.
  void answer_probes() {
    std::vector<std::shared_ptr<Probe>> pending;
    {
      std::lock_guard lock(probes_mutex);
      pending.swap(probes);
    }
    if (pending.empty()) return;
    tl::expected<void, std::string> answer;
    if (!grabbed && !grab()) answer = tl::unexpected(std::string(k_down() ? kKeyHeldError : kKeyTakenError));
    XFlush(display);
    for (auto& p : pending) {
      std::lock_guard lock(p->mutex);
      p->answer = answer;
      p->cv.notify_all();
    }
  }

  void allow(int mode) {
    XAllowEvents(display, mode, CurrentTime);
    XFlush(display);
  }
  // The waiting key goes on to the focused window, the queued ones after it; the grab ends.
  void pass_on() {
    allow(ReplayKeyboard);
    hold = Hold::Free;
  }
  // The waiting key is kept; the next one comes here alone.
  void step() {
    allow(SyncKeyboard);
    hold = Hold::Stepping;
  }
  // The waiting key is kept and the grab ends; the queued keys go where they would.
  void let_go() {
    XUngrabKeyboard(display, CurrentTime);
    XFlush(display);
    hold = Hold::Free;
  }

  // Ends a wait that the timer or a writer decided meanwhile.
  void settle() {
    if (hold == Hold::Free) return;
    KeyPhase now = driver.current_phase();
    if (now == KeyPhase::Idle) {
      let_go();  // the hook was switched off or paused: the press is forgotten
    } else if (hold == Hold::Frozen && driver.now_ms() - frozen_at >= kMaxHoldMs) {
      kavo::log::get("kavo::hotkey::platform")->warn("no release of K was seen; letting the keyboard go on");
      pass_on();
    }
  }

  // Raw key events, read while the keyboard waits or while a press that reached
  // the program runs to K's release.
  void read_raw() {
    while (hold != Hold::Stepping && !raw.empty()) {
      // At rest they stay for the press whose grab is still on its way here.
      if (hold == Hold::Free && !driver.press_in_progress()) return;
      RawKey key = raw.pop();
      bool is_k = key.code == k;
      if (is_k && !key.down) k_released_at = key.time;
      const uint64_t at = server_ms(key.time);
      if (hold == Hold::Free) {
        // Keys reach the program directly; the phase follows them to K's release.
        driver.decide(KeyEvent{key.code, is_k, key.down, false, false}, at);
      } else if (fired_by(at)) {
        // K was held alone past the threshold before this key: this key and the
        // rest come through the grab one at a time.
      } else if (is_k && !key.down) {
        follow_frozen(driver.decide_release_ahead(at));
      } else if (!is_k && key.down) {
        follow_frozen(driver.decide(KeyEvent{key.code, false, true, false, false}, at));
      }
      // Other keys' releases wait in the queue behind K and reach the program in their order.
    }
  }

  // Whether the press that waits reached the threshold by server time `at`; if so
  // the hold fires and K's repeats and release are kept from now on.
  bool fired_by(uint64_t at) {
    if (hold != Hold::Frozen || !driver.decide_due(at)) return false;
    step();
    driver.fire_summon();
    return true;
  }

  // The X server's answer to ask_time.
  void on_time(Time t) { fired_by(server_ms(t)); }

  // A key event that the grab delivered.
  void on_delivered(const XKeyEvent& key) {
    raw.drop_through(key);
    bool down = key.type == KeyPress;
    bool is_k = key.keycode == k;
    if (is_k && !down) k_released_at = key.time;
    if (hold == Hold::Free) {
      // Only a K press starts a grab of ours (a release ends the one that delivers
      // it). A repeat from before a release already read is what is left of an old
      // press: its grab ends without it.
      if (!is_k || !down) return;
      if (k_released_at && time_before(key.time, *k_released_at)) return let_go();
      frozen_at = driver.now_ms();
      hold = Hold::Frozen;
    }
    bool modifier = (key.state & (ControlMask | Mod1Mask | Mod4Mask)) != 0;
    follow_delivered(driver.decide(KeyEvent{key.keycode, is_k, down, false, modifier}, server_ms(key.time)),
                     is_k && !down);
  }

  // Carries out what raw events decided for the waiting K press.
  void follow_frozen(const Decision& d) {
    switch (driver.current_phase()) {
      case KeyPhase::Pressed:
      case KeyPhase::Passing:
        break;  // still undecided: the keyboard waits
      case KeyPhase::Fired:
        step();
        break;
      case KeyPhase::Typing:
        pass_on();  // K, then the key typed over it, then the rest in their order
        break;
      case KeyPhase::Idle:
        if (has(d, ActionKind::Tap))
          pass_on();  // K goes on, its release right behind it
        else
          let_go();
        break;
    }
    if (has(d, ActionKind::Fire)) driver.fire_summon();
  }

  // Carries out what the table decided for a delivered key.
  void follow_delivered(const Decision& d, bool k_released) {
    KeyPhase now = driver.current_phase();
    if (!d.swallow || now == KeyPhase::Typing) {
      pass_on();
    } else if (now == KeyPhase::Fired) {
      step();
    } else if (now == KeyPhase::Idle) {
      if (k_released) {
        // The grab ended with the release and the keyboard runs again: any word to
        // the X server now would reach the grab of a next press.
        hold = Hold::Free;
      } else {
        let_go();
      }
    }
    // Pressed or Passing: the press waits for the raw events to decide it.
    if (has(d, ActionKind::Fire)) driver.fire_summon();
  }
};

X11HookDriver::X11HookDriver(std::string display_name) : impl_(std::make_unique<Impl>(*this)) {
  impl_->display_name = std::move(display_name);
  if (::pipe2(impl_->wake_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) impl_->wake_pipe = {-1, -1};
}

X11HookDriver::~X11HookDriver() {
  stop_threads();
  if (impl_->display) XCloseDisplay(impl_->display);
  for (int fd : impl_->wake_pipe)
    if (fd >= 0) ::close(fd);
}

void X11HookDriver::wake() {
  if (impl_->wake_pipe[1] >= 0) [[maybe_unused]]
    auto n = ::write(impl_->wake_pipe[1], "x", 1);
}

tl::expected<void, std::string> X11HookDriver::check_key() {
  if (!installed()) return {};  // nothing to check: starting the hook failed already
  auto probe = std::make_shared<Probe>();
  {
    std::lock_guard lock(impl_->probes_mutex);
    impl_->probes.push_back(probe);
  }
  wake();
  std::unique_lock lock(probe->mutex);
  if (!probe->cv.wait_for(lock, kProbeWait, [&] { return probe->answer.has_value(); }))
    return tl::unexpected(std::string("the keyboard hook did not report back"));
  return *probe->answer;
}

void X11HookDriver::run_hook(const HookReport& report) {
  auto& m = *impl_;
  if (wayland_session()) {
    report(tl::unexpected(std::string(kWaylandHookError)));
    return;
  }
  XInitThreads();
  const char* name = m.display_name.empty() ? nullptr : m.display_name.c_str();
  m.display = XOpenDisplay(name);
  if (!m.display) {
    report(tl::unexpected("XOpenDisplay: cannot open display '" + std::string(XDisplayName(name)) + "'"));
    return;
  }
  if (auto error = m.raw.init(m.display)) {
    report(tl::unexpected(*error));
    return;
  }
  m.root = DefaultRootWindow(m.display);
  m.k = XKeysymToKeycode(m.display, XK_k);
  if (m.k == 0) {
    report(tl::unexpected(std::string("XKeysymToKeycode: the keyboard has no K key")));
    return;
  }
  if (unsigned mask = XkbKeysymToModifiers(m.display, XK_Num_Lock)) m.num_lock = mask;
  m.clock_window =
      XCreateWindow(m.display, m.root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
  XSelectInput(m.display, m.clock_window, PropertyChangeMask);
  m.clock_atom = XInternAtom(m.display, "_KAVO_HOOK_CLOCK", False);
  // A held key then repeats as presses with one release at the end.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(m.display, True, &supported);
  report({});

  pollfd fds[2] = {{ConnectionNumber(m.display), POLLIN, 0}, {m.wake_pipe[0], POLLIN, 0}};
  while (!stop_requested()) {
    m.answer_probes();
    m.settle();
    // Grab K only while the hook is on, so that another copy (the app or the
    // resident listener) can take it while this one rests.
    bool want = wanted_on();
    if (want && !m.grabbed && !m.grab() && !m.grab_refused_logged) {
      kavo::log::get("kavo::hotkey::platform")->warn("another program holds the K key; retrying");
      m.grab_refused_logged = true;
    }
    if (!want && m.grabbed) m.ungrab();
    // The keyboards are watched whenever the hook is on, so that a press caught
    // just before K was let go for the chat still sees its release.
    m.raw.select(m.root, hook_on());
    m.read_raw();
    if (m.hold == Hold::Frozen) m.ask_time();
    if (!XPending(m.display)) {
      // At rest it sleeps until the X server or a change of the record wakes it.
      int wait = m.hold == Hold::Frozen ? kHoldPollMs : (want && !m.grabbed ? kGrabRetryMs : -1);
      ::poll(fds, m.wake_pipe[0] >= 0 ? 2 : 1, wait);
      if (fds[1].revents & POLLIN) {
        char buf[16];
        while (::read(m.wake_pipe[0], buf, sizeof buf) > 0) {
        }
      }
      continue;
    }
    XEvent e;
    XNextEvent(m.display, &e);
    if (m.raw.take(e)) continue;
    if (e.type == KeyPress || e.type == KeyRelease) m.on_delivered(e.xkey);
    if (e.type == PropertyNotify && e.xproperty.window == m.clock_window) m.on_time(e.xproperty.time);
  }
}

HookDriver& process_hook_driver() {
  static auto* driver = new X11HookDriver();
  return *driver;
}

}  // namespace kavo::hotkey
