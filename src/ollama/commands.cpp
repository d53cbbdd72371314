/*
 * Turns the app's commands about the local model server into calls on the shared OllamaState, the
 * installer and the pull code, and their results into an ok answer or a rejection carrying the
 * error text. A pull is tracked by its tag in OllamaState, which is how a cancel arriving as a
 * separate command reaches the pull that is blocking elsewhere. The listing commands build a
 * client for each call from the state's base URL.
 */
#include "ollama/commands.h"

#include "host/log.h"
#include "ollama/installer.h"
#include "ollama/pull.h"
#include "ollama/server.h"
#include "ollama/state.h"

namespace kavo::ollama {

using host::json;

host::Answer ollama_status(host::CommandContext& ctx) {
  auto state = ctx.state<OllamaState>("state");
  if (!state) return host::reject(state.error());
  auto status = ollama_status_of(**state);
  if (!status) return host::reject(status.error());
  return host::ok(std::move(*status));
}

host::Answer ollama_start(host::CommandContext& ctx) {
  auto state = ctx.state<OllamaState>("state");
  if (!state) return host::reject(state.error());
  auto started = start_ollama(**state);
  if (!started) return host::reject(started.error());
  return host::ok(*started);
}

host::Answer ollama_install(host::CommandContext& ctx, bool consent) {
  auto installed = install_ollama(ctx.app, consent);
  if (!installed) {
    log::get("kavo::ollama::installer")->warn("Ollama install failed: {}", installed.error());
    return host::reject(installed.error());
  }
  return host::ok(*installed);
}

host::Answer ollama_pull_received(host::CommandContext& ctx, std::string tag) {
  auto state = ctx.state<OllamaState>("state");
  if (!state) return host::reject(state.error());
  if (!(*state)->receive_pull(tag)) return host::reject("'" + tag + "' is already downloading");
  return host::ok();
}

host::Answer ollama_pull(host::CommandContext& ctx, std::string tag) {
  auto state = ctx.state<OllamaState>("state");
  if (!state) return host::reject(state.error());
  // The tag stays reserved until release_pull below, and run_pull watches this flag while it
  // blocks. A null flag means the tag is already being pulled.
  CancelFlag cancel = (*state)->reserve_pull(tag);
  if (!cancel) return host::reject("'" + tag + "' is already downloading");
  auto& app = ctx.app;
  auto result = run_pull((*state)->base_url(), tag, *cancel,
                         [&app](const nlohmann::ordered_json& progress) { (void)app.emit("ollama:pull", progress); });
  (*state)->release_pull(tag);
  // The tag was released before the result is looked at, so a failed or cancelled pull frees it as
  // well.
  if (!result) {
    // Cancellation is recognised by its exact text, so run_pull has to return kPullCancelled
    // unchanged.
    if (result.error() == kPullCancelled)
      log::get("kavo::ollama::commands")->warn("model pull {} cancelled", tag);
    else
      log::get("kavo::ollama::commands")->warn("model pull {} failed: {}", tag, result.error());
    return host::reject(result.error());
  }
  return host::ok();
}

host::Answer ollama_cancel_pull(host::CommandContext& ctx, std::string tag) {
  auto state = ctx.state<OllamaState>("state");
  if (!state) return host::reject(state.error());
  (*state)->cancel_pull(tag);
  // The answer is ok whether or not a pull of this tag was found.
  return host::ok();
}

namespace {
tl::expected<std::vector<LocalModel>, std::string> list_tags(host::CommandContext& ctx) {
  auto state = ctx.state<OllamaState>("state");
  if (!state) return tl::unexpected(state.error().get<std::string>());
  auto client = OllamaClient::create((*state)->base_url());
  if (!client) return tl::unexpected(client.error());
  return client->tags();
}
}  // namespace

host::Answer ollama_list(host::CommandContext& ctx) {
  auto models = list_tags(ctx);
  if (!models) return host::reject(models.error());
  // Starting from an array makes a server without models answer [] and not null.
  auto out = json::array();
  for (const auto& m : *models) out.push_back({{"name", m.name}, {"size", m.size}});
  return host::ok(std::move(out));
}

host::Answer ollama_has(host::CommandContext& ctx, std::string tag) {
  auto models = list_tags(ctx);
  if (!models) return host::reject(models.error());
  // Both sides are normalised, so a wanted "Llama3" becomes "llama3:latest" and matches a model
  // listed under that name.
  std::string wanted = normalize_tag(tag);
  for (const auto& m : *models)
    if (normalize_tag(m.name) == wanted) return host::ok(true);
  return host::ok(false);
}

}  // namespace kavo::ollama
