#include "app/lifecycle.h"

#include "host/log.h"

namespace kavo::app {

void on_run_event(host::AppHandle&, host::RunEvent& event) {
  if (event.kind != host::RunEvent::Kind::Exit) return;
  log::get("kavo")->info("Kavo is exiting");
}

void on_second_instance(host::AppHandle& app, const std::vector<std::string>&, const std::string&) {
  log::get("kavo")->info("a second Kavo was started; bringing the first one forward");
  (void)app.emit_to("mascot", "hotkey:summon", nullptr);
}

}  // namespace kavo::app
