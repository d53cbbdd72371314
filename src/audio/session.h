#pragma once
// The recording session: the hub of a take. Its thread takes each chunk from
// the capture queue, appends it to the recording, reports the input level,
// watches a microphone for pure silence and copies the chunk to subscribers.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tl/expected.hpp>
#include <vector>

#include "audio/backend.h"
#include "audio/source.h"

namespace kavo::host {
class AppHandle;
}

namespace kavo::audio {

inline constexpr size_t kCaptureQueueCapacity = 50;
inline constexpr size_t kLevelWindow = 1066;
inline constexpr size_t kSilenceWarnSamples = 48000;
inline constexpr const char* kSilenceWarning =
    "No sound was heard for 3 seconds. Kavo probably does not have microphone permission (or the microphone is "
    "muted). Check your system's microphone privacy settings.";

// Everything recorded since the list was last emptied (16 kHz mono).
struct Recording {
  std::mutex mutex;
  std::vector<float> samples;
};

struct Subscribers {
  std::mutex mutex;
  std::vector<std::shared_ptr<AudioQueue>> queues;
};

class AudioEvents {
 public:
  virtual ~AudioEvents() = default;
  virtual void level(float rms) = 0;
  virtual void message(const AudioError& error) = 0;
};

// Sends audio:level and audio:error to every page; never waits.
class AppAudioEvents : public AudioEvents {
 public:
  explicit AppAudioEvents(host::AppHandle& app) : app_(app) {}
  void level(float rms) override;
  void message(const AudioError& error) override;

 private:
  host::AppHandle& app_;
};

struct SessionThreadArgs {
  std::shared_ptr<AudioQueue> capture;
  std::shared_ptr<Recording> recording;
  std::shared_ptr<AudioEvents> events;
  std::shared_ptr<Subscribers> subscribers;
  std::shared_ptr<std::atomic<bool>> stop;
  bool is_microphone = false;
};

// The body of the thread "kavo-audio-session".
void run_session(SessionThreadArgs args);

struct AudioSession {
  std::unique_ptr<AudioSource> source;
  std::shared_ptr<Subscribers> subscribers;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<AudioQueue> capture;  // the queue the thread reads
  std::thread thread;
};

// The managed record of recording. The lock order is the session slot, then
// the session's subscriber list, then a queue's own lock.
class AudioState {
 public:
  explicit AudioState(std::shared_ptr<CaptureBackend> backend) : backend_(std::move(backend)) {}
  // A take still running when the app goes away is stopped, not abandoned.
  ~AudioState() { stop_session(); }

  const std::shared_ptr<CaptureBackend>& backend() const { return backend_; }
  const std::shared_ptr<Recording>& recording() const { return recording_; }

  // Stops any take, then starts `source` and the session thread over it.
  tl::expected<void, AudioError> start(std::unique_ptr<AudioSource> source, std::shared_ptr<AudioEvents> events);
  void stop_session();
  // Stops any take and empties the recording.
  void clear();
  bool has_session();

  // Adds a queue that receives a copy of every chunk of the running take;
  // false when no take is running.
  bool subscribe(std::shared_ptr<AudioQueue> queue);
  void unsubscribe(const std::shared_ptr<AudioQueue>& queue);

 private:
  void stop_session_locked();

  const std::shared_ptr<CaptureBackend> backend_;
  const std::shared_ptr<Recording> recording_ = std::make_shared<Recording>();
  std::mutex session_mutex_;  // the session slot; held through a source start and a stop
  std::optional<AudioSession> session_;
};

}  // namespace kavo::audio
