/*
 * Builds PDF, ZIP and Word files in memory for the attachment tests, and alters finished archives
 * so that their headers lie. The PDF builders compose a list of objects whose position gives their
 * number, and a shared writer adds the offsets and trailer. Word files are document XML packed by
 * the ZIP builder, which uses libarchive. The two setters overwrite bytes in place without
 * changing the length, so they are applied to a finished archive.
 */
#include "attachments/fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <zlib.h>

#include <stdexcept>

namespace kavo::testing {
namespace {

// Parentheses delimit a PDF string and the backslash escapes, so each gets a backslash in front:
// f(x) becomes f\(x\).
std::string pdf_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The objects numbered from 1 (the first is the catalog), their cross-reference
// table and the trailer, which gets `trailer_extra` after its own keys.
std::string pdf_file(const std::vector<std::string>& objects, const std::string& trailer_extra = "") {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, because the table must give the byte where its "N 0
    // obj" line begins.
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  size_t xref = pdf.size();
  // The count is one higher than the number of objects, since entry 0 heads the list of free
  // objects.
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // Each entry must be exactly 20 bytes, so the digits are zero-padded and the space before the
  // newline has to stay.
  for (size_t off : offsets) pdf += fmt::format("{:010} 00000 n \n", off);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R{} >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, trailer_extra,
                     xref);
  return pdf;
}

// Write callback for libarchive. Returning the full length reports that the whole block was taken.
la_ssize_t append_to(archive*, void* sink, const void* buffer, size_t length) {
  static_cast<std::string*>(sink)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

// Stores the lowest byte first, so 0x01020304 becomes 04 03 02 01. The four bytes must already
// exist in the string.
void put_le32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}
// Reads from the highest byte down: the bytes 04 03 with width 2 give 0x0304. The cast keeps bytes
// above 0x7F from being sign-extended. Width may be at most 4.
uint32_t get_le(const std::string& s, size_t at, int width) {
  uint32_t v = 0;
  for (int k = width - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

}  // namespace

std::string make_pdf(const std::vector<std::string>& pages, bool locked) {
  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content per page.
  std::vector<std::string> objects;
  std::string kids;
  // Page i is object 4 + 2 * i and its content 5 + 2 * i, so the second page uses 6 and 7. The
  // order of the push_back calls below must match these numbers.
  for (size_t i = 0; i < pages.size(); ++i) kids += fmt::format("{} 0 R ", 4 + 2 * i);
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                    "/Contents {} 0 R >>",
                    5 + 2 * i));
    // An empty page gets only a filled rectangle, so it has something to draw but no text.
    std::string content = "0 0 1 rg 72 72 200 200 re f";
    if (!pages[i].empty()) {
      content = "BT /F1 12 Tf 14 TL 72 712 Td";
      size_t start = 0;
      for (;;) {
        size_t end = pages[i].find('\n', start);
        // After the last newline end is npos, and npos - start is still at least the length left,
        // so substr takes the rest.
        content += fmt::format(" ({}) Tj T*", pdf_string(pages[i].substr(start, end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
      }
      content += " ET";
    }
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  // Only the password entries are added; the page content itself stays unencrypted. The dictionary
  // has to be the last object, because the trailer refers to it by objects.size(): with one page
  // it is object 6.
  if (locked) {
    // Standard security with a user password: O and U that no empty password matches.
    objects.push_back("<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + std::string(64, 'A') + "> /U <" +
                      std::string(64, 'B') + "> >>");
  }
  std::string encrypt =
      locked
          ? fmt::format(" /Encrypt {} 0 R /ID [<0123456789ABCDEF0123456789ABCDEF><0123456789ABCDEF0123456789ABCDEF>]",
                        objects.size())
          : "";
  return pdf_file(objects, encrypt);
}

std::string make_pdf_bomb(size_t inflated_bytes) {
  // Every shown string is kept as a separate piece of text until the page is
  // laid out; the kerning moves each back onto the same spot of the page.
  const std::string unit = "(AB) 1334 ";
  std::string content = "BT /F1 12 Tf 100 700 Td [";
  content.reserve(inflated_bytes + 64);
  while (content.size() + unit.size() < inflated_bytes) content += unit;
  // The loop stops below inflated_bytes, and these 7 closing bytes can carry the content slightly
  // past it. Each repeated unit is 10 bytes, so a million bytes hold about 100,000 pieces of text.
  content += "] TJ ET";
  uLongf packed_size = compressBound(content.size());
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(content.data()),
                content.size(), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("compress2 failed");
  // compress2 has replaced the capacity in packed_size with the real length; the spare bytes must
  // go, as /Length is taken from this string.
  packed.resize(packed_size);
  return pdf_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents 5 0 R >>",
                   fmt::format("<< /Length {} /Filter /FlateDecode >>\nstream\n{}\nendstream", packed.size(), packed)});
}

std::string make_zip(const std::vector<ZipEntry>& entries, const char* options, const char* passphrase) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if ((options && archive_write_set_options(a, options) != ARCHIVE_OK) ||
      (passphrase && archive_write_set_passphrase(a, passphrase) != ARCHIVE_OK))
    throw std::runtime_error(archive_error_string(a));
  // Keeps libarchive from padding the last block, so the archive finishes with its end record.
  // Tests that cut a few bytes off the end depend on that.
  archive_write_set_bytes_in_last_block(a, 1);
  if (archive_write_open(a, &out, nullptr, append_to, nullptr) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    archive_write_header(a, entry);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing writes the central directory and end record through append_to, so it must come before
  // out is returned.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::string make_docx(std::string_view xml) {
  return make_zip(
      {{"[Content_Types].xml", R"(<?xml version="1.0"?><Types/>)"}, {"word/document.xml", std::string(xml)}});
}

std::string document_xml(const std::vector<std::string>& paragraphs) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    "\n<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  // The text goes in unescaped, so callers must pass valid XML text. An empty string still makes a
  // paragraph.
  for (const auto& p : paragraphs) xml += "<w:p><w:r><w:t xml:space=\"preserve\">" + p + "</w:t></w:r></w:p>";
  return xml + "</w:body></w:document>";
}

void set_end_record_field(std::string& zip, size_t field, uint16_t value) {
  // Searches from the back because the end record comes last. The field offset counts from its
  // signature, and the value is stored low byte first.
  size_t at = zip.rfind(std::string("PK\x05\x06", 4));
  if (at == std::string::npos) throw std::runtime_error("no end record");
  zip[at + field] = static_cast<char>(value & 0xFF);
  zip[at + field + 1] = static_cast<char>(value >> 8);
}

void set_declared_size(std::string& zip, std::string_view name, uint32_t size) {
  // Central directory headers (the reader trusts these) and the local header.
  for (size_t at = 0; at + 46 <= zip.size(); ++at) {
    uint32_t sig = get_le(zip, at, 4);
    if (sig == 0x02014b50) {
      uint32_t name_len = get_le(zip, at + 28, 2);
      // Compares the full stored name, so a longer name that merely begins with the wanted one
      // does not match.
      if (zip.compare(at + 46, name_len, name) == 0) {
        put_le32(zip, at + 24, size);
        // Offset 42 of the central header gives the position of the local header, whose
        // uncompressed size is at 22. Both copies get the same value, so they agree with each
        // other.
        put_le32(zip, get_le(zip, at + 42, 4) + 22, size);
      }
    }
  }
}

}  // namespace kavo::testing
