#include "updates/commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "support/log_capture.h"
#include "support/read_whole.h"
#include "updates/rig.h"

using namespace kavo::updates;
using kavo::testing::HttpReply;
using kavo::testing::HttpRequest;
using kavo::testing::LogCapture;
using kavo::testing::slurp;
using kavo::testing::TempDir;
using kavo::testing::UpdateRig;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Paths come back relative to `dir`, and a missing folder counts as empty. The iterator promises
// no order, so compare the result with lists of at most one entry or sort it first.
std::vector<std::string> files_below(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
  return out;
}

kavo::host::Answer download(UpdateRig& rig) { return rig.call("download_update", download_update); }

// Waits, with a generous deadline, until `done` holds.
template <class F>
bool eventually(F done) {
  for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last look after the deadline, so a condition that came true during the final sleep still
  // counts.
  return done();
}

// A stand-in `xdg-open` first on PATH that records its arguments, one per line.
struct XdgOpenStandin {
  // Declared before `log`, whose initial value is a path inside this folder.
  TempDir bin;
  fs::path log = bin.path() / "args";
  explicit XdgOpenStandin(UpdateRig& rig, int exit_code = 0) {
    fs::path tool = bin.path() / "xdg-open";
    // The script writes the argument count and then the arguments, so one path gives "1", a line
    // break and the path. It writes to a .tmp file and renames it, because args() reads the log as
    // soon as it exists and must not see half of it.
    std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << log.string() << ".tmp'\nmv '"
                        << log.string() << ".tmp' '" << log.string() << "'\nexit " << exit_code << "\n";
    ::chmod(tool.c_str(), 0755);
    // The system folders stay on PATH because the script itself needs mv. The rig puts the old
    // value back when it is destroyed.
    rig.set("PATH", bin.path().string() + ":/usr/bin:/bin");
  }
  std::string args() {
    eventually([&] { return fs::exists(log); });
    return slurp(log);
  }
};

}  // namespace

TEST(UpdateDownload, VerifiedIntoTheUpdatesFolderThenHandedToTheInstaller) {
  UpdateRig rig;
  fs::create_directories(rig.updates);
  // A leftover from an earlier run; the listing below shows that a download clears it away.
  std::ofstream(rig.updates / "stale.part") << "old";
  auto r = download(rig);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(files_below(rig.updates), std::vector<std::string>{"kavo_v0.2.0_amd64.deb"});
  EXPECT_EQ(slurp(rig.updates / "kavo_v0.2.0_amd64.deb"), rig.package);
  auto events = rig.app.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().event, "update:progress");
  // The last progress event must report the full size, here 300000 of 300000.
  EXPECT_EQ(events.back().payload.dump(), fmt::format(R"({{"received":{0},"total":{0}}})", rig.package.size()));

  XdgOpenStandin opener(rig);
  ASSERT_TRUE(rig.call("install_update", install_update));
  EXPECT_EQ(opener.args(), "1\n" + (rig.updates / "kavo_v0.2.0_amd64.deb").string() + "\n");
  // The exit follows after the configured quit delay, so it is waited for rather than read at
  // once.
  EXPECT_TRUE(eventually([&] { return rig.app.exits() == std::vector<int>{0}; }));
}

TEST(UpdateDownload, TransfersThatBreakResumeAndBadOnesFail) {
  struct Case {
    const char* what;
    std::function<void(UpdateRig&)> change;
    std::string error;                // empty: the download succeeds
    // An empty string stands for a request without a Range header, and an empty list means the
    // package was never asked for.
    std::vector<std::string> ranges;  // the Range header of each package request
  };
  const std::vector<Case> cases = {
      {"a connection cut halfway resumes with 206",
       [](UpdateRig& r) {
         // `n` lives in the handler and counts its calls. The first reply breaks off after 100000
         // of 300000 bytes, so the second request must ask for "bytes=100000-".
         r.files = [&r, n = 0](const HttpRequest& q) mutable {
           HttpReply h = UpdateRig::ranged(q, r.package);
           if (n++ == 0) h.cut_at = 100'000;
           return h;
         };
       },
       "",
       {"", "bytes=100000-"}},
      {"a complete partial file meets 416",
       [](UpdateRig& r) {
         r.files = [&r, n = 0](const HttpRequest& q) mutable {
           if (n++ > 0) return UpdateRig::ranged(q, r.package);
           // The header promises 300010 bytes but the body has 300000, so the transfer looks
           // unfinished. The client asks for "bytes=300000-", and ranged() answers 416 because
           // nothing lies beyond that offset. The file on disk is then complete and must pass its
           // checksum.
           HttpReply h{200, {{"Content-Length", std::to_string(r.package.size() + 10)}}, r.package};
           h.content_length = false;
           return h;
         };
       },
       "",
       {"", "bytes=300000-"}},
      {"a digest mismatch",
       [](UpdateRig& r) { r.asset()["digest"] = "sha256:" + std::string(64, '0'); },
       "The downloaded file did not match its checksum, so it was deleted. Please try again.",
       {""}},
      {"an http URL",
       [](UpdateRig& r) {
         // Host, port and path fit the server, so the scheme alone causes the refusal, and it
         // comes before any package request.
         r.asset()["browser_download_url"] = "http://localhost:" + std::to_string(r.server.port()) +
                                             "/quenlark-hub/Kavo/releases/download/v0.2.0/k.deb";
       },
       "The installer is not hosted where Kavo expects it.",
       {}},
      {"another host",
       [](UpdateRig& r) {
         // The URL begins with the text of the right origin but names another host; a plain prefix
         // comparison would let it through.
         r.asset()["browser_download_url"] =
             r.server.url() + ".evil.example/quenlark-hub/Kavo/releases/download/v0.2.0/k.deb";
       },
       "The installer is not hosted where Kavo expects it.",
       {}},
      {"a way out of the release downloads",
       [](UpdateRig& r) {
         r.asset()["browser_download_url"] = r.server.url(
             "/quenlark-hub/Kavo/releases/download/../../../../other/repo/releases/download/v1/kavo_9.0.0_amd64.deb");
       },
       "The installer is not hosted where Kavo expects it.",
       {}},
      {"up to date by now", [](UpdateRig& r) { r.publish("v0.1.1"); }, "There is no newer version to install.", {}},
      {"no release",
       [](UpdateRig& r) { r.api = [](const HttpRequest&) {
                            return HttpReply{404, {}, ""};
                          }; },
       "There is no newer version to install.",
       {}},
      {"the package is gone",
       [](UpdateRig& r) { r.files = [](const HttpRequest&) {
                            // A 404 is final: one request is expected although the rig allows for
                            // retries.
                            return HttpReply{404, {}, ""};
                          }; },
       "The server answered with HTTP 404.",
       {""}},
  };
  for (const auto& c : cases) {
    UpdateRig rig;
    c.change(rig);
    // Must exist before the download starts, or its warnings would be missed. A transfer that
    // recovers logs nothing, a failed one exactly one line.
    LogCapture log("kavo::updates");
    auto r = download(rig);
    EXPECT_EQ(log.lines(), c.error.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{"warning update download failed: " + c.error})
        << c.what;
    std::vector<std::string> ranges;
    // The request for the release itself is left out by its path.
    for (const auto& q : rig.server.requests())
      if (q.path.find("/releases/download/") != std::string::npos) ranges.push_back(q.header("range"));
    EXPECT_EQ(ranges, c.ranges) << c.what;
    auto installer = rig.app.state().get<UpdateState>()->installer();
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(slurp(*installer), rig.package) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
      EXPECT_FALSE(installer) << c.what;
      // A failure leaves neither a partial file nor a recorded installer, so a later install has
      // nothing to pick up.
      EXPECT_EQ(files_below(rig.updates), std::vector<std::string>{}) << c.what;
      EXPECT_EQ(rig.call("install_update", install_update).error(), "There is no downloaded update to install.");
    }
  }
}

TEST(UpdateDownload, OneAtATimeAndCancel) {
  UpdateRig rig;
  std::promise<void> started;
  auto once = std::make_shared<std::once_flag>();
  rig.files = [&](const HttpRequest& q) {
    // set_value throws when called a second time, and a retry would call the handler again.
    std::call_once(*once, [&] { started.set_value(); });
    HttpReply h = UpdateRig::ranged(q, rig.package);
    h.cut_at = 1000;
    h.stall = 60s;  // holds the transfer until it is cancelled
    return h;
  };
  LogCapture log("kavo::updates");
  auto first = std::async(std::launch::async, [&] { return download(rig); });
  // Waits until the server has seen the first transfer; without this the second call could be the
  // one that starts the download.
  started.get_future().wait();
  EXPECT_EQ(download(rig).error(), "The update is already downloading.");
  EXPECT_TRUE(rig.call("cancel_update_download", cancel_update_download));
  auto r = first.get();
  EXPECT_EQ(r.error(), "The download was cancelled.");
  // The refused second call leaves no line of its own.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning update download cancelled"});
  EXPECT_TRUE(rig.call("cancel_update_download", cancel_update_download));  // nothing running: still fine

  // A new download starts afresh: the partial file of the cancelled one goes first.
  rig.files = nullptr;
  ASSERT_TRUE(download(rig));
  EXPECT_EQ(files_below(rig.updates), std::vector<std::string>{"kavo_v0.2.0_amd64.deb"});
}

// The path in UpdateState is not taken on trust: install_update looks at it again on every call.
// The cases set a bad path or change the file behind a good one.
TEST(UpdateInstall, OnlyTheVerifiedFileInTheUpdatesFolder) {
  UpdateRig rig;
  XdgOpenStandin opener(rig);
  auto state = rig.app.state().get<UpdateState>();
  auto install = [&] { return rig.call("install_update", install_update); };
  EXPECT_EQ(install().error(), "There is no downloaded update to install.");
  ASSERT_TRUE(download(rig));
  fs::path deb = *state->installer();

  fs::path elsewhere = rig.home.path() / "other.deb";
  std::ofstream(elsewhere) << "x";
  state->set_installer(elsewhere);
  EXPECT_EQ(install().error(), "The downloaded update is no longer there. Please download it again.");
  // Begins with the updates folder, but its two ".." steps lead out to the parent.
  state->set_installer(rig.updates / "sub" / ".." / ".." / "other.deb");
  EXPECT_EQ(install().error(), "The downloaded update is no longer there. Please download it again.");
  fs::rename(deb, rig.updates / "moved");
  // The right name in the right folder, but a link to a file outside it.
  fs::create_symlink(elsewhere, deb);
  state->set_installer(deb);
  EXPECT_EQ(install().error(), "The downloaded update is no longer there. Please download it again.");
  fs::remove(deb);
  EXPECT_EQ(install().error(), "The downloaded update is no longer there. Please download it again.");
  // None of the refusals above may have started the opener or closed the app.
  EXPECT_FALSE(fs::exists(opener.log));
  EXPECT_TRUE(rig.app.exits().empty());

  // The real package is back under the recorded path, so the missing opener is the one thing left
  // to fail.
  fs::rename(rig.updates / "moved", deb);
  rig.set("PATH", rig.home.path().string());  // no xdg-open anywhere
  auto r = install();
  ASSERT_FALSE(r);
  // Only the start of the message is compared; the cause that follows it is left open.
  EXPECT_EQ(r.error().get<std::string>().rfind("could not start the installer: ", 0), 0u) << r.error();
  // The app must keep running when the installer could not be started.
  EXPECT_TRUE(rig.app.exits().empty());
}

TEST(ReleasePage, OnlyPagesOfTheRepository) {
  UpdateRig rig;
  XdgOpenStandin opener(rig);
  std::string web = rig.server.url();
  auto open = [&](const std::string& url) {
    return rig.call("open_release_page", [&](kavo::host::CommandContext& ctx) { return open_release_page(ctx, url); });
  };
  // The entries cover a wrong repository or origin, steps out of the path in plain, encoded and
  // backslash form, white space, another scheme and an empty text. The leading "-" matters because
  // a command line tool may read such an argument as an option.
  for (const std::string& hostile : std::vector<std::string>{
           web + "/quenlark-hub/Other/releases",
           web + "/quenlark-hub/Kavo",
           web + "/quenlark-hub/KavoX/releases",
           web + "/Quenlark-Hub/Kavo/releases",
           web + ".evil.example/quenlark-hub/Kavo/releases",
           web + "@evil.example/quenlark-hub/Kavo/releases",
           "https://github.com/quenlark-hub/Kavo/releases",  // not the configured site
           web + "/quenlark-hub/Kavo/../Other/releases",
           web + "/quenlark-hub/Kavo/./releases/../../../x",
           web + "/quenlark-hub/Kavo/%2e%2E/Other",
           web + "/quenlark-hub/Kavo/releases\\..\\..\\x",
           web + "/quenlark-hub/Kavo/releases --help",
           web + "/quenlark-hub/Kavo/releases\n--x",
           "file:///etc/passwd",
           "-" + web + "/quenlark-hub/Kavo/",
           "",
       })
    EXPECT_EQ(open(hostile).error(), "That is not a page of Kavo's releases.") << hostile;
  EXPECT_FALSE(fs::exists(opener.log));

  // Dots after the "?" belong to the query and are no path steps, so this page is allowed. It must
  // reach the opener unchanged, as a single argument.
  std::string page = web + "/quenlark-hub/Kavo/releases/tag/v0.2.0?x=..#..";
  ASSERT_TRUE(open(page));
  EXPECT_EQ(opener.args(), "1\n" + page + "\n");
}
