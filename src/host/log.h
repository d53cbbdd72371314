#pragma once
// Logging with module-path targets ("kavo::settings", "kavo::hotkey", ...).
// Every target shares the same sinks; the level is Info unless a test lowers it.
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace kavo::log {

// The logger for one target; created on first use.
std::shared_ptr<spdlog::logger> get(const std::string& target);

// Standard output at level Info. Safe to call more than once.
void init_stdout();

// Adds a file sink ("<dir>/<name>.log") to every logger, present and future.
bool add_file(const std::filesystem::path& dir, const std::string& name, std::string& error);

}  // namespace kavo::log
