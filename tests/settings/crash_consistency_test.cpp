// A writer process killed at random moments while it saves the user-data
// files: each file must always hold a whole old or new version.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
}  // namespace

TEST(CrashConsistency, KilledWriterLeavesOldOrNewContent) {
  kavo::testing::TempDir dir;
  const auto files = expected_files();
  std::mt19937 rng(20261216);  // fixed seed: the same moments on every run
  std::uniform_int_distribution<int> delay_us(0, 6000);
  int seen_files = 0;

  for (int attempt = 0; attempt < 1000; ++attempt) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl(KAVO_STORE_WRITER, KAVO_STORE_WRITER, dir.path().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own with status " << status;

    for (const auto& f : files) {
      auto path = dir.path() / f.file;
      if (!std::filesystem::exists(path)) continue;
      ++seen_files;
      auto text = kavo::platform::read_file(path);
      ASSERT_TRUE(text) << f.file;
      ASSERT_TRUE(*text == f.v0 || *text == f.v1)
          << "attempt " << attempt << ": " << f.file << " holds " << text->size() << " bytes of neither version";
    }
  }
  // The writer got far enough to write every file many times.
  EXPECT_GT(seen_files, 1000);
}
