/*
 * Gives a test a temporary data folder, a fake app and a server whose replies are computed on each
 * request from members the test may change. The constructor points the app at them through managed
 * state and publishes v0.2.0; call() then runs a command on that app. Environment variables
 * changed with set() get their old values back in the destructor.
 */
#pragma once
// A releases stand-in on loopback for the update tests: the API answer and the
// package it serves are the test's to set, and the app's origins point at it.
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "download/origins.h"
#include "download/sha256.h"
#include "support/fake_app.h"
#include "support/http_server.h"
#include "updates/config.h"
#include "updates/state.h"

namespace kavo::testing {

inline std::string sha256_of(const std::string& bytes) {
  download::Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  return sha.hex();
}

// The order of the members matters: `updates` is built from `home`, and `server` comes after the
// handlers and data its callback reads, so it is destroyed before them.
struct UpdateRig {
  TempDir home;
  // The value before the first change; nullopt means the variable was not set.
  std::map<std::string, std::optional<std::string>> saved;
  std::string package = std::string(300'000, 'P');
  std::function<HttpReply(const HttpRequest&)> api;    // default: `release` as JSON
  std::function<HttpReply(const HttpRequest&)> files;  // default: `package`, with byte ranges
  nlohmann::json release;
  HttpServer server{[this](const HttpRequest& r) {
    // Any path other than the API one is answered as a package request, whatever file it names.
    if (r.path == "/repos/quenlark-hub/Kavo/releases/latest") return api ? api(r) : HttpReply{200, {}, release.dump()};
    return files ? files(r) : ranged(r, package);
  }};
  FakeApp app;
  std::filesystem::path updates = home.path() / "com.quenlarkworks.kavo" / "updates";

  static HttpReply ranged(const HttpRequest& r, const std::string& bytes) {
    std::string range = r.header("range");
    if (range.empty()) return {200, {}, bytes};
    // Skips "bytes=" and reads up to the dash, so "bytes=100000-" gives 100000. An end offset
    // would be ignored.
    size_t start = std::stoul(range.substr(6));
    if (start >= bytes.size()) return {416, {{"Content-Range", "bytes */" + std::to_string(bytes.size())}}, ""};
    // For a start of 100000 in 300000 bytes the header reads "bytes 100000-299999/300000".
    return {206,
            {{"Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(bytes.size() - 1) + "/" +
                                   std::to_string(bytes.size())}},
            bytes.substr(start)};
  }

  void set(const std::string& name, std::optional<std::string> value) {
    // Only the first change saves the old value, so setting PATH twice still restores the
    // original.
    if (!saved.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    value ? (void)::setenv(name.c_str(), value->c_str(), 1) : (void)::unsetenv(name.c_str());
  }

  UpdateRig() {
    set("XDG_DATA_HOME", home.path().string());
    download::DownloadOrigins origins;
    origins.releases_api = origins.releases_web = server.url();
    app.state().manage(std::make_shared<download::DownloadOrigins>(origins));
    updates::UpdateConfig config{.version = "0.1.1", .arch = "amd64", .connect_timeout_s = 5, .total_timeout_s = 2};
    // Short delays keep tests that retry or quit quick.
    config.downloader.retry_delays = {std::chrono::milliseconds(10), std::chrono::milliseconds(10)};
    config.quit_delay = std::chrono::milliseconds(10);
    app.state().manage(std::make_shared<updates::UpdateConfig>(config));
    app.state().manage(std::make_shared<updates::UpdateState>());
    publish("v0.2.0");
  }
  ~UpdateRig() {
    for (auto& [k, v] : saved) v ? (void)::setenv(k.c_str(), v->c_str(), 1) : (void)::unsetenv(k.c_str());
  }

  // A release `tag` with the package as kavo_<tag>_amd64.deb beside an arm64 one.
  void publish(const std::string& tag) {
    std::string path = "/quenlark-hub/Kavo/releases/download/" + tag + "/";
    // The digest and size are taken from `package` now, so a test that changes the package has to
    // publish again. The arm64 entry comes first and has no digest.
    release = {{"tag_name", tag},
               {"html_url", server.url("/quenlark-hub/Kavo/releases/tag/" + tag)},
               {"body", "Fixes."},
               {"assets",
                {{{"name", "kavo_arm64.deb"}, {"browser_download_url", server.url(path + "kavo_arm64.deb")}},
                 {{"name", "kavo_" + tag + "_amd64.deb"},
                  {"browser_download_url", server.url(path + "kavo_" + tag + "_amd64.deb")},
                  {"digest", "sha256:" + sha256_of(package)},
                  {"size", package.size()}}}}};
  }
  // The amd64 entry is the second one in publish(). The reference does not survive another
  // publish(), which replaces the whole release.
  nlohmann::json& asset() { return release["assets"][1]; }

  host::Answer call(const char* name, const std::function<host::Answer(host::CommandContext&)>& fn) {
    host::Call c{name};
    host::CommandContext ctx(app, c);
    return fn(ctx);
  }
};

}  // namespace kavo::testing
