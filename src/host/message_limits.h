#pragma once
// Bounds on one message from a page, checked by the one JSON reader's rule on
// its raw text before it is parsed.
#include <string_view>

#include "host/json_reader.h"

namespace kavo::host {

// The largest legitimate messages are pasted files (5 MiB as base64, about
// 7 MB) and texts of attachments (up to ten of 1,000,000 characters); the
// deepest are settings records, a handful of levels.
inline constexpr JsonLimits kMessageLimits{128u << 20};

// The answer a page gets for a message over the bounds.
inline constexpr const char* kMessageRefused = "This request is too large or too deeply nested, so it was refused.";

// True when the message's text stays within kMessageLimits.
inline bool message_within_limits(std::string_view text) { return json_within_limits(text, kMessageLimits); }

}  // namespace kavo::host
