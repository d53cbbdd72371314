#include "setup/state.h"

#include <cstdlib>
#include <cstring>

#include "host/json_reader.h"
#include "host/log.h"
#include "platform/atomic_file.h"
#include "platform/kept_copy.h"
#include "platform/paths.h"
#include "platform/user_file.h"

namespace kavo::setup {
namespace fs = std::filesystem;

tl::expected<fs::path, std::string> setup_state_path() {
  auto dir = platform::app_data_dir();
  if (!dir) return tl::unexpected("no app data directory: " + dir.error());
  return *dir / "setup.json";
}

namespace {
// The value `file` holds (null when there is no file), or why it cannot be read.
tl::expected<nlohmann::json, std::string> load(const fs::path& file) {
  auto text = platform::read_user_file(file, platform::kMaxUserFileBytes);
  if (!text) return tl::unexpected(text.error().reason);
  if (!*text) return nullptr;
  return host::read_json(**text, {platform::kMaxUserFileBytes});
}

// Whether `file` exists and does not hold JSON.
bool unreadable(const fs::path& file) { return !load(file); }
}  // namespace

nlohmann::json read_setup_state(const fs::path& file) {
  auto text = platform::read_user_file(file, platform::kMaxUserFileBytes);
  if (!text) {
    // Said when it is read, so that a run that never saves leaves a trace of it.
    log::get("kavo::setup")->warn("{} could not be read: {}", file.string(), text.error().reason);
    return nullptr;
  }
  return *text ? setup_state_from_text(**text) : nullptr;
}

nlohmann::json setup_state_from_text(std::string_view text) {
  return host::read_json(text, {platform::kMaxUserFileBytes}).value_or(nullptr);
}

tl::expected<void, std::string> write_setup_state(const fs::path& file, const nlohmann::json& state) {
  // nlohmann::json keeps object members sorted by their bytes.
  std::string text = nlohmann::json(state).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > kMaxStateBytes) return tl::unexpected(std::string("setup state is unexpectedly large"));
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return tl::unexpected("cannot create " + file.parent_path().string() + ": " + ec.message());
  // Once this run has written the file it reads, so only the first write keeps a copy.
  if (unreadable(file)) {
    auto kept = platform::keep_unreadable_copy(file);
    if (!kept) return tl::unexpected("cannot write setup state: " + kept.error());
    if (*kept)
      log::get("kavo::setup")
          ->warn("{} could not be read; it is kept as {} before being replaced", file.string(), (*kept)->string());
  }
  if (auto written = platform::write_file_atomic_steps(file, text); !written) {
    bool renaming = written.error().step == platform::AtomicWriteError::Step::Rename;
    return tl::unexpected((renaming ? "cannot save setup state: " : "cannot write setup state: ") +
                          written.error().message);
  }
  return {};
}

void remove_stale_temps() {
  if (auto file = setup_state_path()) platform::remove_stale_temps(*file);
}

bool mock_setup_enabled() {
  const char* v = std::getenv("KAVO_MOCK_SETUP");
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace kavo::setup
