#pragma once
// Starting the Hold-K hook: the hook thread (platform), the 15 ms timer thread
// (for a platform that does not time holds itself),
// and the set-once context that the platform's event handler reads. One driver
// serves a whole process in production; tests build their own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tl/expected.hpp>
#include <vector>

#include "hotkey/hook.h"

namespace kavo::hotkey {

// Called on the hook or the timer thread, never with the record's mutex held.
using SummonCallback = std::function<void()>;

class HookDriver;

// Managed in the app; the resident listener builds its own.
struct HookState {
  std::shared_ptr<HookShared> shared = std::make_shared<HookShared>();
  std::mutex started_mutex;
  bool started = false;
  HookDriver* driver = nullptr;  // null: the desktop's driver of this process
};

using HookReport = std::function<void(tl::expected<void, std::string>)>;

// check_key's answers when the desktop gives the summon key to another program;
// the second while K is held down, when the holder may keep it only until the
// press ends (the resident listener does).
inline constexpr std::string_view kKeyTakenError = "another program holds the K key";
inline constexpr std::string_view kKeyHeldError = "another program holds the K key while it is held down";

class HookDriver {
 public:
  HookDriver();
  virtual ~HookDriver();
  HookDriver(const HookDriver&) = delete;
  HookDriver& operator=(const HookDriver&) = delete;

  // start_hook; see the free function below.
  tl::expected<void, std::string> start(HookState& state, SummonCallback callback);

  // For the platform: one key event through the table with the actions carried
  // out (replays through send(), Fire through the callback). True: swallow it.
  bool on_key_event(const KeyEvent& event);

  // Milliseconds since the first reading.
  virtual uint64_t now_ms();

  // Whether this hook can take the summon key now: a desktop may have given it
  // to another program, and then the hook would never see it. Asked once the
  // hook is started; errors: kKeyTakenError, kKeyHeldError, "the keyboard hook did
  // not report back".
  virtual tl::expected<void, std::string> check_key() { return {}; }

  bool installed() const { return installed_.load(); }

 protected:
  // The body of "kavo-key-hook": install the hook, call `report` exactly once,
  // then (on success) serve key events until stop_requested().
  virtual void run_hook(const HookReport& report) = 0;
  // Tap or Down, on the hook thread after the mutex is released. A driver that
  // lets the real events through in their place (X11) sends nothing.
  virtual void send(const HookAction&) {}
  // Wakes a run_hook that waits for events; called when the driver stops, when
  // the record's switches change and when the timer fires.
  virtual void wake() {}

  bool stop_requested() const { return stopping_.load(); }
  // A driver that times a held K on a clock of its own (X11: the X server's, on
  // which the user's keys are stamped) has no timer thread; it passes that clock's
  // readings to the calls below and asks decide_due itself.
  virtual bool times_holds() const { return false; }
  // For drivers that carry out decisions themselves: one event through the table
  // (nothing when the hook is not installed yet), K's release seen ahead of the
  // grabbed stream, the timer's turn (true: the hold fired), and a Fire action.
  // `at_ms` is the moment of the event on the driver's clock.
  Decision decide(const KeyEvent& event, uint64_t at_ms);
  Decision decide_release_ahead(uint64_t at_ms);
  bool decide_due(uint64_t at_ms);
  void fire_summon() { fire("kavo::hotkey::platform"); }
  // The hook is set up, on and not paused.
  bool hook_on();
  // The platform should see K: the hook is on and the chat window is not focused
  // (unless a press is under way).
  bool wanted_on();
  // A press of K is being tracked (the phase is not Idle).
  bool press_in_progress();
  // Where the press of K stands (Idle before start_hook).
  KeyPhase current_phase();
  // Ends and joins the threads this driver started; derived destructors call it
  // before their own members go.
  void stop_threads();

 private:
  tl::expected<void, std::string> start_hook_thread();
  std::shared_ptr<HookShared> context();            // null before start_hook
  std::shared_ptr<HookShared> installed_context();  // null until the hook is installed too
  void timer_main(std::shared_ptr<HookShared> shared, SummonCallback callback);
  void wake_timer();
  void fire(const char* target);

  enum class HookThread { NotStarted, Pending, Failed, Installed };

  std::mutex context_mutex_;  // taken alone, never with a record's mutex
  bool context_set_ = false;
  std::shared_ptr<HookShared> context_shared_;
  SummonCallback context_callback_;
  HookThread hook_thread_ = HookThread::NotStarted;

  std::atomic<bool> installed_{false};
  std::atomic<bool> stopping_{false};
  std::mutex threads_mutex_;
  std::vector<std::thread> threads_;
  std::condition_variable stop_cv_;
  std::mutex stop_mutex_;

  std::once_flag clock_once_;
  std::chrono::steady_clock::time_point clock_start_;
};

// Starts the hook thread and the timer thread for this state. A second call on a
// started state succeeds at once. Errors: "could not start the hook thread: {}",
// "the keyboard hook did not report back", or the platform's installation error.
tl::expected<void, std::string> start_hook(HookState& state, SummonCallback callback, HookDriver& driver);

// Names the calling thread (cut to the 15 characters Linux allows).
void name_this_thread(const char* name);

}  // namespace kavo::hotkey
