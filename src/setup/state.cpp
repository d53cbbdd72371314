#include "setup/state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace kavo::setup {
namespace fs = std::filesystem;

tl::expected<fs::path, std::string> setup_state_path() {
  auto dir = platform::app_data_dir();
  if (!dir) return tl::unexpected("no app data directory: " + dir.error());
  return *dir / "setup.json";
}

nlohmann::json read_setup_state(const fs::path& file) {
  auto text = platform::read_file(file);
  if (!text) return nullptr;
  return setup_state_from_text(*text);
}

nlohmann::json setup_state_from_text(std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  return value.is_discarded() ? nlohmann::json(nullptr) : value;
}

tl::expected<void, std::string> write_setup_state(const fs::path& file, const nlohmann::json& state) {
  // nlohmann::json keeps object members sorted by their bytes.
  std::string text = nlohmann::json(state).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > kMaxStateBytes) return tl::unexpected(std::string("setup state is unexpectedly large"));
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return tl::unexpected("cannot create " + file.parent_path().string() + ": " + ec.message());
  fs::path tmp = file.parent_path() / "setup.json.tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out || !(out << text) || !out.flush())
      return tl::unexpected("cannot write setup state: " + std::string(std::strerror(errno)));
  }
  if (std::rename(tmp.c_str(), file.c_str()) != 0)
    return tl::unexpected("cannot save setup state: " + std::string(std::strerror(errno)));
  return {};
}

bool mock_setup_enabled() {
  const char* v = std::getenv("KAVO_MOCK_SETUP");
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace kavo::setup
