/*
 * Runs a take: a source fills the capture queue, and a session thread drains it into the
 * recording, the events and the subscriber queues. AudioState owns the one session slot and
 * starts, replaces and joins that thread under session_mutex_. A take ends on an error, an End
 * message, or the stop flag once the queue is found empty. Subscribers then receive either the
 * error or End as the closing message.
 */
#include "audio/session.h"

#include <pthread.h>

#include <cmath>
#include <system_error>

#include "host/app.h"
#include "host/log.h"

namespace kavo::audio {

void AppAudioEvents::level(float rms) {
  // JSON has no NaN or infinity, so a level that is not finite goes out as null.
  host::json payload = {{"rms", std::isfinite(rms) ? host::json(rms) : host::json(nullptr)}};
  (void)app_.emit("audio:level", payload);
}

void AppAudioEvents::message(const AudioError& error) {
  kavo::log::get("kavo::audio::commands")->warn("audio error: {}", kind_log_name(error.kind));
  (void)app_.emit("audio:error", to_json(error));
}

namespace {
// push takes its message by value, so each queue gets its own copy of the samples.
void send_all(Subscribers& subscribers, const AudioMessage& message) {
  std::lock_guard lock(subscribers.mutex);
  for (auto& q : subscribers.queues) q->push(message);
}
}  // namespace

void run_session(SessionThreadArgs a) {
  double level_sum = 0.0;
  size_t level_count = 0;
  uint64_t levels_sent = 0;
  size_t silence = 0;
  bool watch_over = !a.is_microphone;
  for (;;) {
    auto next = a.capture->pop();
    if (!next) {
      // The flag is looked at only when nothing was popped, so chunks still queued at a stop are
      // handled before End goes out.
      if (a.stop->load()) {
        send_all(*a.subscribers, End{});
        break;
      }
      continue;
    }
    if (auto* chunk = std::get_if<Samples>(&*next)) {
      {
        std::lock_guard lock(a.recording->mutex);
        a.recording->samples.insert(a.recording->samples.end(), chunk->samples.begin(), chunk->samples.end());
      }
      std::vector<float> levels;
      for (float x : chunk->samples) {
        level_sum += static_cast<double>(x) * static_cast<double>(x);
        // The running sum carries over between chunks, so a window may span several; one left
        // partial when the take ends is not reported.
        if (++level_count == kLevelWindow) {
          levels.push_back(static_cast<float>(std::sqrt(level_sum / static_cast<double>(kLevelWindow))));
          level_sum = 0.0;
          level_count = 0;
        }
      }
      for (float rms : levels) a.events->level(rms);
      levels_sent += levels.size();
      if (!watch_over) {
        // One sample above the threshold ends the watch for the rest of the take. Otherwise whole
        // chunks add up: at 16 kHz, 48000 samples are 3 seconds, and the warning is given once.
        bool heard = false;
        for (float x : chunk->samples)
          if (std::fabs(x) > 0.000001f) heard = true;
        if (heard) {
          watch_over = true;
        } else {
          silence += chunk->samples.size();
          if (silence >= kSilenceWarnSamples) {
            a.events->message(AudioError{kSilenceWarning, AudioErrorKind::ProbablePermissionDenied});
            watch_over = true;
          }
        }
      }
      send_all(*a.subscribers, *next);
      continue;
    }
    if (auto* error = std::get_if<AudioError>(&*next)) {
      a.events->message(*error);
      send_all(*a.subscribers, *next);
      break;
    }
    send_all(*a.subscribers, End{});
    break;
  }
  size_t recorded = 0;
  {
    std::lock_guard lock(a.recording->mutex);
    recorded = a.recording->samples.size();
  }
  kavo::log::get("kavo::audio::session")
      ->info("audio session ended: {} samples recorded, {} level updates, {} chunks dropped", recorded, levels_sent,
             a.capture->dropped());
}

tl::expected<void, AudioError> AudioState::start(std::unique_ptr<AudioSource> source,
                                                 std::shared_ptr<AudioEvents> events) {
  std::lock_guard lock(session_mutex_);
  // The old thread is joined before the new source starts, so two takes never append at once. The
  // recording is not emptied here; a new take continues it.
  stop_session_locked();

  auto capture = AudioQueue::create(kCaptureQueueCapacity);
  if (auto started = source->start(capture); !started) return started;

  AudioSession session;
  session.subscribers = std::make_shared<Subscribers>();
  session.stop = std::make_shared<std::atomic<bool>>(false);
  session.capture = capture;
  SessionThreadArgs args{
      capture, recording_, std::move(events), session.subscribers, session.stop, source->is_microphone()};
  try {
    session.thread = std::thread([args = std::move(args)]() mutable {
      pthread_setname_np(pthread_self(), "kavo-audio-session");
      run_session(std::move(args));
    });
  } catch (const std::system_error& e) {
    // The source is already running, so it is destroyed here, as no session will own it.
    source.reset();
    return tl::unexpected(AudioError{std::string("session thread: ") + e.what(), AudioErrorKind::Other});
  }
  session.source = std::move(source);
  session_ = std::move(session);
  return {};
}

void AudioState::stop_session() {
  std::lock_guard lock(session_mutex_);
  stop_session_locked();
}

void AudioState::stop_session_locked() {
  if (!session_) return;
  AudioSession s = std::move(*session_);
  session_.reset();
  // The source stops first because it may still push a tail, as a microphone's flush does. Setting
  // the flag earlier could let the thread find the queue empty and finish before that tail
  // arrived. The interrupt then cuts short a pop already waiting.
  s.source->stop();
  s.stop->store(true);
  if (s.capture) s.capture->interrupt();
  if (s.thread.joinable()) s.thread.join();
}

void AudioState::clear() {
  // Joining the thread first ensures that no late chunk lands in the emptied recording.
  stop_session();
  std::lock_guard lock(recording_->mutex);
  recording_->samples = {};
}

bool AudioState::has_session() {
  std::lock_guard lock(session_mutex_);
  return session_.has_value();
}

bool AudioState::subscribe(std::shared_ptr<AudioQueue> queue) {
  std::lock_guard lock(session_mutex_);
  if (!session_) return false;
  std::lock_guard sub_lock(session_->subscribers->mutex);
  session_->subscribers->queues.push_back(std::move(queue));
  return true;
}

void AudioState::unsubscribe(const std::shared_ptr<AudioQueue>& queue) {
  std::lock_guard lock(session_mutex_);
  if (!session_) return;
  auto& subscribers = *session_->subscribers;
  std::lock_guard sub_lock(subscribers.mutex);
  // Removes every entry for this queue, so one subscribed twice is gone after a single call.
  std::erase(subscribers.queues, queue);
}

}  // namespace kavo::audio
