/*
 * Turns a file's name and bytes into an attachment whose text is clean, trimmed and limited in
 * length. The name's extension picks the reader, a NUL byte near the start marks binary data, and
 * PDF, Word and plain text then share the same path: sanitise, trim, refuse if empty, cut. The
 * shown name goes through the same sanitising, and decode_file_name_header restores a
 * percent-encoded name. Nothing is kept between calls, and problems come back as an error kind
 * with a message for the user.
 */
#include "attachment.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "attachments/docx_reader.h"
#include "attachments/pdf_reader.h"
#include "attachments/utf8.h"

namespace kavo::attachments {
namespace {

// Entries are lower case without the dot, as extension_of returns them. The array size must equal
// the number of entries: a spare slot would hold an empty string and match files that have no
// extension, which would then get an empty label instead of "text".
constexpr std::array<std::string_view, 55> TEXT_EXTENSIONS = {
    "txt", "md",  "markdown", "csv", "tsv",  "json",  "jsonl",  "log",        "yaml", "yml",   "toml",
    "ini", "cfg", "conf",     "xml", "html", "htm",   "css",    "scss",       "js",   "mjs",   "cjs",
    "jsx", "ts",  "tsx",      "py",  "rs",   "go",    "java",   "kt",         "kts",  "swift", "c",
    "h",   "cc",  "cpp",      "hpp", "cs",   "rb",    "php",    "sh",         "bash", "zsh",   "ps1",
    "bat", "sql", "r",        "lua", "dart", "scala", "gradle", "properties", "tex",  "rst",   "env"};

// The size must be exact here too, as a spare empty slot would refuse every file without an
// extension.
constexpr std::array<std::string_view, 60> REFUSED_EXTENSIONS = {
    "png", "jpg", "jpeg",   "gif",  "webp", "bmp",  "tif",   "tiff",    "heic",  "heif", "ico",   "svg",
    "mp3", "wav", "m4a",    "flac", "ogg",  "mp4",  "mov",   "avi",     "mkv",   "webm", "zip",   "tar",
    "gz",  "bz2", "7z",     "rar",  "exe",  "dll",  "dmg",   "pkg",     "app",   "so",   "dylib", "bin",
    "iso", "doc", "xls",    "xlsx", "ppt",  "pptx", "pages", "numbers", "key",   "odt",  "rtf",   "epub",
    "psd", "ai",  "sketch", "fig",  "ttf",  "otf",  "woff",  "woff2",   "class", "jar",  "o",     "a"};

enum class Format { Pdf, Word, Text };

template <size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view ext) {
  return std::find(table.begin(), table.end(), ext) != table.end();
}

// The text after the last "." unless that "." is the first or last character.
std::string extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  // "notes." and ".env" both count as having no extension, while "a.tar.GZ" gives "gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Looks only at the first BINARY_SNIFF_BYTES bytes; substr shortens the range for smaller files,
// and an empty file has no NUL.
bool has_nul_in_sniff(std::string_view bytes) {
  return bytes.substr(0, BINARY_SNIFF_BYTES).find('\0') != std::string_view::npos;
}

// Keeps what follows the last slash of either kind, so both Windows and Unix paths lose their
// folders. Sanitising leaves TAB and LF in, so they become spaces before the trim, which then
// removes them at the ends. A name with nothing left, such as "docs/", becomes "attachment".
std::string display_name(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string clean = sanitize_attachment_text(decode_utf8_lossy(name));
  std::replace_if(
      clean.begin(), clean.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
  std::string_view trimmed = trim_white_space(clean);
  if (trimmed.empty()) return "attachment";
  // The result is npos when the name is within the limit, otherwise the byte length of the part to
  // keep.
  size_t cut = prefix_bytes_beyond(trimmed, MAX_ATTACHMENT_NAME_CHARS);
  return std::string(cut == std::string_view::npos ? trimmed : trimmed.substr(0, cut));
}

// Names the characters that are removed: control characters except TAB and LF, some invisible
// ones, the byte order mark and the marks that change text direction. CR is among them, so
// "a\r\nb" becomes "a\nb". U+200D is left out of the list and therefore kept, as joined emoji and
// some scripts need it.
bool dropped_character(char32_t c) {
  if (c < 0x20) return c != 0x09 && c != 0x0A;
  if (c >= 0x7F && c <= 0x9F) return true;
  switch (c) {
    case 0x200B:
    case 0x200C:
    case 0x200E:
    case 0x200F:
    case 0x2060:
    case 0xFEFF:
      return true;
    default:
      return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  }
}

// Returns -1 for anything but a hex digit, since 0 is a valid value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

nlohmann::ordered_json to_json(const Attachment& a) {
  return {{"name", a.name},
          {"type_label", a.type_label},
          {"size_bytes", a.size_bytes},
          {"text", a.text},
          {"truncated", a.truncated}};
}

std::string size_message(uint64_t bytes) {
  // Divides by 1024 * 1024, so 7864320 bytes are shown as 7.5 MB.
  return fmt::format("This file is {:.1f} MB; the limit is 5 MB per file.", static_cast<double>(bytes) / 1048576.0);
}

std::string sanitize_attachment_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    // Printable ASCII, TAB and LF are kept as whole runs.
    size_t run = pos;
    while (run < text.size()) {
      auto b = static_cast<unsigned char>(text[run]);
      if (!((b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n')) break;
      ++run;
    }
    out.append(text.substr(pos, run - pos));
    if (run == text.size()) break;
    pos = run;
    // Moves pos past one whole character, so the bytes from run to pos are either copied unchanged
    // or left out together, and the outer loop goes on from there.
    char32_t c = next_code_point(text, pos);
    if (!dropped_character(c)) out.append(text.substr(run, pos - run));
  }
  return out;
}

// Undoes percent-encoding byte by byte and decodes UTF-8 only at the end, because one character
// may span several escapes: "%C3%A9" gives two bytes that form a single letter. A "%" without two
// hex digits after it stays as it is, so "100%" passes through unchanged, and "+" is not turned
// into a space.
std::string decode_file_name_header(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      int hi = hex_value(value[i + 1]), lo = hex_value(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(value[i]);
  }
  return decode_utf8_lossy(bytes);
}

Result<Attachment> extract_attachment_text(std::string_view name, std::string_view bytes) {
  // Comes before any decoding, so an oversized file costs no more than this comparison.
  if (bytes.size() > MAX_ATTACHMENT_BYTES) return fail(AttachmentErrorKind::TooLarge, size_message(bytes.size()));

  const std::string ext = extension_of(name);
  Format format;
  std::string type_label;
  if (ext == "pdf") {
    format = Format::Pdf;
    type_label = "pdf";
  } else if (ext == "docx") {
    format = Format::Word;
    type_label = "docx";
  } else if (contains(TEXT_EXTENSIONS, ext)) {
    format = Format::Text;
    type_label = ext;
  } else if (contains(REFUSED_EXTENSIONS, ext)) {
    return fail(AttachmentErrorKind::Unsupported, fmt::format("This kind of file (.{}) is not supported yet.", ext));
  } else if (has_nul_in_sniff(bytes)) {
    // An extension in neither table is judged by content: "notes.xyz" without an early NUL is read
    // as text and labelled "xyz", otherwise it is refused.
    return fail(AttachmentErrorKind::Unsupported, "This kind of file is not supported yet.");
  } else {
    format = Format::Text;
    type_label = ext.empty() ? "text" : ext;
  }

  std::string raw;
  if (format == Format::Text) {
    // Matters for the known text extensions, which have not been sniffed yet: a "data.csv" with an
    // early NUL gets the Binary error, not Unsupported.
    if (has_nul_in_sniff(bytes))
      return fail(AttachmentErrorKind::Binary, "This file looks like a binary file, not text.");
    raw = decode_utf8_lossy(bytes);
  } else {
    auto text = format == Format::Pdf ? read_pdf_text(bytes) : read_docx_text(bytes);
    if (!text) return tl::unexpected(std::move(text.error()));
    raw = std::move(*text);
  }

  std::string cleaned = sanitize_attachment_text(raw);
  // The raw text is no longer needed and can be large, so its memory is given up before the final
  // copy is made.
  raw.clear();
  raw.shrink_to_fit();
  // A view into cleaned, which must stay alive and unchanged until a.text has been copied from it.
  std::string_view text = trim_white_space(cleaned);
  if (text.empty())
    return fail(AttachmentErrorKind::Empty, format == Format::Pdf
                                                ? "No text found in this PDF (a scanned PDF has only pictures of text)."
                                                : "This file has no text in it.");

  Attachment a;
  // Measured after cleaning and trimming, so dropped characters and outer white space do not use
  // up the limit.
  size_t cut = prefix_bytes_beyond(text, MAX_ATTACHMENT_CHARS);
  a.truncated = cut != std::string_view::npos;
  a.text = std::string(a.truncated ? text.substr(0, cut) : text);
  a.name = display_name(name);
  a.type_label = std::move(type_label);
  // The size of the file as it came in, not of the extracted or shortened text.
  a.size_bytes = bytes.size();
  return a;
}

}  // namespace kavo::attachments
