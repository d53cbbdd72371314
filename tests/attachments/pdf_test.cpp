// PDF text through the helper process: real documents, and stand-in helpers
// that hang, crash, fail or flood, which must neither hang the caller nor
// leave a process behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "attachments/attachment.h"
#include "attachments/expect.h"
#include "attachments/fixtures.h"
#include "attachments/pdf_reader.h"
#include "host/log.h"
#include "platform/spawn.h"
#include "support/temp_dir.h"

namespace kavo::attachments {
namespace {

using namespace std::chrono_literals;
using Kind = AttachmentErrorKind;

// Three of these errors share Kind::Unreadable, so the message text is what separates them:
// kNotPdf for input without a proper header, kExtractorFailed for a helper that refuses the
// document, kDamaged for a helper that dies, exits oddly or is missing.
const AttachmentError kNotPdf{Kind::Unreadable, "This file is not a PDF, or it is damaged."};
const AttachmentError kDamaged{Kind::Unreadable, "This PDF could not be read (it may be damaged)."};
const AttachmentError kExtractorFailed{Kind::Unreadable,
                                       "This PDF could not be read (it may be password-protected or damaged)."};
const AttachmentError kTimeout{Kind::Timeout, "Reading this PDF took too long, so it was skipped."};

// Without KAVO_BUILD_DIR the helper is looked up in the current directory. Started from elsewhere,
// the tests that need the real helper then fail as if it were missing.
std::filesystem::path real_helper() {
  const char* build = std::getenv("KAVO_BUILD_DIR");
  return std::filesystem::path(build ? build : ".") / "kavo-pdf-text";
}

// A process that is gone, or a zombie waiting for a parent that is not us.
bool not_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The process name stands in parentheses and may itself contain spaces or ')', so the search
  // runs from the end. The state letter is two characters further on: in "123 (sh) Z 1" the last
  // ')' is at index 7 and the Z at 9.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Keeps the order in which the script wrote the ids, and a missing file gives an empty list. The
// scripts below write their own id first, so element 0 is the helper and later ones are its
// children.
std::vector<pid_t> read_pids(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<pid_t> pids;
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

class PdfTest : public ::testing::Test {
 protected:
  // extract_attachment_text takes no worker argument, so the override is how it reaches the
  // freshly built helper. It outlives the fixture object, hence the reset in TearDown.
  void SetUp() override { set_pdf_worker_override(PdfWorker{real_helper()}); }
  void TearDown() override { set_pdf_worker_override(std::nullopt); }

  // A stand-in helper; $PIDS names a file it can record process ids in.
  PdfWorker script(const std::string& name, const std::string& body, std::chrono::milliseconds timeout = 15s) {
    auto path = dir.path() / name;
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\nPIDS='" << pids().string() << "'\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return PdfWorker{path, timeout};
  }
  std::filesystem::path pids() const { return dir.path() / "pids"; }

  testing::TempDir dir;
  const std::string pdf = testing::make_pdf({"Hello PDF"});
};

TEST_F(PdfTest, ExtractsTextOfEveryPage) {
  auto one = read_pdf_text(pdf);
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_NE(one->find("Hello PDF"), std::string::npos);

  // Covers the route by file name as well: the upper-case extension still selects the PDF reader,
  // and the parentheses check escaping, since they delimit strings inside a PDF.
  auto two = extract_attachment_text("scan.PDF", testing::make_pdf({"First page", "Second (page)"}));
  ASSERT_TRUE(two) << two.error().message;
  EXPECT_EQ(two->type_label, "pdf");
  auto first = two->text.find("First page"), second = two->text.find("Second (page)");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

TEST_F(PdfTest, PdfWithoutTextIsEmpty) {
  // The page holds a rectangle but no text. Extraction itself succeeds, so the answer is Empty and
  // not Unreadable.
  EXPECT_EQ(error_of(extract_attachment_text("pictures.pdf", testing::make_pdf({""}))),
            (AttachmentError{Kind::Empty, "No text found in this PDF (a scanned PDF has only pictures of text)."}));
}

TEST_F(PdfTest, HeaderMustStartTheInputAndNoWorkerStartsWithout) {
  // The script would create this file as soon as it ran, so its absence after the loop shows that
  // the header is checked before a process is started.
  auto marker = dir.path() / "started";
  auto worker = script("marker", "touch '" + marker.string() + "'");
  // The last two inputs are a valid PDF moved by one space or by a byte order mark: a header that
  // is not at offset 0 does not count. The bare "%PDF" shows that these four bytes alone are not
  // enough.
  for (std::string bytes :
       {std::string("plain text"), std::string(""), std::string("%PDF"), " " + pdf, "\xEF\xBB\xBF" + pdf}) {
    EXPECT_EQ(error_of(read_pdf_text(bytes, worker)), kNotPdf) << bytes.substr(0, 8);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(PdfTest, DamagedOrLockedDocumentIsRefusedAndLogged) {
  std::ostringstream logged;
  // The sink keeps a reference to `logged`, and the logger outlives this test. It must be removed
  // before the stream goes away, so no ASSERT, which could return early, stands between push_back
  // and pop_back.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
  auto logger = log::get("kavo::attachments::pdf");
  logger->sinks().push_back(sink);
  // This input has a proper header, so it passes the first check and is turned down by the helper
  // itself.
  auto r = read_pdf_text("%PDF-1.4\nthis is not really a document\n");
  auto locked = read_pdf_text(testing::make_pdf({"Secret"}, true));
  logger->sinks().pop_back();
  EXPECT_EQ(error_of(r), kExtractorFailed);
  EXPECT_EQ(error_of(locked), kExtractorFailed);
  EXPECT_NE(logged.str().find("pdf extraction failed"), std::string::npos);
}

TEST_F(PdfTest, DocumentThatInflatesPastTheMemoryLimitIsDamaged) {
  // Unbounded, the helper would take about 1.5 GB and then answer the text; the
  // long deadline leaves the memory limit as the only thing that ends it early.
  const PdfWorker worker{real_helper(), 10min};
  // A missing helper also gives kDamaged, so without this control run the test could pass for the
  // wrong reason.
  ASSERT_TRUE(read_pdf_text(pdf, worker)) << "the helper must run for this test to mean anything";
  auto bomb = testing::make_pdf_bomb(10u << 20);
  // The file must be small, so that the memory use comes from inflating it: 10u << 20 asks for
  // 10,485,760 bytes of operators out of a file below 100,000 bytes.
  ASSERT_LT(bomb.size(), 100'000u);
  EXPECT_EQ(error_of(read_pdf_text(bomb, worker)), kDamaged);
}

TEST_F(PdfTest, HelperSetsItsMemoryAndProcessorLimitsBeforeReading) {
  // A FIFO with no writer holds the helper at its first read, after start-up.
  auto fifo = dir.path() / "held.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto child = platform::spawn({.argv = {real_helper().string(), fifo.string()}});
  ASSERT_TRUE(child) << child.error();
  const std::string wanted_memory = std::to_string(kPdfHelperAddressSpace);
  const std::string wanted_cpu = std::to_string(kPdfHelperCpuSeconds);
  std::string memory, cpu;
  // The helper sets its limits some time after the spawn, so they are polled. On timeout the last
  // values read remain and show up in the comparisons below.
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    std::ifstream limits("/proc/" + std::to_string(child->pid()) + "/limits");
    for (std::string line; std::getline(limits, line);) {
      // The limit's name fills a padded column, and the soft limit starts at offset 26. The min()
      // keeps substr from throwing on a shorter line.
      std::istringstream fields(line.substr(std::min<size_t>(line.size(), 26)));
      if (line.starts_with("Max address space")) fields >> memory;
      if (line.starts_with("Max cpu time")) fields >> cpu;
    }
    if (memory == wanted_memory && cpu == wanted_cpu) break;
    std::this_thread::sleep_for(10ms);
  }
  // Comes before the comparisons, so a mismatch cannot leave the helper blocked on the FIFO;
  // wait() then reaps it.
  child->kill_group(SIGKILL);
  child->wait();
  EXPECT_EQ(memory, wanted_memory);
  EXPECT_EQ(cpu, wanted_cpu);
}

TEST_F(PdfTest, StandInHelpers) {
  // Output does not rescue a bad exit: "partial" with status 1 is still kDamaged, while status 3
  // is the helper's way to refuse a document. Octal \377 is the byte FF, invalid in UTF-8, and
  // comes back as U+FFFD (EF BF BD). The last case shows that the first argument names a file
  // holding the PDF.
  struct Case {
    const char* name;
    std::string body;
    tl::expected<std::string, AttachmentError> want;
  } cases[] = {
      {"crash", "kill -SEGV $$", tl::unexpected(kDamaged)},
      {"abort", "kill -ABRT $$", tl::unexpected(kDamaged)},
      {"odd exit", "echo partial; exit 1", tl::unexpected(kDamaged)},
      {"refusal", "exit 3", tl::unexpected(kExtractorFailed)},
      {"text", "printf 'from helper \\377'", std::string("from helper \xEF\xBF\xBD")},
      {"reads its input", "head -c 8 \"$1\"", std::string("%PDF-1.4")},
  };
  for (const auto& c : cases) {
    auto got = read_pdf_text(pdf, script(c.name, c.body));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(PdfTest, HelperInheritsNoOtherDescriptor) {
  int leaked = ::fcntl(1, F_DUPFD, 20);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 20);
  // Prints the number of each listed descriptor that is open; a leaked 20 would give "0 1 2 3 20
  // ". The closing `true` matters: the last test fails when nothing leaked, and its status would
  // otherwise become the script's exit code and turn the result into kDamaged.
  auto worker = script("fds", "for fd in 0 1 2 3 " + std::to_string(leaked) +
                                  "; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done; true");
  auto got = read_pdf_text(pdf, worker);
  ::close(leaked);
  EXPECT_EQ(got, std::string("0 1 2 3 "));
}

TEST_F(PdfTest, MissingHelperIsDamaged) {
  EXPECT_EQ(error_of(read_pdf_text(pdf, PdfWorker{dir.path() / "no-such-helper"})), kDamaged);
}

TEST_F(PdfTest, EndlessHelperIsKilledWithItsChildrenAtTheDeadline) {
  // The second case closes its output early, so end of output must not be mistaken for the end of
  // the helper. The third ignores TERM, so a polite signal would not stop it.
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"sleeps", "echo $$ > \"$PIDS\"; sleep 30 & echo $! >> \"$PIDS\"; wait"},
      {"closes output and sleeps", "echo $$ > \"$PIDS\"; exec >&-; sleep 30 & echo $! >> \"$PIDS\"; wait"},
      {"ignores TERM", "trap '' TERM; echo $$ > \"$PIDS\"; while :; do :; done"},
  };
  for (const auto& c : cases) {
    // The cases share one file, so ids left by the previous case must not be read as this one's.
    std::filesystem::remove(pids());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(read_pdf_text(pdf, script(c.name, c.body, 1000ms))), kTimeout) << c.name;
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1000ms) << c.name;
    // Well below the 30 s sleep, so waiting for the child to finish by itself would fail here.
    EXPECT_LT(took, 10s) << c.name;
    auto pids_seen = read_pids(pids());
    ASSERT_FALSE(pids_seen.empty()) << c.name;
    // The helper itself is reaped at once; what it started was killed with it.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pids_seen[0]))) << c.name;
    // Killed grandchildren are reaped by another process, which may take a moment; they get up to
    // 100 waits of 10 ms.
    for (int i = 0; i < 100 && !std::all_of(pids_seen.begin(), pids_seen.end(), not_running); ++i)
      std::this_thread::sleep_for(10ms);
    for (pid_t p : pids_seen) EXPECT_TRUE(not_running(p)) << c.name << " left " << p;
  }
}

TEST_F(PdfTest, HelperLeavesNothingBehindAfterSuccess) {
  // The background subshell closes its output, so it does not hold the pipe open after the script
  // exits. What is left to check is whether the process itself gets killed after a successful run.
  auto worker = script("background", "echo $$ > \"$PIDS\"; (exec >&- ; sleep 30) & echo $! >> \"$PIDS\"; echo done");
  EXPECT_EQ(read_pdf_text(pdf, worker), std::string("done\n"));
  auto seen = read_pids(pids());
  ASSERT_EQ(seen.size(), 2u);
  for (int i = 0; i < 100 && !not_running(seen[1]); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(not_running(seen[1]));
}

TEST_F(PdfTest, FloodOfOutputIsCapped) {
  auto got = read_pdf_text(pdf, script("flood", "exec yes"));
  ASSERT_TRUE(got);
  // Reaching the cap is a success that returns the text so far: 64u << 20 is 67,108,864 bytes. The
  // output is plain ASCII, so decoding does not change its size.
  EXPECT_EQ(got->size(), 64u << 20);
}

}  // namespace
}  // namespace kavo::attachments
