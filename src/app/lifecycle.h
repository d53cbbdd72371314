#pragma once
// The exit handler and the answer to a second launch.
#include <string>
#include <vector>

#include "host/qt/qt_host.h"

namespace kavo::app {

void on_run_event(host::AppHandle& app, host::RunEvent& event);
void on_second_instance(host::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace kavo::app
