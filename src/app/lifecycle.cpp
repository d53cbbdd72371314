/*
 * Handles the end of the app's life and a repeated launch. Signals arrive through a file
 * descriptor watched by the Qt event loop, which turns them into an ordinary exit request; the
 * loop's Exit event then stops the take, the audio session, the Ollama server and the listener
 * starts, in that order. Each record is looked up in the app's state and skipped when it is
 * absent.
 */
#include "app/lifecycle.h"

#include <QSocketNotifier>
#include <cstring>

#include "audio/session.h"
#include "host/log.h"
#include "hotkey/summon.h"
#include "listener/agent.h"
#include "ollama/state.h"
#include "platform/exit_signals.h"
#include "stt/state.h"

namespace kavo::app {

void on_run_event(host::AppHandle& app, host::RunEvent& event) {
  if (event.kind != host::RunEvent::Kind::Exit) return;
  // A take still running stops while the app can still carry its last events.
  if (auto stt = app.state().get<stt::SttState>()) stt->stop_take();
  if (auto audio = app.state().get<audio::AudioState>()) audio->stop_session();
  if (auto ollama = app.state().get<ollama::OllamaState>()) ollama->stop_started_server();
  if (auto starts = app.state().get<listener::ListenerStarts>()) starts->at_exit();
}

void exit_on_signals(host::QtHost& app) {
  auto fd = platform::route_exit_signals();
  // Without the descriptor the app still runs; only the orderly exit on a signal is lost.
  if (!fd) {
    log::get("kavo")->warn("signals end Kavo without its exit handler: {}", fd.error());
    return;
  }
  // The host is the notifier's parent and deletes it, so no pointer is kept here.
  auto* notifier = new QSocketNotifier(*fd, QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, fd = *fd] {
    int sig = platform::take_exit_signal(fd);
    // Zero means that no signal was there to take, so a wake-up without one does not quit the app.
    if (sig == 0) return;
    // sigabbrev_np gives the name without its prefix, "TERM" for SIGTERM, and null for a number it
    // does not know.
    const char* name = sigabbrev_np(sig);
    log::get("kavo")->info("SIG{} received; quitting", name ? name : "?");
    app.request_exit(0);
  });
}

void on_second_instance(host::AppHandle& app, const std::vector<std::string>&, const std::string&) {
  hotkey::on_second_instance(app);
}

}  // namespace kavo::app
