// Dropped files by path, and both commands as the dispatcher runs them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "attachments/commands.h"
#include "attachments/expect.h"
#include "attachments/file_reader.h"
#include "attachments/fixtures.h"
#include "attachments/pdf_reader.h"
#include "host/dispatcher.h"
#include "support/fake_app.h"

namespace kavo::attachments {
namespace {

namespace fs = std::filesystem;
using Kind = AttachmentErrorKind;
using json = host::json;

class FileTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    auto path = dir.path() / name;
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  testing::TempDir dir;
};

TEST_F(FileTest, RegularFileAndLinks) {
  auto file = write("notes.md", "# Notes\r\nbody\n");
  auto a = read_attachment_file(file.string());
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->name, "notes.md");
  EXPECT_EQ(a->text, "# Notes\nbody");
  // Counts the bytes on disk, not the cleaned text: 7 + 2 + 4 + 1 = 14, while the text without \r
  // and the last newline has 12.
  EXPECT_EQ(a->size_bytes, 14u);

  // A link is read through; its own name is shown.
  fs::create_symlink(file, dir.path() / "shortcut.txt");
  // The type also follows the link's name: the target ends in .md, but the label is txt.
  auto via_link = read_attachment_file((dir.path() / "shortcut.txt").string());
  ASSERT_TRUE(via_link);
  EXPECT_EQ(via_link->name, "shortcut.txt");
  EXPECT_EQ(via_link->type_label, "txt");

  // A name that is not valid UTF-8 is shown as "attachment".
  auto odd = write("caf\xE9.txt", "x");
  // A lone E9 byte followed by a dot is not valid UTF-8. Only the shown name is replaced; the file
  // is still opened by its raw path.
  EXPECT_EQ(read_attachment_file(odd.string())->name, "attachment");
}

TEST_F(FileTest, WhatIsNotARegularFile) {
  fs::create_directory(dir.path() / "folder");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");
  // Two links that point at each other never resolve, and they are reported just like a link whose
  // target is missing.
  fs::create_symlink(dir.path() / "loop-b", dir.path() / "loop-a");
  fs::create_symlink(dir.path() / "loop-a", dir.path() / "loop-b");
  fs::create_directory_symlink(dir.path() / "folder", dir.path() / "folder-link");
  // A plain blocking open of a fifo for reading waits for a writer, and none ever comes here, so
  // the type has to be noticed without such a wait.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = (dir.path() / "sock").string();
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
  // Binding is enough to create the socket's entry in the directory; nothing needs to listen on
  // it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  const AttachmentError not_regular{Kind::Unsupported, "This is not a regular file."};
  const AttachmentError folder{Kind::Folder, "Folders cannot be attached. Drop the files themselves."};
  const AttachmentError not_found{Kind::Unreadable, "This file could not be found."};
  const AttachmentError nothing{Kind::Unreadable, "This link points to nothing."};
  struct Case {
    std::string path;
    AttachmentError want;
  } cases[] = {
      {(dir.path() / "folder").string(), folder},
      {(dir.path() / "folder-link").string(), folder},
      {(dir.path() / "fifo").string(), not_regular},
      {sock_path, not_regular},
      {"/dev/null", not_regular},
      {(dir.path() / "dangling").string(), nothing},
      {(dir.path() / "loop-a").string(), nothing},
      {(dir.path() / "absent.txt").string(), not_found},
      {"", not_found},
  };
  // Links are judged by their target, so a link to a folder gets the folder message. A link that
  // cannot be resolved has its own message, distinct from a path that does not exist. The empty
  // path counts as not found.
  for (const auto& c : cases) EXPECT_EQ(error_of(read_attachment_file(c.path)), c.want) << c.path;
  ::close(sock);
}

TEST_F(FileTest, SizeFromMetadataBeforeReading) {
  auto path = dir.path() / "huge.txt";
  std::ofstream(path).close();
  // Growing the file this way fills it with zeros without the test writing 5 MB of content.
  fs::resize_file(path, MAX_ATTACHMENT_BYTES + 1);
  // One byte over is refused even though the rounded size in the message reads the same as the
  // limit. The file of exactly the limit below gets past this check and fails on its content
  // instead.
  EXPECT_EQ(error_of(read_attachment_file(path.string())),
            (AttachmentError{Kind::TooLarge, "This file is 5.0 MB; the limit is 5 MB per file."}));

  fs::resize_file(path, MAX_ATTACHMENT_BYTES);  // examined: all NUL, so binary
  EXPECT_EQ(error_of(read_attachment_file(path.string())).kind, Kind::Binary);
}

TEST_F(FileTest, ReadsPastASizeOfZero) {
  // Files under /proc claim no size and still have content.
  auto a = read_attachment_file("/proc/self/status");
  ASSERT_TRUE(a) << a.error().message;
  // The name has no extension, and the content is still accepted as text.
  EXPECT_EQ(a->name, "status");
  EXPECT_NE(a->text.find("Pid:"), std::string::npos);
}

TEST_F(FileTest, UnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  auto path = write("secret.txt", "x");
  fs::permissions(path, fs::perms::none);
  // The path can still be looked up without read permission on the file itself, so the message is
  // that it could not be read, not that it could not be found.
  EXPECT_EQ(error_of(read_attachment_file(path.string())),
            (AttachmentError{Kind::Unreadable, "This file could not be read."}));
}

// Runs the attachment commands against a fake app through run_command, which hands the answer
// straight back; only the last test goes through a dispatcher. Reading by path needs a grant for
// the calling window first, while sending bytes does not.
class CommandTest : public ::testing::Test {
 protected:
  // Called from the chat page.
  host::Answer path_call(json args) {
    // The last field names the window the call comes from; a grant made to another window does not
    // help it.
    host::Call call{"attachment_from_path", std::move(args), {}, "chat"};
    return host::run_command(
        host::command<&attachment_from_path>("attachment_from_path", host::Mode::Task, "attachments", {"path"}), app,
        call);
  }
  // The payload may be JSON as well as bytes, so a test can also send the wrong sort.
  host::Answer bytes_call(std::variant<json, host::Bytes> payload, std::map<std::string, std::string> headers) {
    host::Call call{"attachment_from_bytes", std::move(payload), std::move(headers)};
    return host::run_command(
        host::command<&attachment_from_bytes>("attachment_from_bytes", host::Mode::Task, "attachments"), app, call);
  }
  // The path as the drop filter grants it to the chat page.
  std::string dropped(const fs::path& path) {
    // A grant covers one read, so this has to be called again before each path_call that should
    // succeed.
    app.path_grants().grant("chat", host::PathSource::Drop, path.string());
    return path.string();
  }
  testing::FakeApp app;
};

TEST_F(CommandTest, FromPath) {
  auto path = app.dir.path() / "todo.txt";
  std::ofstream(path) << "buy milk";
  auto ok = path_call({{"path", dropped(path)}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(
      *ok,
      (json{
          {"name", "todo.txt"}, {"type_label", "txt"}, {"size_bytes", 8}, {"text", "buy milk"}, {"truncated", false}}));

  // The grant is given even for a missing file; without it the answer would be the refusal for
  // paths not handed over.
  EXPECT_EQ(path_call({{"path", dropped(app.dir.path() / "gone")}}).error(),
            (json{{"kind", "unreadable"}, {"message", "This file could not be found."}}));
  // A missing argument is caught before the command runs and gives a plain string, not an object
  // with kind and message.
  EXPECT_EQ(path_call(json::object()).error(),
            "invalid args `path` for command `attachment_from_path`: command attachment_from_path missing required "
            "key path");
}

// A page may read by path only a file the user handed to it: dropped on its window or
// chosen in the open dialog, once.
TEST_F(CommandTest, FromPathTakesOnlyWhatTheUserHandedOver) {
  const auto path = app.dir.path() / "todo.txt";
  std::ofstream(path) << "buy milk";
  const json refused{{"kind", "unreadable"}, {"message", kNotHandedOver}};
  const struct {
    const char* name;
    std::vector<std::pair<const char*, host::PathSource>> grants;  // window and source
    int calls;  // the same path, this many times; the last is answered below
    bool read;
  } cases[] = {
      {"dropped on the window", {{"chat", host::PathSource::Drop}}, 1, true},
      {"chosen in the open dialog", {{"chat", host::PathSource::OpenDialog}}, 1, true},
      {"handed over by nobody", {}, 1, false},
      {"dropped on the other window", {{"mascot", host::PathSource::Drop}}, 1, false},
      {"chosen in the save dialog", {{"chat", host::PathSource::SaveDialog}}, 1, false},
      {"dropped once, read twice", {{"chat", host::PathSource::Drop}}, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [window, source] : c.grants) app.path_grants().grant(window, source, path.string());
    // Makes all calls but the last, and each must succeed. With calls = 2 the loop runs once and
    // uses up the grant, so the checked call below is the second read.
    for (int i = 1; i < c.calls; ++i) ASSERT_TRUE(path_call({{"path", path.string()}}));
    auto got = path_call({{"path", path.string()}});
    EXPECT_EQ(got.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ((*got)["text"], "buy milk");
    } else {
      EXPECT_EQ(got.error(), refused);
    }
    // Refused cases can leave a grant unused, which would otherwise carry over into the next case
    // for the same path.
    app.path_grants().forget("chat");
    app.path_grants().forget("mascot");
  }
  EXPECT_EQ(path_call({{"path", "/etc/shadow"}}).error(), refused);
}

// The name comes percent-encoded in a header whose own name is matched in either case:
// "100%25.txt" becomes "100%.txt". A tab turns into a space, but another control character, a raw
// non-ASCII byte, or an empty or absent header makes the name fall back to "attachment".
TEST_F(CommandTest, FromBytes) {
  struct Case {
    std::map<std::string, std::string> headers;
    std::string name;
  } cases[] = {
      {{{"x-file-name", "r%C3%A9sum%C3%A9.md"}}, "r\xC3\xA9sum\xC3\xA9.md"},
      {{{"X-File-Name", "100%25.txt"}}, "100%.txt"},
      {{{"x-file-name", "tab\there.txt"}}, "tab here.txt"},
      {{{"x-file-name", "caf\xC3\xA9.txt"}}, "attachment"},
      {{{"x-file-name", "bell\x07.txt"}}, "attachment"},
      {{{"x-file-name", ""}}, "attachment"},
      {{}, "attachment"},
  };
  for (const auto& c : cases) {
    auto got = bytes_call(host::Bytes{"pasted text"}, c.headers);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ((*got)["name"], c.name);
    EXPECT_EQ((*got)["text"], "pasted text");
  }
  // The extension decides here: the bytes are plain text, yet the .png name alone gets them
  // refused.
  auto png = bytes_call(host::Bytes{"text"}, {{"x-file-name", "a.png"}});
  EXPECT_EQ(png.error(),
            (json{{"kind", "unsupported"}, {"message", "This kind of file (.png) is not supported yet."}}));
  // JSON in place of raw bytes is answered in the command's own error form, with kind and message.
  auto as_json = bytes_call(json{{"data", "x"}}, {{"x-file-name", "a.txt"}});
  EXPECT_EQ(as_json.error(), (json{{"kind", "unreadable"}, {"message", "The pasted file could not be read."}}));
}

TEST_F(CommandTest, PastedPdfAndWordFile) {
  // The PDF worker is a separate program, looked for in the build directory or, when the variable
  // is unset, in the current one.
  const char* build = std::getenv("KAVO_BUILD_DIR");
  set_pdf_worker_override(PdfWorker{fs::path(build ? build : ".") / "kavo-pdf-text"});
  auto pdf = bytes_call(host::Bytes{testing::make_pdf({"Pasted PDF"})}, {{"x-file-name", "p.pdf"}});
  // Reset before the assertions, because a failed ASSERT returns at once and would leave the
  // override in place for later tests.
  set_pdf_worker_override(std::nullopt);
  ASSERT_TRUE(pdf) << pdf.error();
  EXPECT_EQ((*pdf)["text"], "Pasted PDF");

  auto docx = bytes_call(host::Bytes{testing::make_docx(testing::document_xml({"Pasted", "Word"}))},
                         {{"x-file-name", "w.docx"}});
  ASSERT_TRUE(docx) << docx.error();
  EXPECT_EQ((*docx)["text"], "Pasted\nWord");
}

TEST_F(CommandTest, ThroughTheDispatcherAsATask) {
  host::Dispatcher dispatcher(
      {host::command<&attachment_from_bytes>("attachment_from_bytes", host::Mode::Task, "attachments")});
  // A task may answer from another thread, so the result crosses over through a promise. It can be
  // set only once; a second answer would throw.
  std::promise<std::pair<bool, json>> answered;
  host::Call call{"attachment_from_bytes", host::Bytes{"hello"}, {{"x-file-name", "h.txt"}}};
  ASSERT_TRUE(dispatcher.invoke(app, std::move(call), [&](bool ok, json v) { answered.set_value({ok, v}); }));
  // Waits until the callback has run, so a dispatcher that never answered would hang the test
  // here.
  auto [ok, value] = answered.get_future().get();
  EXPECT_TRUE(ok);
  EXPECT_EQ(value["name"], "h.txt");
}

}  // namespace
}  // namespace kavo::attachments
