#include "ollama/installer.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "download/origins.h"
#include "download/progress_throttle.h"
#include "host/app.h"
#include "ollama/server.h"
#include "ollama/text.h"
#include "platform/paths.h"
#include "platform/spawn.h"

namespace kavo::ollama {

namespace fs = std::filesystem;

namespace {
constexpr const char* kProgressId = "ollama-installer";

// Invalid UTF-8 sequences become U+FFFD.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    while (n <= 4 && i + n <= s.size() && !valid_utf8(s.substr(i, n))) ++n;
    if (n <= 4 && i + n <= s.size()) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string lower_ascii(std::string s) {
  for (auto& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return s;
}
}  // namespace

tl::expected<std::string, std::string> run_and_capture(const std::vector<std::string>& argv) {
  platform::SpawnOptions opts;
  opts.argv = argv;
  auto run = platform::run_capture(opts);
  std::string program = platform::quoted(argv.empty() ? "" : argv[0]);
  if (!run) return tl::unexpected(fmt::format("could not run {}: {}", program, run.error()));
  std::string output = lossy_utf8(run->out) + lossy_utf8(run->err);
  if (!run->status.success())
    return tl::unexpected(fmt::format("{} failed ({}): {}", program, run->status.text(), trim_unicode(output)));
  return output;
}

std::optional<std::string> judge_signature(const std::string& status, const std::string& subject) {
  if (status != "Valid") return fmt::format("signature status is '{}', expected 'Valid'", status);
  if (lower_ascii(subject).find("ollama") == std::string::npos)
    return fmt::format("signed by '{}', not by Ollama", subject);
  return std::nullopt;
}

std::pair<std::string, std::string> OsslsigncodeVerifier::read_output(const std::string& output) {
  std::string status, subject;
  bool in_signer = false;
  std::istringstream lines(output);
  std::string raw;
  while (std::getline(lines, raw)) {
    std::string line(trim_unicode(raw));
    if (line.starts_with("Signature verification:")) {
      std::string verdict(trim_unicode(std::string_view(line).substr(23)));
      status = verdict == "ok" ? "Valid" : verdict;
    } else if (line.starts_with("Signer's certificate") || line.starts_with("Signer #")) {
      in_signer = true;
    } else if (line.starts_with("Subject:") && subject.empty() && in_signer) {
      subject = std::string(trim_unicode(std::string_view(line).substr(8)));
    }
  }
  return {status, subject};
}

std::optional<std::string> OsslsigncodeVerifier::check(const fs::path& file) {
  auto output = run_and_capture({"osslsigncode", "verify", "-in", file.string()});
  if (!output) return output.error();
  auto [status, subject] = read_output(*output);
  return judge_signature(status, subject);
}

tl::expected<fs::path, std::string> SilentInstallerRunner::run(const fs::path& installer) {
  ::chmod(installer.c_str(), 0700);
  if (auto r = run_and_capture({installer.string(), "/SILENT", "/SP-", "/NORESTART"}); !r)
    return tl::unexpected(r.error());
  auto exe = ollama_install_path();
  if (!exe) return tl::unexpected(std::string("LOCALAPPDATA is not set"));
  std::error_code ec;
  if (!fs::exists(*exe, ec)) return tl::unexpected(std::string("the installer finished but ollama.exe was not found"));
  return *exe;
}

InstallerTools default_installer_tools() {
  return {std::make_shared<OsslsigncodeVerifier>(), std::make_shared<SilentInstallerRunner>(), {}};
}

tl::expected<std::string, std::string> install_ollama(host::AppHandle& app, bool consent, InstallerTools tools) {
  if (auto managed = app.state().get<InstallerTools>()) tools = *managed;
  auto data = platform::app_data_dir();
  if (!data) return tl::unexpected(data.error());
  fs::path folder = *data / "downloads" / "ollama-installer";
  fs::path installer = folder / "OllamaSetup.exe";

  auto downloader = download::Downloader::create(tools.downloader);
  if (!downloader) return tl::unexpected(downloader.error().text());
  if (!consent) return tl::unexpected(std::string("Installing Ollama needs your permission first."));
  auto failed = [](const std::string& why) { return tl::unexpected("Installing Ollama failed: " + why); };
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return failed(ec.message());

  std::atomic<bool> cancel{false};  // the installer download is never cancelled
  download::ProgressThrottle throttle;
  auto progress = [&](uint64_t received, std::optional<uint64_t> total) {
    if (!throttle.admit(received, total)) return;
    (void)app.emit(
        "download:progress",
        {{"id", kProgressId}, {"received", received}, {"total", total ? host::json(*total) : host::json(nullptr)}});
  };
  auto phase = [&](const char* name) {
    (void)app.emit("download:progress", {{"id", kProgressId}, {"received", 0}, {"total", nullptr}, {"phase", name}});
  };
  auto url = download::origins(app).ollama_installer_url;
  if (auto r = downloader->download(url, installer, std::nullopt, progress, cancel); !r)
    return tl::unexpected(r.error().text());
  phase("unpacking");
  phase("verifying");
  // Never run a file that has not passed the check.
  if (auto distrust = tools.verifier ? tools.verifier->check(installer) : std::optional<std::string>("no verifier")) {
    fs::remove(installer, ec);
    return tl::unexpected(fmt::format(
        "The downloaded installer did not pass the security check ({}), so it was not installed.", *distrust));
  }
  phase("installing");
  auto exe = tools.runner ? tools.runner->run(installer) : tl::unexpected(std::string("no installer runner"));
  fs::remove(installer, ec);
  if (!exe) return failed(exe.error());
  return exe->string();
}

}  // namespace kavo::ollama
