/*
 * Runs the keyboard hook on its own thread and turns key events into replayed keys or a summon.
 * start stores the shared record and callback, waits for the hook thread's report, then adds a
 * timer thread unless the platform times holds itself. Each event goes through decide to the state
 * machine, and on_key_event carries out the resulting actions. The timer covers a key that is held
 * without further events. Callbacks run with the driver's mutexes released.
 */
#include "hotkey/hook_driver.h"

#include <pthread.h>

#include <chrono>
#include <optional>
#include <system_error>

#include "host/log.h"

namespace kavo::hotkey {

namespace {

constexpr auto kReportWait = std::chrono::seconds(3);
constexpr auto kTimerPeriod = std::chrono::milliseconds(15);

// The hook thread's one answer, which may come after the starter stopped waiting.
struct ReportSlot {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<tl::expected<void, std::string>> value;
};

}  // namespace

void name_this_thread(const char* name) {
  // Linux allows 15 bytes and a terminator for a thread name and rejects longer ones;
  // "kavo-hook-timer" just fits.
  std::string cut(name);
  cut.resize(std::min<size_t>(cut.size(), 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

HookDriver::HookDriver() = default;

HookDriver::~HookDriver() { stop_threads(); }

void HookDriver::stop_threads() {
  std::shared_ptr<HookShared> shared;
  {
    std::lock_guard lock(context_mutex_);
    shared = context_shared_;
  }
  // The waker goes first because the shared record can outlive this driver, and a later writer
  // would call into a destroyed object.
  if (shared) shared->set_waker(nullptr);
  {
    // Set under the mutex so that the timer cannot miss the notification between checking the flag
    // and going to sleep.
    std::lock_guard lock(stop_mutex_);
    stopping_.store(true);
  }
  stop_cv_.notify_all();
  wake();
  std::vector<std::thread> threads;
  {
    // The threads are moved out so that joining them does not hold threads_mutex_.
    std::lock_guard lock(threads_mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

// Milliseconds since the first call, so times are comparable only within one driver.
uint64_t HookDriver::now_ms() {
  std::call_once(clock_once_, [this] { clock_start_ = std::chrono::steady_clock::now(); });
  auto d = std::chrono::steady_clock::now() - clock_start_;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void HookDriver::fire(const char* target) {
  SummonCallback callback;
  {
    // The callback is copied and called after unlocking, so it may use driver methods that take
    // context_mutex_.
    std::lock_guard lock(context_mutex_);
    callback = context_callback_;
  }
  kavo::log::get(target)->info("summon fired (long press)");
  if (callback) callback();
}

std::shared_ptr<HookShared> HookDriver::context() {
  std::lock_guard lock(context_mutex_);
  return context_set_ ? context_shared_ : nullptr;
}

// Null until the hook has reported success; decide then returns an empty decision, which lets the
// key pass.
std::shared_ptr<HookShared> HookDriver::installed_context() { return installed_.load() ? context() : nullptr; }

Decision HookDriver::decide(const KeyEvent& event, uint64_t at_ms) {
  auto shared = installed_context();
  if (!shared) return {};
  Decision d = hook_decide(*shared, event, at_ms);
  // This must follow hook_decide, which has released the record's mutex by now. The timer takes
  // that mutex while holding stop_mutex_, so waking it with the record locked could deadlock.
  wake_timer();
  return d;
}

Decision HookDriver::decide_release_ahead(uint64_t at_ms) {
  auto shared = installed_context();
  if (!shared) return {};
  return hook_release_ahead(*shared, at_ms);
}

bool HookDriver::decide_due(uint64_t at_ms) {
  auto shared = installed_context();
  return shared && hook_timer_due(*shared, at_ms);
}

bool HookDriver::on_key_event(const KeyEvent& event) {
  Decision d = decide(event, now_ms());
  // Order matters: when J goes down during an undecided K press, the actions are a tap of K and
  // then J down, and the original J event is swallowed.
  for (const auto& action : d.actions) {
    if (action.kind == ActionKind::Fire)
      fire("kavo::hotkey::platform");
    else
      send(action);
  }
  return d.swallow;
}

bool HookDriver::hook_on() {
  auto shared = context();
  return shared && shared->enabled.load() && !shared->paused.load();
}

bool HookDriver::wanted_on() {
  if (!hook_on()) return false;
  // With the chat window focused every key would pass anyway; a press already
  // under way is still seen to its end.
  return !context()->chat_focused.load() || press_in_progress();
}

bool HookDriver::press_in_progress() { return current_phase() != KeyPhase::Idle; }

KeyPhase HookDriver::current_phase() {
  auto shared = context();
  if (!shared) return KeyPhase::Idle;
  std::lock_guard lock(shared->mutex);
  return shared->phase;
}

tl::expected<void, std::string> HookDriver::start_hook_thread() {
  // Shared ownership keeps the slot alive for a report that comes after the wait below has ended.
  // Such a late success still marks the hook as installed, so the next start can go on.
  auto slot = std::make_shared<ReportSlot>();
  HookReport report = [this, slot](tl::expected<void, std::string> result) {
    if (result) installed_.store(true);
    {
      std::lock_guard lock(context_mutex_);
      hook_thread_ = result ? HookThread::Installed : HookThread::Failed;
    }
    std::lock_guard lock(slot->mutex);
    if (!slot->value) slot->value = std::move(result);
    slot->cv.notify_all();
  };
  try {
    std::lock_guard lock(threads_mutex_);
    threads_.emplace_back([this, report] {
      name_this_thread("kavo-key-hook");
      run_hook(report);
    });
  } catch (const std::system_error& e) {
    std::lock_guard lock(context_mutex_);
    hook_thread_ = HookThread::Failed;
    return tl::unexpected(std::string("could not start the hook thread: ") + e.what());
  }
  std::unique_lock lock(slot->mutex);
  if (!slot->cv.wait_for(lock, kReportWait, [&] { return slot->value.has_value(); }))
    return tl::unexpected(std::string("the keyboard hook did not report back"));
  return *slot->value;
}

tl::expected<void, std::string> HookDriver::start(HookState& state, SummonCallback callback) {
  std::lock_guard started(state.started_mutex);
  if (state.started) return {};

  bool start_thread = false;
  {
    std::lock_guard lock(context_mutex_);
    // Set once and kept across retries, because a hook thread from an earlier attempt may already
    // be using it.
    if (!context_set_) {
      context_set_ = true;
      context_shared_ = state.shared;
      context_shared_->set_waker([this] { wake(); });
      context_callback_ = callback;
    }
    switch (hook_thread_) {
      case HookThread::NotStarted:
      case HookThread::Failed:
        // A hook that failed before is tried again: success must mean installed.
        hook_thread_ = HookThread::Pending;
        start_thread = true;
        break;
      case HookThread::Pending:
        // The earlier thread may still report, so a second one is not started beside it.
        return tl::unexpected(std::string("the keyboard hook did not report back"));
      case HookThread::Installed:
        break;
    }
  }
  if (start_thread) {
    if (auto r = start_hook_thread(); !r) return r;
  }

  if (!times_holds()) {
    try {
      std::lock_guard lock(threads_mutex_);
      threads_.emplace_back([this, shared = state.shared, callback] {
        name_this_thread("kavo-hook-timer");
        timer_main(shared, callback);
      });
    } catch (const std::system_error& e) {
      // Not fatal: without the timer, a hold past the threshold still fires on the next repeat or
      // on release.
      kavo::log::get("kavo::hotkey::hook")->error("could not start the hook timer: {}", e.what());
    }
  }
  state.started = true;
  return {};
}

void HookDriver::wake_timer() {
  { std::lock_guard lock(stop_mutex_); }  // a timer between its check and its wait hears this
  stop_cv_.notify_all();
}

void HookDriver::timer_main(std::shared_ptr<HookShared> shared, SummonCallback callback) {
  auto pressed = [&shared] {
    std::lock_guard lock(shared->mutex);
    return shared->phase == KeyPhase::Pressed;
  };
  for (;;) {
    {
      std::unique_lock lock(stop_mutex_);
      // Only a press under way can reach the threshold: asleep until then.
      stop_cv_.wait(lock, [&] { return stopping_.load() || pressed(); });
      // Both waits end at once when stopping, so this is the single way out. Otherwise the press
      // is checked every 15 ms: with a 300 ms threshold, a check at 295 ms goes round again and
      // the one at 310 ms fires.
      if (stop_cv_.wait_for(lock, kTimerPeriod, [this] { return stopping_.load(); })) return;
    }
    // Success also moves the phase to Fired, so the same press cannot fire again and the next turn
    // sleeps until a new one.
    if (!hook_timer_due(*shared, now_ms())) continue;
    wake();  // a platform that holds the keyboard for the press lets it go on
    kavo::log::get("kavo::hotkey::hook")->info("summon fired (long press)");
    if (callback) callback();
  }
}

tl::expected<void, std::string> start_hook(HookState& state, SummonCallback callback, HookDriver& driver) {
  return driver.start(state, std::move(callback));
}

}  // namespace kavo::hotkey
