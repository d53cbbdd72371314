#include "vocabulary/word_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

using namespace kavo::vocabulary;
using Words = std::vector<std::string>;

TEST(WordFile, EntriesFromText) {
  struct Case {
    const char* name;
    std::string text;
    Words expect;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"lines", "alpha\nbeta\n", {"alpha", "beta"}},
      {"last line without a line feed", "alpha\nbeta", {"alpha", "beta"}},
      {"windows line endings", "alpha\r\nbeta\r\n", {"alpha", "beta"}},
      {"comments and blanks", "  # note\n\n   \n\t#x\nterm # note\n", {"term # note"}},
      {"trimmed by unicode white space", "\u00a0 word \u3000\n", {"word"}},
      {"carriage returns only: one line", "a\rb\rc", {"a\rb\rc"}},
      {"byte-order mark stays", "\ufeffalpha\n", {"\ufeffalpha"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(word_file_entries(c.text), c.expect);
  }
}

TEST(WordFile, ExportText) {
  EXPECT_EQ(word_file_text({}), "");
  EXPECT_EQ(word_file_text({"a", "b"}), "a\nb\n");
}

TEST(WordFile, LossyUtf8) {
  EXPECT_EQ(decode_utf8_lossy("ok ä"), "ok ä");
  EXPECT_EQ(decode_utf8_lossy("a\xff"
                              "b"),
            "a\ufffd"
            "b");
  EXPECT_EQ(decode_utf8_lossy("\xf0\x9f\x98"), "\ufffd");              // a cut-off sequence is one replacement
  EXPECT_EQ(decode_utf8_lossy("\xc0\xaf"), "\ufffd\ufffd");            // never-valid bytes each
  EXPECT_EQ(decode_utf8_lossy("\xed\xa0\x80"), "\ufffd\ufffd\ufffd");  // an encoded surrogate
}

TEST(WordFile, ReadRules) {
  kavo::testing::TempDir dir;
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    return dir.path() / name;
  };
  struct Case {
    const char* name;
    std::filesystem::path path;
    tl::expected<std::string, std::string> expect;
  };
  std::filesystem::create_directory(dir.path() / "folder");
  std::filesystem::create_symlink(dir.path() / "limit.txt", dir.path() / "link.txt");
  const std::vector<Case> cases = {
      {"text", write("a.txt", "one\ntwo\n"), std::string("one\ntwo\n")},
      {"exactly 1 MiB", write("limit.txt", std::string(kMaxWordFileBytes, 'a')), std::string(kMaxWordFileBytes, 'a')},
      {"a link to a file is followed", dir.path() / "link.txt", std::string(kMaxWordFileBytes, 'a')},
      {"one byte more", write("big.txt", std::string(kMaxWordFileBytes + 1, 'a')), tl::unexpected(kTooBig)},
      {"a folder", dir.path() / "folder", tl::unexpected(kNotAFile)},
      {"not a regular file", "/dev/null", tl::unexpected(kNotAFile)},
      {"missing", dir.path() / "missing.txt", tl::unexpected(kCannotRead)},
      {"utf-16", write("utf16.txt", std::string("a\0b\0", 4)), tl::unexpected(kNotText)},
      {"invalid utf-8", write("bad.txt", "caf\xe9\n"), std::string("caf\ufffd\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_word_file(c.path);
    EXPECT_EQ(got.has_value(), c.expect.has_value());
    if (got && c.expect) {
      EXPECT_TRUE(*got == *c.expect);
    } else if (!got && !c.expect) {
      EXPECT_EQ(got.error(), c.expect.error());
    }
  }
}

TEST(WordFile, WriteCreatesOrReplaces) {
  kavo::testing::TempDir dir;
  auto path = dir.path() / "words.txt";
  std::ofstream(path) << "old content that is longer";
  ASSERT_TRUE(write_word_file(path, "a\nb\n"));
  std::ifstream in(path, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, "a\nb\n");
  auto failed = write_word_file(dir.path() / "no" / "such" / "folder.txt", "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kCannotSave);
  EXPECT_EQ(write_word_file(dir.path(), "x").error(), kCannotSave);
}
