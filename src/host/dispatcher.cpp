/*
 * Routes a call to its command by name and delivers the answer through the respond callback. A
 * receipt step, where the command has one, runs first on the calling thread; the body then runs
 * there too or is queued to the task pool. Exceptions derived from std::exception become
 * rejections in both steps.
 */
#include "host/dispatcher.h"

#include <memory>

#include "host/log.h"

namespace kavo::host {

Dispatcher::Dispatcher(std::vector<CommandSpec> table) : table_(std::move(table)) {
  // The map holds pointers into table_ and views of its names, so table_ must not change after
  // this. For a duplicate name the first entry is kept.
  for (const auto& spec : table_) by_name_.emplace(spec.name, &spec);
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

namespace {
Answer run_part(const CommandSpec& spec, CommandRun part, AppHandle& app, const Call& call) {
  CommandContext ctx(app, call);
  try {
    return part(ctx, spec.keys);
  } catch (const std::exception& e) {
    // A body must not take the app down; the page still gets its one answer.
    log::get("kavo::commands")->error("command {} failed: {}", spec.name, e.what());
    return reject(json(fmt::format("{} failed: {}", spec.name, e.what())));
  }
}
}  // namespace

Answer run_command(const CommandSpec& spec, AppHandle& app, const Call& call) {
  return run_part(spec, spec.run, app, call);
}

bool Dispatcher::invoke(AppHandle& app, Call call, Respond respond) const {
  const CommandSpec* spec = find(call.name);
  if (!spec) return false;
  // Running the receipt before spawn means its record exists before invoke returns and a later
  // call can be handled.
  if (spec->received) {
    auto receipt = run_part(*spec, spec->received, app, call);
    if (!receipt) {
      respond(false, std::move(receipt.error()));
      return true;
    }
  }
  if (spec->mode == Mode::Inline) {
    auto answer = run_command(*spec, app, call);
    respond(answer.has_value(), answer ? std::move(*answer) : std::move(answer.error()));
    return true;
  }
  // The context keeps a reference to the call, so the task owns it. The spec pointer and `app` are
  // borrowed: the dispatcher and the app must outlive queued tasks.
  auto owned = std::make_shared<Call>(std::move(call));
  app.tasks().spawn([spec, &app, owned, respond = std::move(respond)] {
    auto answer = run_command(*spec, app, *owned);
    respond(answer.has_value(), answer ? std::move(*answer) : std::move(answer.error()));
  });
  return true;
}

}  // namespace kavo::host
