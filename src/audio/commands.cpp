#include "audio/commands.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "audio/mic.h"
#include "audio/session.h"
#include "audio/wav_source.h"
#include "host/log.h"
#include "settings/settings.h"

namespace kavo::audio {
namespace {
auto logger() { return kavo::log::get("kavo::audio::commands"); }

std::unique_ptr<AudioSource> choose_source(host::AppHandle& app, AudioState& state) {
  if (const char* file = std::getenv(kAudioFileVar)) {
    logger()->info("recording from a test file ({} is set)", kAudioFileVar);
    return std::make_unique<WavSource>(file);
  }
  // No permission prompt exists on this platform; the state is only logged.
  logger()->info("microphone permission: {}", "Unknown");
  return std::make_unique<MicSource>(state.backend, settings::current(app).microphone.device);
}
}  // namespace

host::Answer audio_start(host::CommandContext& ctx) {
  auto state = ctx.state<AudioState>("state");
  if (!state) return host::reject(state.error());
  AudioState& s = **state;
  std::lock_guard lock(s.session_mutex);
  s.stop_session_locked();

  auto source = choose_source(ctx.app, s);
  auto capture = AudioQueue::create(kCaptureQueueCapacity);
  if (auto started = source->start(capture); !started) return host::reject(to_json(started.error()));

  AudioSession session;
  session.subscribers = std::make_shared<Subscribers>();
  session.stop = std::make_shared<std::atomic<bool>>(false);
  session.capture = capture;
  SessionThreadArgs args{capture,
                         s.recording,
                         std::make_shared<AppAudioEvents>(ctx.app),
                         session.subscribers,
                         session.stop,
                         source->is_microphone()};
  try {
    session.thread = std::thread([args = std::move(args)]() mutable {
      pthread_setname_np(pthread_self(), "kavo-audio-session");
      run_session(std::move(args));
    });
  } catch (const std::system_error& e) {
    source.reset();
    return host::reject(to_json(AudioError{std::string("session thread: ") + e.what(), AudioErrorKind::Other}));
  }
  session.source = std::move(source);
  s.session = std::move(session);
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
  (*state)->stop_session();
  std::lock_guard lock((*state)->recording->mutex);
  (*state)->recording->samples = {};
  return host::ok();
}

host::Answer audio_list_devices(host::CommandContext& ctx) {
  std::shared_ptr<CaptureBackend> backend;
  if (auto state = ctx.app.state().get<AudioState>()) backend = state->backend;
  if (!backend) backend = portaudio_backend();
  backend->refresh();
  auto default_name = backend->default_input_device();
  std::vector<std::string> seen;
  host::json list = host::json::array();
  for (auto& name : backend->input_devices()) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    list.push_back({{"name", name}, {"is_default", default_name && *default_name == name}});
  }
  return host::ok(std::move(list));
}

}  // namespace kavo::audio
