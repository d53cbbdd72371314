/*
 * Decides on each tick whether to listen for the summon gesture, and opens the app when the
 * gesture comes. tick() probes the app's running lock: a busy lock asks for rest, anything else
 * takes the wanted mode from the settings, and switch_to() then sets up the key hook or the
 * shortcut. Both of these call open_app_on_summon(), possibly from threads of their own, so
 * launch_mutex_ guards the time of the last launch that tick() also clears.
 */
#include "listener/listener.h"

#include <system_error>
#include <thread>

#include "host/log.h"
#include "hotkey/chord.h"
#include "hotkey/running_lock.h"
#include "hotkey/x11_hook.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "settings/store.h"

namespace kavo::listener {

namespace {

// With the loop's 100 ms sleep, 10 ticks make the settings file be looked at about once a second.
constexpr uint64_t kTicksPerEvaluation = 10;
constexpr auto kLaunchGap = std::chrono::seconds(15);

auto run_log() { return kavo::log::get("kavo::listener::run"); }

void wait_for_opened_app(platform::Child& app) {
  auto outcome = app.wait_checked();
  auto log = kavo::log::get("kavo::listener");
  if (!outcome)
    log->warn("opening Kavo: {}", outcome.error());
  else if (!outcome->success())
    log->warn("opening Kavo failed: {}", outcome->text());
}

// Fills in just the field its kind uses; should_switch() compares no other.
ListenerMode wanted_from(const settings::Settings& s) {
  if (s.summon.mode == settings::SummonMode::LongpressK)
    return {ListenerMode::Kind::LongPress, s.summon.threshold_ms, {}};
  return {ListenerMode::Kind::Chord, 0, s.summon.chord};
}

}  // namespace

Listener::Listener(ListenerConfig config) : config_(std::move(config)) { hook_.driver = config_.driver; }

Listener::~Listener() = default;

void Listener::tick() {
  platform::reap_finished();
  ListenerMode wanted;
  std::string error;
  auto probe =
      platform::FileLock::probe(config_.data_dir / hotkey::kRunningLockName, platform::FileLock::Kind::Shared, error);
  if (probe == platform::FileLock::Result::Busy) {
    {
      // Once the app has been seen running, the gap has done its work. Clearing it lets a summon
      // right after the app closes open it again at once.
      std::lock_guard lock(launch_mutex_);
      last_launch_.reset();
    }
    // Makes the first tick after the app closes read the settings again, whatever the file's time
    // says.
    dirty_ = true;
  } else {
    if (ticks_ % kTicksPerEvaluation == 0 || dirty_) evaluate_settings();
    wanted = wanted_from(settings_);
  }

  bool press_in_progress;
  {
    std::lock_guard lock(hook_.shared->mutex);
    press_in_progress = hook_.shared->phase != hotkey::KeyPhase::Idle;
  }
  ++ticks_;
  if (should_switch(wanted, press_in_progress)) switch_to(wanted);
}

void Listener::evaluate_settings() {
  auto path = config_.data_dir / "settings.json";
  std::error_code ec;
  auto time = std::filesystem::last_write_time(path, ec);
  std::optional<std::filesystem::file_time_type> now_time;
  if (!ec) now_time = time;
  // Any difference in time counts, so an older copy put back is read too. A file that has vanished
  // since the last look also causes a read, but one that stays absent does not.
  bool reread =
      dirty_ || (now_time && (!settings_time_ || *now_time != *settings_time_)) || (!now_time && settings_time_);
  if (reread) {
    settings_ = settings::read_settings_file(path);
    settings_time_ = now_time;
  }
  if (dirty_ || !evaluated_) run_log()->info("summon listener: Accessibility granted: {}", true);
  dirty_ = false;
  evaluated_ = true;
}

bool Listener::should_switch(const ListenerMode& wanted, bool press_in_progress) const {
  using Kind = ListenerMode::Kind;
  // Going to rest waits while a key press is under way. mode_ stays as it was, so the next tick
  // asks again and the switch happens once the phase is Idle.
  if (wanted.kind != mode_.kind) return !(wanted.kind == Kind::Resting && press_in_progress);
  switch (wanted.kind) {
    case Kind::LongPress:
      return wanted.threshold_ms != mode_.threshold_ms;
    case Kind::Chord:
      return wanted.chord != mode_.chord;
    case Kind::Resting:
      return false;
  }
  return false;
}

void Listener::switch_to(const ListenerMode& wanted) {
  // Comes before every switch, so that a changed chord does not leave the former one registered
  // beside it.
  if (config_.shortcuts) (void)config_.shortcuts->unregister_all();
  switch (wanted.kind) {
    case ListenerMode::Kind::Resting:
      hook_.shared->disable();
      run_log()->info("Kavo is running; summon listener resting");
      break;
    case ListenerMode::Kind::Chord:
      hook_.shared->disable();
      listener_register_chord(wanted.chord);
      break;
    case ListenerMode::Kind::LongPress: {
      hotkey::HookDriver& driver = config_.driver ? *config_.driver : hotkey::process_hook_driver();
      auto started = hotkey::start_hook(
          hook_, [this] { open_app_on_summon(); }, driver);
      if (!started) {
        run_log()->warn("summon listener: Hold-K unavailable ({}); using the shortcut", started.error());
        // The chord comes from settings_ because wanted.chord is empty in the LongPress mode.
        listener_register_chord(settings_.summon.chord);
        break;
      }
      // Set before enabling, so that the first press is already measured against the new
      // threshold.
      hook_.shared->set_threshold(wanted.threshold_ms);
      hook_.shared->enable();
      run_log()->info("summon listener: listening for Hold-K");
      break;
    }
  }
  // Also after a fallback to the chord, which then lasts until the settings change.
  mode_ = wanted;
}

void Listener::listener_register_chord(const std::string& chord) {
  auto shortcut = hotkey::parse_shortcut(chord);
  if (!shortcut) {
    run_log()->warn("summon listener: invalid shortcut '{}'", chord);
    return;
  }
  if (!config_.shortcuts) {
    run_log()->warn("summon listener: could not register '{}': {}", chord, "global shortcuts are not available");
    return;
  }
  auto r = config_.shortcuts->register_shortcut(*shortcut, [this](hotkey::ShortcutState state) {
    if (state == hotkey::ShortcutState::Pressed) open_app_on_summon();
  });
  if (!r) {
    run_log()->warn("summon listener: could not register '{}': {}", chord, r.error());
    return;
  }
  run_log()->info("summon listener: listening for the shortcut");
}

void Listener::open_app_on_summon() {
  std::lock_guard lock(launch_mutex_);
  auto now = config_.now();
  // After a launch at second 100, a summon at 114 is dropped and one at 115 goes through. Two
  // summons at the same moment queue on the mutex, and the second then finds the first one's time.
  if (last_launch_ && now - *last_launch_ < kLaunchGap) return;
  run_log()->info("summon while Kavo is closed; opening Kavo");
  std::filesystem::path program = config_.app_executable;
  if (program.empty()) {
    auto exe = platform::current_exe();
    if (!exe) {
      run_log()->warn("cannot find Kavo: {}", exe.error());
      return;
    }
    program = *exe;
  }
  auto app = platform::spawn({.argv = {program.string(), "--summon"}, .detach = true});
  if (!app) {
    run_log()->warn("cannot open Kavo: {}", app.error());
    return;
  }
  try {
    // The wait lasts as long as the app runs, so it gets its own thread; here it would hold
    // launch_mutex_ all that time and block tick().
    std::thread([app = std::move(*app)]() mutable { wait_for_opened_app(app); }).detach();
  } catch (const std::system_error& e) {
    // The app is open all the same; dropped here, it is still reaped.
    kavo::log::get("kavo::listener")->warn("opening Kavo: cannot wait for the app: {}", e.what());
  }
  // The failures above return before this line, so a launch that did not happen leaves the next
  // summon free to try at once.
  last_launch_ = now;
}

}  // namespace kavo::listener
