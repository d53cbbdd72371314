/*
 * Connects the recording commands to the shared AudioState. Starting, stopping and clearing look
 * the state up first and reject the call when the lookup fails. Listing devices does not need the
 * state, because it can fall back to the PortAudio backend.
 */
#include "audio/commands.h"

#include <algorithm>
#include <cstdlib>

#include "audio/mic.h"
#include "audio/session.h"
#include "audio/wav_source.h"
#include "host/log.h"
#include "settings/settings.h"

namespace kavo::audio {
namespace {
auto logger() { return kavo::log::get("kavo::audio::commands"); }

std::unique_ptr<AudioSource> choose_source(host::AppHandle& app, AudioState& state) {
  // Being set is what counts: even an empty value selects the file source over the microphone.
  if (const char* file = std::getenv(kAudioFileVar)) {
    logger()->info("recording from a test file ({} is set)", kAudioFileVar);
    return std::make_unique<WavSource>(file);
  }
  // No permission prompt exists on this platform; the state is only logged.
  logger()->info("microphone permission: {}", "Unknown");
  // The device setting is read at each start, so this call uses what the settings hold now.
  return std::make_unique<MicSource>(state.backend(), settings::current(app).microphone.device);
}
}  // namespace

host::Answer audio_start(host::CommandContext& ctx) {
  auto state = ctx.state<AudioState>("state");
  if (!state) return host::reject(state.error());
  auto started = (*state)->start(choose_source(ctx.app, **state), std::make_shared<AppAudioEvents>(ctx.app));
  if (!started) return host::reject(to_json(started.error()));
  return host::ok();
}

host::Answer audio_stop(host::CommandContext& ctx) {
  auto state = ctx.state<AudioState>("state");
  if (!state) return host::reject(state.error());
  (*state)->stop_session();
  return host::ok();
}

host::Answer audio_clear(host::CommandContext& ctx) {
  auto state = ctx.state<AudioState>("state");
  if (!state) return host::reject(state.error());
  (*state)->clear();
  return host::ok();
}

host::Answer audio_list_devices(host::CommandContext& ctx) {
  std::shared_ptr<CaptureBackend> backend;
  if (auto state = ctx.app.state().get<AudioState>()) backend = state->backend();
  if (!backend) backend = portaudio_backend();
  // Refreshing comes before both queries, so the default name and the list reflect devices plugged
  // in since the last look.
  backend->refresh();
  auto default_name = backend->default_input_device();
  std::vector<std::string> seen;
  host::json list = host::json::array();
  for (auto& name : backend->input_devices()) {
    // Devices are told apart by name alone, so several with the same name become one entry, at the
    // place of the first.
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    list.push_back({{"name", name}, {"is_default", default_name && *default_name == name}});
  }
  return host::ok(std::move(list));
}

}  // namespace kavo::audio
