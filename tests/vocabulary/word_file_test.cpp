/*
 * Checks how a word file becomes entries and how entries become a file, first on plain strings and
 * then on real files in a temporary directory. Reading gives the decoded text or one of a few
 * fixed error texts, and writing gives success or `kCannotSave`. Pipes, devices, folders and links
 * are among the paths, and the tests guard against a call that would wait on a pipe.
 */
#include "vocabulary/word_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "support/damaged_file.h"
#include "support/temp_dir.h"

using namespace kavo::vocabulary;
using Words = std::vector<std::string>;

TEST(WordFile, EntriesFromText) {
  struct Case {
    const char* name;
    std::string text;
    Words expect;
  };
  // A carriage return before the line feed goes with the trimming, but one inside a line stays. A
  // # makes a comment only as the first character after white space, so "term # note" is kept
  // whole.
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
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xff
  // escape.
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
  // The link dangles at first: limit.txt is written while the table below is built, before any
  // case is read.
  std::filesystem::create_symlink(dir.path() / "limit.txt", dir.path() / "link.txt");
  // Nobody ever writes to it: a read that opened it for reading would wait for ever.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const std::vector<Case> cases = {
      {"text", write("a.txt", "one\ntwo\n"), std::string("one\ntwo\n")},
      {"exactly 1 MiB", write("limit.txt", std::string(kMaxWordFileBytes, 'a')), std::string(kMaxWordFileBytes, 'a')},
      {"a link to a file is followed", dir.path() / "link.txt", std::string(kMaxWordFileBytes, 'a')},
      {"one byte more", write("big.txt", std::string(kMaxWordFileBytes + 1, 'a')), tl::unexpected(kTooBig)},
      {"a folder", dir.path() / "folder", tl::unexpected(kNotAFile)},
      {"not a regular file", "/dev/null", tl::unexpected(kNotAFile)},
      {"a pipe", dir.path() / "fifo", tl::unexpected(kNotAFile)},
      {"missing", dir.path() / "missing.txt", tl::unexpected(kCannotRead)},
      {"utf-16", write("utf16.txt", std::string("a\0b\0", 4)), tl::unexpected(kNotText)},
      {"invalid utf-8", write("bad.txt", "caf\xe9\n"), std::string("caf\ufffd\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A default-constructed `expected` would count as a success, so this starts as an error.
    tl::expected<std::string, std::string> got = tl::unexpected(std::string());
    kavo::testing::without_waiting(c.path, [&] { got = read_word_file(c.path); });
    EXPECT_EQ(got.has_value(), c.expect.has_value());
    if (got && c.expect) {
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a mismatch, up to
      // 1 MiB each.
      EXPECT_TRUE(*got == *c.expect);
    } else if (!got && !c.expect) {
      EXPECT_EQ(got.error(), c.expect.error());
    }
  }
}

TEST(WordFile, WriteCreatesOrReplaces) {
  kavo::testing::TempDir dir;
  auto path = dir.path() / "words.txt";
  // Longer than the new text, so a write that failed to truncate would leave a tail behind.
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

// A save dialog can name a pipe or a device; nothing but a regular file is written, and
// the worker never waits for a reader.
TEST(WordFile, WritesOnlyRegularFilesAndNeverWaits) {
  kavo::testing::TempDir dir;
  auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto target = dir.path() / "target.txt";
  std::ofstream(target) << "old";
  auto link = dir.path() / "link.txt";
  std::filesystem::create_symlink(target, link);

  const struct {
    const char* name;
    std::filesystem::path path;
    bool reader;  // the pipe has a reader waiting
    bool ok;
  } cases[] = {
      {"a pipe nobody reads", fifo, false, false}, {"a pipe with a reader", fifo, true, false},
      {"a device", "/dev/null", false, false},     {"a folder", dir.path(), false, false},
      {"a link to a file", link, false, true},     {"a new file", dir.path() / "new.txt", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With O_NONBLOCK, opening a pipe to read returns at once even if nobody writes. A waiting
    // reader would let a writer's open succeed, so this case shows that the pipe is refused for
    // what it is and not for want of a reader.
    int reader = c.reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    auto written = std::async(std::launch::async, [&] { return write_word_file(c.path, "a\n"); });
    bool answered = written.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the write waited on the pipe";
    // A writer stuck on the pipe is let go, so a failure here ends instead of hanging.
    if (!answered && reader < 0) reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    auto got = written.get();
    if (reader >= 0) {
      char buf[8];
      // A read gives 0 when no writer holds the pipe and -1 when one does but has sent nothing;
      // both mean that no bytes arrived.
      EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "bytes reached the pipe's reader";
      ::close(reader);
    }
    EXPECT_EQ(got.has_value(), c.ok);
    if (!got) {
      EXPECT_EQ(got.error(), kCannotSave);
    }
  }
  // The link case wrote this: the write follows the link, and the new text replaces "old" in its
  // target.
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "a\n");
}
