#pragma once
// Plays a prepared WAV file (16 kHz mono, 16-bit integers or 32-bit floats)
// into the capture queue at the pace of a live microphone.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/source.h"

namespace kavo::audio {

inline constexpr const char* kAudioFileVar = "KAVO_AUDIO_FILE";

class WavSource : public AudioSource {
 public:
  explicit WavSource(std::filesystem::path path, std::chrono::milliseconds pace = std::chrono::milliseconds(100))
      : path_(std::move(path)), pace_(pace) {}
  ~WavSource() override;  // lets the feeder go without waiting

  // Reads the whole file, then starts the feeder.
  tl::expected<void, AudioError> start(std::shared_ptr<AudioQueue> queue) override;
  void stop() override;

 private:
  std::filesystem::path path_;
  std::chrono::milliseconds pace_;
  // Set by stop(); the feeder waits on it between chunks, so a stop ends its pause.
  struct StopSignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool stopped = false;
    void set(bool value);
    bool is_set();
    // True when stopped before `pause` has passed.
    bool wait(std::chrono::milliseconds pause);
  };
  std::shared_ptr<StopSignal> stop_ = std::make_shared<StopSignal>();
  std::optional<std::thread> feeder_;
};

// The file's samples as floats, or the error `start` reports.
tl::expected<std::vector<float>, AudioError> read_wav_16k_mono(const std::filesystem::path& path);

}  // namespace kavo::audio
