#pragma once
// Finds a command by its exact name and runs it inline or on the blocking pool.
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/command.h"

namespace kavo::host {

class Dispatcher {
 public:
  // Called exactly once per handled call; from the main thread for inline
  // commands, from a pool thread for tasks. `ok` false means `value` is the rejection.
  using Respond = std::function<void(bool ok, json value)>;

  explicit Dispatcher(std::vector<CommandSpec> table);

  // False for an unknown name: nothing is answered and the host rejects the call.
  bool invoke(AppHandle& app, Call call, Respond respond) const;
  const CommandSpec* find(std::string_view name) const;
  const std::vector<CommandSpec>& table() const { return table_; }

 private:
  std::vector<CommandSpec> table_;
  std::unordered_map<std::string_view, const CommandSpec*> by_name_;
};

// Runs one command body with its arguments; never throws.
Answer run_command(const CommandSpec& spec, AppHandle& app, const Call& call);

}  // namespace kavo::host
