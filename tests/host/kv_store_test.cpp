/*
 * Exercises a JSON key-value store on real files in a temporary directory. Values set in memory
 * reach disk either at once through set_and_save or a little later after a plain set, and the
 * tests compare the exact bytes written. Opening a store tolerates missing or unusable content and
 * also clears leftover temporary files, while a registry hands out one shared store per file name.
 */
#include "host/kv_store.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "support/temp_dir.h"

using namespace kavo::host;
using kavo::testing::TempDir;

// Keys sort by byte value at each level, which puts "Mid" before "alpha" because capitals precede
// small letters.
TEST(KvStore, StoredBytesAreSortedIndentedWithoutFinalNewline) {
  nlohmann::json v = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}, {"Mid", "x"}};
  EXPECT_EQ(Store::serialize(v),
            "{\n  \"Mid\": \"x\",\n  \"alpha\": {\n    \"a\": null,\n    \"b\": true\n  },\n  \"zeta\": 1\n}");
}

TEST(KvStore, MissingOrCorruptFilesOpenEmpty) {
  TempDir dir;
  for (const char* content : {"", "not json", "[1,2]", "{\"a\":"}) {
    // The unnamed stream truncates the file and closes at the end of the statement, so the content
    // is on disk before the store opens it. "[1,2]" is valid JSON but no object, and must open
    // empty too.
    std::ofstream(dir.path() / "s.json") << content;
    auto store = Store::open_file(dir.path() / "s.json");
    EXPECT_FALSE(store->get("a")) << content;
  }
  EXPECT_FALSE(Store::open_file(dir.path() / "absent.json")->get("a"));
}

TEST(KvStore, RegistryGivesTheSameStoreAndSavesExplicitlyAndDeferred) {
  TempDir dir;
  // The "sub" directory does not exist yet, so the first save has to create it.
  StoreRegistry reg([&] { return tl::expected<std::filesystem::path, std::string>(dir.path() / "sub"); });
  auto a = reg.open("settings.json");
  auto b = reg.open("settings.json");
  ASSERT_TRUE(a && b);
  // Compares the addresses of the two stores, not their contents: two separate stores on one file
  // could overwrite each other's changes.
  EXPECT_EQ(a->get(), b->get());

  ASSERT_TRUE((*a)->set_and_save("k", 1));
  EXPECT_EQ(*kavo::platform::read_file(dir.path() / "sub" / "settings.json"), "{\n  \"k\": 1\n}");

  // The deferred write lands 100 ms later; a busy machine may take far longer.
  (*a)->set("k", 2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls until the new bytes appear or the deadline passes; the check after the loop then
  // decides, and shows the bytes found if they are wrong.
  while (*kavo::platform::read_file(dir.path() / "sub" / "settings.json") != "{\n  \"k\": 2\n}" &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(*kavo::platform::read_file(dir.path() / "sub" / "settings.json"), "{\n  \"k\": 2\n}");
}

TEST(KvStore, SaveFailureIsReportedAndKeepsThePreviousValue) {
  TempDir dir;
  // A regular file stands where the store's directory would have to be, so saving below it cannot
  // succeed.
  std::ofstream(dir.path() / "blocker") << "x";
  auto store = Store::open_file(dir.path() / "blocker" / "s.json");
  store->set("a", 1);
  EXPECT_FALSE(store->set_and_save("a", 2));
  // The 1 from the earlier set stays; the 2 whose save failed must not remain in memory.
  EXPECT_EQ(store->get("a"), 1);
}

TEST(KvStore, OpeningRemovesWhatKilledSavesLeft) {
  TempDir dir;
  const char* stale[] = {".s.json.AbC123", ".s.json.000000"};
  // Near misses that must survive: a suffix of five or seven characters, one with a hyphen,
  // another store's temporary file, a set-aside unreadable copy and the store's own file. Just
  // ".s.json." plus six letters or digits counts as a leftover.
  const char* kept[] = {
      ".s.json.AbC12", ".s.json.AbC1234", ".s.json.AbC-12", ".t.json.AbC123", "s.json.unreadable-20260101-120000",
      "s.json"};
  for (const char* name : stale) std::ofstream(dir.path() / name) << "half";
  for (const char* name : kept) std::ofstream(dir.path() / name) << "{}";
  // The returned store is dropped at once; opening by itself does the removal.
  Store::open_file(dir.path() / "s.json");
  for (const char* name : stale) EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
}
