#pragma once
// Attachment inputs built on the spot: PDFs, zip archives and Word files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::testing {

// A PDF with one page per entry, each showing its text (ASCII, lines split at LF) in Helvetica;
// an empty entry gives a page that only draws a rectangle. A locked PDF needs
// a password that nobody knows.
std::string make_pdf(const std::vector<std::string>& pages, bool locked = false);

// A one-page PDF of a few tens of KB whose content stream inflates to about
// `inflated_bytes` of text operators that cost the extractor a hundredfold in memory.
std::string make_pdf_bomb(size_t inflated_bytes);

struct ZipEntry {
  std::string name;
  std::string data;
};
// A zip archive (deflate) written by libarchive, with its writer options
// ("zip:zip64") and a passphrase to encrypt with, when given.
std::string make_zip(const std::vector<ZipEntry>& entries, const char* options = nullptr,
                     const char* passphrase = nullptr);

// A .docx holding `document_xml` as word/document.xml.
std::string make_docx(std::string_view document_xml);

// word/document.xml with one paragraph per entry, each a single text run.
std::string document_xml(const std::vector<std::string>& paragraphs);

// Rewrites a 16-bit field of the end-of-central-directory record (4: disk
// number, 8 and 10: entry counts).
void set_end_record_field(std::string& zip, size_t field, uint16_t value);

// Rewrites the uncompressed size that the archive declares for `name`.
void set_declared_size(std::string& zip, std::string_view name, uint32_t size);

}  // namespace kavo::testing
