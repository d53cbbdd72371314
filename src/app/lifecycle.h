#pragma once
// The exit handler, the signals routed into it, and the answer to a second launch.
#include <string>
#include <vector>

#include "host/qt/qt_host.h"

namespace kavo::app {

void on_run_event(host::AppHandle& app, host::RunEvent& event);
// SIGTERM, SIGINT and SIGHUP end the app through its exit handler, with code 0.
void exit_on_signals(host::QtHost& app);
void on_second_instance(host::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace kavo::app
