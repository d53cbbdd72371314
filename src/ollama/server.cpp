/*
 * Locates the engine's program, reports whether its server answers, and starts it when needed. A
 * server counts as running when it answers a version request, whoever started it. Starting spawns
 * the program and polls until it answers, exits or runs out of time; only a child that became
 * ready is handed to OllamaState.
 */
#include "ollama/server.h"

#include <fmt/format.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/paths.h"

namespace kavo::ollama {

namespace fs = std::filesystem;

std::optional<fs::path> ollama_install_path() {
  auto data = platform::app_data_dir();
  if (!data) return std::nullopt;
  return *data / "Programs" / "Ollama" / "bin" / "ollama";
}

std::optional<fs::path> find_ollama_exe() {
  std::optional<fs::path> local;
  // An empty variable is treated like an unset one.
  if (const char* dir = std::getenv("LOCALAPPDATA"); dir && *dir)
    local = fs::path(dir) / "Programs" / "Ollama" / "bin" / "ollama";
  for (const auto& p : {local, ollama_install_path()}) {
    std::error_code ec;
    // The error_code form keeps an unreadable path from throwing; it counts as not found.
    if (p && fs::exists(*p, ec)) return p;
  }
  return platform::find_on_path("ollama");
}

tl::expected<nlohmann::ordered_json, std::string> ollama_status_of(const OllamaState& state) {
  auto exe = find_ollama_exe();
  auto client = OllamaClient::create(state.base_url());
  if (!client) return tl::unexpected(client.error());
  nlohmann::ordered_json out;
  // An answering server wins over the file search, so "running" is reported even when no program
  // was found.
  if (auto version = client->version()) {
    out["state"] = "running";
    out["version"] = *version;
  } else if (exe) {
    out["state"] = "installed";
    out["path"] = exe->string();
  } else {
    out["state"] = "missing";
  }
  return out;
}

tl::expected<std::string, std::string> start_ollama(OllamaState& state, StartTiming timing) {
  auto exe = find_ollama_exe();
  if (!exe) return tl::unexpected(std::string("Ollama is not installed."));
  const OllamaClient& client = state.client();
  if (client.version()) return std::string("already-running");

  std::string host = client.base_url();
  while (host.starts_with("http://")) host.erase(0, 7);
  while (host.starts_with("https://")) host.erase(0, 8);
  platform::SpawnOptions opts;
  opts.argv = {exe->string(), "serve"};
  opts.env["OLLAMA_HOST"] = host;
  auto child = platform::spawn(opts);
  if (!child) return tl::unexpected(fmt::format("could not start Ollama: {}", child.error()));

  std::chrono::milliseconds waited{0};
  while (true) {
    if (client.version()) {
      state.record_server(std::move(*child));
      return std::string("started");
    }
    if (auto status = child->try_wait())
      return tl::unexpected(fmt::format("Ollama stopped right after starting ({}).", status->text()));
    // With the defaults, 20000 ms in steps of 250 ms gives 80 pauses and a last request after
    // them. Only the pauses are counted, not the time the requests take.
    if (waited >= timing.ready_within) {
      child->kill_group(SIGKILL);
      // Collects the killed child so that it does not remain as a zombie.
      child->wait();
      return tl::unexpected(fmt::format("Ollama did not become ready within {} seconds.",
                                        std::chrono::duration_cast<std::chrono::seconds>(timing.ready_within).count()));
    }
    std::this_thread::sleep_for(timing.pause);
    waited += timing.pause;
  }
}

}  // namespace kavo::ollama
