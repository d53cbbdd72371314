#include "host/kv_store.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "support/temp_dir.h"

using namespace kavo::host;
using kavo::testing::TempDir;

TEST(KvStore, StoredBytesAreSortedIndentedWithoutFinalNewline) {
  nlohmann::json v = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}, {"Mid", "x"}};
  EXPECT_EQ(Store::serialize(v),
            "{\n  \"Mid\": \"x\",\n  \"alpha\": {\n    \"a\": null,\n    \"b\": true\n  },\n  \"zeta\": 1\n}");
}

TEST(KvStore, MissingOrCorruptFilesOpenEmpty) {
  TempDir dir;
  for (const char* content : {"", "not json", "[1,2]", "{\"a\":"}) {
    std::ofstream(dir.path() / "s.json") << content;
    auto store = Store::open_file(dir.path() / "s.json");
    EXPECT_FALSE(store->get("a")) << content;
  }
  EXPECT_FALSE(Store::open_file(dir.path() / "absent.json")->get("a"));
}

TEST(KvStore, RegistryGivesTheSameStoreAndSavesExplicitlyAndDeferred) {
  TempDir dir;
  StoreRegistry reg([&] { return tl::expected<std::filesystem::path, std::string>(dir.path() / "sub"); });
  auto a = reg.open("settings.json");
  auto b = reg.open("settings.json");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());

  (*a)->set("k", 1);
  ASSERT_TRUE((*a)->save());
  EXPECT_EQ(*kavo::platform::read_file(dir.path() / "sub" / "settings.json"), "{\n  \"k\": 1\n}");

  (*a)->set("k", 2);
  for (int i = 0; i < 100; ++i) {
    if (*kavo::platform::read_file(dir.path() / "sub" / "settings.json") == "{\n  \"k\": 2\n}") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(*kavo::platform::read_file(dir.path() / "sub" / "settings.json"), "{\n  \"k\": 2\n}");
}

TEST(KvStore, SaveFailureIsReported) {
  TempDir dir;
  std::ofstream(dir.path() / "blocker") << "x";
  auto store = Store::open_file(dir.path() / "blocker" / "s.json");
  store->set("a", 1);
  auto r = store->save();
  EXPECT_FALSE(r);
}
