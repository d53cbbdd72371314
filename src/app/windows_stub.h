#pragma once
// The two windows in their plain form until the window subsystem places them.
#include <tl/expected.hpp>

#include "host/qt/qt_host.h"

namespace kavo::app {

tl::expected<void, std::string> create_windows(host::QtHost& app);

}  // namespace kavo::app
