/*
 * Keeps one list of sinks from which each new logger is built, while spdlog's registry holds the
 * loggers by target. Standard output joins the list in get(), and only while the list is empty, so
 * init_stdout() has to come before add_file() when both are wanted.
 */
#include "host/log.h"

#include <mutex>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace kavo::log {
namespace {
std::mutex g_mutex;
std::vector<spdlog::sink_ptr>& sinks() {
  static std::vector<spdlog::sink_ptr> s;
  return s;
}
constexpr const char* kPattern = "[%Y-%m-%dT%H:%M:%S.%e] [%l] [%n] %v";
}  // namespace

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  std::lock_guard lock(g_mutex);
  if (auto existing = spdlog::get(target)) return existing;
  if (sinks().empty()) {
    auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    out->set_pattern(kPattern);
    sinks().push_back(out);
  }
  // The logger copies the sink list, so a later addition to the list does not reach it by itself.
  auto logger = std::make_shared<spdlog::logger>(target, sinks().begin(), sinks().end());
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  spdlog::register_logger(logger);
  return logger;
}

void init_stdout() { get("kavo"); }

bool add_file(const std::filesystem::path& dir, const std::string& name, std::string& error) {
  try {
    std::filesystem::create_directories(dir);
    auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>((dir / (name + ".log")).string());
    file->set_pattern(kPattern);
    // Held across both steps, so a logger being created in get() either starts with the file in
    // its list or is already registered when apply_all runs.
    std::lock_guard lock(g_mutex);
    sinks().push_back(file);
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) { l->sinks().push_back(file); });
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

}  // namespace kavo::log
