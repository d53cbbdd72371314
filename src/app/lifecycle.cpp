#include "app/lifecycle.h"

#include "audio/session.h"
#include "hotkey/summon.h"
#include "listener/agent.h"
#include "ollama/state.h"
#include "stt/state.h"

namespace kavo::app {

void on_run_event(host::AppHandle& app, host::RunEvent& event) {
  if (event.kind != host::RunEvent::Kind::Exit) return;
  // A take still running stops while the app can still carry its last events.
  if (auto stt = app.state().get<stt::SttState>()) stt->stop_take();
  if (auto audio = app.state().get<audio::AudioState>()) audio->stop_session();
  if (auto ollama = app.state().get<ollama::OllamaState>()) ollama->stop_started_server();
  listener::restart_listener_at_exit();
}

void on_second_instance(host::AppHandle& app, const std::vector<std::string>&, const std::string&) {
  hotkey::on_second_instance(app);
}

}  // namespace kavo::app
