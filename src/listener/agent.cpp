/*
 * Keeps a background listener process registered for login and running. register_listener writes
 * the autostart entry and then starts the process; restart_listener_at_exit starts it again only
 * if its lock is not held and the entry still exists. ListenerStarts puts the two in order with a
 * mutex and a flag, so that no registration through it begins once the exit has. The command at
 * the end finds that shared object in the app's state and turns its result into an answer.
 */
#include "listener/agent.h"

#include "host/log.h"
#include "listener/run.h"
#include "platform/atomic_file.h"
#include "platform/autostart.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/spawn.h"

namespace kavo::listener {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryName = "kavo-summon-listener.desktop";
constexpr const char* kEntryTitle = "Kavo summon listener";

tl::expected<fs::path, std::string> exe_or_current(const fs::path& exe) {
  if (!exe.empty()) return exe;
  auto current = platform::current_exe();
  if (!current) return tl::unexpected("cannot find Kavo: " + current.error());
  return *current;
}

bool listener_running(const fs::path& data_dir) {
  std::string error;
  // Only Busy counts as running; a probe that ends any other way lets a start go ahead, and a
  // surplus copy exits on finding the lock held.
  return platform::FileLock::probe(data_dir / kListenerLockName, platform::FileLock::Kind::Shared, error) ==
         platform::FileLock::Result::Busy;
}

// Registered: the entry exists and starts something.
bool registered(const fs::path& entry) {
  auto text = platform::read_file(entry);
  // Exec= must open a line, at the start of the text or after a newline, so TryExec= alone does
  // not count.
  return text && (text->rfind("Exec=", 0) == 0 || text->find("\nExec=") != std::string::npos);
}

}  // namespace

tl::expected<fs::path, std::string> autostart_entry_path() {
  auto dir = platform::autostart_dir();
  if (!dir) return tl::unexpected(dir.error());
  return *dir / kEntryName;
}

std::string autostart_entry(const fs::path& exe) {
  return platform::desktop_entry(kEntryTitle, {exe.string(), "--summon-listener"}, platform::EntryVisibility::Hidden);
}

tl::expected<void, std::string> start_listener(const fs::path& exe) {
  auto child = platform::spawn({.argv = {exe.string(), "--summon-listener"}, .detach = true});
  if (!child) return tl::unexpected("cannot start the listener: " + child.error());
  return {};  // dropped unwaited: a copy that finds the lock held exits at once, and is reaped
}

tl::expected<void, std::string> register_listener(const fs::path& exe) {
  auto program = exe_or_current(exe);
  if (!program) return tl::unexpected(program.error());
  auto dir = platform::autostart_dir();
  if (!dir) return tl::unexpected("cannot open the autostart folder: " + dir.error());
  std::error_code ec;
  // An existing folder is no error here.
  fs::create_directories(*dir, ec);
  if (ec) return tl::unexpected("cannot open the autostart folder: " + ec.message());
  if (auto w = platform::write_autostart_entry(kEntryName, kEntryTitle, {program->string(), "--summon-listener"},
                                               platform::EntryVisibility::Hidden);
      !w)
    return tl::unexpected("cannot register the listener: " + w.error());
  // The entry is already written, so after a failed start the listener is still registered for the
  // next login.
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

tl::expected<void, std::string> ListenerStarts::ensure() {
  // Held through the whole registration, which is what makes at_exit wait for one under way.
  std::lock_guard lock(mutex_);
  if (exiting_) return tl::unexpected(std::string("cannot register the listener: Kavo is quitting"));
  return register_listener(exe_);
}

void ListenerStarts::at_exit() {
  {
    // The lock is let go before the restart: with the flag set, a later ensure fails at once
    // instead of waiting for it.
    std::lock_guard lock(mutex_);
    exiting_ = true;
  }
  restart_listener_at_exit(exe_);
}

host::Answer summon_listener_ensure(host::CommandContext& ctx) {
  auto starts = ctx.state<ListenerStarts>("starts");
  if (!starts) return host::reject(starts.error());
  if (auto r = (*starts)->ensure(); !r) return host::reject(r.error());
  return host::ok();
}

}  // namespace kavo::listener
