/*
 * Answers the setup wizard's commands. The two state commands look up the file's path on each call
 * and pass any failure on as a rejection. The permission commands give fixed answers, and the
 * microphone one stays "unknown" even after a request has opened the device.
 */
#include "setup/commands.h"

#include "audio/mic.h"
#include "audio/queue.h"
#include "audio/session.h"
#include "host/log.h"
#include "setup/state.h"

namespace kavo::setup {

namespace {
host::json permission_status(bool accessibility, bool input_monitoring) {
  host::json status = host::json::object();
  status["accessibility"] = accessibility;
  status["input_monitoring"] = input_monitoring;
  return status;
}
}  // namespace

host::Answer get_setup_state(host::CommandContext&) {
  auto path = setup_state_path();
  if (!path) return host::reject(path.error());
  auto state = read_setup_state(*path);
  // Null also stands for a file that could not be read or is not JSON, so "none yet" covers more
  // than a missing one.
  log::get("kavo::setup")->info("first-run setup state: {}", state.is_null() ? "none yet" : "found");
  return host::ok(state);
}

host::Answer save_setup_state(host::CommandContext&, host::json state) {
  auto path = setup_state_path();
  if (!path) return host::reject(path.error());
  // Converting to `nlohmann::json` sorts object members by key, whatever order they arrived in.
  if (auto r = write_setup_state(*path, nlohmann::json(state)); !r) return host::reject(r.error());
  return host::ok();
}

host::Answer setup_mock_enabled(host::CommandContext&) { return host::ok(mock_setup_enabled()); }

host::Answer hotkey_permission_status(host::CommandContext&) { return host::ok(permission_status(true, true)); }

host::Answer hotkey_request_permission(host::CommandContext&) { return host::ok(permission_status(true, true)); }

host::Answer mic_permission_status(host::CommandContext&) { return host::ok("unknown"); }

host::Answer mic_request_permission(host::CommandContext& ctx) {
  // Opening the default microphone once is what makes a desktop ask, where it asks.
  if (auto audio = ctx.app.state().get<audio::AudioState>()) {
    audio::MicSource mic(audio->backend(), std::nullopt);
    // Only a source that started is stopped; a failed start is dropped, as the answer is the same
    // either way.
    if (mic.start(audio::AudioQueue::create(4))) mic.stop();
  }
  return host::ok("unknown");
}

host::Answer open_permission_settings(host::CommandContext&) { return host::reject("No permission is missing"); }

}  // namespace kavo::setup
