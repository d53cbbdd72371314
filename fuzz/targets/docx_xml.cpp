// The main part of a Word file (word/document.xml) read into attachment text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "attachments/docx_reader.h"
#include "attachments/utf8.h"
#include "check.h"

using namespace kavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = attachments::docx_xml_to_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (text) fuzz::check(attachments::is_valid_utf8(*text), "the text is UTF-8");
  return 0;
}
