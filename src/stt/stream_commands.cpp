/*
 * Starts and stops live transcription of the running recording. stt_start subscribes a queue, gets
 * the shared recognizer, ends the take before and starts a worker thread; stt_stop ends the
 * current take and answers after its worker has finished. The recognizer is guarded by one mutex
 * and the session by another, so a slow model load does not hold up stt_stop.
 */
#include <pthread.h>

#include <system_error>

#include "audio/session.h"
#include "models/folder.h"
#include "models/folder_swap.h"
#include "models/recognizer_models.h"
#include "stt/commands.h"
#include "stt/state.h"

namespace kavo::stt {

namespace {
// The recognizer of this run, loading it on first use.
tl::expected<std::shared_ptr<StreamRecognizer>, std::string> recognizer(SttState& state) {
  // Held during the whole load, so two starts at once load one model. A failure is not stored, and
  // the next start tries again.
  std::lock_guard lock(state.recognizer_mutex);
  if (state.recognizer) return state.recognizer;
  auto models = models::models_dir();
  if (!models) return tl::unexpected(models.error());
  std::optional<std::filesystem::path> folder;
  for (auto id : models::kStreamModelIds)
    if ((folder = models::find_installed_model(*models, id))) break;
  if (!folder) return tl::unexpected(std::string("The speech recognition model is not installed yet."));
  tl::expected<std::shared_ptr<StreamRecognizer>, std::string> loaded = tl::unexpected(std::string());
  try {
    loaded = load_stream_recognizer(*folder, state.library);
  } catch (const std::exception& e) {
    return tl::unexpected(std::string("model loading failed: ") + e.what());
  }
  if (!loaded) return loaded;
  state.recognizer = *loaded;
  return loaded;
}

void end_take(SttSession& take) {
  take.stop->store(true);
  if (take.worker.joinable()) take.worker.join();
}
}  // namespace

host::Answer stt_start(host::CommandContext& ctx) {
  auto audio_state = ctx.state<audio::AudioState>("audio");
  if (!audio_state) return host::reject(audio_state.error());
  auto state = ctx.state<SttState>("state");
  if (!state) return host::reject(state.error());

  // Subscribed before the model is loaded, so audio that arrives during a slow first load can wait
  // in the queue.
  auto queue = audio::AudioQueue::create(1200);
  if (!(*audio_state)->subscribe(queue))
    return host::reject("Recording has not started, so there is nothing to transcribe.");

  auto rec = recognizer(**state);
  if (!rec) {
    (*audio_state)->unsubscribe(queue);  // nobody will read it
    return host::reject(rec.error());
  }

  std::lock_guard lock((*state)->session_mutex);
  if (auto& old = (*state)->session) {
    end_take(*old);  // its last final goes out before the new take starts
    old.reset();
  }
  SttSession take{std::make_shared<std::atomic<bool>>(false), {}};
  try {
    // app is captured by reference and must outlive the worker; ~SttState joins a take still
    // running. The recognizer, queue and stop flag are shared pointers copied into the thread.
    take.worker = std::thread([&app = ctx.app, r = *rec, queue, stop = take.stop] {
      pthread_setname_np(pthread_self(), "kavo-stt");
      run_stream_worker(app, r, queue, stop);
    });
  } catch (const std::system_error& e) {
    (*audio_state)->unsubscribe(queue);
    return host::reject(std::string("could not start speech recognition: ") + e.what());
  }
  (*state)->session = std::move(take);
  return host::ok();
}

host::Answer stt_stop(host::CommandContext& ctx) {
  auto state = ctx.state<SttState>("state");
  if (!state) return host::reject(state.error());
  try {
    (*state)->stop_take();
  } catch (const std::system_error& e) {
    return host::reject(e.what());
  }
  // Also the answer when no take was running.
  return host::ok();
}

}  // namespace kavo::stt
