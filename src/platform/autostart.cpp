#include "platform/autostart.h"

#include <cstdlib>

#include "platform/atomic_file.h"

namespace kavo::platform {
namespace fs = std::filesystem;

tl::expected<fs::path, std::string> autostart_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return fs::path(xdg) / "autostart";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return tl::unexpected(std::string("the HOME environment variable is not set"));
  return fs::path(home) / ".config" / "autostart";
}

std::string desktop_exec(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& arg : argv) {
    if (!out.empty()) out += ' ';
    // Quote every argument; inside quotes ", `, $ and \ take a backslash. The
    // value is then a desktop-file string, whose own escape doubles backslashes.
    std::string quoted = "\"";
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
    for (char c : quoted) {
      if (c == '\\')
        out += "\\\\";
      else if (c == '\n')
        out += "\\n";
      else
        out += c;
    }
  }
  return out;
}

tl::expected<void, std::string> write_autostart_entry(const std::string& file_name, const std::string& name,
                                                      const std::vector<std::string>& argv) {
  auto dir = autostart_dir();
  if (!dir) return tl::unexpected(dir.error());
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + desktop_exec(argv) +
                      "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return write_file_atomic(*dir / file_name, entry);
}

tl::expected<void, std::string> remove_autostart_entry(const std::string& file_name) {
  auto dir = autostart_dir();
  if (!dir) return tl::unexpected(dir.error());
  std::error_code ec;
  fs::remove(*dir / file_name, ec);
  if (ec) return tl::unexpected(ec.message());
  return {};
}

bool autostart_entry_exists(const std::string& file_name) {
  auto dir = autostart_dir();
  std::error_code ec;
  return dir && fs::is_regular_file(*dir / file_name, ec);
}

}  // namespace kavo::platform
