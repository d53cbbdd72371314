/*
 * Turns registered key combinations into handler calls, using one X connection and one thread that
 * are started on first use. Callers' requests become jobs: run queues them under the mutex, wakes
 * the thread through a pipe and blocks for the result, so entries and grabs are touched on that
 * thread alone. The thread alternates between jobs and key events, and on_key passes handler calls
 * to dispatch instead of running them itself. Shutdown sets stopping, wakes and joins the thread,
 * and only then closes the connection.
 */
#include "hotkey/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "hotkey/hook_driver.h"
#include "hotkey/wayland.h"
#include "hotkey/x11_errors.h"

namespace kavo::hotkey {

namespace {

unsigned x_modifiers(unsigned mods) {
  unsigned out = 0;
  if (mods & kModControl) out |= ControlMask;
  if (mods & kModAlt) out |= Mod1Mask;
  if (mods & kModShift) out |= ShiftMask;
  if (mods & kModSuper) out |= Mod4Mask;
  return out;
}

// The modifiers compared on a press; the lock bits in the event's state are left out.
constexpr unsigned kChordMask = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

}  // namespace

struct X11Shortcuts::Impl {
  Dispatch dispatch;
  std::string display_name;

  std::mutex mutex;  // guards the fields below and the start of the thread
  Display* display = nullptr;
  std::string open_error;
  bool opened = false;
  std::deque<std::function<void()>> jobs;
  std::thread thread;
  bool stopping = false;
  std::array<int, 2> wake_pipe{-1, -1};

  // Owned by the facility's thread.
  struct Entry {
    KeyCode code;
    unsigned mods;
    ShortcutHandler handler;
    bool down = false;
  };
  std::vector<Entry> entries;
  unsigned num_lock = Mod2Mask;

  // X matches a grab's modifiers exactly, so Ctrl+K needs four grabs: plain, with Caps Lock, with
  // Num Lock and with both.
  std::array<unsigned, 4> locks() const { return {0u, LockMask, num_lock, LockMask | num_lock}; }

  // A full pipe makes the non-blocking write fail, which loses nothing: the unread bytes already
  // wake the thread.
  void wake() {
    if (wake_pipe[1] >= 0) [[maybe_unused]]
      auto n = ::write(wake_pipe[1], "x", 1);
  }

  // Opens the connection and starts the thread on first use; false with `error` when no display.
  bool ensure_started(std::string& error) {
    std::lock_guard lock(mutex);
    // One attempt only: a failed open is remembered and later calls get the same error.
    if (opened) {
      error = open_error;
      return display != nullptr;
    }
    opened = true;
    XInitThreads();
    display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!display) {
      open_error = "cannot open the X display";
      error = open_error;
      return false;
    }
    if (unsigned mask = XkbKeysymToModifiers(display, XK_Num_Lock)) num_lock = mask;
    Bool supported = False;
    // Where the server supports it, a held key then sends repeated presses without releases
    // between them, which lets on_key tell repeats by the down flag.
    XkbSetDetectableAutoRepeat(display, True, &supported);
    if (::pipe2(wake_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe = {-1, -1};
    thread = std::thread([this] { loop(); });
    return true;
  }

  template <class F>
  auto run(F job) -> decltype(job()) {
    using R = decltype(job());
    // std::function needs a copyable target and a packaged_task can only be moved, hence the
    // shared_ptr.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto result = task->get_future();
    {
      std::lock_guard lock(mutex);
      jobs.emplace_back([task] { (*task)(); });
    }
    wake();
    // On the facility's own thread this would wait forever, since only loop runs the job.
    return result.get();
  }

  tl::expected<void, std::string> grab(const Shortcut& s, ShortcutHandler handler) {
    KeyCode code = XKeysymToKeycode(display, s.keysym);
    if (code == 0) return tl::unexpected(std::string("the keyboard has no such key"));
    unsigned mods = x_modifiers(s.modifiers);
    Window root = DefaultRootWindow(display);
    // XGrabKey reports failure as a later X error, so the sync after the four requests is what
    // shows whether any was refused.
    X11ErrorTrap trap(display);
    for (unsigned lock : locks()) XGrabKey(display, code, mods | lock, root, False, GrabModeAsync, GrabModeAsync);
    if (int err = trap.sync(); err != Success) {
      // Some of the four may have succeeded; all are undone so that no half-registered combination
      // remains.
      for (unsigned lock : locks()) XUngrabKey(display, code, mods | lock, root);
      trap.sync();
      if (err == BadAccess) return tl::unexpected(std::string("the key combination is taken by another program"));
      char text[256] = {};
      XGetErrorText(display, err, text, sizeof text);
      return tl::unexpected(std::string(text));
    }
    entries.push_back({code, mods, std::move(handler)});
    return {};
  }

  void ungrab_all() {
    Window root = DefaultRootWindow(display);
    X11ErrorTrap trap(display);
    for (const auto& e : entries)
      for (unsigned lock : locks()) XUngrabKey(display, e.code, e.mods | lock, root);
    trap.sync();
    entries.clear();
  }

  void on_key(const XKeyEvent& key, bool down) {
    for (auto& e : entries) {
      if (e.code != key.keycode) continue;
      // A release counts whatever modifiers are still held: they may go first.
      if (down ? (key.state & kChordMask) != e.mods : !e.down) continue;
      if (down && e.down) return;  // auto-repeat of a held chord
      e.down = down;
      // A copy, since the dispatched call may run after ungrab_all has cleared the entries.
      auto handler = e.handler;
      auto state = down ? ShortcutState::Pressed : ShortcutState::Released;
      dispatch([handler, state] { handler(state); });
      return;
    }
  }

  void loop() {
    name_this_thread("kavo-shortcuts");
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    for (;;) {
      std::deque<std::function<void()>> pending;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        pending.swap(jobs);
      }
      for (auto& job : pending) job();
      // Xlib may already have read events into its own queue, where poll cannot see them, so the
      // queue is emptied before sleeping.
      while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == KeyPress || e.type == KeyRelease) on_key(e.xkey, e.type == KeyPress);
      }
      // Asleep until a key or a job comes; without a wake pipe, jobs wait for a short poll.
      if (wake_pipe[0] >= 0)
        ::poll(fds, 2, -1);
      else
        ::poll(fds, 1, 200);
      if (fds[1].revents & POLLIN) {
        // Read until nothing is left, or the next poll would return at once.
        char buf[16];
        while (::read(wake_pipe[0], buf, sizeof buf) > 0) {
        }
      }
    }
    // Done here while the connection is still open; the destructor closes it after joining.
    if (!entries.empty()) ungrab_all();
  }
};

X11Shortcuts::X11Shortcuts(Dispatch dispatch, std::string display_name) : impl_(std::make_shared<Impl>()) {
  impl_->dispatch = std::move(dispatch);
  impl_->display_name = std::move(display_name);
}

X11Shortcuts::~X11Shortcuts() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake();
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->display) XCloseDisplay(impl_->display);
  for (int fd : impl_->wake_pipe)
    if (fd >= 0) ::close(fd);
}

tl::expected<void, std::string> X11Shortcuts::register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
  if (wayland_session()) return tl::unexpected(std::string(kWaylandShortcutError));
  std::string error;
  if (!impl_->ensure_started(error)) return tl::unexpected(error);
  return impl_->run(
      [this, shortcut, handler = std::move(handler)]() mutable { return impl_->grab(shortcut, std::move(handler)); });
}

tl::expected<void, std::string> X11Shortcuts::unregister_all() {
  std::string error;
  if (!impl_->ensure_started(error)) return {};  // nothing can have been registered
  impl_->run([this] { impl_->ungrab_all(); });
  return {};
}

}  // namespace kavo::hotkey
