#pragma once
// The streaming recognizer: a sherpa-onnx online transducer loaded once per
// run, and the per-take worker that turns chunks into stt:partial / stt:final.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "audio/queue.h"
#include "stt/sherpa_api.h"

namespace kavo::host {
class AppHandle;
}

namespace kavo::stt {

using LibraryLoader = std::function<tl::expected<std::shared_ptr<const sherpa::Api>, std::string>()>;

// Owns one online recognizer; destroyed with the last holder.
class StreamRecognizer {
 public:
  StreamRecognizer(std::shared_ptr<const sherpa::Api> api, const sherpa::OnlineRecognizer* recognizer)
      : api_(std::move(api)), recognizer_(recognizer) {}
  ~StreamRecognizer() { api_->DestroyOnlineRecognizer(recognizer_); }
  StreamRecognizer(const StreamRecognizer&) = delete;
  StreamRecognizer& operator=(const StreamRecognizer&) = delete;

  const sherpa::Api& api() const { return *api_; }
  const sherpa::OnlineRecognizer* get() const { return recognizer_; }

 private:
  std::shared_ptr<const sherpa::Api> api_;
  const sherpa::OnlineRecognizer* recognizer_;
};

// `debug` makes the library print the configuration it parsed (a layout check).
tl::expected<std::shared_ptr<StreamRecognizer>, std::string> load_stream_recognizer(
    const std::filesystem::path& model_folder, const LibraryLoader& library, bool debug = false);

// The "text" member of a result, or empty when there is none.
std::string result_text(const char* json);

// The body of the thread "kavo-stt" for one take.
void run_stream_worker(host::AppHandle& app, std::shared_ptr<StreamRecognizer> recognizer,
                       std::shared_ptr<audio::AudioQueue> queue, std::shared_ptr<std::atomic<bool>> stop);

}  // namespace kavo::stt
