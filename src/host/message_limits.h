#pragma once
// Bounds on one message from a page, checked on its raw text before it is
// parsed: a tree built from a hostile message (nested very deep, or holding
// millions of values) would take the main thread's stack or the machine's
// memory before any command looks at it.
#include <cstddef>
#include <string_view>

namespace kavo::host {

// The largest legitimate messages are pasted files (5 MiB as base64, about
// 7 MB) and texts of attachments (up to ten of 1,000,000 characters); the
// deepest are settings records, a handful of levels.
inline constexpr size_t kMaxMessageBytes = 128u << 20;
inline constexpr size_t kMaxMessageDepth = 128;
inline constexpr size_t kMaxMessageValues = 1'000'000;

// The answer a page gets for a message over the bounds.
inline constexpr const char* kMessageRefused = "This request is too large or too deeply nested, so it was refused.";

// True when the JSON text stays within the bounds. Only the nesting and the
// separators outside strings are counted; whether it is valid JSON is the
// parser's business.
bool message_within_limits(std::string_view text);

}  // namespace kavo::host
