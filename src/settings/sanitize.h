#pragma once
#include "settings/settings.h"

namespace kavo::settings {

// Clamps the two numbers, trims the texts (Unicode white space) and cuts the
// device and model names to 200 and 100 characters; never fails.
Settings sanitize_settings(Settings s);

}  // namespace kavo::settings
