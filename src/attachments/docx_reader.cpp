/*
 * Pulls the main document XML out of a zip held in memory and hands it to docx_xml_to_text.
 * read_docx_text checks the entry count claimed by the end record, then walks the real entries
 * with one reader, then uses a second reader to find the part and decompress it up to a byte
 * limit. Each stage can refuse the file before the next one starts.
 */
#include "attachments/docx_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace kavo::attachments {
namespace {

constexpr std::string_view kMainPart = "word/document.xml";

auto damaged() {
  return fail(AttachmentErrorKind::Unreadable, "This Word file could not be read (it may be damaged).");
}
auto too_many_entries() { return fail(AttachmentErrorKind::ZipBomb, "This Word file is not safe to open."); }
auto expands_too_far() {
  return fail(AttachmentErrorKind::ZipBomb, "This Word file expands to far too much text to open safely.");
}

// Little-endian read, highest byte first: 50 4B 05 06 gives 0x06054b50. The caller must have made
// sure that `at + width` lies within `s`.
uint64_t le(std::string_view s, size_t at, int width) {
  uint64_t v = 0;
  for (int k = width - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

// The entry count of the end-of-central-directory record (or its ZIP64 form),
// read before any entry is touched; none for a missing, multi-disk or
// inconsistent directory.
std::optional<uint64_t> central_directory_entries(std::string_view zip) {
  constexpr size_t kEocd = 22;
  if (zip.size() < kEocd) return std::nullopt;
  // A comment of up to 65,535 bytes may follow the record, so the search goes back from the end by
  // at most that much: in 100,000 bytes, from 99,978 down to 34,443.
  size_t lowest = zip.size() > kEocd + 0xFFFF ? zip.size() - kEocd - 0xFFFF : 0;
  size_t at = zip.size() - kEocd;
  for (;; --at) {
    if (le(zip, at, 4) == 0x06054b50 && at + kEocd + le(zip, at + 20, 2) <= zip.size()) break;
    if (at == lowest) return std::nullopt;
  }
  uint64_t disk = le(zip, at + 4, 2), cd_disk = le(zip, at + 6, 2);
  uint64_t on_disk = le(zip, at + 8, 2), total = le(zip, at + 10, 2);
  uint64_t cd_size = le(zip, at + 12, 4), cd_offset = le(zip, at + 16, 4);

  // A ZIP64 locator, if there is one, takes the 20 bytes right before the end record, and its
  // record then replaces all six values.
  if (at >= 20 && le(zip, at - 20, 4) == 0x07064b50) {
    uint64_t disks = le(zip, at - 20 + 16, 4), record = le(zip, at - 20 + 8, 8);
    // `record` is compared with the size first, because the subtraction would wrap otherwise. The
    // 56 bytes cover every field read below.
    if (disks > 1 || record > zip.size() || zip.size() - record < 56 || le(zip, record, 4) != 0x06064b50)
      return std::nullopt;
    disk = le(zip, record + 16, 4);
    cd_disk = le(zip, record + 20, 4);
    on_disk = le(zip, record + 24, 8);
    total = le(zip, record + 32, 8);
    cd_size = le(zip, record + 40, 8);
    cd_offset = le(zip, record + 48, 8);
  }
  if (disk != 0 || cd_disk != 0 || on_disk != total) return std::nullopt;
  if (cd_offset > zip.size() || cd_size > zip.size() - cd_offset) return std::nullopt;
  return total;
}

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ArchiveCloser>;

// A zip reader over the bytes that finds entries through the central directory.
Reader open_archive(std::string_view bytes) {
  Reader a(archive_read_new());
  if (!a || archive_read_support_format_zip_seekable(a.get()) != ARCHIVE_OK ||
      archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return nullptr;
  return a;
}

}  // namespace

Result<std::string> read_docx_text(std::string_view bytes) {
  auto entries = central_directory_entries(bytes);
  if (!entries) return damaged();
  if (*entries > MAX_DOCX_ENTRIES) return too_many_entries();

  // The end record's count may understate the directory: count every entry
  // before opening the main part.
  Reader counter = open_archive(bytes);
  if (!counter) return damaged();
  archive_entry* entry = nullptr;
  for (size_t seen = 0;;) {
    int r = archive_read_next_header(counter.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // ARCHIVE_WARN still yields a usable entry; the codes below it are failures.
    if (r < ARCHIVE_WARN) return damaged();
    if (++seen > MAX_DOCX_ENTRIES) return too_many_entries();
  }

  // A reader only moves forward, and the first one now stands at the end.
  Reader a = open_archive(bytes);
  if (!a) return damaged();
  for (;;) {
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) return damaged();
    const char* name = archive_entry_pathname(entry);
    if (name && kMainPart == name) break;
  }

  if (archive_entry_is_encrypted(entry)) return damaged();
  // The declared size only gives an early way out; the read loop holds the limit against the bytes
  // that really arrive.
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(MAX_DOCX_XML_BYTES))
    return expands_too_far();

  std::string xml;
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
    xml.reserve(static_cast<size_t>(archive_entry_size(entry)) + 1);
  char chunk[64 * 1024];
  for (;;) {
    la_ssize_t n = archive_read_data(a.get(), chunk, sizeof chunk);
    if (n < 0) return damaged();
    if (n == 0) break;
    // One byte past the limit is enough to prove the excess: with 26,214,400 bytes held, room is
    // 1, and one more byte brings the refusal.
    size_t room = MAX_DOCX_XML_BYTES + 1 - xml.size();
    xml.append(chunk, std::min(static_cast<size_t>(n), room));
    if (xml.size() > MAX_DOCX_XML_BYTES) return expands_too_far();
  }
  return docx_xml_to_text(xml);
}

}  // namespace kavo::attachments
