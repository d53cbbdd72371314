#pragma once
// Text helpers for answers from the model server.
#include <string>
#include <string_view>

namespace kavo::ollama {

// Removes leading and trailing Unicode white space from UTF-8 text.
std::string_view trim_unicode(std::string_view text);

bool valid_utf8(std::string_view text);

}  // namespace kavo::ollama
