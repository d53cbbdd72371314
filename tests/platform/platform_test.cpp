/*
 * Checks the file and folder helpers against a real file system, with a new temporary folder in
 * each test. The data folder tests steer the lookup through environment variables, which EnvGuard
 * puts back at the end of each block. The lock, atomic write and kept copy tests then look at what
 * is left on disk, including which names exist beside the file.
 */
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/kept_copy.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

using namespace kavo::platform;
using kavo::testing::TempDir;

namespace {
// Sets a variable for one scope, or removes it when value is null, and restores the earlier state
// on destruction. The environment belongs to the whole process, so without the restore one test
// would change the next.
struct EnvGuard {
  EnvGuard(const char* name, const char* value) : name(name) {
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) saved = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvGuard() {
    // An empty optional means the variable was absent, which differs from present but empty, so it
    // is unset again.
    if (saved)
      ::setenv(name, saved->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // Borrowed, not copied: the name must outlive the guard, as string literals do.
  const char* name;
  std::optional<std::string> saved;
};
}  // namespace

TEST(AppDataDir, ResolvesFromXdgOrHome) {
  TempDir dir;
  {
    EnvGuard xdg("XDG_DATA_HOME", dir.path().c_str());
    EXPECT_EQ(*app_data_dir(), dir.path() / "com.quenlarkworks.kavo");
  }
  {
    // A relative path in this variable is passed over, and the lookup falls back to .local/share
    // under HOME.
    EnvGuard xdg("XDG_DATA_HOME", "relative/ignored");
    EnvGuard home("HOME", dir.path().c_str());
    EXPECT_EQ(*app_data_dir(), dir.path() / ".local/share/com.quenlarkworks.kavo");
    auto made = ensure_app_data_dir();
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(std::filesystem::is_directory(*made));
  }
}

TEST(AppDataDir, ErrorTexts) {
  TempDir dir;
  {
    EnvGuard xdg("XDG_DATA_HOME", nullptr);
    EnvGuard home("HOME", nullptr);
    auto r = ensure_app_data_dir();
    ASSERT_FALSE(r);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(r.error().rfind("no app data directory: ", 0), 0u) << r.error();
  }
  {
    // A file where the folder should be.
    std::ofstream(dir.path() / "com.quenlarkworks.kavo") << "x";
    EnvGuard xdg("XDG_DATA_HOME", dir.path().c_str());
    auto r = ensure_app_data_dir();
    ASSERT_FALSE(r);
    std::string prefix = "cannot create " + (dir.path() / "com.quenlarkworks.kavo").string() + ": ";
    EXPECT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
    // Some reason must follow the prefix; its wording is left open.
    EXPECT_GT(r.error().size(), prefix.size());
  }
}

TEST(FileLock, ExclusiveRefusesOthersUntilReleased) {
  TempDir dir;
  auto path = dir.path() / "x.lock";
  std::string err;
  FileLock held;
  ASSERT_EQ(held.try_lock(path, FileLock::Kind::Exclusive, err), FileLock::Result::Granted);
  // The probe runs in the process that holds the lock and must still find it busy, which classic
  // per-process record locks would not give.
  EXPECT_EQ(FileLock::probe(path, FileLock::Kind::Shared, err), FileLock::Result::Busy);
  held.release();
  EXPECT_EQ(FileLock::probe(path, FileLock::Kind::Shared, err), FileLock::Result::Granted);
  // A missing parent folder is neither created nor reported as Busy.
  EXPECT_EQ(FileLock::probe(dir.path() / "missing" / "x.lock", FileLock::Kind::Shared, err),
            FileLock::Result::OpenFailed);
}

TEST(AtomicFile, ReplacesWholeAndCreatesFolders) {
  TempDir dir;
  auto path = dir.path() / "a" / "b" / "f.json";
  ASSERT_TRUE(write_file_atomic(path, "one"));
  ASSERT_TRUE(write_file_atomic(path, "two"));
  EXPECT_EQ(*read_file(path), "two");
  // no temporary files left behind
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(KeptCopy, NeverOverwritesAnEarlierCopy) {
  TempDir dir;
  auto file = dir.path() / "vocabulary.json";
  EXPECT_EQ(keep_unreadable_copy(file).value(), std::nullopt) << "no file: nothing to keep";

  // tm_year counts from 1900 and tm_mon from 0, so 2 is March. tm_isdst = -1 lets mktime work out
  // daylight saving, and the name then shows the same local time in any zone.
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 7;
  local.tm_isdst = -1;
  auto now = std::chrono::system_clock::from_time_t(std::mktime(&local));
  const std::string base = "vocabulary.json.unreadable-20260304-090507";
  // All three copies use the same second, so the names collide and the later ones get -2 and -3.
  for (const char* content : {"first", "second", "third"}) {
    ASSERT_TRUE(write_file_atomic(file, content));
    ASSERT_TRUE(keep_unreadable_copy(file, now).value());
  }
  EXPECT_EQ(*read_file(dir.path() / base), "first");
  EXPECT_EQ(*read_file(dir.path() / (base + "-2")), "second");
  EXPECT_EQ(*read_file(dir.path() / (base + "-3")), "third");
  EXPECT_EQ(*read_file(file), "third");
}
