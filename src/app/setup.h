#pragma once
// Preparing the app once its event loop is ready, before any page loads.
#include <tl/expected.hpp>

#include "host/qt/qt_host.h"

namespace kavo::app {

tl::expected<void, std::string> setup_app(host::QtHost& app);

}  // namespace kavo::app
