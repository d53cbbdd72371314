#pragma once
// The recording session: the hub of a take. Its thread takes each chunk from
// the capture queue, appends it to the recording, reports the input level,
// watches a microphone for pure silence and copies the chunk to subscribers.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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

// The managed record of recording.
class AudioState {
 public:
  explicit AudioState(std::shared_ptr<CaptureBackend> backend) : backend(std::move(backend)) {}
  // A take still running when the app goes away is stopped, not abandoned.
  ~AudioState() { stop_session(); }

  const std::shared_ptr<CaptureBackend> backend;
  const std::shared_ptr<Recording> recording = std::make_shared<Recording>();
  std::mutex session_mutex;  // the session slot; held through a source start and a stop
  std::optional<AudioSession> session;

  void stop_session();
  // Same, for a caller that already holds session_mutex.
  void stop_session_locked();
};

}  // namespace kavo::audio
