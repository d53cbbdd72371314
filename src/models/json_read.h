#pragma once
// Strict reading of JSON records: a listed member given twice is an error, and
// typed field reads name the member that is missing or of the wrong type.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::models {

using json = nlohmann::json;

// Parses `text`; a member named in `unique` that occurs twice in one object fails.
tl::expected<json, std::string> parse_json_unique(std::string_view text, const std::set<std::string>& unique);

// Thrown by the field readers below; caught by the record's reader.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Member `key` of object `o` (null or absent reads as none).
const json* member(const json& o, const char* key);

std::string read_string(const json& o, const char* key);
std::optional<std::string> read_opt_string(const json& o, const char* key);
uint64_t read_u64(const json& o, const char* key);
std::optional<uint64_t> read_opt_u64(const json& o, const char* key);
uint32_t read_u32(const json& o, const char* key);
std::optional<uint32_t> read_opt_u32(const json& o, const char* key);
void expect_object(const json& v, const char* what);

}  // namespace kavo::models
