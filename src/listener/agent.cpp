#include "listener/agent.h"

#include <cstdlib>

#include "host/log.h"
#include "listener/detached.h"
#include "listener/run.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/paths.h"

namespace kavo::listener {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryName = "kavo-summon-listener.desktop";

// One argument of an Exec line: quoted, with the characters that freedesktop
// Desktop Entry files reserve inside quotes escaped, '%' doubled (field
// codes), then the string-value escapes that apply to the whole key.
std::string exec_argument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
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

tl::expected<fs::path, std::string> exe_or_current(const fs::path& exe) {
  if (!exe.empty()) return exe;
  auto current = platform::current_exe();
  if (!current) return tl::unexpected("cannot find Kavo: " + current.error());
  return *current;
}

bool listener_running(const fs::path& data_dir) {
  std::string error;
  return platform::FileLock::probe(data_dir / kListenerLockName, platform::FileLock::Kind::Shared, error) ==
         platform::FileLock::Result::Busy;
}

// Registered: the entry exists and starts something.
bool registered(const fs::path& entry) {
  auto text = platform::read_file(entry);
  return text && (text->rfind("Exec=", 0) == 0 || text->find("\nExec=") != std::string::npos);
}

}  // namespace

tl::expected<fs::path, std::string> autostart_entry_path() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    return fs::path(xdg) / "autostart" / kEntryName;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return tl::unexpected(std::string("the HOME environment variable is not set"));
  return fs::path(home) / ".config" / "autostart" / kEntryName;
}

std::string autostart_entry(const fs::path& exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kavo summon listener\n"
         "Exec=" +
         exec_argument(exe.string()) +
         " --summon-listener\n"
         "NoDisplay=true\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

tl::expected<void, std::string> start_listener(const fs::path& exe) {
  auto pid = spawn_detached(exe, {"--summon-listener"});
  if (!pid) return tl::unexpected("cannot start the listener: " + pid.error());
  reap_in_background(*pid);  // a copy that finds the lock held exits at once
  return {};
}

tl::expected<void, std::string> register_listener(const fs::path& exe) {
  auto program = exe_or_current(exe);
  if (!program) return tl::unexpected(program.error());
  auto entry = autostart_entry_path();
  if (!entry) return tl::unexpected("cannot open the autostart folder: " + entry.error());
  std::error_code ec;
  fs::create_directories(entry->parent_path(), ec);
  if (ec) return tl::unexpected("cannot open the autostart folder: " + ec.message());
  if (auto w = platform::write_file_atomic(*entry, autostart_entry(*program)); !w)
    return tl::unexpected("cannot register the listener: " + w.error());
  if (auto s = start_listener(*program); !s) return s;
  kavo::log::get("kavo::listener::agent")->info("summon listener registered");
  return {};
}

void restart_listener_at_exit(const fs::path& exe) {
  auto dir = platform::ensure_app_data_dir();
  if (!dir || listener_running(*dir)) return;
  auto entry = autostart_entry_path();
  if (!entry || !registered(*entry)) return;
  auto program = exe_or_current(exe);
  auto started = program ? start_listener(*program) : tl::expected<void, std::string>(tl::unexpected(program.error()));
  if (!started)
    kavo::log::get("kavo::listener::agent")->warn("summon listener could not be started: {}", started.error());
}

host::Answer summon_listener_ensure(host::CommandContext&) {
  if (auto r = register_listener(); !r) return host::reject(r.error());
  return host::ok();
}

}  // namespace kavo::listener
