/*
 * Screens JSON text with one linear pass over its characters, then hands it to the parser only if
 * it passed. Parser exceptions are turned into error strings, so a caller handles refusal and bad
 * syntax the same way.
 */
#include "host/json_reader.h"

namespace kavo::host {

bool json_within_limits(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.max_bytes) return false;
  size_t depth = 0;
  size_t values = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limits.max_depth) return false;
        [[fallthrough]];
      case ',':
        // An opening bracket counts once and so does each comma, which bounds the values without
        // parsing: [1,2,3] counts 3, and an empty [] still counts 1.
        if (++values > limits.max_values) return false;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not wrap the unsigned depth below zero.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

tl::expected<nlohmann::json, std::string> read_json(std::string_view text, const JsonLimits& limits,
                                                    const nlohmann::json::parser_callback_t& callback) {
  if (!json_within_limits(text, limits)) return tl::unexpected(std::string(kJsonRefused));
  try {
    return nlohmann::json::parse(text, callback);
  } catch (const nlohmann::json::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

}  // namespace kavo::host
