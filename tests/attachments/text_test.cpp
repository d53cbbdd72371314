// Text inputs, cleaning, names and limits of the common extraction core.
#include <gtest/gtest.h>

#include <string>

#include "attachments/attachment.h"
#include "attachments/expect.h"
#include "attachments/utf8.h"

namespace kavo::attachments {
namespace {

using Kind = AttachmentErrorKind;

// Reports an unexpected refusal with its message and then returns an empty Attachment, so callers
// can compare fields directly without reading a result that is not there.
Attachment accept(std::string_view name, std::string_view bytes) {
  auto r = extract_attachment_text(name, bytes);
  EXPECT_TRUE(r.has_value()) << name << ": " << (r ? "" : r.error().message);
  return r ? *r : Attachment{};
}

// The counterpart for inputs that must fail: an unexpected success is reported here, and a default
// error is returned in place of the absent one.
AttachmentError refuse(std::string_view name, std::string_view bytes) {
  auto r = extract_attachment_text(name, bytes);
  EXPECT_FALSE(r.has_value()) << name;
  return r ? AttachmentError{} : r.error();
}

TEST(Utf8, InvalidSequencesBecomeOneReplacementEach) {
  // The number of marks depends on where a sequence goes wrong. E2 82 is a correct start that
  // lacks its third byte, so both bytes become one mark; in ED A0 80 the second byte is already
  // impossible after ED, so the three bytes get a mark each.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9", "caf\xEF\xBF\xBD"},                                            // Latin-1 é
      {"\xE2\x82", "\xEF\xBF\xBD"},                                              // truncated sequence: one replacement
      {"\xE2\x82x", "\xEF\xBF\xBDx"},                                            // its next byte is kept
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
}

TEST(Sanitize, DropsControlsAndInvisiblesButKeepsJoiner) {
  // The literal is split because a hex escape takes in all hex digits that follow: "\x01e" would
  // be one character, not a control followed by an e.
  EXPECT_EQ(sanitize_attachment_text("a\tb\nc\rd\x01"
                                     "e\x7F"),
            "a\tb\ncde");
  EXPECT_EQ(sanitize_attachment_text("x\xC2\x85y\xC2\x9Fz"), "xyz");  // C1 controls
  for (const char* invisible :
       {"\u200B", "\u200C", "\u200E", "\u200F", "\u202A", "\u202E", "\u2060", "\u2066", "\u2069", "\uFEFF"})
    EXPECT_EQ(sanitize_attachment_text(std::string("a") + invisible + "b"), "ab") << invisible;
  // The joiner U+200D sits between U+200C and U+200E, which are both dropped, so a plain range
  // check would break this family into three separate emoji.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  EXPECT_EQ(sanitize_attachment_text(family), family);
}

TEST(FileNameHeader, PercentDecoding) {
  // A percent sign without two hex digits after it stays as it is, as in "50%.txt" and "a%2".
  // Decoding yields raw bytes that are then checked as UTF-8, so %FF turns into a replacement
  // character.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"r%C3%A9sum%C3%A9.md", "r\xC3\xA9sum\xC3\xA9.md"},
      {"100%25.txt", "100%.txt"},
      {"50%.txt", "50%.txt"},
      {"a%2", "a%2"},
      {"a%zz", "a%zz"},
      {"%4a%4A", "JJ"},
      {"%FF.txt", "\xEF\xBF\xBD.txt"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_file_name_header(c.in), c.out) << c.in;
}

TEST(Extract, TypeLabelsFollowTheExtension) {
  // A dot at the very start or end gives no extension, hence "text" for .env and "trail.". The
  // label is cut from the name as passed in, folders included: after the last dot of "dir.d/notes"
  // comes "d/notes".
  struct Case {
    const char* name;
    const char* label;
  } cases[] = {{"notes.TXT", "txt"}, {"notes.txt", "txt"}, {"notes", "text"}, {".env", "text"},
               {"data.xyz", "xyz"},  {"trail.", "text"},   {"a.b.Md", "md"},  {"dir.d/notes", "d/notes"}};
  for (const auto& c : cases) EXPECT_EQ(accept(c.name, "hello").type_label, c.label) << c.name;
}

TEST(Extract, RefusedAndBinaryContent) {
  // The same NUL byte gives two answers: with a known text extension such as json the file is
  // Binary, with an unknown or missing one Unsupported. A png is refused by its name even when it
  // holds text. The UTF-16 case passes its length, 6, because the literal contains NUL bytes that
  // would end it early.
  std::string nul_at_100(200, 'a');
  nul_at_100[100] = '\0';
  struct Case {
    const char* name;
    std::string bytes;
    Kind kind;
    const char* message;
  } cases[] = {
      {"photo.png", "just text", Kind::Unsupported, "This kind of file (.png) is not supported yet."},
      {"photo.PNG", "just text", Kind::Unsupported, "This kind of file (.png) is not supported yet."},
      {"old.doc", "text", Kind::Unsupported, "This kind of file (.doc) is not supported yet."},
      {"data.xyz", nul_at_100, Kind::Unsupported, "This kind of file is not supported yet."},
      {"noext", nul_at_100, Kind::Unsupported, "This kind of file is not supported yet."},
      {"data.json", nul_at_100, Kind::Binary, "This file looks like a binary file, not text."},
      {"utf16.txt", std::string("\xFF\xFEh\0i\0", 6), Kind::Binary, "This file looks like a binary file, not text."},
  };
  for (const auto& c : cases) EXPECT_EQ(refuse(c.name, c.bytes), (AttachmentError{c.kind, c.message})) << c.name;

  std::string late_nul(9000, 'a');
  // Index 8192 lies past the stretch that is searched for NUL bytes, so the file is accepted.
  // Cleaning then drops the NUL, which leaves 9000 - 1 = 8999 characters.
  late_nul[8192] = '\0';
  EXPECT_EQ(accept("late.txt", late_nul).text.size(), 8999u);
}

TEST(Extract, EmptyAfterCleaning) {
  const AttachmentError empty{Kind::Empty, "This file has no text in it."};
  for (const char* name : {"a.txt", "a.xyz", "noext"}) EXPECT_EQ(refuse(name, ""), empty) << name;
  // Not empty as bytes, but cleaning removes the zero-width spaces and trimming removes the rest.
  EXPECT_EQ(refuse("blank.md", " \r\n\u200B \r\n\u200B\t"), empty);
  // PDF and Word input goes to its own reader first, so zero bytes give that format's error and
  // not Empty.
  EXPECT_EQ(refuse("a.pdf", "").message, "This file is not a PDF, or it is damaged.");
  EXPECT_EQ(refuse("a.docx", "").message, "This Word file could not be read (it may be damaged).");
}

TEST(Extract, EncodingsAndLineEnds) {
  // Three steps show in one input: the byte order mark goes, CRLF becomes LF, and the final line
  // end is trimmed.
  EXPECT_EQ(accept("a.txt", "\xEF\xBB\xBFhello\r\nworld\r\n").text, "hello\nworld");
  EXPECT_EQ(accept("latin1.txt", "caf\xE9").text, "caf\xEF\xBF\xBD");
  EXPECT_EQ(accept("a.txt", "\xC2\xA0 \u3000x\u2003").text, "x");  // Unicode white space trimmed
  EXPECT_EQ(accept("a.txt", "  inner  space  ").text, "inner  space");
}

TEST(Extract, SizeLimitInBytes) {
  // The limit is inclusive: a file of exactly this size passes, and one byte more is refused.
  std::string at_limit(MAX_ATTACHMENT_BYTES, 'a');
  EXPECT_EQ(accept("big.txt", at_limit).size_bytes, MAX_ATTACHMENT_BYTES);
  at_limit.push_back('a');
  EXPECT_EQ(refuse("big.txt", at_limit),
            (AttachmentError{Kind::TooLarge, "This file is 5.0 MB; the limit is 5 MB per file."}));
  // Sizes are shown in units of 1,048,576 bytes: 7,654,321 / 1,048,576 is 7.2997, so 7.3. Dividing
  // by a million would give 7.7.
  EXPECT_EQ(size_message(7'654'321), "This file is 7.3 MB; the limit is 5 MB per file.");
}

TEST(Extract, TextIsCutByCharactersNotBytes) {
  std::string exact;
  // Alternates one-byte and two-byte characters, so the text has as many characters as allowed but
  // about half as many bytes again. A limit counted in bytes would cut it.
  for (size_t i = 0; i < MAX_ATTACHMENT_CHARS; ++i) exact += (i % 2 ? "\xC3\xA9" : "x");
  auto whole = accept("a.txt", exact);
  EXPECT_FALSE(whole.truncated);
  EXPECT_EQ(whole.text, exact);

  // The euro sign is one character too many and takes three bytes; it must disappear whole,
  // leaving no stray bytes.
  auto cut = accept("a.txt", exact + "\xE2\x82\xAC");
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.text, exact);

  // The cut follows cleaning; the cut text is not trimmed again.
  std::string spaced = std::string(MAX_ATTACHMENT_CHARS - 1, 'a') + " b";
  auto kept = accept("a.txt", spaced);
  EXPECT_TRUE(kept.truncated);
  EXPECT_EQ(kept.text.back(), ' ');
}

TEST(Extract, NameRule) {
  // Both slashes separate folders, and the part after the last one is kept. A tab becomes a space
  // while a zero-width space vanishes. If nothing is left, the name falls back to "attachment".
  struct Case {
    std::string in, out;
  } cases[] = {
      {"folder/sub\\notes.txt", "notes.txt"},
      {"   .txt", ".txt"},
      {"a\tb.txt", "a b.txt"},
      {"a\u200Bb.txt", "ab.txt"},
      {" \t ", "attachment"},
      {"", "attachment"},
      {"dir/", "attachment"},
  };
  for (const auto& c : cases) {
    auto r = extract_attachment_text(c.in, "text");
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(r->name, c.out) << c.in;
  }
  std::string long_name(250, 'n');
  EXPECT_EQ(accept(long_name, "text").name, std::string(200, 'n'));
  std::string long_unicode;
  for (int i = 0; i < 250; ++i) long_unicode += "\xC3\xA9";
  // The 200 limit counts characters, not bytes: 200 times the two-byte é makes 400.
  EXPECT_EQ(accept(long_unicode, "text").name.size(), 400u);
}

TEST(Extract, JsonForms) {
  auto a = accept("a.md", "hi");
  // ordered_json compares members in sequence, so this fixes the field order as well as the
  // values.
  EXPECT_EQ(to_json(a),
            (nlohmann::ordered_json{
                {"name", "a.md"}, {"type_label", "md"}, {"size_bytes", 2}, {"text", "hi"}, {"truncated", false}}));
  EXPECT_EQ(to_json(AttachmentError{Kind::ZipBomb, "m"}),
            (nlohmann::ordered_json{{"kind", "zip-bomb"}, {"message", "m"}}));
  const char* kinds[] = {"too-large", "unsupported", "binary", "empty", "folder", "unreadable", "timeout", "zip-bomb"};
  // Casting the index ties the test to the order of the enumerators, so reordering them fails here
  // even if their texts are right. A new kind needs an entry in the list and a higher bound.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(kind_text(static_cast<Kind>(k)), kinds[k]);
}

}  // namespace
}  // namespace kavo::attachments
