#pragma once
#include <vector>

#include "host/command.h"

namespace kavo::app {

// Every command the pages can call, with where it runs and who owns its body.
std::vector<host::CommandSpec> command_table();

}  // namespace kavo::app
