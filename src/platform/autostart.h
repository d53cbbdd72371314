#pragma once
// Login autostart through XDG autostart entries ($XDG_CONFIG_HOME/autostart).
#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace kavo::platform {

// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
tl::expected<std::filesystem::path, std::string> autostart_dir();

// The Exec value for an argument vector, each argument quoted and escaped as
// the Desktop Entry format requires.
std::string desktop_exec(const std::vector<std::string>& argv);

// Writes <file_name> (e.g. "kavo.desktop") atomically.
tl::expected<void, std::string> write_autostart_entry(const std::string& file_name, const std::string& name,
                                                      const std::vector<std::string>& argv);
tl::expected<void, std::string> remove_autostart_entry(const std::string& file_name);
bool autostart_entry_exists(const std::string& file_name);

}  // namespace kavo::platform
