#pragma once
// Handing the verified package to the desktop's package installer, and opening
// pages of the app's repository in the browser: both through `xdg-open` with
// an argument vector, never a shell.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::updates {

// Only pages of the app's repository: the URL begins with {web}/{repository}/
// byte for byte, and holds no dot segments (also percent-encoded), no
// backslashes, no white space, control or non-ASCII characters.
bool release_page_allowed(std::string_view url, const std::string& web_origin);

// Errors: "That is not a page of Kavo's releases.", "could not open the browser: {}".
tl::expected<void, std::string> open_page(const std::string& url, const std::string& web_origin);

// Starts `xdg-open` on the installer when it is the verified file, a regular
// file directly in `updates_folder`. Errors: "There is no downloaded update to
// install.", "The downloaded update is no longer there. Please download it
// again.", "could not start the installer: {}".
tl::expected<void, std::string> open_installer(const std::optional<std::filesystem::path>& installer,
                                               const std::filesystem::path& updates_folder);

}  // namespace kavo::updates
