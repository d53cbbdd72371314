// Reads the four user files of a folder as the app does and, with "save",
// then saves a new version of each. Prints each save's outcome as
// "<file> saved" or "<file> <error>", then every log line the reads and saves
// wrote as "log <level> <text>". The unreadable-files test runs it as a user
// who may not read the files. The log's own lines go to standard error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "savings/store.h"
#include "settings/dir_app.h"
#include "settings/saved_versions.h"
#include "settings/store.h"
#include "setup/state.h"
#include "support/log_capture.h"
#include "vocabulary/store.h"

namespace {
FILE* report = stdout;

void print_outcome(const char* file, const tl::expected<void, std::string>& saved) {
  std::fprintf(report, "%s %s\n", file, saved ? "saved" : saved.error().c_str());
}
}  // namespace

int main(int argc, char** argv) {
  const bool save = argc == 3 && std::strcmp(argv[2], "save") == 0;
  if (argc != 3 || (!save && std::strcmp(argv[2], "read") != 0)) {
    std::fprintf(stderr, "usage: user_files_as_user <folder> read|save\n");
    return 2;
  }
  // The log writes to standard output: that becomes standard error, and the
  // report keeps the original.
  std::fflush(stdout);
  report = ::fdopen(::dup(STDOUT_FILENO), "w");
  if (!report || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
  namespace saved = kavo::testing::saved;
  const std::filesystem::path dir = argv[1];
  const std::filesystem::path setup_file = dir / "setup.json";
  kavo::testing::LogCapture store_log("kavo::store");
  kavo::testing::LogCapture setup_log("kavo::setup");
  kavo::testing::DirApp app(dir);

  kavo::settings::load_settings(app);
  kavo::vocabulary::load_vocabulary(app);
  kavo::savings::load_savings(app);
  kavo::setup::read_setup_state(setup_file);
  if (save) {
    print_outcome("settings.json", kavo::settings::save_settings(app, saved::settings()));
    print_outcome("vocabulary.json", kavo::vocabulary::save_vocabulary(app, saved::words()));
    print_outcome("savings.json", kavo::savings::save_savings(app, saved::savings()));
    print_outcome("setup.json", kavo::setup::write_setup_state(setup_file, saved::setup_state()));
  }
  for (auto* log : {&store_log, &setup_log})
    for (const auto& line : log->lines()) std::fprintf(report, "log %s\n", line.c_str());
  return std::fclose(report) == 0 ? 0 : 1;
}
