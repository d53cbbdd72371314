/*
 * Asks the server to pull a model and follows its answer, a stream with one JSON object per line.
 * Bytes from the HTTP client go through a LineSplitter to a handler that notes an error or success
 * and passes progress to the caller. A 2xx status alone does not count as success: the stream must
 * also have reported it before it ended.
 */
#include "ollama/pull.h"

#include <fmt/format.h>

#include "host/json_reader.h"
#include "ollama/client.h"
#include "ollama/text.h"

namespace kavo::ollama {

using nlohmann::json;

namespace {
std::string rejected(const std::string& why) { return "Ollama could not download the model: " + why; }
std::string unreachable(const std::string& why) { return "Cannot reach Ollama: " + why; }

// Gives null for anything but a non-negative integer, so -1, 1.5 and "7" all become null while 0
// stays 0.
json count(const json& line, const char* key) {
  if (!line.is_object()) return nullptr;
  auto it = line.find(key);
  if (it == line.end() || !(it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0)))
    return nullptr;
  return it->get<uint64_t>();
}
}  // namespace

std::optional<json> parse_pull_line(std::string_view line) {
  if (!valid_utf8(line)) return std::nullopt;
  line = trim_unicode(line);
  if (line.empty()) return std::nullopt;
  auto v = host::read_json(line, host::kAnswerLimits);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// Always yields the three keys. A line {"status":"pulling","total":100} becomes status "pulling",
// completed null, total 100; a missing status becomes an empty text.
nlohmann::ordered_json pull_progress(const json& line) {
  nlohmann::ordered_json out;
  std::string status;
  if (line.is_object())
    if (auto it = line.find("status"); it != line.end() && it->is_string()) status = it->get<std::string>();
  out["status"] = status;
  out["completed"] = count(line, "completed");
  out["total"] = count(line, "total");
  return out;
}

tl::expected<void, std::string> run_pull(const std::string& base_url, const std::string& tag,
                                         const std::atomic<bool>& cancel, const PullEmit& emit) {
  auto client = OllamaClient::create(base_url);
  if (!client) return tl::unexpected(client.error());
  std::string body = nlohmann::ordered_json{{"model", tag}, {"stream", true}}.dump();

  LineSplitter lines;
  bool success = false;
  std::optional<std::string> failure;
  auto handle = [&](std::string_view raw) {
    // One piece of data can hold several lines; those after the first error are ignored, so that
    // error is the one reported.
    if (failure) return;
    auto v = parse_pull_line(raw);
    if (!v) return;
    if (v->is_object())
      if (auto e = v->find("error"); e != v->end() && e->is_string()) {
        failure = rejected(e->get<std::string>());
        return;
      }
    if (v->is_object())
      if (auto s = v->find("status"); s != v->end() && s->is_string() && *s == "success") success = true;
    emit(pull_progress(*v));
  };
  StreamHandlers handlers;
  handlers.cancel = &cancel;
  handlers.on_data = [&](std::string_view bytes) {
    // A line that is too long sets a failure only if none is set, which keeps an earlier error
    // from the server.
    if (!lines.feed(bytes, handle) && !failure)
      failure =
          rejected(fmt::format("a progress line grew past {} MiB, so Kavo stopped reading", kMaxPullLineBytes >> 20));
    // Returning false makes the HTTP client stop the transfer.
    return !failure;
  };
  auto result = http_post_stream(client->streaming(), client->base_url() + "/api/pull", body, handlers);
  // Comes before the look at result, because a transfer stopped by the handler returns as a result
  // with a 2xx status.
  if (failure) return tl::unexpected(*failure);
  if (!result) {
    if (result.error().head_received)
      return tl::unexpected(unreachable("the connection broke: " + result.error().text));
    return tl::unexpected(unreachable(result.error().text));
  }
  if (result->end == StreamEnd::Cancelled) return tl::unexpected(std::string(kPullCancelled));
  if (result->status < 200 || result->status > 299) {
    // An error body that is not JSON becomes a null value, and the message falls back to the HTTP
    // status.
    json e = host::read_json(result->error_body, host::kAnswerLimits).value_or(json());
    if (e.is_object())
      if (auto it = e.find("error"); it != e.end() && it->is_string())
        return tl::unexpected(rejected(it->get<std::string>()));
    return tl::unexpected(rejected(fmt::format("HTTP {}", result->status)));
  }
  // The last line may come without a line feed, and it can be the one that reports success or an
  // error.
  if (std::string rest = lines.take_rest(); !rest.empty()) handle(rest);
  if (failure) return tl::unexpected(*failure);
  if (!success) return tl::unexpected(unreachable("the download ended before Ollama reported success"));
  return {};
}

}  // namespace kavo::ollama
