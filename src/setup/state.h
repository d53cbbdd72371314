#pragma once
// The first-run setup state as the pages keep it: one JSON value in setup.json,
// stored sorted and pretty, replaced atomically like the other user files.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::setup {

inline constexpr size_t kMaxStateBytes = 65536;

// <app data dir>/setup.json; error "no app data directory: {}".
tl::expected<std::filesystem::path, std::string> setup_state_path();

// The stored value, or null when the file is missing, unreadable, not JSON, or
// not one the user-file reader reads (a FIFO, a link to a device, too large);
// the reader's refusal is logged with its reason.
nlohmann::json read_setup_state(const std::filesystem::path& file);
// The value of setup.json's text, or null when it is not JSON.
nlohmann::json setup_state_from_text(std::string_view text);

// Writes `state` (keys sorted, two-space indent, no final newline) through a
// synced temporary file; a file that does not hold JSON is first kept beside
// itself. Errors are the user-facing sentences.
tl::expected<void, std::string> write_setup_state(const std::filesystem::path& file, const nlohmann::json& state);

// At launch, before any write: removes what killed saves of setup.json left.
void remove_stale_temps();

// True only when KAVO_MOCK_SETUP holds exactly "1".
bool mock_setup_enabled();

}  // namespace kavo::setup
