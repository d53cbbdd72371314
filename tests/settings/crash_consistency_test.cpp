// A writer process killed at random moments while it saves the user-data
// files: each file must always hold a whole old or new version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <random>
#include <thread>

#include "host/kv_store.h"
#include "platform/atomic_file.h"
#include "savings/store.h"
#include "settings/crash_contents.h"
#include "settings/forms.h"
#include "settings/store.h"
#include "support/temp_dir.h"
#include "vocabulary/store.h"

namespace crash = kavo::testing::crash;
using kavo::host::Store;
using nlohmann::json;

namespace {
struct Versions {
  const char* file;
  std::string v0, v1;
};

std::vector<Versions> expected_files() {
  auto bytes = [](const char* key, const json& value) { return Store::serialize(json{{key, value}}); };
  std::vector<Versions> out;
  out.push_back({kavo::settings::kSettingsFile,
                 bytes(kavo::settings::kSettingsKey, kavo::settings::to_stored_json(crash::settings_version(0))),
                 bytes(kavo::settings::kSettingsKey, kavo::settings::to_stored_json(crash::settings_version(1)))});
  out.push_back({kavo::vocabulary::kVocabularyFile, bytes(kavo::vocabulary::kWordsKey, json(crash::words_version(0))),
                 bytes(kavo::vocabulary::kWordsKey, json(crash::words_version(1)))});
  out.push_back({kavo::savings::kSavingsFile,
                 bytes(kavo::savings::kSavingsKey, kavo::savings::to_stored_json(crash::savings_version(0))),
                 bytes(kavo::savings::kSavingsKey, kavo::savings::to_stored_json(crash::savings_version(1)))});
  return out;
}

// The writer in a child process, its standard output a pipe that carries
// one byte per finished save.
class Writer {
 public:
  explicit Writer(const std::filesystem::path& dir) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::execl(KAVO_STORE_WRITER, KAVO_STORE_WRITER, dir.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    reports_ = fds[0];
  }
  ~Writer() {
    if (reports_ >= 0) ::close(reports_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0 && reports_ >= 0; }

  // Blocks until `n` more saves have finished; false when the writer ended.
  bool wait_saves(int n) {
    char buf[16];
    while (n > 0) {
      ssize_t got = ::read(reports_, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(n)));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      n -= static_cast<int>(got);
    }
    return true;
  }

  // Kills the writer wherever it is; answers its wait status.
  int kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int reports_ = -1;
};

size_t temp_files(const std::filesystem::path& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().filename().string().front() == '.';
  return n;
}
}  // namespace

// Every kill comes after the writer reported a number of finished saves (at
// least one of each file), at a random point of the save that follows. No
// kill depends on how fast this machine is.
TEST(CrashConsistency, KilledWriterLeavesOldOrNewContent) {
  kavo::testing::TempDir dir;
  const auto files = expected_files();
  std::mt19937 rng(20261216);  // fixed seed: the same sequence of kills on every run
  std::uniform_int_distribution<int> saves(static_cast<int>(files.size()), 4 * static_cast<int>(files.size()));
  std::uniform_int_distribution<int> spin_us(0, 300);  // varies where in the next save the kill lands

  for (int attempt = 0; attempt < 200; ++attempt) {
    Writer writer(dir.path());
    ASSERT_TRUE(writer.started());
    ASSERT_TRUE(writer.wait_saves(saves(rng))) << "attempt " << attempt << ": the writer ended by itself";
    std::this_thread::sleep_for(std::chrono::microseconds(spin_us(rng)));
    int status = writer.kill();
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own with status " << status;

    for (const auto& f : files) {
      auto text = kavo::platform::read_file(dir.path() / f.file);
      ASSERT_TRUE(text) << "attempt " << attempt << ": " << f.file << " is missing";
      ASSERT_TRUE(*text == f.v0 || *text == f.v1)
          << "attempt " << attempt << ": " << f.file << " holds " << text->size() << " bytes of neither version";
    }
    // A writer removes what killed saves left when it opens a file, so at
    // most the one save in flight at this kill has left a temporary file.
    ASSERT_LE(temp_files(dir.path()), 1u) << "attempt " << attempt;
  }
}
