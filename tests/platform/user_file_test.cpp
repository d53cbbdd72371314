// Reading a user file only when it is a regular file within its size limit,
// and keeping an unreadable one beside itself without following a link.
#include "platform/user_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/kept_copy.h"
#include "support/damaged_file.h"
#include "support/read_whole.h"
#include "support/temp_dir.h"

using namespace kavo::platform;
using kavo::testing::Damage;
using kavo::testing::DamagedFiles;
using kavo::testing::kDamages;
using kavo::testing::slurp;
using kavo::testing::TempDir;
using kavo::testing::without_waiting;
namespace fs = std::filesystem;

namespace {
// kReadable is 44 bytes and fits; a longer sample would turn the accepted cases into refusals.
constexpr size_t kLimit = 64;
const std::string kReadable = R"({"settings":{"summon":{"threshold_ms":500}}})";

// Every regular file in `dir` (links not followed) and its bytes.
std::vector<std::string> regular_contents(const fs::path& dir) {
  std::vector<std::string> out;
  // is_regular_file follows links, so a link to a regular file would pass without the second test.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && !e.is_symlink()) out.push_back(slurp(e.path()));
  return out;
}
}  // namespace

TEST(UserFile, ReadsOnlyARegularFileWithinItsLimit) {
  TempDir dir;
  DamagedFiles damaged;
  std::ofstream(dir.path() / "plain.json") << kReadable;
  fs::create_symlink(dir.path() / "plain.json", dir.path() / "linked.json");
  fs::create_symlink(dir.path() / "gone.json", dir.path() / "dangling.json");
  // Exactly 64 bytes is still accepted: the limit is inclusive.
  std::ofstream(dir.path() / "at-limit.json") << std::string(kLimit, ' ');
  fs::create_directory(dir.path() / "folder.json");
  // A read ends in one of three ways: the bytes, success with an empty optional when there is no
  // file (a dangling link counts as that), or an error with a reason.
  const struct {
    const char* name;
    std::optional<std::string> bytes;  // nothing: no file
    const char* refusal = nullptr;     // set: refused with this reason
  } cases[] = {
      {"plain.json", kReadable},
      {"linked.json", kReadable},
      {"at-limit.json", std::string(kLimit, ' ')},
      {"missing.json", std::nullopt},
      {"dangling.json", std::nullopt},
      {"folder.json", std::nullopt, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_user_file(dir.path() / c.name, kLimit);
    if (c.refusal) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().reason, c.refusal);
    } else {
      ASSERT_TRUE(read) << read.error().reason;
      EXPECT_EQ(*read, c.bytes);
    }
  }

  // The size in the last reason comes from kLimit, so the two change together.
  const struct {
    Damage damage;
    const char* refusal;
  } refused[] = {
      {Damage::LinkToDevZero, "not a regular file"},
      {Damage::Fifo, "not a regular file"},
      {Damage::OverSize, "larger than 64 bytes"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.refusal);
    // Each case builds its damage under the same name, so it needs a folder of its own.
    TempDir here;
    const fs::path file = here.path() / "settings.json";
    damaged.make(c.damage, file, "", "", kReadable, kLimit);
    // A plain open of a FIFO with no writer blocks and /dev/zero has no end, so a wrong read could
    // hang here. The ASSERT inside leaves only the lambda, and the loop goes on to the next case.
    without_waiting(file, [&] {
      auto read = read_user_file(file, kLimit);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().reason, c.refusal);
    });
  }
}

TEST(KeptCopy, CopiesARegularFileAndMovesAnythingElseAsideWithoutFollowingIt) {
  DamagedFiles damaged;
  for (const auto& c : kDamages) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    damaged.make(c.damage, file, "[", "]", kReadable, kLimit);
    // Type, link target and bytes are noted beforehand because anything but a regular file is gone
    // from this name afterwards. symlink_status reports the link itself, where status would report
    // what it points to.
    const auto before = fs::symlink_status(file).type();
    const std::string target = fs::is_symlink(file) ? fs::read_symlink(file).string() : "";
    // Only a regular file is read here; reading a FIFO would block the test.
    const std::string bytes = before == fs::file_type::regular ? slurp(file) : "";

    std::optional<fs::path> kept;
    without_waiting(file, [&] { kept = keep_unreadable_copy(file).value(); });
    ASSERT_TRUE(kept);
    // The kept entry has the same type as before: a link stays a link, a FIFO stays a FIFO.
    EXPECT_EQ(fs::symlink_status(*kept).type(), before);
    if (before != fs::file_type::regular) {
      // Asking through symlink_status matters: a plain exists follows links and would call a
      // dangling one absent even if it had not been moved.
      EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "the entry itself was moved";
      if (!target.empty()) EXPECT_EQ(fs::read_symlink(*kept), target);
    } else {
      EXPECT_EQ(slurp(*kept), bytes);
      EXPECT_EQ(slurp(file), bytes) << "a copy leaves the file as it was";
    }
    // Copying through a link would leave the target's bytes here as a new regular file, which this
    // scan would find.
    for (const auto& content : regular_contents(dir.path()))
      EXPECT_EQ(content.find("not for Kavo"), std::string::npos) << "no one else's file is copied in";
  }
}

TEST(KeptCopy, LeavesAFolderInTheFilesPlace) {
  TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  fs::create_directory(file);
  // A folder counts as nothing to keep: success with an empty optional, not an error.
  EXPECT_EQ(keep_unreadable_copy(file).value(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(file));
}

TEST(KeptCopy, MovesAFileTooLargeToCopyAside) {
  TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  // 16777217 bytes, one more than 16 MiB, so this regular file is renamed instead of copied and
  // its old name becomes free.
  const std::string bytes((16u << 20) + 1, ' ');
  std::ofstream(file, std::ios::binary) << bytes;
  auto kept = keep_unreadable_copy(file).value();
  ASSERT_TRUE(kept);
  EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  EXPECT_EQ(slurp(*kept), bytes);
}

TEST(KeptCopy, KeepsTheFilesPermissionsAndNeverWritesThroughALinkUnderItsName) {
  TempDir dir;
  DamagedFiles damaged;
  const fs::path file = dir.path() / "vocabulary.json";
  std::ofstream(file) << "{broken";
  ::chmod(file.c_str(), 0600);
  // Both calls get the same time, so the second one wants the very name the first returned.
  auto now = std::chrono::system_clock::now();
  // A link already holds the first kept name; it is neither followed nor replaced.
  auto first = keep_unreadable_copy(file, now).value();
  ASSERT_TRUE(first);
  // The first copy only served to learn the name; it makes way for the link planted there.
  fs::remove(*first);
  fs::create_symlink(damaged.other_file(), *first);

  auto kept = keep_unreadable_copy(file, now).value();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->string(), first->string() + "-2");
  EXPECT_EQ(slurp(*kept), "{broken");
  // The copy holds the same private data, so it must keep 0600 and not get the wider default mode.
  EXPECT_EQ(fs::status(*kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_symlink(*first));
  // Opening the taken name for writing would have followed the link and changed this file.
  EXPECT_EQ(slurp(damaged.other_file()), DamagedFiles::kOtherContent);
}
