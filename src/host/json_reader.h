#pragma once
// The one reader of JSON from outside the process: the user's files, the model
// server's answers, the releases API, another launch of Kavo, the speech
// library's results and the pages. Size, nesting and the number of values are
// checked on the raw text before a document is built: a tree built from a
// hostile text (nested 100,000 deep, or holding millions of values) takes a
// thread's stack or the machine's memory before any reader looks at it.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::host {

struct JsonLimits {
  size_t max_bytes;
  // The deepest real documents (settings records, releases, model lists) are a
  // handful of levels.
  size_t max_depth = 128;
  size_t max_values = 1'000'000;
};

// Answers from other programs (the model server, the releases API, the speech
// library) and the model catalogue: far above any real one.
inline constexpr JsonLimits kAnswerLimits{16u << 20};

// The reader's error for a text over its limits.
inline constexpr const char* kJsonRefused = "the text is too large or too deeply nested";

// True when the JSON text stays within `limits`. Only the nesting and the
// separators outside strings are counted; whether it is valid JSON is the
// parser's business.
bool json_within_limits(std::string_view text, const JsonLimits& limits);

// The document `text` holds; else kJsonRefused, or the parser's description of
// what is wrong. `callback` is the parser's, as nlohmann::json::parse takes it.
tl::expected<nlohmann::json, std::string> read_json(std::string_view text, const JsonLimits& limits,
                                                    const nlohmann::json::parser_callback_t& callback = nullptr);

}  // namespace kavo::host
