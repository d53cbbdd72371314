/*
 * Feeds tables of asset names, release descriptions and HTTP replies to the update check and
 * compares its answers word for word. A check case starts from the release UpdateRig publishes,
 * 0.2.0 against an own version of 0.1.1, spoils one thing and calls check_for_update through the
 * rig. The rig builds its reply when the request arrives, so changes have to come before the call.
 * A flaw in the installer asset still yields an "available" answer with a reason, while a failed
 * exchange or an unreadable tag rejects the call.
 */
#include "updates/check.h"

#include <gtest/gtest.h>

#include "updates/commands.h"
#include "updates/rig.h"

using namespace kavo::updates;
using kavo::download::ReleaseAsset;
using kavo::testing::HttpReply;
using kavo::testing::HttpRequest;
using kavo::testing::UpdateRig;

// The order of the list does not decide: kavo_amd64.deb wins although the plain kavo.deb comes
// before it. A name without an architecture, or with "all", serves amd64 when no exact match
// exists. A request for arm64 or for an empty architecture finds nothing, even with a
// kavo_arm64.deb in the list.
TEST(InstallerAssetPick, Table) {
  // The entries differ in their names alone, so a choice can rest on nothing else.
  auto named = [](std::vector<std::string> names) {
    std::vector<ReleaseAsset> out;
    for (auto& n : names) out.push_back({n, "u", {}, 0});
    return out;
  };
  struct Case {
    std::vector<std::string> names;
    std::string arch;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {{"kavo_arm64.deb", "kavo_amd64.deb"}, "amd64", "kavo_amd64.deb"},
      {{"Kavo-Setup-x64.exe", "kavo_x86_64.DEB"}, "amd64", "kavo_x86_64.DEB"},
      {{"kavo_aarch64.deb", "kavo.deb", "kavo_amd64.deb"}, "amd64", "kavo_amd64.deb"},
      {{"kavo_aarch64.deb", "kavo_all.deb"}, "amd64", "kavo_all.deb"},
      {{"kavo_arm64.deb", "kavo-setup.exe", "kavo_amd64.rpm"}, "amd64", std::nullopt},
      {{"kavo_amd64.deb.sha256"}, "amd64", std::nullopt},
      {{"kavo_arm64.deb", "kavo_amd64.deb", "kavo.deb"}, "arm64", std::nullopt},
      {{"kavo_amd64.deb"}, "", std::nullopt},
      {{}, "amd64", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = pick_installer_asset(named(c.names), c.arch);
    EXPECT_EQ(got ? std::optional(got->name) : std::nullopt, c.want) << c.arch << " " << c.names.size();
  }
}

// The text alternates one-byte "a" and two-byte "é", so 4000 code points take 2000 + 2000 * 2 =
// 6000 bytes. A cut that counted bytes would stop at 4000.
TEST(UpdateNotes, CutByCodePoints) {
  std::string five_k;
  for (int i = 0; i < 5000; ++i) five_k += i % 2 ? "é" : "a";
  std::string cut = cut_code_points(five_k, 4000);
  EXPECT_EQ(cut.size(), 2000u + 2000u * 2);
  // The emoji takes four bytes in UTF-8; a limit of 1 must keep it whole.
  EXPECT_EQ(cut_code_points("😀😀", 1), "😀");
  EXPECT_EQ(cut_code_points("short", 4000), "short");
}

TEST(UpdateCheck, AnswersForEachKindOfRelease) {
  UpdateRig rig;
  auto check = [](UpdateRig& r) { return r.call("check_for_update", check_for_update); };
  auto r = check(rig);
  ASSERT_TRUE(r) << r.error();
  // Both sides are compared as text and ordered_json keeps insertion order, so a change in the
  // order of the members fails here too. The reason is present as null when the release can be
  // installed.
  EXPECT_EQ(r->dump(), nlohmann::ordered_json({{"status", "available"},
                                               {"current", "0.1.1"},
                                               {"latest", "0.2.0"},
                                               {"notes", "Fixes."},
                                               {"page_url", rig.server.url("/quenlark-hub/Kavo/releases/tag/v0.2.0")},
                                               {"installable", true},
                                               {"reason", nullptr},
                                               {"size_bytes", rig.package.size()}})
                           .dump());
  auto request = rig.server.requests().at(0);
  EXPECT_EQ(request.header("accept"), "application/vnd.github+json");
  EXPECT_EQ(request.header("user-agent"), "Kavo-update-check");

  struct Case {
    const char* what;
    std::function<void(UpdateRig&)> change;
    std::string want;  // the answer, or the rejection text
  };
  // The tag "0.1.1-rc.1" differs from the own 0.1.1 but ranks below it, so it must not be offered
  // as an update.
  const std::vector<Case> cases = {
      {"same version", [](UpdateRig& r) { r.publish("V0.1.1"); },
       R"({"status":"up-to-date","current":"0.1.1","latest":"0.1.1"})"},
      {"a pre-release of ours", [](UpdateRig& r) { r.publish("0.1.1-rc.1"); },
       R"({"status":"up-to-date","current":"0.1.1","latest":"0.1.1-rc.1"})"},
      {"no installer", [](UpdateRig& r) { r.release["assets"].erase(1); },
       "There is no installer for this computer in that release."},
      {"no digest", [](UpdateRig& r) { r.asset()["digest"] = nullptr; },
       "The installer has no checksum to verify it with."},
      {"upper-case digest prefix", [](UpdateRig& r) { r.asset()["digest"] = "SHA256:" + std::string(64, 'a'); },
       "The installer has no checksum to verify it with."},
      {"an http URL",
       [](UpdateRig& r) {
         // The path is one a real asset could have, so the refusal has to come from the origin.
         r.asset()["browser_download_url"] = "http://localhost:1/quenlark-hub/Kavo/releases/download/v0.2.0/k.deb";
       },
       "The installer is not hosted where Kavo expects it."},
      {"another host",
       [](UpdateRig& r) {
         r.asset()["browser_download_url"] = "https://evil.example/quenlark-hub/Kavo/releases/download/v0.2.0/k.deb";
       },
       "The installer is not hosted where Kavo expects it."},
      {"a way out of the release downloads by dot segments",
       [](UpdateRig& r) {
         // The four ".." steps remove download, releases, Kavo and quenlark-hub, which leaves
         // /other/repo/releases/download/v1/. The raw text still begins with the expected folder,
         // so comparing prefixes alone would accept it.
         r.asset()["browser_download_url"] = r.server.url(
             "/quenlark-hub/Kavo/releases/download/../../../../other/repo/releases/download/v1/kavo_9.0.0_amd64.deb");
       },
       "The installer is not hosted where Kavo expects it."},
      {"a way out by encoded dots",
       [](UpdateRig& r) {
         // "%2e" is an encoded dot. Once decoded, the four steps climb from v0.2.0 up to
         // /quenlark-hub/x/k.deb.
         r.asset()["browser_download_url"] =
             r.server.url("/quenlark-hub/Kavo/releases/download/v0.2.0/%2e%2e/%2e%2e/%2e%2e/%2e%2e/x/k.deb");
       },
       "The installer is not hosted where Kavo expects it."},
      {"a way out by backslashes",
       [](UpdateRig& r) {
         // Some URL parsers read a backslash as a slash, which would turn this into four steps up.
         r.asset()["browser_download_url"] =
             r.server.url("/quenlark-hub/Kavo/releases/download/..\\..\\..\\..\\x/k.deb");
       },
       "The installer is not hosted where Kavo expects it."},
      {"no digest and another host",
       [](UpdateRig& r) {
         // With two flaws at once the missing checksum is the one reported, which fixes the order
         // of the checks.
         r.asset()["digest"] = nullptr;
         r.asset()["browser_download_url"] = "https://evil.example/";
       },
       "The installer has no checksum to verify it with."},
      {"404", [](UpdateRig& r) { r.api = [](const HttpRequest&) {
                                   // A 404 is an ordinary answer without a "latest" member, not a
                                   // rejection.
                                   return HttpReply{404, {}, "{}"};
                                 }; },
       R"({"status":"no-release","current":"0.1.1"})"},
      {"403", [](UpdateRig& r) { r.api = [](const HttpRequest&) {
                                   return HttpReply{403, {}, "{}"};
                                 }; },
       "GitHub is asking Kavo to slow down. Please try again in a little while."},
      {"429", [](UpdateRig& r) { r.api = [](const HttpRequest&) {
                                   return HttpReply{429, {}, "{}"};
                                 }; },
       "GitHub is asking Kavo to slow down. Please try again in a little while."},
      {"500", [](UpdateRig& r) { r.api = [](const HttpRequest&) {
                                   return HttpReply{500, {}, "oops"};
                                 }; },
       "GitHub answered with an error (HTTP 500)."},
      {"garbage", [](UpdateRig& r) { r.api = [](const HttpRequest&) {
                                       return HttpReply{200, {}, "<html>"};
                                     }; },
       "GitHub sent an answer Kavo could not read."},
      {"a required member missing", [](UpdateRig& r) { r.release.erase("html_url"); },
       "GitHub sent an answer Kavo could not read."},
      {"a body cut short",
       [](UpdateRig& r) {
         r.api = [&r](const HttpRequest&) {
           HttpReply h{200, {}, r.release.dump()};
           // The body ends after 10 bytes, and the broken transfer must be reported as a network
           // failure, not as unreadable JSON.
           h.cut_at = 10;
           return h;
         };
       },
       "Kavo could not reach GitHub. Check your internet connection and try again."},
      {"a stalled answer",
       [](UpdateRig& r) {
         r.api = [](const HttpRequest&) {
           HttpReply h{200, {}, "{}"};
           h.cut_at = 0;
           // The stall is far longer than the rig's total_timeout_s of 2, so the check has to give
           // up by itself.
           h.stall = std::chrono::seconds(30);
           return h;
         };
       },
       "Kavo could not reach GitHub. Check your internet connection and try again."},
      {"an answer without end",
       [](UpdateRig& r) {
         r.api = [](const HttpRequest&) {
           // One body holds 64 KiB and the limit of 8 MiB is 128 times that, so the reply must run
           // on past its body to reach it.
           HttpReply h{200, {}, std::string(65536, ' ')};
           h.endless = true;
           return h;
         };
       },
       "GitHub's answer grew past 8 MiB, far beyond any real release, so Kavo stopped reading it."},
      {"an unusual tag", [](UpdateRig& r) { r.publish("Cedar"); }, "The newest release has an unusual name (Cedar)."},
      {"two numbers", [](UpdateRig& r) { r.publish("v1.2"); }, "The newest release has an unusual name (v1.2)."},
  };
  for (const auto& c : cases) {
    // A new rig for each case keeps a changed reply or asset from reaching the next one.
    UpdateRig rig;
    c.change(rig);
    auto got = check(rig);
    // For an available release `want` is the reason it cannot be installed; otherwise it is the
    // whole answer or the rejection text.
    if (got && (*got)["status"] == "available") {
      EXPECT_FALSE((*got)["installable"].get<bool>()) << c.what;
      EXPECT_EQ((*got)["reason"], c.want) << c.what;
    } else {
      EXPECT_EQ(got ? got->dump() : got.error().get<std::string>(), c.want) << c.what;
    }
  }
}

// An unknown own version is an error only when there is a release to compare it with; after a 404
// the answer is still "no-release".
TEST(UpdateCheck, OwnVersion) {
  UpdateRig rig;
  rig.app.state().get<UpdateConfig>()->version = "unknown";
  EXPECT_EQ(rig.call("check_for_update", check_for_update).error(), "Kavo does not know its own version number.");
  rig.api = [](const HttpRequest&) { return HttpReply{404, {}, ""}; };
  EXPECT_EQ(rig.call("check_for_update", check_for_update)->dump(), R"({"status":"no-release","current":"unknown"})");
  // An empty handler brings back the rig's default reply, built from `release`.
  rig.api = nullptr;
  // A pre-release can be updated to a later one: rc.2 ranks above rc.1.
  rig.app.state().get<UpdateConfig>()->version = "1.0.0-rc.1";
  rig.publish("1.0.0-rc.2");
  EXPECT_EQ((*rig.call("check_for_update", check_for_update))["status"], "available");
}
