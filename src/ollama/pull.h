#pragma once
// Having the server pull a model, with a progress event for every status line.
#include <atomic>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::ollama {

// One line of the pull stream as JSON, or none when it is not UTF-8, blank or not JSON.
std::optional<nlohmann::json> parse_pull_line(std::string_view line);

// {status, completed, total} of one accepted line.
nlohmann::ordered_json pull_progress(const nlohmann::json& line);

// A progress line is a few hundred bytes; one that grows past this is not
// waited for to its end.
inline constexpr size_t kMaxPullLineBytes = 1u << 20;

// Cuts a byte stream into lines at line feeds; the rest waits for more bytes.
class LineSplitter {
 public:
  // False, and no more lines, once a line is longer than kMaxPullLineBytes.
  template <class F>
  bool feed(std::string_view bytes, F&& each_line) {
    pending_.append(bytes);
    size_t start = 0, nl;
    while ((nl = pending_.find('\n', start)) != std::string::npos) {
      if (nl - start > kMaxPullLineBytes) return false;
      each_line(std::string_view(pending_).substr(start, nl - start));
      start = nl + 1;
    }
    pending_.erase(0, start);
    return pending_.size() <= kMaxPullLineBytes;
  }
  // What is left after the stream ended, as one last line (empty when nothing).
  std::string take_rest() { return std::exchange(pending_, std::string()); }

 private:
  std::string pending_;
};

// The rejection of a pull that was cancelled.
inline constexpr std::string_view kPullCancelled = "The download was cancelled.";

using PullEmit = std::function<void(const nlohmann::ordered_json& progress)>;

// The blocking pull. Errors are the command's rejection texts.
tl::expected<void, std::string> run_pull(const std::string& base_url, const std::string& tag,
                                         const std::atomic<bool>& cancel, const PullEmit& emit);

}  // namespace kavo::ollama
