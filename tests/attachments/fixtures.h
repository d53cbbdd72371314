#pragma once
// Attachment inputs built on the spot: PDFs, zip archives and Word files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::testing {

// A PDF with one page per entry, each showing its text (ASCII, lines split at LF) in Helvetica;
// an empty entry gives a page that only draws a rectangle.
std::string make_pdf(const std::vector<std::string>& pages);

struct ZipEntry {
  std::string name;
  std::string data;
};
// A zip archive (deflate) written by libarchive.
std::string make_zip(const std::vector<ZipEntry>& entries);

// A .docx holding `document_xml` as word/document.xml.
std::string make_docx(std::string_view document_xml);

// word/document.xml with one paragraph per entry, each a single text run.
std::string document_xml(const std::vector<std::string>& paragraphs);

// Rewrites the uncompressed size that the archive declares for `name`.
void set_declared_size(std::string& zip, std::string_view name, uint32_t size);

}  // namespace kavo::testing
