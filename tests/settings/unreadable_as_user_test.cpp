// User files the user may not read (mode 000, or another user's, as after a
// run under sudo): they read as the default with the refusal logged, and the
// first save moves each aside under its kept name and goes on. Root reads
// every file, so the reads and saves run in a helper process as an ordinary
// user: as "nobody" through setpriv when the tests run as root, else as the
// user running them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "savings/store.h"
#include "settings/dir_app.h"
#include "settings/saved_versions.h"
#include "settings/store.h"
#include "setup/state.h"
#include "support/read_whole.h"
#include "support/temp_dir.h"
#include "vocabulary/store.h"

namespace fs = std::filesystem;

namespace {
constexpr uid_t kUnprivileged = 65534;
const char* const kFiles[] = {"settings.json", "vocabulary.json", "savings.json", "setup.json"};
// Readable by its owner; what matters is that the helper's user may not read it.
const std::string kOld = R"({"old": true})";

bool root() { return ::geteuid() == 0; }

// A data folder holding each user file with the content kOld and mode 000,
// owned by root (or, for an ordinary user, by that user); the helper's user
// may write the folder or not.
class DataFolder {
 public:
  explicit DataFolder(bool writable) {
    fs::permissions(base_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(path());
    for (const char* f : kFiles) {
      std::ofstream(path() / f) << kOld;
      fs::permissions(path() / f, fs::perms::none);
    }
    if (root() && writable) EXPECT_EQ(::chown(path().c_str(), kUnprivileged, kUnprivileged), 0);
    if (!root() && !writable) fs::permissions(path(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  ~DataFolder() { fs::permissions(path(), fs::perms::owner_all, fs::perm_options::add); }
  fs::path path() const { return base_.path() / "data"; }

  // Every entry whose name starts with "<file>.unreadable-".
  std::vector<fs::path> kept(const char* file) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(path()))
      if (e.path().filename().string().starts_with(std::string(file) + ".unreadable-")) out.push_back(e.path());
    return out;
  }
  // The file as it stands: still the old one, untouched.
  void expect_untouched(const char* file) const {
    SCOPED_TRACE(file);
    EXPECT_EQ(fs::status(path() / file).permissions() & fs::perms::all, fs::perms::none);
    EXPECT_TRUE(kept(file).empty());
    fs::permissions(path() / file, fs::perms::owner_read);
    EXPECT_EQ(kavo::testing::slurp(path() / file), kOld);
    fs::permissions(path() / file, fs::perms::none);
  }

 private:
  kavo::testing::TempDir base_;
};

struct HelperRun {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs the helper on `dir` as an ordinary user; its output, line by line.
HelperRun run_as_user(const fs::path& dir, const char* mode) {
  std::vector<std::string> args;
  if (root()) args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  for (std::string a : {std::string(KAVO_USER_FILES_AS_USER), dir.string(), std::string(mode)}) args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  HelperRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (pid > 0) ::waitpid(pid, &run.status, 0);
  for (size_t start = 0, lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
    run.lines.push_back(text.substr(start, lf - start));
  return run;
}

std::string read_refusal(const DataFolder& folder, const char* file) {
  return "log warning " + (folder.path() / file).string() + " could not be read: Permission denied";
}

void expect_ran(const HelperRun& run) {
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
      << "the helper did not run as an ordinary user (exit status "
      << (WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1) << "; as root it runs through setpriv)";
}
}  // namespace

TEST(UnreadableAsUser, ReadingLogsTheRefusalAndLeavesTheFiles) {
  DataFolder folder(true);
  const auto run = run_as_user(folder.path(), "read");
  expect_ran(run);
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           read_refusal(folder, "settings.json"),
                           read_refusal(folder, "vocabulary.json"),
                           read_refusal(folder, "savings.json"),
                           read_refusal(folder, "setup.json"),
                       }));
  for (const char* f : kFiles) folder.expect_untouched(f);
}

TEST(UnreadableAsUser, TheFirstSaveMovesTheFileAsideAndGoesOn) {
  DataFolder folder(true);
  const auto run = run_as_user(folder.path(), "save");
  expect_ran(run);
  const size_t saves = std::min<size_t>(std::size(kFiles), run.lines.size());
  EXPECT_EQ(std::vector<std::string>(run.lines.begin(), run.lines.begin() + saves),
            (std::vector<std::string>{"settings.json saved", "vocabulary.json saved", "savings.json saved",
                                      "setup.json saved"}));

  std::vector<std::string> moved;
  for (const char* f : kFiles) {
    SCOPED_TRACE(f);
    const auto kept = folder.kept(f);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all, fs::perms::none) << "the old file itself";
    fs::permissions(kept[0], fs::perms::owner_read);
    EXPECT_EQ(kavo::testing::slurp(kept[0]), kOld);
    moved.push_back("log warning " + (folder.path() / f).string() + " could not be read; it is kept as " +
                    kept[0].string() + " before being replaced");
  }
  // Each store's lines, then the setup state's: the refusal when read, the kept name when saved.
  EXPECT_EQ(std::vector<std::string>(run.lines.begin() + saves, run.lines.end()),
            (std::vector<std::string>{read_refusal(folder, "settings.json"), read_refusal(folder, "vocabulary.json"),
                                      read_refusal(folder, "savings.json"), moved[0], moved[1], moved[2],
                                      read_refusal(folder, "setup.json"), moved[3]}));

  // The new files hold what was saved.
  kavo::testing::DirApp app(folder.path());
  namespace saved = kavo::testing::saved;
  EXPECT_EQ(kavo::settings::load_settings(app), saved::settings());
  EXPECT_EQ(kavo::vocabulary::load_vocabulary(app), saved::words());
  EXPECT_EQ(kavo::savings::load_savings(app), saved::savings());
  EXPECT_EQ(kavo::setup::read_setup_state(folder.path() / "setup.json"), saved::setup_state());
}

TEST(UnreadableAsUser, ASaveThatCanNeitherCopyNorMoveTheFileSaysSo) {
  DataFolder folder(false);
  const auto run = run_as_user(folder.path(), "save");
  expect_ran(run);
  auto refused = [&](const char* f) {
    return std::string(f) + " could not keep a copy of " + (folder.path() / f).string() + ": Permission denied";
  };
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           refused("settings.json"),
                           refused("vocabulary.json"),
                           refused("savings.json"),
                           "setup.json cannot write setup state: Permission denied",
                           read_refusal(folder, "settings.json"),
                           read_refusal(folder, "vocabulary.json"),
                           read_refusal(folder, "savings.json"),
                           read_refusal(folder, "setup.json"),
                       }));
  for (const char* f : kFiles) folder.expect_untouched(f);
}
