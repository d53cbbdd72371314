/*
 * Builds the text of a login entry and writes, removes or looks up its file in the user's
 * autostart folder. The file operations resolve that folder from the environment on each call and
 * keep nothing between calls. The text is made from the argument vector through two layers of
 * escaping and then handed to the atomic save.
 */
#include "platform/autostart.h"

#include <cstdlib>

#include "platform/atomic_file.h"

namespace kavo::platform {
namespace fs = std::filesystem;

tl::expected<fs::path, std::string> autostart_dir() {
  // An empty or relative value fails the '/' test and falls through to HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return fs::path(xdg) / "autostart";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return tl::unexpected(std::string("the HOME environment variable is not set"));
  return fs::path(home) / ".config" / "autostart";
}

namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// One argument: inside quotes ", `, $ and \ take a backslash; '%' is doubled
// so it is no field code. Then the value's own string escapes apply to all.
std::string exec_argument(const std::string& arg, bool quote) {
  // The quoting pass comes first and the string escapes run over its result, so a backslash inside
  // quotes ends up as four, and `$` as two backslashes and `$`.
  std::string raw = quote ? "\"" : "";
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) raw += '\\';
    // Done with or without quotes, since '%' is not among the characters that cause quoting: 50%
    // becomes 50%%.
    if (c == '%') raw += '%';
    raw += c;
  }
  if (quote) raw += '"';
  std::string out;
  for (char c : raw) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string desktop_exec(const std::vector<std::string>& argv) {
  std::string out;
  for (size_t i = 0; i < argv.size(); ++i) {
    const auto& arg = argv[i];
    if (i > 0) out += ' ';
    // An empty argument would vanish between the spaces without its quotes. The arguments /opt/a
    // b/x and --hidden give "/opt/a b/x" --hidden.
    bool quote = i == 0 || arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
    out += exec_argument(arg, quote);
  }
  return out;
}

std::string desktop_entry(const std::string& name, const std::vector<std::string>& argv, EntryVisibility visibility) {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + desktop_exec(argv) + "\n" +
         (visibility == EntryVisibility::Hidden ? "NoDisplay=true\n" : "") +
         "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
}

tl::expected<void, std::string> write_autostart_entry(const std::string& file_name, const std::string& name,
                                                      const std::vector<std::string>& argv,
                                                      EntryVisibility visibility) {
  auto dir = autostart_dir();
  if (!dir) return tl::unexpected(dir.error());
  // The save also creates the autostart folder when it is missing.
  return write_file_atomic(*dir / file_name, desktop_entry(name, argv, visibility));
}

tl::expected<void, std::string> remove_autostart_entry(const std::string& file_name) {
  auto dir = autostart_dir();
  if (!dir) return tl::unexpected(dir.error());
  std::error_code ec;
  // A missing file is no error for fs::remove, so removing an absent entry succeeds.
  fs::remove(*dir / file_name, ec);
  if (ec) return tl::unexpected(ec.message());
  return {};
}

bool autostart_entry_exists(const std::string& file_name) {
  auto dir = autostart_dir();
  std::error_code ec;
  // A folder that cannot be resolved, or a failed lookup, reads as no entry.
  return dir && fs::is_regular_file(*dir / file_name, ec);
}

}  // namespace kavo::platform
