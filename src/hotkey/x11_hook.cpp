#include "hotkey/x11_hook.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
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

namespace kavo::hotkey {

namespace {

// How often the hook thread looks for K's release while a press is under way,
// and retries a grab that another program refused.
constexpr int kPressPollMs = 20;
constexpr int kGrabRetryMs = 100;
constexpr auto kProbeWait = std::chrono::seconds(3);

// One check_key question, answered by the hook thread.
struct Probe {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<tl::expected<void, std::string>> answer;
};

}  // namespace

struct X11HookDriver::Impl {
  std::string display_name;
  Display* display = nullptr;
  Window root = 0;
  KeyCode k = 0;
  unsigned num_lock = Mod2Mask;
  bool grabbed = false;         // K's passive grabs are in place
  bool keyboard_taken = false;  // a K press made the grab active
  unsigned long let_go_at = 0;  // the request that last let go of the keyboard
  bool grab_refused_logged = false;
  std::array<int, 2> wake_pipe{-1, -1};
  std::mutex probes_mutex;
  std::vector<std::shared_ptr<Probe>> probes;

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
    for (unsigned mods : variants()) XGrabKey(display, k, mods, root, False, GrabModeAsync, GrabModeAsync);
    if (trap.sync() != Success) {
      for (unsigned mods : variants()) XUngrabKey(display, k, mods, root);
      trap.sync();
      return false;
    }
    grab_refused_logged = false;
    grabbed = true;
    return true;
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

  void let_go_of_keyboard() {
    let_go_at = NextRequest(display);
    XUngrabKeyboard(display, CurrentTime);
    keyboard_taken = false;
  }

  void ungrab() {
    for (unsigned mods : variants()) XUngrabKey(display, k, mods, root);
    grabbed = false;
  }

  // Synthetic key events go out with K not grabbed and the keyboard released,
  // so they reach the focused window and never come back to this client.
  void replay(const std::initializer_list<std::pair<unsigned, bool>>& keys) {
    bool regrab = grabbed;
    let_go_of_keyboard();
    if (grabbed) ungrab();
    for (auto [code, down] : keys) XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
    if (regrab) grab();
    XFlush(display);
  }
};

X11HookDriver::X11HookDriver(std::string display_name) : impl_(std::make_unique<Impl>()) {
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

void X11HookDriver::send(const HookAction& action) {
  auto& m = *impl_;
  if (action.kind == ActionKind::Tap)
    m.replay({{action.key, true}, {action.key, false}});
  else if (action.kind == ActionKind::Down)
    m.replay({{action.key, true}});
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
  int ev, er, maj, min;
  if (!XTestQueryExtension(m.display, &ev, &er, &maj, &min)) {
    report(tl::unexpected(std::string("XTest: the X server has no XTEST extension")));
    return;
  }
  m.root = DefaultRootWindow(m.display);
  m.k = XKeysymToKeycode(m.display, XK_k);
  if (m.k == 0) {
    report(tl::unexpected(std::string("XKeysymToKeycode: the keyboard has no K key")));
    return;
  }
  if (unsigned mask = XkbKeysymToModifiers(m.display, XK_Num_Lock)) m.num_lock = mask;
  // A held key then repeats as presses with one release at the end.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(m.display, True, &supported);
  report({});

  pollfd fds[2] = {{ConnectionNumber(m.display), POLLIN, 0}, {m.wake_pipe[0], POLLIN, 0}};
  while (!stop_requested()) {
    m.answer_probes();
    // Grab K only while the hook is on, so that another copy (the app or the
    // resident listener) can take it while this one rests.
    bool want = wanted_on();
    if (want && !m.grabbed && !m.grab() && !m.grab_refused_logged) {
      kavo::log::get("kavo::hotkey::platform")->warn("another program holds the K key; retrying");
      m.grab_refused_logged = true;
    }
    if (!want && m.grabbed) {
      m.ungrab();
      m.let_go_of_keyboard();
      XFlush(m.display);
    }
    // The keyboard was handed back during a press: K's release then goes to the
    // focused window, so it is read from the key map instead.
    if (!m.keyboard_taken && press_in_progress() && !m.k_down()) on_key_event(KeyEvent{m.k, true, false, false, false});
    if (!XPending(m.display)) {
      // At rest it sleeps until the X server or a change of the record wakes it;
      // a press under way is watched for the release that went elsewhere.
      int wait = press_in_progress() ? kPressPollMs : (want && !m.grabbed ? kGrabRetryMs : -1);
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
    if (e.type != KeyPress && e.type != KeyRelease) continue;
    const XKeyEvent& key = e.xkey;
    bool down = e.type == KeyPress;
    bool is_k = key.keycode == m.k;
    // A press the server sent before this client last let go of the keyboard
    // took it only until then: its release goes to the focused window.
    if (is_k && down) m.keyboard_taken = key.serial >= m.let_go_at;
    KeyEvent event{key.keycode, is_k, down, false, (key.state & (ControlMask | Mod1Mask | Mod4Mask)) != 0};
    if (is_k && !down) m.keyboard_taken = false;  // the grab ends with K's release
    if (!on_key_event(event)) m.replay({{key.keycode, down}});
  }
}

HookDriver& process_hook_driver() {
  static auto* driver = new X11HookDriver();
  return *driver;
}

}  // namespace kavo::hotkey
