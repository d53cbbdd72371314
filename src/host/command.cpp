/*
 * Turns JSON argument values into C++ values for the command templates, and checks event names.
 * Each decoder returns the value, or nothing with a mismatch description in `error`; decode_arg
 * then wraps that description with invalid_args to form the rejection the page receives. Values
 * are not coerced from one JSON type to another.
 */
#include "host/command.h"

#include <cmath>

namespace kavo::host {
namespace {
std::string type_name(const json& v) { return v.type_name(); }
}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::optional<std::string> ArgDecoder<std::string>::decode(const json& v, std::string& error) {
  if (v.is_string()) return v.get<std::string>();
  error = fmt::format("invalid type: {}, expected a string", type_name(v));
  return std::nullopt;
}

std::optional<bool> ArgDecoder<bool>::decode(const json& v, std::string& error) {
  if (v.is_boolean()) return v.get<bool>();
  error = fmt::format("invalid type: {}, expected a boolean", type_name(v));
  return std::nullopt;
}

// Accepts both of the library's integer kinds, since a non-negative number may be stored as signed
// or unsigned. 4294967295 passes, 4294967296 and -1 are invalid values, and 1.0 is refused as
// floating point although it is whole.
std::optional<uint32_t> ArgDecoder<uint32_t>::decode(const json& v, std::string& error) {
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
    // The condition above has excluded negatives, so reading as unsigned cannot wrap.
    auto n = v.get<uint64_t>();
    if (n <= 0xFFFFFFFFull) return static_cast<uint32_t>(n);
    error = fmt::format("invalid value: integer `{}`, expected u32", n);
  } else if (v.is_number_integer()) {
    error = fmt::format("invalid value: integer `{}`, expected u32", v.get<int64_t>());
  } else if (v.is_number_float()) {
    error = fmt::format("invalid type: floating point `{}`, expected u32", v.get<double>());
  } else {
    error = fmt::format("invalid type: {}, expected u32", type_name(v));
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> ArgDecoder<std::vector<std::string>>::decode(const json& v,
                                                                                     std::string& error) {
  if (!v.is_array()) {
    error = fmt::format("invalid type: {}, expected a sequence", type_name(v));
    return std::nullopt;
  }
  std::vector<std::string> out;
  out.reserve(v.size());
  // The first element that is no string fails the whole list, so a caller does not get a partial
  // one.
  for (const auto& e : v) {
    if (!e.is_string()) {
      error = fmt::format("invalid type: {}, expected a string", type_name(e));
      return std::nullopt;
    }
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Tests byte by byte, so non-ASCII letters are refused along with spaces and dots: "chat/new"
// passes, "chat new" does not.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool okc = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    if (!okc) return false;
  }
  return true;
}

}  // namespace kavo::host
