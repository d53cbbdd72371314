/*
 * Reads JSON in two stages. parse_json_unique parses the text within the host's limits and returns
 * its errors as values; the typed readers then take single fields out of the result and throw
 * ReadError, so their caller needs a catch. A plain reader throws when the member is absent or
 * null, while its optional twin returns nothing; both throw when a value is present but of the
 * wrong type.
 */
#include "models/json_read.h"

#include <fmt/format.h>

#include <limits>
#include <vector>

#include "host/json_reader.h"

namespace kavo::models {

tl::expected<json, std::string> parse_json_unique(std::string_view text, const std::set<std::string>& unique) {
  // A stack with one set of names per open object, so only repeats within the same object count.
  // With "a" listed, {"a":1,"b":{"a":2}} passes and {"a":1,"a":2} fails.
  std::vector<std::set<std::string>> seen;
  std::string duplicate;
  auto callback = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case json::parse_event_t::key: {
        auto key = parsed.get<std::string>();
        // Repeats must be caught during the parse, as the finished object holds one value per
        // name. The first repeat found is the one reported.
        if (unique.contains(key) && !seen.empty() && !seen.back().insert(key).second && duplicate.empty())
          duplicate = key;
        break;
      }
      default:
        break;
    }
    // Returning false would make the parser drop the element. The parse therefore runs to its end,
    // and a syntax error is reported ahead of a duplicate.
    return true;
  };
  auto value = host::read_json(text, host::kAnswerLimits, callback);
  if (value && !duplicate.empty()) return tl::unexpected(fmt::format("duplicate field `{}`", duplicate));
  return value;
}

// The pointer leads into `o` and is valid only as long as `o` lives unchanged.
const json* member(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  return &*it;
}

namespace {
const json& required(const json& o, const char* key) {
  const json* v = member(o, key);
  if (!v) throw ReadError(fmt::format("missing field `{}`", key));
  return *v;
}

std::string as_string(const json& v, const char* key) {
  if (!v.is_string()) throw ReadError(fmt::format("invalid type for `{}`: expected a string", key));
  return v.get<std::string>();
}

// Tells a wrong value from a wrong type: for 32 bits, -1 and 4294967296 are an "invalid value",
// while 1.5 and "5" are an "invalid type".
uint64_t as_unsigned(const json& v, const char* key, uint64_t max, const char* width) {
  if (v.is_number_unsigned() && v.get<uint64_t>() <= max) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0 && static_cast<uint64_t>(v.get<int64_t>()) <= max)
    return static_cast<uint64_t>(v.get<int64_t>());
  if (v.is_number_integer() || v.is_number_unsigned())
    throw ReadError(fmt::format("invalid value for `{}`: expected an unsigned {}-bit integer", key, width));
  throw ReadError(fmt::format("invalid type for `{}`: expected an unsigned {}-bit integer", key, width));
}
}  // namespace

std::string read_string(const json& o, const char* key) { return as_string(required(o, key), key); }

std::optional<std::string> read_opt_string(const json& o, const char* key) {
  const json* v = member(o, key);
  if (!v) return std::nullopt;
  return as_string(*v, key);
}

uint64_t read_u64(const json& o, const char* key) {
  return as_unsigned(required(o, key), key, std::numeric_limits<uint64_t>::max(), "64");
}

std::optional<uint64_t> read_opt_u64(const json& o, const char* key) {
  const json* v = member(o, key);
  if (!v) return std::nullopt;
  return as_unsigned(*v, key, std::numeric_limits<uint64_t>::max(), "64");
}

uint32_t read_u32(const json& o, const char* key) {
  // The cast loses nothing, since as_unsigned has already refused what is above the 32-bit
  // maximum.
  return static_cast<uint32_t>(as_unsigned(required(o, key), key, std::numeric_limits<uint32_t>::max(), "32"));
}

std::optional<uint32_t> read_opt_u32(const json& o, const char* key) {
  const json* v = member(o, key);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(as_unsigned(*v, key, std::numeric_limits<uint32_t>::max(), "32"));
}

void expect_object(const json& v, const char* what) {
  if (!v.is_object()) throw ReadError(fmt::format("invalid type for {}: expected an object", what));
}

}  // namespace kavo::models
