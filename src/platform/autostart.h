#pragma once
// Login autostart through XDG autostart entries ($XDG_CONFIG_HOME/autostart).
#include <filesystem>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace kavo::platform {

// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
tl::expected<std::filesystem::path, std::string> autostart_dir();

// The Exec value for an argument vector, escaped as the Desktop Entry format
// requires: the program always quoted, a further argument only when it is
// empty or holds a character the format reserves; '%' doubled throughout.
std::string desktop_exec(const std::vector<std::string>& argv);

// Hidden entries start the program at login but are listed in no menu.
enum class EntryVisibility { Shown, Hidden };

// The text of an application entry named `name` that runs `argv`.
std::string desktop_entry(const std::string& name, const std::vector<std::string>& argv,
                          EntryVisibility visibility = EntryVisibility::Shown);

// Writes <file_name> (e.g. "kavo.desktop") atomically.
tl::expected<void, std::string> write_autostart_entry(const std::string& file_name, const std::string& name,
                                                      const std::vector<std::string>& argv,
                                                      EntryVisibility visibility = EntryVisibility::Shown);
tl::expected<void, std::string> remove_autostart_entry(const std::string& file_name);
bool autostart_entry_exists(const std::string& file_name);

}  // namespace kavo::platform
