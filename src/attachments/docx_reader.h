#pragma once
// Text of a .docx file: the main document part of the zip archive, read with
// the entry and size limits enforced before and while decompressing.
#include <cstddef>
#include <string>
#include <string_view>

#include "attachments/error.h"

namespace kavo::attachments {

inline constexpr size_t MAX_DOCX_ENTRIES = 20'000;
inline constexpr size_t MAX_DOCX_XML_BYTES = 26'214'400;

// Kinds "unreadable" or "zip-bomb". Reads from memory; writes nothing.
Result<std::string> read_docx_text(std::string_view bytes);

// The text runs, tabs, breaks and paragraph ends of the document XML; kind
// "unreadable" for XML that is not well formed or not UTF-8.
Result<std::string> docx_xml_to_text(std::string_view xml);

}  // namespace kavo::attachments
