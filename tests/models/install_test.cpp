/*
 * Drives model installation from download to the finished folder, against a local HTTP server and
 * temporary folders. The commands take their collaborators from the app's managed state: the
 * running downloads, the catalogue and the origin that replaces the host of a download URL. The
 * tests put these in place before the calls that need them, then judge the outcome by the returned
 * answer, the events sent, the requests the server saw and the files left on disk. A recurring
 * rule is that an installed model stays usable until its replacement is complete.
 */
#include "models/install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>

#include "download/origins.h"
#include "download/progress_throttle.h"
#include "download/sha256.h"
#include "models/archive.h"
#include "models/catalog_source.h"
#include "models/commands.h"
#include "support/archive_builder.h"
#include "support/data_home.h"
#include "support/fake_app.h"
#include "support/http_server.h"
#include "support/interrupted_install.h"
#include "support/log_capture.h"
#include "support/read_whole.h"

using namespace kavo::models;
using kavo::testing::ArchiveItem;
using kavo::testing::DataHome;
using kavo::testing::FakeApp;
using kavo::testing::HttpReply;
using kavo::testing::HttpRequest;
using kavo::testing::HttpServer;
using kavo::testing::LogCapture;
using kavo::testing::slurp;
using kavo::testing::TempDir;
namespace fs = std::filesystem;
using T = ArchiveItem::Type;
using namespace std::chrono_literals;

namespace {

// Builds the archive in a temporary folder that is gone on return, so the bytes can be served,
// hashed and compared without a file to look after.
std::string archive_bytes(const std::vector<ArchiveItem>& entries) {
  TempDir dir;
  auto p = dir.path() / "a.tar.bz2";
  kavo::testing::write_archive(p, entries);
  return slurp(p);
}

std::string digest(const std::string& s) {
  kavo::download::Sha256 sha;
  sha.update(s.data(), s.size());
  return sha.hex();
}

// Keeps the payloads in the order they were sent, which lets callers look at the first and the
// last ones.
std::vector<kavo::host::json> progress_events(FakeApp& app) {
  std::vector<kavo::host::json> out;
  for (auto& e : app.events())
    if (e.event == "download:progress") out.push_back(e.payload);
  return out;
}

// Calls the command function directly, with a context made for this one call. It blocks until the
// download has ended, so tests that cancel run it on another thread.
kavo::host::Answer call_download(FakeApp& app, const std::string& id, std::optional<bool> force) {
  kavo::host::Call call{"download_model"};
  kavo::host::CommandContext ctx(app, call);
  return download_model(ctx, id, force);
}

// Asks the list command instead of looking at the disk, so it shows what a user would see. An id
// that is not listed counts as not installed.
bool listed_installed(FakeApp& app, const std::string& id) {
  kavo::host::Call call{"list_models"};
  kavo::host::CommandContext ctx(app, call);
  auto rows = list_models(ctx);
  for (auto& row : *rows)
    if (row["id"] == id) return row["installed"].get<bool>();
  return false;
}

// A home where the tiny final-pass model is installed (one file and its
// marker), with a catalogue that names `archive` as that model's download from
// `origin`.
struct InstalledModel {
  static constexpr const char* id = "stt-final-whisper-tiny-en";
  DataHome home;
  FakeApp app;
  // Starts from the compiled catalogue and changes one entry, so the other models stay as they
  // are. The old content lies in "old" and the archives use other folder names, so a test can tell
  // a replaced model from one that was merged or left alone.
  InstalledModel(const std::string& archive, const std::string& origin) {
    auto doc = nlohmann::ordered_json::parse(compiled_catalog_text());
    for (auto& m : doc["models"])
      if (m["id"] == id) {
        m["url"] = "https://models.example/models/tiny.tar.bz2";
        // The checksum is that of the given archive, so a server that sends other bytes fails the
        // check, while the archive itself passes on to unpacking.
        m["sha256"] = digest(archive);
      }
    app.state().manage(std::make_shared<DownloadState>());
    app.state().manage(std::make_shared<CatalogSource>(CatalogSource{doc.dump()}));
    app.state().manage(std::make_shared<kavo::download::DownloadOrigins>(kavo::download::DownloadOrigins{origin}));
    fs::create_directories(folder() / "old");
    std::ofstream(folder() / "old" / "tokens.txt") << "old";
    std::ofstream(folder() / ".complete");
  }
  fs::path folder() const { return home.models() / id; }
  // The file name is the last part of the catalogue URL, "tiny.tar.bz2", and does not depend on
  // the model id.
  fs::path archive() const { return home.models() / "downloads" / "tiny.tar.bz2"; }
};

}  // namespace

TEST(ProgressThrottle, OnePerIntervalAndCompleteAlways) {
  kavo::download::ProgressThrottle t;
  auto start = kavo::download::ProgressThrottle::Clock::now();
  int sent = 0;
  // The received count goes up to 1000 of 10000, so no call here is let through for being complete
  // and the interval alone decides.
  for (int ms = 0; ms <= 1000; ms += 5) sent += t.admit(ms, 10'000, start + std::chrono::milliseconds(ms));
  EXPECT_EQ(sent, 11);  // at 0, 100, ..., 1000
  // Just 1 ms after the last one admitted, but all bytes are there, so it passes.
  EXPECT_TRUE(t.admit(10'000, 10'000, start + 1001ms));
  // Without a known total nothing can count as complete, so the interval applies.
  EXPECT_FALSE(t.admit(5, std::nullopt, start + 1002ms));
  EXPECT_FALSE(t.admit(5, 10, start));  // the clock went backwards
}

TEST(InstallModel, DownloadsUnpacksAndMarks) {
  // The archive has its own top folder "m", which is kept: the file ends up in
  // "stt-x/m/tokens.txt".
  std::string archive = archive_bytes({{"m/", T::Dir}, {"m/tokens.txt", T::File, "tok"}});
  HttpServer server([&](const HttpRequest&) { return HttpReply{200, {}, archive}; });
  FakeApp app;
  fs::path models = app.dir.path() / "models";
  std::atomic<bool> cancel{false};
  // The id names the model folder, while the URL's last part names the file in "downloads". The
  // digest must match the bytes served.
  auto r = install_model(app, "stt-x", server.url("/dl/x.tar.bz2"), digest(archive), models, cancel);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(slurp(models / "stt-x" / "m" / "tokens.txt"), "tok");
  EXPECT_TRUE(fs::exists(models / "stt-x" / ".complete"));
  EXPECT_FALSE(fs::exists(models / "downloads" / "x.tar.bz2"));
  EXPECT_FALSE(fs::exists(models / "stt-x.extracting"));
  auto events = progress_events(app);
  // Guards the index two from the end below.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().dump(), R"({"id":"stt-x","received":0,"total":)" + std::to_string(archive.size()) + "}");
  // The last event before unpacking reports the full size, so a progress bar reaches its end. The
  // unpacking event then starts again at 0 with no total.
  EXPECT_EQ(events[events.size() - 2]["received"], archive.size());
  EXPECT_EQ(events.back().dump(), R"({"id":"stt-x","received":0,"total":null,"phase":"unpacking"})");

  // Installed: nothing is fetched and nothing is sent.
  auto before = server.requests().size();
  // The marker written by the first call ends this one early, although the archive has been
  // deleted by then.
  ASSERT_TRUE(install_model(app, "stt-x", server.url("/dl/x.tar.bz2"), digest(archive), models, cancel));
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_EQ(progress_events(app).size(), events.size());
}

// In these cases the checksum matches, since it is taken from the archive served. The refusal
// therefore comes from the contents, and the archive has to go even though it arrived intact.
TEST(InstallModel, AnArchiveRefusedForWhatItHoldsIsDeleted) {
  struct Case {
    const char* what;
    std::vector<ArchiveItem> entries;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a link",
       {{"m/tokens.txt", T::File, "tok"}, {"m/link", T::Symlink, "tokens.txt"}},
       "The archive contains an unsafe path (m/link (link)); it was not extracted."},
      {"a path out of the folder",
       {{"m/tokens.txt", T::File, "tok"}, {"../evil.txt", T::File, "x"}},
       "The archive contains an unsafe path (../evil.txt); it was not extracted."},
      {"zeros far beyond its size",
       {{"m/tokens.txt", T::File, "tok"}, {"m/zeros.bin", T::File, std::string(kUnpackFloor + 1, '\0')}},
       "The archive unpacks to more than 67 MB, far more than an archive of its size should; it was not "
       "extracted."},
  };
  for (const auto& c : cases) {
    std::string archive = archive_bytes(c.entries);
    HttpServer server([&](const HttpRequest&) { return HttpReply{200, {}, archive}; });
    FakeApp app;
    fs::path models = app.dir.path() / "models";
    // There is no marker in it, so it does not count as installed and the call goes on to
    // download.
    fs::create_directories(models / "stt-x");  // a half-written earlier install
    std::atomic<bool> cancel{false};
    auto r = install_model(app, "stt-x", server.url("/x.tar.bz2"), digest(archive), models, cancel);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_FALSE(fs::exists(models / "stt-x.extracting")) << c.what;
    EXPECT_FALSE(fs::exists(models / "stt-x")) << c.what;
    EXPECT_FALSE(fs::exists(models / "downloads" / "x.tar.bz2")) << c.what;
    // The next attempt fetches it again rather than trusting a kept copy.
    r = install_model(app, "stt-x", server.url("/x.tar.bz2"), digest(archive), models, cancel);
    EXPECT_FALSE(r) << c.what;
    // One request for each attempt. A single one would mean the refused archive had been used
    // again.
    EXPECT_EQ(server.requests().size(), 2u) << c.what;
  }

  std::string archive = archive_bytes({{"m/tokens.txt", T::File, "tok"}});
  FakeApp app;
  std::atomic<bool> cancel{false};
  // The type is judged by the file name before a connection is tried, or the error would be about
  // the download.
  EXPECT_EQ(install_model(app, "stt-y", "http://127.0.0.1:9/x.tar.gz", digest(archive), app.dir.path(), cancel).error(),
            "unsupported archive type");
}

TEST(DownloadModelCommand, RefusalsAndInstalledModels) {
  DataHome home;
  FakeApp app;
  app.state().manage(std::make_shared<DownloadState>());
  auto r = call_download(app, "nope", std::nullopt);
  EXPECT_EQ(r.error(), "unknown model 'nope'");
  // This model is in the catalogue but has no URL, so it gets a different refusal from an unknown
  // id.
  r = call_download(app, "llm-qwen3-8b", false);
  EXPECT_EQ(r.error(), "model 'llm-qwen3-8b' is not a downloadable file");

  fs::create_directories(home.models() / "stt-final-whisper-tiny-en");
  std::ofstream(home.models() / "stt-final-whisper-tiny-en" / ".complete");
  // No force given and the marker present: the call succeeds at once, without events.
  r = call_download(app, "stt-final-whisper-tiny-en", std::nullopt);
  EXPECT_TRUE(r);
  EXPECT_TRUE(app.events().empty());

  // While a download of the id runs, a forced one is refused and deletes nothing.
  auto state = app.state().get<DownloadState>();
  // Reserving the id by hand stands for a running download. The returned flag is the one
  // cancel_download sets, which is checked below.
  auto flag = state->reserve("stt-final-whisper-tiny-en");
  r = call_download(app, "stt-final-whisper-tiny-en", true);
  EXPECT_EQ(r.error(), "'stt-final-whisper-tiny-en' is already downloading");
  EXPECT_TRUE(fs::exists(home.models() / "stt-final-whisper-tiny-en" / ".complete"));
  kavo::host::Call cancel_call{"cancel_download"};
  kavo::host::CommandContext ctx(app, cancel_call);
  EXPECT_TRUE(cancel_download(ctx, "stt-final-whisper-tiny-en"));
  EXPECT_TRUE(flag->load());
  // Cancelling an id that is not being downloaded succeeds as well, so a late cancel is no error.
  EXPECT_TRUE(cancel_download(ctx, "not-running"));
  // The reservation was made by hand and has to be given back by hand, or the forced call below
  // would be refused as already downloading.
  state->release("stt-final-whisper-tiny-en");

  // Forced: the archive is fetched from the origin; the installed copy stays while that fails.
  HttpServer server([&](const HttpRequest&) { return HttpReply{404, {}, ""}; });
  app.state().manage(std::make_shared<kavo::download::DownloadOrigins>(kavo::download::DownloadOrigins{server.url()}));
  r = call_download(app, "stt-final-whisper-tiny-en", true);
  EXPECT_EQ(r.error(), "The server answered with HTTP 404.");
  EXPECT_TRUE(fs::exists(home.models() / "stt-final-whisper-tiny-en" / ".complete"));
  // Exactly one request: a 404 is not tried again.
  ASSERT_EQ(server.requests().size(), 1u);
  // The host is replaced by the local server, while the path from the catalogue is kept.
  EXPECT_EQ(server.requests()[0].path,
            "/k2-fsa/sherpa-onnx/releases/download/asr-models/sherpa-onnx-whisper-tiny.en.tar.bz2");
  // The id was released: a new call is accepted.
  EXPECT_EQ(call_download(app, "stt-final-whisper-tiny-en", true).error(), "The server answered with HTTP 404.");
}

TEST(DownloadModelCommand, AFailedOrCancelledDownloadLeavesOneWarning) {
  DataHome home;
  FakeApp app;
  app.state().manage(std::make_shared<DownloadState>());
  // Atomic because the server's handler reads it on another thread while the test changes it.
  std::atomic<bool> hold{false};
  HttpServer server([&](const HttpRequest&) {
    HttpReply r{200, {}, "not the model"};
    if (hold) {  // the head only, then silence until cancelled
      r.cut_at = 0;
      r.stall = 120s;
    }
    return r;
  });
  app.state().manage(std::make_shared<kavo::download::DownloadOrigins>(kavo::download::DownloadOrigins{server.url()}));
  const std::string id = "stt-final-whisper-tiny-en";
  LogCapture log("kavo::download");

  // The compiled catalogue is in use here, so the served text cannot match its checksum and the
  // download ends as corrupted.
  auto r = call_download(app, id, false);
  ASSERT_FALSE(r);
  const std::string corrupt = "The downloaded file is corrupted (expected checksum ";
  ASSERT_TRUE(r.error().get<std::string>().starts_with(corrupt)) << r.error();
  // The whole list is compared, so a second line for the same failure would be noticed. The line
  // repeats the error the caller got.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"warning model download " + id + " failed: " + r.error().get<std::string>()});

  hold = true;
  // Runs on its own thread because the call returns only after it has been cancelled.
  auto cancelled = std::async(std::launch::async, [&] { return call_download(app, id, false); });
  while (server.requests().size() < 2) std::this_thread::sleep_for(1ms);
  kavo::host::Call cancel_call{"cancel_download"};
  kavo::host::CommandContext ctx(app, cancel_call);
  EXPECT_TRUE(cancel_download(ctx, id));  // its flag was reserved before the request went out
  EXPECT_EQ(cancelled.get().error(), "The download was cancelled.");
  // The log is read after the answer has arrived, so the line about the cancelled download is
  // already written.
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "warning model download " + id + " cancelled");
}

TEST(DownloadModelCommand, ListModelsOnAFreshMachine) {
  DataHome home;
  FakeApp app;
  kavo::host::Call call{"list_models"};
  kavo::host::CommandContext ctx(app, call);
  auto rows = list_models(ctx);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 12u);
  for (auto& row : *rows) EXPECT_FALSE(row["installed"].get<bool>());
  // The position depends on the order of the catalogue. A model added or moved before this one
  // changes the index as well as the count above.
  auto& llm = (*rows)[7];
  EXPECT_EQ(llm["id"], "llm-qwen3-8b");
  EXPECT_TRUE(llm["url"].is_null());
  EXPECT_TRUE(llm["sha256"].is_null());
  EXPECT_TRUE(llm["installed_bytes"].is_null());
  // Twelve fields in the row, which has nothing to do with the twelve models. Unknown values are
  // sent as null.
  EXPECT_EQ(llm.size(), 12u);
}

TEST(DownloadModelCommand, ListModelsFindsTheModelAStoppedInstallLeft) {
  const std::string id = "stt-final-whisper-tiny-en";
  for (const auto& c : kavo::testing::kInterruptedInstalls) {
    DataHome home;
    FakeApp app;
    kavo::testing::lay_out(c, home.models(), id);
    // No repair is called here: listing has to find what is left by itself. A null "left" marks
    // the layouts from which no model can be saved.
    EXPECT_EQ(listed_installed(app, id), c.left != nullptr) << c.what;
    kavo::testing::expect_named_right(c, home.models(), id);
  }
}

TEST(CatalogSource, ATestCatalogueFromTheEnvironmentIsReadOnceAndUsed) {
  DataHome home;
  std::string archive = archive_bytes({{"tiny/tiny-tokens.txt", T::File, "t"}});
  HttpServer server([&](const HttpRequest&) { return HttpReply{200, {}, archive}; });
  auto doc = nlohmann::ordered_json::parse(compiled_catalog_text());
  for (auto& m : doc["models"])
    if (m["id"] == "stt-final-whisper-tiny-en") {
      m["url"] = "https://models.example/models/tiny.tar.bz2";  // the catalogue wants https; the origin maps it
      m["sha256"] = digest(archive);
    }
  fs::path file = home.dir.path() / "catalogue.json";
  std::ofstream(file) << doc.dump();

  ::setenv("KAVO_MODEL_CATALOG", file.c_str(), 1);
  auto source = CatalogSource::from_environment();
  fs::remove(file);  // read once: the file is no longer needed
  ::setenv("KAVO_MODEL_CATALOG", (home.dir.path() / "missing.json").c_str(), 1);
  // A file that cannot be read does not fail here. The source carries the problem along, and it
  // appears as the command's error at the end of the test.
  auto missing = CatalogSource::from_environment();
  ::unsetenv("KAVO_MODEL_CATALOG");
  EXPECT_FALSE(CatalogSource::from_environment().file);

  FakeApp app;
  app.state().manage(std::make_shared<DownloadState>());
  app.state().manage(std::make_shared<CatalogSource>(source));
  app.state().manage(std::make_shared<kavo::download::DownloadOrigins>(kavo::download::DownloadOrigins{server.url()}));
  auto r = call_download(app, "stt-final-whisper-tiny-en", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(slurp(home.models() / "stt-final-whisper-tiny-en/tiny/tiny-tokens.txt"), "t");
  EXPECT_EQ(server.requests().at(0).path, "/models/tiny.tar.bz2");

  *app.state().get<CatalogSource>() = missing;
  // Tests for the start of the message only, as the rest gives the reason. The managed source was
  // overwritten in place, so the same app now sees the unreadable catalogue.
  EXPECT_EQ(call_download(app, "stt-final-whisper-tiny-en", true)
                .error()
                .get<std::string>()
                .rfind("the model catalogue could not be read: ", 0),
            0u);
}

// Makes a forced download fail at different stages, from connecting to unpacking, and checks after
// each that the old model is untouched, still listed and without a half-unpacked folder beside it.
TEST(DownloadModelCommand, AForcedDownloadThatFailsLeavesTheInstalledModel) {
  const std::string archive = archive_bytes({{"new/tokens.txt", T::File, "new"}});
  // The catalogue names this archive in its own case, so it passes the checksum and the failure
  // comes from unpacking.
  const std::string linked =
      archive_bytes({{"new/tokens.txt", T::File, "new"}, {"new/link", T::Symlink, "tokens.txt"}});
  HttpReply stalled{200, {}, archive};
  stalled.cut_at = 0;  // the head only, then silence until cancelled
  stalled.stall = 120s;
  enum class Way { Answer, Unreachable, Cancel };
  struct Case {
    const char* what;
    Way way;
    HttpReply reply;
    std::string archive;  // what the catalogue names
    std::string error;    // the start of the rejection
  };
  const std::vector<Case> cases = {
      {"the host cannot be reached", Way::Unreachable, {}, archive, "Download failed: "},
      {"the server has no such file", Way::Answer, {404, {}, ""}, archive, "The server answered with HTTP 404."},
      {"the file is not the one the catalogue names",
       Way::Answer,
       {200, {}, "not the model"},
       archive,
       "The downloaded file is corrupted (expected checksum " + digest(archive) + ", got " + digest("not the model") +
           "). It was deleted; please try again."},
      {"the user cancels", Way::Cancel, stalled, archive, "The download was cancelled."},
      {"the archive cannot be unpacked",
       Way::Answer,
       {200, {}, linked},
       linked,
       "The archive contains an unsafe path (new/link (link)); it was not extracted."},
  };
  for (const auto& c : cases) {
    HttpServer server([&](const HttpRequest&) { return c.reply; });
    // Nothing listens on port 1 of the loopback interface: the connection is refused.
    InstalledModel m(c.archive, c.way == Way::Unreachable ? "http://127.0.0.1:1" : server.url());
    // The other cases would not need a thread, but sharing one path keeps the checks the same. The
    // future is declared after the server and the model, so it is destroyed before them.
    std::future<kavo::host::Answer> call =
        std::async(std::launch::async, [&] { return call_download(m.app, m.id, true); });
    if (c.way == Way::Cancel) {
      while (server.requests().empty()) std::this_thread::sleep_for(1ms);
      kavo::host::Call cancel_call{"cancel_download"};
      kavo::host::CommandContext ctx(m.app, cancel_call);
      EXPECT_TRUE(cancel_download(ctx, m.id));
    }
    auto r = call.get();
    ASSERT_FALSE(r) << c.what;
    // Compares the start only, because the text after "Download failed: " comes from the failed
    // connection.
    EXPECT_THAT(r.error().get<std::string>(), ::testing::StartsWith(c.error)) << c.what;
    EXPECT_EQ(slurp(m.folder() / "old" / "tokens.txt"), "old") << c.what;
    EXPECT_TRUE(fs::exists(m.folder() / ".complete")) << c.what;
    // New files must not appear in the installed folder before the whole archive has been
    // unpacked.
    EXPECT_FALSE(fs::exists(m.folder() / "new")) << c.what;
    EXPECT_TRUE(listed_installed(m.app, m.id)) << c.what;
    EXPECT_FALSE(fs::exists(m.home.models() / (std::string(m.id) + ".extracting"))) << c.what;
  }
}

TEST(DownloadModelCommand, AForcedDownloadReplacesTheInstalledModel) {
  const std::string archive = archive_bytes({{"new/tokens.txt", T::File, "new"}});
  HttpServer server([&](const HttpRequest&) { return HttpReply{200, {}, archive}; });
  InstalledModel m(archive, server.url());
  auto r = call_download(m.app, m.id, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(slurp(m.folder() / "new" / "tokens.txt"), "new");
  EXPECT_FALSE(fs::exists(m.folder() / "old"));
  EXPECT_TRUE(fs::exists(m.folder() / ".complete"));
  EXPECT_TRUE(listed_installed(m.app, m.id));
  // Collects the folder's entries in a set, as directory order is unspecified. A copy put aside or
  // a folder left from unpacking would be an extra entry.
  EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(m.home.models()), {}),
            (std::set<fs::path>{m.home.models() / "downloads", m.folder()}))
      << "only the model and the emptied downloads folder are left";
  EXPECT_FALSE(fs::exists(m.archive()));
  EXPECT_EQ(server.requests().size(), 1u);

  // An archive still present and valid is only unpacked again.
  const std::string other = archive_bytes({{"other/tokens.txt", T::File, "other"}});
  // The server still answers with the first archive, whose checksum does not match this catalogue,
  // so fetching would fail the call as well as raise the request count.
  InstalledModel kept(other, server.url());
  fs::create_directories(kept.archive().parent_path());
  // Placed under the name taken from the URL, where the download looks for an earlier copy.
  std::ofstream(kept.archive(), std::ios::binary) << other;
  r = call_download(kept.app, kept.id, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(slurp(kept.folder() / "other" / "tokens.txt"), "other");
  EXPECT_FALSE(fs::exists(kept.folder() / "old"));
  EXPECT_TRUE(fs::exists(kept.folder() / ".complete"));
  // The one request is from the first half of the test.
  EXPECT_EQ(server.requests().size(), 1u) << "no request for the kept archive";
}
