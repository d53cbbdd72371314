// kavo-pdf-text PATH: writes the text of the PDF at PATH to standard output,
// pages separated by a line end. Exit status 0 with the text, 3 when the
// document cannot be opened (damaged or password-protected), 64 on bad usage,
// 70 when its limits cannot be set; a document that needs more memory or
// processor time than the limits allow ends it by a signal.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/resource.h>

#include <algorithm>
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

// Sets a limit, kept within a hard limit already in force.
bool limit(int resource, rlim_t soft, rlim_t hard) {
  rlimit current{};
  if (::getrlimit(resource, &current) != 0) return false;
  rlimit wanted{std::min(soft, current.rlim_max), std::min(hard, current.rlim_max)};
  return ::setrlimit(resource, &wanted) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kavo-pdf-text FILE.pdf\n", stderr);
    return 64;
  }
  using namespace kavo::attachments;
  if (!limit(RLIMIT_AS, kPdfHelperAddressSpace, kPdfHelperAddressSpace) ||
      !limit(RLIMIT_CPU, kPdfHelperCpuSeconds, kPdfHelperCpuSeconds + 1)) {
    std::perror("kavo-pdf-text: limits");
    return 70;
  }
  if (!extract_pdf_text(argv[1], stdout)) return kPdfExtractorFailed;
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
