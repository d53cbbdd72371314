// A small strict XML scanner: it keeps only what the text needs and never
// expands entities declared in a document type (an unknown name adds nothing).
#include <cstdint>
#include <vector>

#include "attachments/docx_reader.h"
#include "attachments/utf8.h"

namespace kavo::attachments {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that cannot be part of an element or attribute name.
bool ends_name(char c) {
  return is_space(c) || c == '/' || c == '>' || c == '<' || c == '=' || c == '"' || c == '\'' || c == '&';
}

// "w:t" gives "t", and a name without a colon comes back whole. Elements are therefore recognised
// whatever prefix the document binds.
std::string_view local_name(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// "amp" and friends, or "#123" / "#x7B"; 0 for unknown names and malformed
// or invalid character references.
char32_t resolve_reference(std::string_view ref) {
  if (ref == "amp") return '&';
  if (ref == "lt") return '<';
  if (ref == "gt") return '>';
  if (ref == "quot") return '"';
  if (ref == "apos") return '\'';
  // The length test also guarantees that digits[0] exists below.
  if (ref.size() < 2 || ref[0] != '#') return 0;
  int base = 10;
  std::string_view digits = ref.substr(1);
  if (digits[0] == 'x') {
    base = 16;
    digits = digits.substr(1);
  }
  if (digits.empty()) return 0;
  uint32_t value = 0;
  for (char c : digits) {
    int d = (c >= '0' && c <= '9')                 ? c - '0'
            : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
    if (d < 0) return 0;
    value = value * base + d;
    // Checked after each digit, so the value is at most 0x10FFFF before the next multiplication
    // and cannot overflow 32 bits. For "#x7B" it goes 7, then 7 * 16 + 11 = 123.
    if (value > 0x10FFFF) return 0;
  }
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return value;
}

// Walks the XML once, with pos_ as the only cursor. run hands each stretch to markup or text, and
// these either move pos_ forward or return false, which ends the scan. Start and end tags keep the
// stack of open elements and switch inside_text_, and text copies characters only while that flag
// is set. The output is complete only after run has returned true.
class Scanner {
 public:
  explicit Scanner(std::string_view xml) : s_(xml) {}

  bool run() {
    if (s_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    while (pos_ < s_.size()) {
      if (!(s_[pos_] == '<' ? markup() : text())) return false;
    }
    // An element still open at the end means that the document was cut off or badly nested.
    return stack_.empty();
  }
  std::string take() { return std::move(out_); }

 private:
  // Content outside a "t" element, such as the white space between tags, is passed over but still
  // checked: an "&" without its ";" fails the document anywhere.
  bool text() {
    while (pos_ < s_.size() && s_[pos_] != '<') {
      char c = s_[pos_];
      if (c == '&') {
        size_t end = pos_ + 1;
        while (end < s_.size() && s_[end] != ';' && !is_space(s_[end]) && s_[end] != '<' && s_[end] != '&') ++end;
        if (end >= s_.size() || s_[end] != ';') return false;
        if (inside_text_) {
          if (char32_t ch = resolve_reference(s_.substr(pos_ + 1, end - pos_ - 1))) append_utf8(out_, ch);
        }
        pos_ = end + 1;
        continue;
      }
      // Line ends become a single LF, as XML asks: CR LF moves two characters on and a lone CR
      // one, each adding one LF.
      if (c == '\r') {
        if (inside_text_) out_.push_back('\n');
        pos_ += (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n') ? 2 : 1;
        continue;
      }
      size_t end = pos_;
      while (end < s_.size() && s_[end] != '<' && s_[end] != '&' && s_[end] != '\r') ++end;
      if (inside_text_) out_.append(s_.substr(pos_, end - pos_));
      pos_ = end;
    }
    return true;
  }

  // `from` lies behind the opening mark so that its own characters cannot count as the end: in
  // "<!-->" the search starts at ">" and does not find "-->".
  bool skip_past(std::string_view terminator, size_t from) {
    size_t end = s_.find(terminator, from);
    if (end == std::string_view::npos) return false;
    pos_ = end + terminator.size();
    return true;
  }

  bool markup() {
    std::string_view rest = s_.substr(pos_);
    if (rest.starts_with("<?")) return skip_past("?>", pos_ + 2);
    if (rest.starts_with("<!--")) return skip_past("-->", pos_ + 4);
    if (rest.starts_with("<![CDATA[")) return skip_past("]]>", pos_ + 9);
    if (rest.starts_with("<!DOCTYPE")) return doctype();
    // Has to follow the three longer "<!" forms, which would be refused here otherwise.
    if (rest.starts_with("<!")) return false;
    if (rest.starts_with("</")) return end_tag();
    return start_tag();
  }

  // Skipped whole, internal subset included; its declarations are never used.
  bool doctype() {
    size_t i = pos_ + 9;
    int depth = 0;
    char quote = 0;
    for (; i < s_.size(); ++i) {
      char c = s_[i];
      if (quote) {
        // Inside quotes only the same quote character counts, so a ">" or "]" in a quoted value
        // ends nothing.
        if (c == quote) quote = 0;
      } else if (depth > 0 && s_.substr(i).starts_with("<!--")) {
        // Comments in the subset are jumped over because an apostrophe in one would open a quote
        // that never closes.
        size_t end = s_.find("-->", i + 4);
        if (end == std::string_view::npos) return false;
        // Stops on the ">" of the comment; the loop's own step moves past it.
        i = end + 2;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        if (--depth < 0) return false;
      } else if (c == '>' && depth == 0) {
        pos_ = i + 1;
        return true;
      }
    }
    return false;
  }

  // The name of the element whose start tag begins at `offset`.
  std::string_view open_name(uint32_t offset) {
    size_t i = offset + 1;
    return name_at(i);
  }

  std::string_view name_at(size_t& i) {
    size_t start = i;
    while (i < s_.size() && !ends_name(s_[i])) ++i;
    return s_.substr(start, i - start);
  }

  void skip_space(size_t& i) {
    while (i < s_.size() && is_space(s_[i])) ++i;
  }

  bool end_tag() {
    size_t i = pos_ + 2;
    std::string_view name = name_at(i);
    skip_space(i);
    if (name.empty() || i >= s_.size() || s_[i] != '>') return false;
    // The full names must match, prefix included, so "</x:t>" does not close "<w:t>".
    if (stack_.empty() || open_name(stack_.back()) != name) return false;
    stack_.pop_back();
    std::string_view local = local_name(name);
    if (local == "t") inside_text_ = false;
    if (local == "p") out_.push_back('\n');
    pos_ = i + 1;
    return true;
  }

  bool start_tag() {
    size_t i = pos_ + 1;
    std::string_view name = name_at(i);
    if (name.empty()) return false;
    bool empty = false;
    for (;;) {
      // Remembers where the last name or value ended, to tell whether any white space came before
      // the next attribute.
      size_t before = i;
      skip_space(i);
      if (i >= s_.size()) return false;
      if (s_[i] == '>') break;
      if (s_[i] == '/') {
        if (i + 1 >= s_.size() || s_[i + 1] != '>') return false;
        empty = true;
        // Leaves i on the ">", as the plain ending does, so one assignment to pos_ serves both.
        ++i;
        break;
      }
      if (i == before) return false;  // attributes are separated by white space
      if (name_at(i).empty()) return false;
      skip_space(i);
      if (i >= s_.size() || s_[i] != '=') return false;
      ++i;
      skip_space(i);
      if (i >= s_.size() || (s_[i] != '"' && s_[i] != '\'')) return false;
      // The value ends at the same quote that opened it. A ">" inside is jumped over with the
      // rest, while a "<" is not allowed there.
      size_t close = s_.find(s_[i], i + 1);
      if (close == std::string_view::npos) return false;
      if (s_.substr(i + 1, close - i - 1).find('<') != std::string_view::npos) return false;
      i = close + 1;
    }
    pos_ = i + 1;
    std::string_view local = local_name(name);
    if (local == "tab") out_.push_back('\t');
    if (local == "br" || local == "cr") out_.push_back('\n');
    if (!empty) {
      // Set only for a tag that will have an end tag; after "<w:t/>" nothing would clear the flag
      // again.
      if (local == "t") inside_text_ = true;
      // The name starts one character after "<", so this is the offset open_name expects.
      stack_.push_back(static_cast<uint32_t>(name.data() - s_.data() - 1));
    }
    return true;
  }

  std::string_view s_;
  size_t pos_ = 0;
  bool inside_text_ = false;
  std::vector<uint32_t> stack_;  // offsets of the open start tags: deep nesting stays small
  std::string out_;
};

}  // namespace

Result<std::string> docx_xml_to_text(std::string_view xml) {
  Scanner scanner(xml);
  // The tests run in this order: the size must fit the 32-bit offsets on the stack, and the scan
  // starts only on valid UTF-8.
  if (xml.size() > UINT32_MAX || !is_valid_utf8(xml) || !scanner.run())
    return fail(AttachmentErrorKind::Unreadable, "This Word file could not be read (it may be damaged).");
  return scanner.take();
}

}  // namespace kavo::attachments
