#pragma once

namespace kavo::app {

// Starts the process in the mode its command line selects; never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace kavo::app
