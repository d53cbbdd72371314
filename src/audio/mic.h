#pragma once
// Records one microphone into 16 kHz mono chunks on the thread "kavo-mic",
// which opens the device, reports the outcome, waits for stop and flushes.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/backend.h"
#include "audio/source.h"

namespace kavo::audio {

// A capture library error as the user sees it; none for events that are harmless.
std::optional<AudioError> map_backend_error(const BackendError& error);

// A stream that delivers no block for this long while a take runs is broken:
// some audio stacks stop calling back without reporting anything when their
// server goes away.
inline constexpr std::chrono::seconds kStallLimit{2};

// The watch over a running take: the clock it reads and how often it looks.
struct StallWatch {
  std::chrono::milliseconds limit = kStallLimit;
  std::chrono::milliseconds look_every{250};
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

class MicSource : public AudioSource {
 public:
  MicSource(std::shared_ptr<CaptureBackend> backend, std::optional<std::string> device,
            std::chrono::milliseconds open_timeout = std::chrono::seconds(5), StallWatch watch = {});
  // Gives the stop signal without waiting; the capture thread closes the device by itself.
  ~MicSource() override;

  tl::expected<void, AudioError> start(std::shared_ptr<AudioQueue> queue) override;
  void stop() override;
  bool is_microphone() const override { return true; }

  struct StopSignal;
  struct Reply;

 private:
  std::shared_ptr<CaptureBackend> backend_;
  std::optional<std::string> device_;
  std::chrono::milliseconds open_timeout_;
  StallWatch watch_;
  std::shared_ptr<StopSignal> stop_;
  std::shared_ptr<Reply> reply_;
  std::optional<std::thread> thread_;
};

}  // namespace kavo::audio
