#pragma once
// Records one microphone into 16 kHz mono chunks on the thread "kavo-mic",
// which opens the device, reports the outcome, waits for stop and flushes.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/backend.h"
#include "audio/source.h"

namespace kavo::audio {

// A capture library error as the user sees it; none for events that are harmless.
std::optional<AudioError> map_backend_error(const BackendError& error);

class MicSource : public AudioSource {
 public:
  MicSource(std::shared_ptr<CaptureBackend> backend, std::optional<std::string> device,
            std::chrono::milliseconds open_timeout = std::chrono::seconds(5));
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
  std::shared_ptr<StopSignal> stop_;
  std::shared_ptr<Reply> reply_;
  std::optional<std::thread> thread_;
};

}  // namespace kavo::audio
