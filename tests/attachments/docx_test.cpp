// Word documents: the XML rules and the archive limits, with hostile archives.
#include <gtest/gtest.h>

#include <string>

#include "attachments/attachment.h"
#include "attachments/docx_reader.h"
#include "attachments/expect.h"
#include "attachments/fixtures.h"

namespace kavo::attachments {
namespace {

using testing::document_xml;
using testing::make_docx;
using testing::make_zip;

const AttachmentError kDamaged{AttachmentErrorKind::Unreadable,
                               "This Word file could not be read (it may be damaged)."};
// Has the same kind as kExpands, so the message is what tells the two limits apart in a failure.
const AttachmentError kTooManyEntries{AttachmentErrorKind::ZipBomb, "This Word file is not safe to open."};
const AttachmentError kExpands{AttachmentErrorKind::ZipBomb,
                               "This Word file expands to far too much text to open safely."};

// The body goes in unescaped, so broken markup reaches the parser exactly as the test wrote it.
std::string wrap(std::string_view body) {
  return std::string(R"(<w:document xmlns:w="urn:w" xmlns:m="urn:m"><w:body>)") + std::string(body) +
         "</w:body></w:document>";
}

// Text counts only inside a t element, and each closing p tag adds a newline. "tab and break"
// therefore ends in two newlines, one from cr and one from the paragraph. A self-closing p adds
// none, so "empty paragraph element" yields one newline for its two elements.
TEST(DocxXml, TextRules) {
  struct Case {
    const char* name;
    std::string body;
    std::string text;
  } cases[] = {
      {"paragraphs", "<w:p><w:r><w:t>Hello</w:t></w:r></w:p><w:p><w:r><w:t>World</w:t></w:r></w:p>", "Hello\nWorld\n"},
      {"split run", "<w:p><w:r><w:t>Hel</w:t><w:t>lo</w:t></w:r></w:p>", "Hello\n"},
      {"tab and break", "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/></w:r></w:p>",
       "a\tb\nc\n\n"},
      {"tab start tag", "<w:p><w:tab></w:tab></w:p>", "\t\n"},
      {"references", "<w:p><w:t>a &amp; b &lt;&gt;&quot;&apos; &#x41;&#66;</w:t></w:p>", "a & b <>\"' AB\n"},
      {"unknown entity", "<w:p><w:t>a&nbsp;b&unknown;c</w:t></w:p>", "abc\n"},
      {"bad character references", "<w:p><w:t>a&#xD800;&#0;&#x110000;&#12z;&#x;&#;&#99999999999;b</w:t></w:p>", "ab\n"},
      {"empty reference name", "<w:p><w:t>a&;b</w:t></w:p>", "ab\n"},
      {"upper X is not hexadecimal", "<w:p><w:t>&#X41;</w:t></w:p>", "\n"},
      {"text outside t", "<w:p>loose<w:r attr=\"in attribute\"><w:t>kept</w:t></w:r>tail &bogus;</w:p>", "kept\n"},
      {"other prefixes count", "<w:p><m:t>x</m:t><t>y</t><a:b:t>z</a:b:t></w:p>", "xy\n"},
      {"case matters", "<w:p><w:T>no</w:T><w:P></w:P></w:p>", "\n"},
      {"empty t keeps flag", "<w:p><w:t/>out</w:p>", "\n"},
      {"empty paragraph element", "<w:p/><w:p></w:p>", "\n"},
      {"cdata and comments skipped", "<w:p><w:t>a<![CDATA[hidden]]><!-- c -->b<?pi x?></w:t></w:p>", "ab\n"},
      {"line ends", "<w:p><w:t>a\r\nb\rc\nd</w:t></w:p>", "a\nb\nc\nd\n"},
      {"spaces kept", "<w:p><w:t>  two  </w:t></w:p>", "  two  \n"},
      {"gt in text", "<w:p><w:t>a > b</w:t></w:p>", "a > b\n"},
      {"single quoted attribute", "<w:p x='1' y = \"2\"><w:t>q</w:t></w:p>", "q\n"},
  };
  // A reference that is closed by a semicolon but names nothing usable is dropped without failing
  // the document: the surrogate 0xD800, zero and 0x110000, one past the last code point, all
  // vanish and leave "ab".
  for (const auto& c : cases) {
    auto r = docx_xml_to_text(wrap(c.body));
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.text) << c.name;
  }
}

// Expanded, lol3 would be 10 * 10 = 100 copies of "lol", and ext would pull in a local file. Names
// declared in the doctype are treated like unknown ones, so only the literal brackets and bars
// remain. The bracket and > inside the declaration's comment must not end the doctype early.
TEST(DocxXml, DeclaredEntitiesAreNeverExpanded) {
  std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE w:document [
  <!ENTITY lol "lol">
  <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
  <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
  <!ENTITY ext SYSTEM "file:///etc/passwd">
  <!-- a ] bracket and a > inside a comment -->
]>)" + wrap("<w:p><w:t>[&lol3;|&ext;|&lol;]</w:t></w:p>");
  auto r = docx_xml_to_text(laughs);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "[||]\n");
}

TEST(DocxXml, ByteOrderMarkIsSkipped) {
  // The mark is put in front of the whole document, not into the body, because it is a byte order
  // mark only at the very start.
  auto r = docx_xml_to_text("\xEF\xBB\xBF" + wrap("<w:p><w:t>x</w:t></w:p>"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "x\n");
}

// An & without its closing semicolon fails the whole document, even outside t, whereas a closed
// but unknown reference is merely dropped.
TEST(DocxXml, MalformedInputIsDamaged) {
  const char* bodies[] = {
      "<w:p><w:t>a</w:p></w:t>",       // mismatched end tag
      "<w:p><w:t>open",                // missing end tags
      "<w:p><w:t>a & b</w:t></w:p>",   // & not closed by ;
      "<w:p><w:t>a &amp</w:t></w:p>",  // & not closed by ;
      "<w:p>stray &x</w:p>",           // outside t too
      "<w:p></w:q>",
      "</w:p>",
      "<w:p x=1></w:p>",
      "<w:p x=\"1\"y=\"2\"></w:p>",
      "<w:p x=\"<\"></w:p>",
      "<w:p",
      "<!-- unterminated",
      "<![CDATA[ unterminated",
      "<!ELEMENT x>",
      "< w:p></w:p>",
      "<w:p><w:t>\xC3(</w:t></w:p>",  // not UTF-8
  };
  // If a body were wrongly accepted, error_of would return its marker, which has the same kind as
  // kDamaged and differs only in the message.
  for (const char* body : bodies) EXPECT_EQ(error_of(docx_xml_to_text(wrap(body))), kDamaged) << body;
  // The ]> sits inside a quoted value and does not close the declaration, so the input ends while
  // still in the doctype.
  EXPECT_EQ(error_of(docx_xml_to_text("<!DOCTYPE x [ <!ENTITY a \"]>\"")), kDamaged);
}

TEST(Docx, ReadsTheMainPart) {
  auto r = read_docx_text(make_docx(document_xml({"Hello", "World"})));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "Hello\nWorld\n");

  // The reader keeps the newline after the last paragraph, while the extraction step trims it. The
  // extension is matched without regard to case, and the label comes out in lower case.
  auto a = extract_attachment_text("Report.DOCX", make_docx(document_xml({"Hello", "World"})));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text, "Hello\nWorld");
  EXPECT_EQ(a->type_label, "docx");

  // These paragraphs yield only a space and newlines, which counts as no text rather than as a
  // short success.
  auto empty = extract_attachment_text("e.docx", make_docx(document_xml({"", " "})));
  EXPECT_EQ(error_of(empty), (AttachmentError{AttachmentErrorKind::Empty, "This file has no text in it."}));
}

TEST(Docx, Zip64Archive) {
  // The option makes libarchive write Zip64 fields even though the content is tiny.
  auto r = read_docx_text(make_zip({{"word/document.xml", document_xml({"sixty-four"})}}, "zip:zip64"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "sixty-four\n");
}

TEST(Docx, DamagedArchives) {
  std::string good = make_docx(document_xml({"Hello"}));
  std::string flipped = good;
  // The first match is the name in the local header, which follows 30 fixed bytes, so stepping
  // back 30 reaches the start of that header.
  size_t local = flipped.find("word/document.xml") - 30;  // its local header
  // Bytes 26 and 28 hold the low bytes of the name and extra field lengths, which is enough while
  // both lengths are under 256. The data starts after those two fields.
  size_t data = local + 30 + static_cast<unsigned char>(flipped[local + 26]) +
                static_cast<unsigned char>(flipped[local + 28]) + 2;  // inside the compressed data
  // XOR with a non-zero value always changes the byte, so the damage cannot turn out to be a
  // no-op.
  flipped[data] = static_cast<char>(flipped[data] ^ 0x55);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not a zip", "just some text that is not an archive"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"truncated end record", good.substr(0, good.size() - 5)},
      {"wrong case", make_zip({{"Word/Document.xml", document_xml({"x"})}})},
      {"no main part", make_zip({{"word/other.xml", document_xml({"x"})}})},
      {"corrupt data", flipped},
      {"xml error", make_docx("<w:document><w:p></w:document>")},
      {"encrypted", make_zip({{"word/document.xml", document_xml({"secret"})}}, "zip:encryption=zipcrypt", "pw")},
      {"multi-disk",
       [&] {
         std::string z = good;
         // Offset 4 of the end record is the number of this disk; anything but 0 claims that the
         // archive is split over several.
         testing::set_end_record_field(z, 4, 1);
         return z;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(read_docx_text(c.bytes)), kDamaged) << c.name;
}

TEST(Docx, EntryCountLimit) {
  std::vector<testing::ZipEntry> entries;
  entries.push_back({"word/document.xml", document_xml({"many"})});
  // Starts at 1 because the main part is already in the list, so the total is exactly
  // MAX_DOCX_ENTRIES.
  for (size_t i = 1; i < MAX_DOCX_ENTRIES; ++i) entries.push_back({"f/" + std::to_string(i), ""});
  auto at_limit = read_docx_text(make_zip(entries));
  ASSERT_TRUE(at_limit) << at_limit.error().message;
  EXPECT_EQ(*at_limit, "many\n");

  entries.push_back({"f/one-more", ""});
  std::string over = make_zip(entries);
  // Keeps the archive within the attachment size limit, so the number of entries is the reason it
  // is refused.
  ASSERT_LE(over.size(), MAX_ATTACHMENT_BYTES);
  EXPECT_EQ(error_of(read_docx_text(over)), kTooManyEntries);

  // An end record that understates the count is caught while walking.
  testing::set_end_record_field(over, 8, 1);
  // Offsets 8 and 10 are the entry counts for this disk and for the whole archive. Both now say 1,
  // while MAX_DOCX_ENTRIES + 1 entries are really there.
  testing::set_end_record_field(over, 10, 1);
  EXPECT_EQ(error_of(read_docx_text(over)), kTooManyEntries);
}

TEST(Docx, DeclaredSizeLimit) {
  std::string docx = make_docx(document_xml({"small"}));
  // The real content is tiny, so the refusal can come only from the size the headers declare.
  testing::set_declared_size(docx, "word/document.xml", MAX_DOCX_XML_BYTES + 1);
  EXPECT_EQ(error_of(read_docx_text(docx)), kExpands);
}

TEST(Docx, DecompressedSizeLimit) {
  // 25 MiB of document passes; one byte more is refused, also when the
  // archive claims the part is small.
  const std::string head = document_xml({"@"});
  // The @ is replaced, so the markup takes head.size() - 1 bytes. With 200 bytes of markup, for
  // example, the filler would be the limit minus 200.
  const size_t filler = MAX_DOCX_XML_BYTES - (head.size() - 1);
  std::string exact = head;
  exact.replace(exact.find('@'), 1, std::string(filler, 'a'));
  ASSERT_EQ(exact.size(), MAX_DOCX_XML_BYTES);
  auto ok = extract_attachment_text("big.docx", make_docx(exact));
  ASSERT_TRUE(ok) << ok.error().message;
  // A part at the XML limit is accepted, yet its text is still longer than an attachment may keep,
  // so it arrives cut.
  EXPECT_TRUE(ok->truncated);

  std::string bomb = head;
  bomb.replace(bomb.find('@'), 1, std::string(filler + 1, 'a'));
  std::string honest = make_docx(bomb);
  EXPECT_EQ(error_of(read_docx_text(honest)), kExpands);

  // Far beyond the limit, so reading stops there rather than at the end of
  // the entry, where the reader would notice the lie by itself.
  std::string huge = head;
  huge.replace(huge.find('@'), 1, std::string(2 * MAX_DOCX_XML_BYTES, 'a'));
  std::string lying = make_docx(huge);
  // A claim of 1000 bytes passes the check on the declared size, so the limit has to be enforced
  // again while decompressing. The answer must be kExpands, not kDamaged.
  testing::set_declared_size(lying, "word/document.xml", 1000);
  EXPECT_EQ(error_of(read_docx_text(lying)), kExpands);
}

}  // namespace
}  // namespace kavo::attachments
