#pragma once
// The attachment record the pages receive and the common core that turns a
// named input into cleaned text.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "attachments/error.h"

namespace kavo::attachments {

inline constexpr size_t MAX_ATTACHMENT_BYTES = 5'242'880;
inline constexpr size_t MAX_ATTACHMENT_CHARS = 1'000'000;
inline constexpr size_t MAX_ATTACHMENT_NAME_CHARS = 200;
inline constexpr size_t BINARY_SNIFF_BYTES = 8'192;

struct Attachment {
  std::string name;
  std::string type_label;
  uint64_t size_bytes = 0;
  std::string text;
  bool truncated = false;
};

nlohmann::ordered_json to_json(const Attachment& a);

// "This file is 7.3 MB; the limit is 5 MB per file."
std::string size_message(uint64_t bytes);

// Keeps TAB and LF; drops other controls, C1 controls and invisible or
// direction-control characters. `text` is valid UTF-8.
std::string sanitize_attachment_text(std::string_view text);

// The "x-file-name" header value, percent-decoded and read as UTF-8.
std::string decode_file_name_header(std::string_view value);

// Size and format checks, extraction, cleaning, the cut and the name rule.
Result<Attachment> extract_attachment_text(std::string_view name, std::string_view bytes);

}  // namespace kavo::attachments
