#pragma once
// The final pass: re-transcribes a whole take with an offline Whisper model,
// within a time limit, and never fails the take (it says so with a notice).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "stt/stream.h"

namespace kavo::host {
class AppHandle;
}
namespace kavo::audio {
struct Recording;
}

namespace kavo::stt {

inline constexpr size_t kMinFinalPassSamples = 4800;
inline constexpr size_t kLongestSegment = 400000;

// What the final pass needs of a model: text for a piece of 16 kHz mono audio.
class Transcriber {
 public:
  virtual ~Transcriber() = default;
  virtual tl::expected<std::string, std::string> transcribe(const std::vector<float>& samples) = 0;
};

// The managed record: the Whisper model, loaded by the first pass that needs it.
struct FinalPassState {
  std::mutex mutex;
  std::shared_ptr<Transcriber> transcriber;
  // How a model folder becomes a transcriber; tests may replace it.
  std::function<tl::expected<std::shared_ptr<Transcriber>, std::string>(const std::filesystem::path&)> load;

  FinalPassState();
};

struct FinalPassOutcome {
  std::optional<std::string> text;
  std::optional<std::string> notice;
  bool operator==(const FinalPassOutcome&) const = default;
};
nlohmann::ordered_json to_json(const FinalPassOutcome& outcome);

using Segment = std::pair<size_t, size_t>;  // [start, end)
std::vector<Segment> split_for_final_pass(const std::vector<float>& samples);

tl::expected<std::shared_ptr<Transcriber>, std::string> load_whisper_transcriber(
    const std::filesystem::path& model_folder, const LibraryLoader& library, bool debug = false);

// The pass itself, on the blocking pool. Empties the recording in every case.
FinalPassOutcome run_final_pass(host::AppHandle& app, audio::Recording& recording, FinalPassState& state,
                                std::chrono::seconds limit, bool enabled);

}  // namespace kavo::stt
