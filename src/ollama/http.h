#pragma once
// Minimal HTTP requests to the local model server over libcurl: a bounded GET
// for quick questions and a streaming POST whose body arrives piece by piece.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::ollama {

// The model server's quick answers (version, tags) are a few kilobytes, and so
// is an error answer; a server that sends more than these is broken, and the
// app must not grow with it.
inline constexpr size_t kMaxAnswerBytes = 8u << 20;
inline constexpr size_t kMaxErrorBodyBytes = 1u << 20;

struct HttpConfig {
  std::string user_agent = "Kavo";
  std::chrono::milliseconds connect_timeout{2000};
  std::optional<std::chrono::milliseconds> total_timeout;  // none: as long as the server keeps answering
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// Makes sure the HTTP library is ready; the error is its description.
tl::expected<void, std::string> http_init();

// GET; an error status (400-599) or an answer past kMaxAnswerBytes is an error.
// Errors are the client's descriptions.
tl::expected<HttpAnswer, std::string> http_get(const HttpConfig& config, const std::string& url);

struct StreamHandlers {
  // The body of a 2xx answer, piece by piece; false stops the transfer.
  std::function<bool(std::string_view)> on_data;
  // Checked between pieces and while the connection is silent; true stops.
  const std::atomic<bool>* cancel = nullptr;
};

enum class StreamEnd { Finished, Stopped, Cancelled };

struct StreamResult {
  long status = 0;
  std::string error_body;  // the body of an answer outside 2xx, its first kMaxErrorBodyBytes
  StreamEnd end = StreamEnd::Finished;
};

// Errors: {head received?, the client's description}.
struct StreamError {
  bool head_received = false;
  std::string text;
};

tl::expected<StreamResult, StreamError> http_post_stream(const HttpConfig& config, const std::string& url,
                                                         const std::string& json_body, StreamHandlers handlers);

}  // namespace kavo::ollama
