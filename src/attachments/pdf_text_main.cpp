// kavo-pdf-text PATH: writes the text of the PDF at PATH to standard output,
// pages separated by a line end. Exit status 0 with the text, 3 when the
// document cannot be opened (damaged or password-protected), 64 on bad usage.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <cstdio>
#include <memory>
#include <string>

#include "attachments/pdf_reader.h"

namespace {

// Writes the text of every page, pages separated by LF; false when the
// document cannot be opened.
bool extract_pdf_text(const char* path, std::FILE* out) {
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc || doc->is_locked()) return false;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    auto text = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out);
    if (i + 1 < pages) std::fputc('\n', out);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kavo-pdf-text FILE.pdf\n", stderr);
    return 64;
  }
  if (!extract_pdf_text(argv[1], stdout)) return kavo::attachments::kPdfExtractorFailed;
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
