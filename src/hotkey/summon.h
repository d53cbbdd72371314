#pragma once
// The summon gesture inside the running app: Hold-K through the keyboard hook or
// a global chord, both ending in "hotkey:summon" to the mascot window; the launch
// sequence with its retries, chord fallback and notice.
#include <mutex>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "host/app.h"
#include "settings/settings.h"

namespace kavo::hotkey {

using Result = tl::expected<void, std::string>;

// Applies the summon settings. `force` is accepted for the settings commands;
// the keyboard permissions it would re-check are always granted here.
Result apply_summon(host::AppHandle& app, const settings::Settings& settings, bool force);

// Unregisters every global shortcut, forgets REGISTERED_CHORD and, in chord
// mode, registers the chord and remembers it.
Result sync_summon_chord(host::AppHandle& app, const settings::Settings& settings);

// Parses and registers one chord with on_summon_chord as its handler.
// Errors: "invalid shortcut '{}': {}", "could not register '{}': {}".
Result register_chord(host::AppHandle& app, std::string_view chord);

// The setup hook's summon step: apply with retries; when that fails, the other
// gesture as a fallback and a notice that says which gesture works, if any.
void apply_summon_at_launch(host::AppHandle& app, const settings::Settings& settings);

// apply_summon_at_launch as a task, so the windows come up meanwhile (it may retry
// for a second while the resident listener lets go of K).
void begin_summon_at_launch(host::AppHandle& app, const settings::Settings& settings);

// Held by every change of the summon gesture, once the launch apply has ended:
// changes never overlap, none comes before it, and its notice is in place.
std::unique_lock<std::mutex> summon_apply_lock(host::AppHandle& app);

// Sends "hotkey:summon" to the mascot page, or keeps it in LAUNCH_SUMMON while
// the page does not listen yet.
void summon_mascot(host::AppHandle& app);

// take_launch_summon from `window`: the mascot page listens from now on, and
// gets the events that waited for it. Answers the launch summon and clears it.
bool take_launch_summon_for(host::AppHandle& app, std::string_view window);

// Emits `event` with a null payload to the mascot window, or keeps it until the
// page listens; errors are the host's.
tl::expected<void, std::string> emit_to_mascot(host::AppHandle& app, std::string_view event);

// Takes the notice out of NoticeState; when there was one, tells the chat window
// with a null "app:notice".
void clear_notice(host::AppHandle& app);

// The single-instance callback: a second launch summons this app.
void on_second_instance(host::AppHandle& app);

// The chord REGISTERED_CHORD holds, if any.
std::optional<std::string> registered_chord();

// Registers HookState, NoticeState, MascotListening, SummonApplies and the SummonPort through
// which settings changes re-apply the gesture (after the managed Settings).
void manage_summon_state(host::AppHandle& app);

// Registers the desktop's global-shortcut facility; its handlers run on the
// main thread through app.post.
void manage_global_shortcuts(host::AppHandle& app);

}  // namespace kavo::hotkey
