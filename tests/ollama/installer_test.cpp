/*
 * Runs the engine installation end to end against a loopback server that plays both the releases
 * API and the download host. EngineRig redirects the data folder and the download origins, packs
 * an archive and publishes it with its real digest; a test may then change the release, the
 * archive or the replies before it calls install(). The outcome is read from the returned path or
 * error, the log, the app's events, the requests the server saw and the files left on disk. The
 * choice of release asset is also tested alone, without a server.
 */
#include "ollama/installer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "download/origins.h"
#include "download/sha256.h"
#include "ollama/commands.h"
#include "ollama/server.h"
#include "support/archive_builder.h"
#include "support/fake_app.h"
#include "support/http_server.h"
#include "support/log_capture.h"
#include "support/read_whole.h"
#include "support/temp_dir.h"

using namespace kavo::ollama;
using kavo::testing::ArchiveItem;
using kavo::testing::FakeApp;
using kavo::testing::HttpReply;
using kavo::testing::HttpRequest;
using kavo::testing::HttpServer;
using kavo::testing::LogCapture;
using kavo::testing::slurp;
using kavo::testing::TempDir;
using nlohmann::json;
namespace fs = std::filesystem;
using T = ArchiveItem::Type;

namespace {

// Every file below `dir` (links included), as paths relative to it.
std::vector<std::string> files_below(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing folder counts as empty, and plain directories are not listed, so callers that care
  // about a leftover empty folder check for it separately.
  if (!fs::exists(dir, ec)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), dir).string());
  return out;
}

// The model-server stand-in packed as the engine's bin/ollama, so the installed engine really starts.
std::vector<ArchiveItem> standin_engine() {
  std::string standin = std::string(std::getenv("KAVO_SOURCE_DIR")) + "/tests/standin/";
  // The program needs mode 0755 to be started after unpacking. The library link points at a
  // sibling inside the tree, so it is a link the unpacker has to accept and keep.
  return {{"bin/", T::Dir},
          {"bin/ollama", T::File, slurp(standin + "ollama"), 0755},
          {"bin/server.mjs", T::File, slurp(standin + "server.mjs")},
          {"lib/ollama/libstub.so.1.0", T::File, "stub"},
          {"lib/ollama/libstub.so.1", T::Symlink, "libstub.so.1.0"}};
}

// Used both to publish the archive and to check the request path and the log line, so these cannot
// drift apart.
const char* kAssetPath = "/ollama/ollama/releases/download/v0.12.6/ollama-linux-amd64.tar.zst";

// A private home, a releases-API and archive server on loopback, and the app's origins pointed at it.
struct EngineRig {
  TempDir home;
  // The value each variable had before its first change; nullopt means it was not set.
  std::map<std::string, std::optional<std::string>> saved;
  std::string archive;
  json release;
  int api_status = 200;
  std::optional<size_t> cut_at;  // where the archive's transfers break off
  // Declared after the fields its handler reads: they exist before the server starts and are
  // destroyed after it has stopped.
  HttpServer server{[this](const HttpRequest& r) {
    if (r.path == "/repos/ollama/ollama/releases/latest") return HttpReply{api_status, {}, release.dump()};
    // Any other repository's downloads too, so a URL that walks out of ours would get an archive.
    if (r.path.find("/releases/download/") == std::string::npos) return HttpReply{404, {}, ""};
    // The handler reads archive and cut_at anew for every request, so a test can change them
    // between two installs.
    HttpReply reply{200, {}, archive, true, cut_at};
    if (std::string range = r.header("range"); !range.empty()) {
      // Skips the six characters of "bytes="; stoul then stops at the dash. For a 1000-byte
      // archive, "bytes=500-" gives start 500 and the answer "bytes 500-999/1000" with the last
      // 500 bytes.
      size_t start = std::stoul(range.substr(6));
      reply = {206,
               {{"Content-Range", fmt::format("bytes {}-{}/{}", start, archive.size() - 1, archive.size())}},
               archive.substr(start)};
    }
    return reply;
  }};
  FakeApp app;
  fs::path data = home.path() / "com.quenlarkworks.kavo";

  void set(const std::string& name, std::optional<std::string> value) {
    // Only the first change records the old value. Recording again would save the test's own value
    // and the destructor would restore that.
    if (!saved.contains(name)) {
      // The value is copied into a string at once, because a later setenv may invalidate the
      // pointer getenv returned.
      const char* old = std::getenv(name.c_str());
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    value ? (void)::setenv(name.c_str(), value->c_str(), 1) : (void)::unsetenv(name.c_str());
  }

  explicit EngineRig(const std::vector<ArchiveItem>& entries = standin_engine()) {
    set("XDG_DATA_HOME", home.path().string());
    set("LOCALAPPDATA", std::nullopt);
    set("PATH", "/usr/local/bin:/usr/bin:/bin");  // no other ollama to find
    // Needs the server running, since the release it publishes contains the server's URLs.
    pack(entries);
    kavo::download::DownloadOrigins origins;
    // The expected download host becomes the loopback server, which is why the bad-URL cases below
    // must differ from it in host or path.
    origins.releases_api = origins.releases_web = server.url();
    app.state().manage(std::make_shared<kavo::download::DownloadOrigins>(origins));
    // The CPU is fixed so that the choice of asset does not depend on the machine running the
    // tests.
    EngineInstallOptions options{"amd64", {}};
    // With an empty list no test has to sit through a retry delay.
    options.downloader.retry_delays = {};
    app.state().manage(std::make_shared<EngineInstallOptions>(options));
  }
  ~EngineRig() {
    for (auto& [k, v] : saved) v ? (void)::setenv(k.c_str(), v->c_str(), 1) : (void)::unsetenv(k.c_str());
  }

  // Packs `entries` as the served archive and publishes it with its true digest.
  void pack(const std::vector<ArchiveItem>& entries) {
    // The folder is deleted when pack returns, so the bytes are kept in memory and the digest is
    // taken while the file still exists.
    TempDir work;
    fs::path file = work.path() / "ollama-linux-amd64.tar.zst";
    ASSERT_TRUE(kavo::testing::write_archive(file, entries));
    archive = slurp(file);
    json asset = {{"name", "ollama-linux-amd64.tar.zst"},
                  {"browser_download_url", server.url(kAssetPath)},
                  {"digest", "sha256:" + *kavo::download::sha256_file(file)},
                  {"size", archive.size()}};
    // The decoy comes first and shares the wanted name's beginning, so a loose name match would
    // pick it. Its null digest also checks that one incomplete asset does not make the release
    // unreadable.
    json decoy = {{"name", "ollama-linux-amd64-rocm.tar.zst"},
                  {"browser_download_url", server.url("/ollama/ollama/releases/download/v0.12.6/rocm")},
                  {"digest", nullptr}};
    release = {{"tag_name", "v0.12.6"},
               {"html_url", "https://example.invalid/release"},
               {"assets", {decoy, {{"name", "OllamaSetup.exe"}, {"browser_download_url", "x"}}, asset}}};
  }
  // Index 2 relies on the order of the assets in pack(). As pack() rebuilds the release, an edit
  // made through this reference must come after the last pack().
  json& asset() { return release["assets"][2]; }
  // Counts downloads from any repository path, so a request that left the expected repository
  // would show up too.
  size_t archive_requests() const {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.path.find("/releases/download/") != std::string::npos;
    return n;
  }
  std::vector<kavo::host::json> events() const {
    std::vector<kavo::host::json> out;
    for (auto& e : app.events()) out.push_back(e.payload);
    return out;
  }
  // The install command, as the setup wizard calls it.
  tl::expected<std::string, std::string> install(bool consent = true) {
    // Goes through the command rather than the installer itself, so the consent check, the events
    // and the JSON form of the result are covered as well.
    kavo::host::Call call{"ollama_install"};
    kavo::host::CommandContext ctx(app, call);
    auto answer = ollama_install(ctx, consent);
    if (!answer) return tl::unexpected(answer.error().get<std::string>());
    return answer->get<std::string>();
  }
};

int free_port() {
  // The probe is closed on return, so nothing of the test's own listens on the port that is handed
  // out.
  HttpServer probe([](const HttpRequest&) { return HttpReply{}; });
  return probe.port();
}

}  // namespace

TEST(EngineInstall, TheVerifiedArchiveIsInstalledFoundAndStarts) {
  EngineRig rig;
  // Must exist before the install, since it is compared with the complete list of captured lines.
  LogCapture log("kavo::ollama::installer");
  auto r = rig.install();
  ASSERT_TRUE(r) << r.error();
  fs::path exe = rig.data / "Programs/Ollama/bin/ollama";
  EXPECT_EQ(*r, exe.string());
  // The lookup takes no argument: it finds the engine through the XDG_DATA_HOME that the rig set.
  EXPECT_EQ(find_ollama_exe(), exe);
  EXPECT_TRUE(fs::is_symlink(rig.data / "Programs/Ollama/lib/ollama/libstub.so.1"));
  EXPECT_FALSE(fs::exists(rig.data / "downloads")) << "the archive and its folder are gone";
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info installed Ollama v0.12.6 from " + rig.server.url(kAssetPath)});
  EXPECT_FALSE(fs::exists(rig.data / "Programs/.Ollama-staging"));

  auto requests = rig.server.requests();
  // One API call and one archive download; an extra retry or probe would fail here.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("accept"), "application/vnd.github+json");
  EXPECT_EQ(requests[1].path, kAssetPath);
  auto ev = rig.events();
  // The number of progress events before the end is not fixed, so the last four are counted from
  // the back. Without this check a shorter list would make the unsigned subtractions below wrap.
  ASSERT_GE(ev.size(), 4u);
  // The last download event reports received equal to total and carries no phase; the phase events
  // follow in the order unpacking, verifying, installing.
  EXPECT_EQ(ev[ev.size() - 4].dump(),
            fmt::format(R"({{"id":"ollama-installer","received":{0},"total":{0}}})", rig.archive.size()));
  EXPECT_EQ(ev[ev.size() - 3].dump(), R"({"id":"ollama-installer","received":0,"total":null,"phase":"unpacking"})");
  EXPECT_EQ(ev[ev.size() - 2]["phase"], "verifying");
  EXPECT_EQ(ev[ev.size() - 1]["phase"], "installing");

  // The installed engine is the one the app starts.
  auto state = *OllamaState::create("http://127.0.0.1:" + std::to_string(free_port()));
  EXPECT_EQ((*ollama_status_of(*state))["path"], exe.string());
  auto started = start_ollama(*state);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, "started");
  EXPECT_EQ((*ollama_status_of(*state))["state"], "running");
  // Stopped first, so the second install does not replace the files of a running program.
  state->stop_started_server();

  // A second install replaces the first in place.
  ASSERT_TRUE(rig.install());
  EXPECT_TRUE(fs::exists(exe));
  // Neither the staging folder nor the set-aside previous engine may outlive a successful install.
  EXPECT_FALSE(fs::exists(rig.data / "Programs/.Ollama-old"));
}

TEST(EngineInstall, BadAnswersAndArchivesAreRefusedAndLeaveNothing) {
  struct Case {
    const char* what;
    // Runs on a freshly packed rig, before the install, so each case differs from a working setup
    // by this one change.
    std::function<void(EngineRig&)> spoil;
    std::string error;  // a prefix of the rejection
    bool fetched;       // whether the archive was downloaded at all
  };
  auto not_trusted = [](const std::string& why) {
    return "The downloaded installer did not pass the security check (" + why + "), so it was not installed.";
  };
  const std::vector<Case> cases = {
      {"no consent", [](EngineRig&) {}, "Installing Ollama needs your permission first.", false},
      {"no digest", [](EngineRig& r) { r.asset().erase("digest"); },
       not_trusted("the download has no checksum to verify it with"), false},
      {"a digest of another kind", [](EngineRig& r) { r.asset()["digest"] = "md5:0123"; },
       not_trusted("the download has no checksum to verify it with"), false},
      {"a digest that does not match", [](EngineRig& r) { r.asset()["digest"] = "sha256:" + std::string(64, 'a'); },
       "The downloaded file is corrupted (expected checksum " + std::string(64, 'a'), true},
      {"an http URL on another host",
       [](EngineRig& r) {
         // The same server and path under another host name. It would answer, so zero archive
         // requests shows that the URL was refused before the download.
         r.asset()["browser_download_url"] = "http://localhost:" + std::to_string(r.server.port()) + kAssetPath;
       },
       not_trusted("the download is not hosted where Kavo expects it"), false},
      {"an https URL on a look-alike host",
       [](EngineRig& r) { r.asset()["browser_download_url"] = r.server.url() + ".evil.example" + kAssetPath; },
       not_trusted("the download is not hosted where Kavo expects it"), false},
      {"another repository's downloads",
       [](EngineRig& r) {
         // The host is right and only the owner in the path differs, so comparing hosts alone
         // would let it through.
         r.asset()["browser_download_url"] = r.server.url("/evil/ollama/releases/download/x.tar.zst");
       },
       not_trusted("the download is not hosted where Kavo expects it"), false},
      {"a way out of the downloads by dot segments",
       [](EngineRig& r) {
         // Four climbs undo the four segments /ollama/ollama/releases/download, so the path ends
         // at /other/repo although the raw text starts with the expected prefix.
         r.asset()["browser_download_url"] = r.server.url(
             "/ollama/ollama/releases/download/../../../../other/repo/releases/download/v1/"
             "ollama-linux-amd64.tar.zst");
       },
       not_trusted("the download is not hosted where Kavo expects it"), false},
      {"a way out by encoded dots",
       [](EngineRig& r) {
         // The dots are percent-encoded in both letter cases, so a search for a literal ".." would
         // not find them.
         r.asset()["browser_download_url"] =
             r.server.url("/ollama/ollama/releases/download/%2e%2e/%2E%2E/other/releases/download/x.tar.zst");
       },
       not_trusted("the download is not hosted where Kavo expects it"), false},
      {"a way out by backslashes",
       [](EngineRig& r) {
         // Each pair is one backslash in the URL. Some URL parsers read it as a slash, which would
         // turn these into climbs.
         r.asset()["browser_download_url"] =
             r.server.url("/ollama/ollama/releases/download/..\\..\\other/releases/download/x.tar.zst");
       },
       not_trusted("the download is not hosted where Kavo expects it"), false},
      {"an entry outside the folder",
       [](EngineRig& r) {
         // Packing again publishes a matching digest, so the checksum passes and the refusal has
         // to come from the entry's path. The good entry before it shows that nothing already
         // unpacked is kept.
         r.pack({{"bin/ollama", T::File, "x", 0755}, {"../../escape", T::File, "x"}});
       },
       not_trusted("the archive holds an unsafe entry: ../../escape"), true},
      {"a link out of the folder",
       [](EngineRig& r) {
         r.pack({{"bin/ollama", T::Symlink, "/bin/sh"}});
       },
       not_trusted("the archive holds an unsafe entry: bin/ollama (link)"), true},
      {"no engine in the archive",
       [](EngineRig& r) {
         // Correctly hosted, with a matching digest and harmless paths; it fails only because the
         // program is missing.
         r.pack({{"README", T::File, "x"}});
       },
       "Installing Ollama failed: the downloaded archive has no bin/ollama program", true},
      {"no archive for this CPU", [](EngineRig& r) { r.asset()["name"] = "ollama-linux-arm64.tar.zst"; },
       "There is no Ollama download for this computer in the newest release.", false},
      {"no release", [](EngineRig& r) { r.api_status = 404; }, "There is no Ollama release to install.", false},
      {"a failing API", [](EngineRig& r) { r.api_status = 500; }, "GitHub answered with an error (HTTP 500).", false},
      {"an unreadable answer", [](EngineRig& r) { r.release = json::array(); },
       "GitHub sent an answer Kavo could not read.", false},
  };
  for (const auto& c : cases) {
    // A new rig for each case: its destructor restores the environment and its home folder starts
    // empty.
    EngineRig rig;
    c.spoil(rig);
    LogCapture log("kavo::ollama::installer");
    // The consent case is recognised by its label, so renaming that label here or in the table
    // alone would make the case install with consent.
    auto r = rig.install(std::string(c.what) != "no consent");
    ASSERT_FALSE(r) << c.what;
    // Compared as a prefix because the checksum message goes on after the expected digest.
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << c.what << ": " << r.error();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"warning Ollama install failed: " + r.error()}) << c.what;
    EXPECT_EQ(rig.archive_requests(), c.fetched ? 1u : 0u) << c.what;
    EXPECT_EQ(files_below(rig.data), std::vector<std::string>{}) << c.what << ": nothing left behind";
    EXPECT_FALSE(fs::exists(rig.data / "downloads")) << c.what << ": no empty download folder either";
    // Looks one level above the data folder, which files_below(rig.data) does not cover.
    EXPECT_FALSE(fs::exists(rig.home.path() / "escape")) << c.what;
    EXPECT_FALSE(find_ollama_exe()) << c.what << ": nothing to run";
  }
}

TEST(EngineInstall, ABrokenDownloadIsKeptForTheNextAttemptToResume) {
  EngineRig rig;
  // With a 1000-byte archive the transfer breaks after 500 bytes and the error reads "500 of 1000
  // bytes".
  rig.cut_at = rig.archive.size() / 2;
  LogCapture log("kavo::ollama::installer");
  auto r = rig.install();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            fmt::format("Download failed: connection closed early ({} of {} bytes)", *rig.cut_at, rig.archive.size()));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning Ollama install failed: " + r.error()});
  // Unlike a refused archive, a partial one stays, under its .part name, since its bytes are still
  // of use.
  EXPECT_EQ(files_below(rig.data),
            std::vector<std::string>{"downloads/ollama-installer/ollama-linux-amd64.tar.zst.part"});
  EXPECT_FALSE(find_ollama_exe());

  rig.cut_at.reset();
  ASSERT_TRUE(rig.install());
  // The resumed request starts where the first transfer was cut, which shows that the size of the
  // kept part sets the offset. The install then succeeds only if both halves join into a file with
  // the published digest.
  EXPECT_EQ(rig.server.ranges().back(), fmt::format("bytes={}-", rig.archive.size() / 2));
  EXPECT_FALSE(fs::exists(rig.data / "downloads"));
}

TEST(EngineInstall, AssetPick) {
  auto asset = [](std::string name) { return kavo::download::ReleaseAsset{std::move(name), "u", {}, 0}; };
  // The amd64 .tgz stands before the .tar.zst, so taking the first match would give the wrong
  // answer. The zstd name is in capitals to show that letter case is ignored.
  std::vector<kavo::download::ReleaseAsset> all = {asset("ollama-darwin.tgz"),
                                                   asset("ollama-linux-amd64-rocm.tar.zst"),
                                                   asset("ollama-linux-arm64.tgz"),
                                                   asset("ollama-linux-amd64.tgz"),
                                                   asset("OLLAMA-LINUX-AMD64.TAR.ZST"),
                                                   asset("ollama-windows-amd64.zip"),
                                                   asset("ollama-linux-arm64-jetpack6.tar.zst")};
  EXPECT_EQ(pick_engine_asset(all, "amd64")->name, "OLLAMA-LINUX-AMD64.TAR.ZST");  // zstd before gzip
  // The only arm64 zstd archive is the jetpack6 variant; the preference for zstd must not reach
  // past the plain name.
  EXPECT_EQ(pick_engine_asset(all, "arm64")->name, "ollama-linux-arm64.tgz");
  EXPECT_FALSE(pick_engine_asset(all, ""));
  // The whole name has to match: a checksum file with an extra ending and a name with extra text
  // in front are both passed over.
  EXPECT_FALSE(
      pick_engine_asset({asset("ollama-linux-amd64.tar.gz.sha256"), asset("x-ollama-linux-amd64.tgz")}, "amd64"));
  EXPECT_EQ(pick_engine_asset({asset("ollama-linux-amd64.tar.gz")}, "amd64")->name, "ollama-linux-amd64.tar.gz");
}
