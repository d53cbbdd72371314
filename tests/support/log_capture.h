/*
 * Adds an in-memory sink to a target's logger and sets its level to debug, until destruction
 * undoes both.
 */
#pragma once
// Collects what one log target writes, for tests that check log lines.
#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <string>
#include <vector>

#include "host/log.h"

namespace kavo::testing {

class LogCapture {
 public:
  explicit LogCapture(const std::string& target) : logger_(kavo::log::get(target)) {
    // Past 1000 messages the oldest are dropped.
    sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000);
    sink_->set_pattern("%l %v");
    // spdlog does not lock this vector, so no other thread may log here meanwhile.
    logger_->sinks().push_back(sink_);
    old_level_ = logger_->level();
    logger_->set_level(spdlog::level::debug);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    // Matches by pointer, so other sinks stay.
    std::erase(sinks, sink_);
    logger_->set_level(old_level_);
  }
  // Text "ready" logged at info comes back as "info ready", without the formatter's line end.
  std::vector<std::string> lines() {
    auto v = sink_->last_formatted();
    for (auto& l : v)
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    return v;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  spdlog::level::level_enum old_level_;
};

}  // namespace kavo::testing
