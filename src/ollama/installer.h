#pragma once
// Installing the engine: download the vendor's installer, check its signature,
// run it silently, and make sure the executable is where it should be. The
// signature check and the installer run are interfaces, so tests replace them.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "download/downloader.h"

namespace kavo::host {
class AppHandle;
}

namespace kavo::ollama {

// Runs a program to its end with stdout and stderr captured. The output text is
// stdout followed by stderr. Errors: "could not run {}: {}", "{} failed ({}): {}".
tl::expected<std::string, std::string> run_and_capture(const std::vector<std::string>& argv);

class SignatureVerifier {
 public:
  virtual ~SignatureVerifier() = default;
  // Nothing when the file is signed by the vendor; else the reason it is not trusted.
  virtual std::optional<std::string> check(const std::filesystem::path& file) = 0;
};

// The signature status and signer subject as the check reports them, judged:
// "signature status is '{}', expected 'Valid'", "signed by '{}', not by Ollama".
std::optional<std::string> judge_signature(const std::string& status, const std::string& subject);

// Authenticode check with `osslsigncode verify`; anything but a clean,
// vendor-signed result is a refusal (it fails closed).
class OsslsigncodeVerifier : public SignatureVerifier {
 public:
  std::optional<std::string> check(const std::filesystem::path& file) override;
  // The status ("Valid" for a verified signature) and the signer's subject in its output.
  static std::pair<std::string, std::string> read_output(const std::string& output);
};

class InstallerRunner {
 public:
  virtual ~InstallerRunner() = default;
  // Runs the installer; the installed executable's path, or the failure text.
  virtual tl::expected<std::filesystem::path, std::string> run(const std::filesystem::path& installer) = 0;
};

// Runs the file with "/SILENT" "/SP-" "/NORESTART", then looks for the executable.
class SilentInstallerRunner : public InstallerRunner {
 public:
  tl::expected<std::filesystem::path, std::string> run(const std::filesystem::path& installer) override;
};

struct InstallerTools {
  std::shared_ptr<SignatureVerifier> verifier;
  std::shared_ptr<InstallerRunner> runner;
  download::DownloaderOptions downloader;
};

InstallerTools default_installer_tools();

// The whole install; the answer is the installed executable's path. A managed
// InstallerTools record, when registered, replaces `tools`.
tl::expected<std::string, std::string> install_ollama(host::AppHandle& app, bool consent, InstallerTools tools);

}  // namespace kavo::ollama
