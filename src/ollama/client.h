#pragma once
// The native side's client for the local model server: the fixed loopback base
// URL, a quick client for status questions and a streaming one for pulls.
#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "ollama/http.h"

namespace kavo::ollama {

inline constexpr const char* kBaseUrl = "http://127.0.0.1:11434";

struct LocalModel {
  std::string name;
  uint64_t size = 0;
};

class OllamaClient {
 public:
  // Trims trailing "/" from the base URL. Error: the HTTP client's description.
  static tl::expected<OllamaClient, std::string> create(std::string base_url);

  const std::string& base_url() const { return base_url_; }
  const HttpConfig& quick() const { return quick_; }
  const HttpConfig& streaming() const { return streaming_; }

  // GET /api/version: the server's version text. Blocking, at most 5 s.
  tl::expected<std::string, std::string> version() const;
  // GET /api/tags: the models the server holds, in its order. Blocking, at most 5 s.
  tl::expected<std::vector<LocalModel>, std::string> tags() const;

 private:
  std::string base_url_;
  HttpConfig quick_;
  HttpConfig streaming_;
};

// Reads a version answer body. Errors: "unexpected answer from Ollama: {}", "the answer has no version".
tl::expected<std::string, std::string> parse_version(std::string_view body);
// Reads a tags answer body. Error: "unexpected answer from Ollama: {}".
tl::expected<std::vector<LocalModel>, std::string> parse_tags(std::string_view body);

// Trimmed, ASCII lower-cased, ":latest" added when there is no ':'.
std::string normalize_tag(std::string_view tag);

}  // namespace kavo::ollama
