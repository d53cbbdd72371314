/*
 * Hooks a ring buffer into a named logger for the object's lifetime, keeping the last 100 lines as
 * level and message without a time, so tests can compare them exactly.
 */
#pragma once
// Records the lines one log target writes while it is alive.
#include <spdlog/sinks/ringbuffer_sink.h>

#include <string>
#include <vector>

#include "host/log.h"

namespace kavo::testing {

class LogCapture {
 public:
  explicit LogCapture(const std::string& target)
      : logger_(log::get(target)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(100)) {
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
  }
  // The logger outlives this object, so the sink is taken out again here.
  ~LogCapture() { std::erase(logger_->sinks(), sink_); }
  std::vector<std::string> lines() {
    auto out = sink_->last_formatted();
    for (auto& line : out)
      if (!line.empty() && line.back() == '\n') line.pop_back();
    return out;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace kavo::testing
