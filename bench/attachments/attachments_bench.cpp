// Attachment extraction speed: a 100-page PDF through the helper process
// against pdftotext on the same file, and a 5 MB Word file against plain
// decompression of its document part. Prints medians and ratios.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "attachments/attachment.h"
#include "attachments/docx_reader.h"
#include "attachments/fixtures.h"
#include "attachments/pdf_reader.h"
#include "platform/paths.h"
#include "platform/spawn.h"

namespace {

using namespace kavo;
using Clock = std::chrono::steady_clock;

// Sorts the timings and takes the middle one, so a single slow run can't move the result. Nine
// runs give index 4, the true median; an even count would give the upper of the two middle values.
// At least one run is needed, since the result is read from the list of timings.
double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Joins the words with single spaces and puts a number at indexes 3, 10, 17 and so on, so a
// 12-word line holds two numbers. The generator comes in by reference, so each call carries on its
// sequence and gives different text.
std::string words(std::mt19937& rng, size_t count) {
  static const char* kWords[] = {"request", "prompt",  "assistant", "model", "speech",  "context", "output",
                                 "format",  "summary", "the",       "and",   "of",      "with",    "file",
                                 "budget",  "quarter", "review",    "team",  "release", "draft"};
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> number(0, 99999);
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += (i % 7 == 3) ? std::to_string(number(rng)) : kWords[pick(rng)];
  }
  return out;
}

// The least work that gets at the document's XML: find the one entry and inflate it, with no
// parsing. The Word readers are measured against this. An archive without that entry gives an
// empty string.
std::string docx_part(const std::string& docx) {
  archive* a = archive_read_new();
  archive_read_support_format_zip_seekable(a);
  archive_read_open_memory(a, docx.data(), docx.size());
  archive_entry* entry;
  std::string xml;
  // The end of the archive and any status other than ARCHIVE_OK both end the walk.
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    if (std::string_view(archive_entry_pathname(entry)) != "word/document.xml") continue;
    char chunk[64 * 1024];
    // archive_read_data returns 0 at the end of the entry and a negative value on an error, so
    // either one stops the loop.
    for (la_ssize_t n; (n = archive_read_data(a, chunk, sizeof chunk)) > 0;) xml.append(chunk, n);
    break;
  }
  // The entry belongs to the reader and goes with it, so it isn't freed separately.
  archive_read_free(a);
  return xml;
}

}  // namespace

int main() {
  auto exe = platform::current_exe();
  // The helper is looked for one folder above the benchmark's own: /build/bench/x leads to
  // /build/kavo-pdf-text. If the executable's path can't be found, the bare name is used.
  auto helper = exe ? exe->parent_path().parent_path() / "kavo-pdf-text" : std::filesystem::path("kavo-pdf-text");
  attachments::PdfWorker worker{helper};
  // The seed is fixed so that repeated runs measure the same text.
  std::mt19937 rng(7);

  // PDF: 100 pages of 40 lines each.
  std::vector<std::string> pages;
  for (int p = 0; p < 100; ++p) {
    std::string page;
    for (int line = 0; line < 40; ++line) page += words(rng, 12) + "\n";
    pages.push_back(page);
  }
  const std::string pdf = testing::make_pdf(pages);
  auto path = std::filesystem::temp_directory_path() / "kavo-bench-100-pages.pdf";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // pdftotext opens it.
  std::ofstream(path, std::ios::binary) << pdf;

  size_t ours_chars = 0;
  double ours = median_ms(9, [&] {
    auto text = attachments::read_pdf_text(pdf, worker);
    // Each run overwrites the count and a failed one sets it to 0, so the check further down sees
    // the last run.
    ours_chars = text ? text->size() : 0;
  });
  size_t theirs_chars = 0;
  double theirs = median_ms(9, [&] {
    // The "-" sends the text to standard output, where it is captured and counted.
    auto run = platform::run_capture({.argv = {"/usr/bin/pdftotext", path.string(), "-"}});
    theirs_chars = run ? run->out.size() : 0;
  });
  // Removed before the check below, so the early return leaves no file behind either.
  std::filesystem::remove(path);
  if (ours_chars == 0) {
    std::fprintf(stderr, "kavo-pdf-text at %s gave no text\n", helper.c_str());
    return 1;
  }
  std::printf("pdf  100 pages, %zu bytes: kavo-pdf-text %.1f ms (%zu bytes of text), pdftotext %.1f ms (%zu bytes)\n",
              pdf.size(), ours, ours_chars, theirs, theirs_chars);
  std::printf("pdf  ratio kavo/pdftotext: %.2f\n", ours / theirs);

  // Word: random words until the archive is about 5 MB.
  std::vector<std::string> paragraphs;
  std::string docx;
  // The compressed size is known only once the archive is built, so it is rebuilt after each
  // batch: 2,000 paragraphs first, then 500 more at a time until it reaches 5,000,000 bytes.
  for (size_t batch = 2000;; batch = 500) {
    for (size_t i = 0; i < batch; ++i) paragraphs.push_back(words(rng, 60));
    docx = testing::make_docx(testing::document_xml(paragraphs));
    if (docx.size() >= 5'000'000) break;
  }
  size_t xml_bytes = docx_part(docx).size();
  double unzip = median_ms(7, [&] { (void)docx_part(docx); });
  double read = median_ms(7, [&] { (void)attachments::read_docx_text(docx); });
  double full = median_ms(7, [&] { (void)attachments::extract_attachment_text("bench.docx", docx); });
  // The rate counts decompressed XML, not archive bytes: 20,000,000 bytes in 100 ms would print as
  // 200 MB/s.
  std::printf(
      "docx %zu bytes (%zu bytes of XML): decompress only %.1f ms, read_docx_text %.1f ms, "
      "extract_attachment_text %.1f ms (%.0f MB/s of XML)\n",
      docx.size(), xml_bytes, unzip, read, full, xml_bytes / 1e6 / (full / 1e3));
  std::printf("docx ratio read_docx_text/decompress: %.2f, extract_attachment_text/decompress: %.2f\n", read / unzip,
              full / unzip);
  return 0;
}
