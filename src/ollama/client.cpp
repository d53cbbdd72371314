/*
 * Asks an Ollama server for its version and its local models. create prepares the HTTP layer and
 * the base address; version and tags each fetch one path and pass the body to a parse function
 * that works on text alone and needs no server. Failures of the request and of the parse both come
 * back as error text.
 */
#include "ollama/client.h"

#include <nlohmann/json.hpp>

#include "host/json_reader.h"
#include "models/json_read.h"
#include "ollama/text.h"

namespace kavo::ollama {

using nlohmann::json;

tl::expected<OllamaClient, std::string> OllamaClient::create(std::string base_url) {
  if (auto r = http_init(); !r) return tl::unexpected(r.error());
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  OllamaClient c;
  // The paths added later begin with a slash, which is why trailing ones were removed above.
  c.base_url_ = std::move(base_url);
  // Limits a whole request, so a server that does not answer holds up version or tags for about
  // five seconds at most.
  c.quick_.total_timeout = std::chrono::seconds(5);
  return c;
}

tl::expected<std::string, std::string> OllamaClient::version() const {
  auto answer = http_get(quick_, base_url_ + "/api/version");
  if (!answer) return tl::unexpected(answer.error());
  return parse_version(answer->body);
}

tl::expected<std::vector<LocalModel>, std::string> OllamaClient::tags() const {
  auto answer = http_get(quick_, base_url_ + "/api/tags");
  if (!answer) return tl::unexpected(answer.error());
  return parse_tags(answer->body);
}

tl::expected<std::string, std::string> parse_version(std::string_view body) {
  auto v = host::read_json(body, host::kAnswerLimits);
  if (!v) return tl::unexpected("unexpected answer from Ollama: " + v.error());
  if (v->is_object())
    if (auto it = v->find("version"); it != v->end() && it->is_string()) return it->get<std::string>();
  // Reached when the answer is not an object, or its version is absent or not a string.
  return tl::unexpected(std::string("the answer has no version"));
}

tl::expected<std::vector<LocalModel>, std::string> parse_tags(std::string_view body) {
  auto doc = models::parse_json_unique(body, {"models", "name", "size"});
  if (!doc) return tl::unexpected("unexpected answer from Ollama: " + doc.error());
  std::vector<LocalModel> out;
  try {
    models::expect_object(*doc, "the tags answer");
    // An absent or null list gives no models and no error, but a single malformed entry fails the
    // whole answer.
    if (const json* list = models::member(*doc, "models")) {
      if (!list->is_array()) throw models::ReadError("invalid type for `models`: expected an array");
      for (const json& m : *list) {
        models::expect_object(m, "a model");
        // The name is required; a missing size becomes 0.
        out.push_back({models::read_string(m, "name"), models::read_opt_u64(m, "size").value_or(0)});
      }
    }
  } catch (const models::ReadError& e) {
    return tl::unexpected(std::string("unexpected answer from Ollama: ") + e.what());
  }
  return out;
}

// Brings tags to one form so that they can be compared: "Llama3" becomes "llama3:latest" and
// "Qwen:7B" becomes "qwen:7b". Only ASCII letters are lowered; other bytes stay as they are.
std::string normalize_tag(std::string_view tag) {
  std::string out(trim_unicode(tag));
  for (auto& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  if (out.find(':') == std::string::npos) out += ":latest";
  return out;
}

}  // namespace kavo::ollama
