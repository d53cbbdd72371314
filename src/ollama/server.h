#pragma once
// Finding the engine's executable, asking whether its server runs, starting it
// and waiting until it answers.
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "ollama/state.h"

namespace kavo::ollama {

// Where the installer puts the engine: <app data>/Programs/Ollama/bin/ollama;
// none when the app data folder cannot be resolved.
std::optional<std::filesystem::path> ollama_install_path();

// The first that exists of $LOCALAPPDATA/Programs/Ollama/bin/ollama and
// ollama_install_path(), else an executable `ollama` on PATH.
std::optional<std::filesystem::path> find_ollama_exe();

// {"state": "running", "version"} | {"state": "installed", "path"} | {"state": "missing"}.
tl::expected<nlohmann::ordered_json, std::string> ollama_status_of(const OllamaState& state);

struct StartTiming {
  std::chrono::milliseconds ready_within{20000};
  std::chrono::milliseconds pause{250};
};

// "started" or "already-running"; the error is the user-facing sentence.
tl::expected<std::string, std::string> start_ollama(OllamaState& state, StartTiming timing = {});

}  // namespace kavo::ollama
