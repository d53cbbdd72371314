#include "ollama/installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "download/origins.h"
#include "support/fake_app.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

using namespace kavo::ollama;
using kavo::testing::FakeApp;
using kavo::testing::HttpReply;
using kavo::testing::HttpRequest;
using kavo::testing::HttpServer;
using kavo::testing::TempDir;
namespace fs = std::filesystem;

namespace {

struct ScriptedVerifier : SignatureVerifier {
  std::optional<std::string> reason;
  std::vector<std::string> checked;  // the file's content at check time
  std::optional<std::string> check(const fs::path& file) override {
    std::ifstream in(file);
    checked.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return reason;
  }
};

struct ScriptedRunner : InstallerRunner {
  tl::expected<fs::path, std::string> answer = fs::path("/opt/ollama");
  int runs = 0;
  tl::expected<fs::path, std::string> run(const fs::path& installer) override {
    ++runs;
    EXPECT_TRUE(fs::exists(installer));
    return answer;
  }
};

struct InstallRig {
  TempDir home;
  std::string old = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  std::string installer_body = std::string(300'000, 'I');
  HttpServer server{[this](const HttpRequest&) { return HttpReply{200, {}, installer_body}; }};
  FakeApp app;
  std::shared_ptr<ScriptedVerifier> verifier = std::make_shared<ScriptedVerifier>();
  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
  fs::path folder = home.path() / "com.quenlarkworks.kavo" / "downloads" / "ollama-installer";

  InstallRig() {
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    app.state().manage(std::make_shared<kavo::download::DownloadOrigins>(
        kavo::download::DownloadOrigins{std::nullopt, server.url("/download/OllamaSetup.exe")}));
  }
  ~InstallRig() { old.empty() ? (void)::unsetenv("XDG_DATA_HOME") : (void)::setenv("XDG_DATA_HOME", old.c_str(), 1); }
  tl::expected<std::string, std::string> install(bool consent = true) {
    return install_ollama(app, consent, {verifier, runner, {}});
  }
  std::vector<kavo::host::json> events() {
    std::vector<kavo::host::json> out;
    for (auto& e : app.events()) out.push_back(e.payload);
    return out;
  }
};

}  // namespace

TEST(OllamaInstaller, HappyPath) {
  InstallRig s;
  auto r = s.install();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "/opt/ollama");
  EXPECT_EQ(s.verifier->checked, std::vector<std::string>{s.installer_body});
  EXPECT_EQ(s.runner->runs, 1);
  EXPECT_FALSE(fs::exists(s.folder / "OllamaSetup.exe"));
  EXPECT_TRUE(fs::is_directory(s.folder));
  auto ev = s.events();
  ASSERT_GE(ev.size(), 5u);
  EXPECT_EQ(ev[ev.size() - 4].dump(), R"({"id":"ollama-installer","received":300000,"total":300000})");
  EXPECT_EQ(ev[ev.size() - 3].dump(), R"({"id":"ollama-installer","received":0,"total":null,"phase":"unpacking"})");
  EXPECT_EQ(ev[ev.size() - 2]["phase"], "verifying");
  EXPECT_EQ(ev[ev.size() - 1]["phase"], "installing");
  EXPECT_EQ(s.server.requests().at(0).path, "/download/OllamaSetup.exe");
}

TEST(OllamaInstaller, RefusalsAndFailures) {
  {
    InstallRig s;
    EXPECT_EQ(s.install(false).error(), "Installing Ollama needs your permission first.");
    EXPECT_TRUE(s.server.requests().empty());
    EXPECT_FALSE(fs::exists(s.folder));
  }
  {
    InstallRig s;
    s.verifier->reason = "signed by 'CN=Mallory', not by Ollama";
    EXPECT_EQ(s.install().error(),
              "The downloaded installer did not pass the security check (signed by 'CN=Mallory', not by Ollama), so it "
              "was not installed.");
    EXPECT_EQ(s.runner->runs, 0);  // never run what failed the check
    EXPECT_FALSE(fs::exists(s.folder / "OllamaSetup.exe"));
    EXPECT_EQ(s.events().back()["phase"], "verifying");
  }
  {
    InstallRig s;
    s.runner->answer = tl::unexpected(std::string("the installer finished but ollama.exe was not found"));
    EXPECT_EQ(s.install().error(), "Installing Ollama failed: the installer finished but ollama.exe was not found");
    EXPECT_FALSE(fs::exists(s.folder / "OllamaSetup.exe"));
  }
  {
    InstallRig s;
    s.installer_body.clear();
    HttpServer missing([](const HttpRequest&) { return HttpReply{404, {}, ""}; });
    s.app.state().get<kavo::download::DownloadOrigins>()->ollama_installer_url =
        missing.url("/download/OllamaSetup.exe");
    EXPECT_EQ(s.install().error(), "The server answered with HTTP 404.");
    EXPECT_EQ(s.verifier->checked.size(), 0u);
  }
}

TEST(OllamaInstaller, SignatureJudgement) {
  EXPECT_FALSE(judge_signature("Valid", "CN=OLLAMA Inc"));
  EXPECT_EQ(*judge_signature("valid", "CN=Ollama"), "signature status is 'valid', expected 'Valid'");
  EXPECT_EQ(*judge_signature("", ""), "signature status is '', expected 'Valid'");
  EXPECT_EQ(*judge_signature("Valid", "CN=Other Co"), "signed by 'CN=Other Co', not by Ollama");

  auto [status, subject] = OsslsigncodeVerifier::read_output(
      "Current PE checksum   : 00000000\n"
      "Signer's certificate:\n"
      "\tSigner #0:\n"
      "\t\tSubject: /C=US/O=Ollama Inc./CN=Ollama Inc.\r\n"
      "\t\tIssuer : /C=US/CN=Some CA\n"
      "\tSigner #1:\n"
      "\t\tSubject: /CN=Some CA\n"
      "Signature verification: ok\n");
  EXPECT_EQ(status, "Valid");
  EXPECT_EQ(subject, "/C=US/O=Ollama Inc./CN=Ollama Inc.");
  EXPECT_EQ(OsslsigncodeVerifier::read_output("Signature verification: failed\n").first, "failed");
}

TEST(OllamaInstaller, OsslsigncodeVerifierFailsClosed) {
  TempDir dir;
  auto file = dir.path() / "it's OllamaSetup.exe";
  std::ofstream(file) << "MZ not really a program";
  OsslsigncodeVerifier real;
  auto reason = real.check(file);  // the real tool: an unsigned file is refused
  ASSERT_TRUE(reason);

  // A stand-in tool on PATH: each line of output judged as the real one's would be.
  std::string old_path = std::getenv("PATH");
  auto tool = dir.path() / "osslsigncode";
  auto put_tool = [&](const std::string& body) {
    std::ofstream(tool) << "#!/bin/sh\n" << body << "\n";
    ::chmod(tool.c_str(), 0755);
  };
  ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
  put_tool(
      "[ \"$1 $2\" = \"verify -in\" ] && [ -f \"$3\" ] || exit 7\n"
      "echo \"Signer's certificate:\"; echo '  Subject: /CN=Ollama Inc.'; echo 'Signature verification: ok'");
  EXPECT_FALSE(real.check(file));
  put_tool("echo \"Signer's certificate:\"; echo '  Subject: /CN=Other'; echo 'Signature verification: ok'");
  EXPECT_EQ(*real.check(file), "signed by '/CN=Other', not by Ollama");
  put_tool("echo 'Signature verification: failed' >&2; exit 1");
  EXPECT_EQ(*real.check(file), "\"osslsigncode\" failed (exit code: 1): Signature verification: failed");
  ::setenv("PATH", dir.path().c_str(), 1);
  fs::remove(tool);
  EXPECT_EQ(real.check(file)->rfind("could not run \"osslsigncode\": ", 0), 0u);
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST(RunAndCapture, Texts) {
  EXPECT_EQ(*run_and_capture({"sh", "-c", "printf 'out '; printf 'err' >&2"}), "out err");
  EXPECT_EQ(run_and_capture({"sh", "-c", "echo ' oops '; exit 2"}).error(), "\"sh\" failed (exit code: 2): oops");
  EXPECT_EQ(run_and_capture({"/no/such\\tool"}).error(),
            "could not run \"/no/such\\\\tool\": No such file or directory");
  EXPECT_EQ(*run_and_capture({"sh", "-c", "printf 'a\\377b'"}),
            "a\xEF\xBF\xBD"
            "b");
}
