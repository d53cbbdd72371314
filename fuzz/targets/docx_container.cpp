// A Word file's zip container: the directory checks, the entry walk and the
// main part's decompression, read from memory as a pasted file is.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "attachments/docx_reader.h"

using namespace kavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  attachments::read_docx_text(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
