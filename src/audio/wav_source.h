#pragma once
// Plays a prepared WAV file (16 kHz mono, 16-bit integers or 32-bit floats)
// into the capture queue at the pace of a live microphone.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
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
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<std::thread> feeder_;
};

// The file's samples as floats, or the error `start` reports.
tl::expected<std::vector<float>, AudioError> read_wav_16k_mono(const std::filesystem::path& path);

}  // namespace kavo::audio
