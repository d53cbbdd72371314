/*
 * Scans a message's raw text once, tracking whether it is inside a string, and stops at the first
 * bound exceeded. Nothing is allocated and the syntax is not checked.
 */
#include "host/message_limits.h"

namespace kavo::host {

bool message_within_limits(std::string_view text) {
  if (text.size() > kMaxMessageBytes) return false;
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
        if (++depth > kMaxMessageDepth) return false;
        [[fallthrough]];
      case ',':
        // For {"a":1,"b":[2,3]} the two openings and two commas count 4.
        if (++values > kMaxMessageValues) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace kavo::host
