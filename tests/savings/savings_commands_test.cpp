/*
 * Drives the savings commands through the dispatcher of a fake app and compares each reply with
 * savings.json in that app's folder. A record goes from its arguments through the ledger held in
 * memory to the file, and the reply carries the whole updated ledger. The tests cover each place
 * where that path can stop: refused arguments, an unusable stored value and a save that fails. One
 * test sends records from several threads at once.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "settings/dispatch.h"

using kavo::testing::FakeApp;
using kavo::testing::invoke;
using nlohmann::json;

namespace {
// Milliseconds since the epoch, the unit of an entry's "at", so the two can be compared directly.
uint64_t now_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}
}  // namespace

TEST(SavingsCommands, RecordAndGet) {
  FakeApp app;
  auto file = app.dir.path() / "savings.json";
  auto r = invoke(app, "get_savings");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value.dump(), R"({"prompts":0,"total_in":0,"total_out":0,"total_saved":0,"entries":[]})");
  // Reading alone must not create the file.
  EXPECT_FALSE(std::filesystem::exists(file));

  // The command takes the time itself, so the test can only bracket it between two readings of the
  // same clock.
  uint64_t before = now_ms();
  r = invoke(app, "savings_record", {{"tokensIn", 100}, {"tokensOut", 30}});
  uint64_t after = now_ms();
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["prompts"], 1);
  EXPECT_EQ(r.value["total_saved"], 70);
  ASSERT_EQ(r.value["entries"].size(), 1u);
  uint64_t at = r.value["entries"][0]["at"];
  EXPECT_GE(at, before);
  EXPECT_LE(at, after);
  EXPECT_EQ(r.value.dump(), R"({"prompts":1,"total_in":100,"total_out":30,"total_saved":70,"entries":[{"at":)" +
                                std::to_string(at) + R"(,"tokens_in":100,"tokens_out":30}]})");
  // The file keeps its own (sorted) member order; only the values must match.
  EXPECT_EQ(json::parse(*kavo::platform::read_file(file))["savings"], json(r.value));
  EXPECT_EQ(invoke(app, "get_savings").value, r.value);
}

// Records run as tasks, so several can be under way at once: none may be lost.
TEST(SavingsCommands, RecordsAtTheSameTimeAreAllCounted) {
  FakeApp app;
  // 100 records in all. If two read the same old ledger and both wrote, one would vanish and the
  // counts below would fall short.
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&app] {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(invoke(app, "savings_record", {{"tokensIn", 3}, {"tokensOut", 1}}).ok);
    });
  for (auto& t : threads) t.join();
  auto stored = json::parse(*kavo::platform::read_file(app.dir.path() / "savings.json"))["savings"];
  EXPECT_EQ(stored["prompts"], kThreads * kEach);
  // Each record adds 3, so the total is 300.
  EXPECT_EQ(stored["total_in"], 3 * kThreads * kEach);
  EXPECT_EQ(stored["entries"].size(), static_cast<size_t>(kThreads * kEach));
}

TEST(SavingsCommands, RefusedArgumentsLeaveTheLedger) {
  FakeApp app;
  // One fault per row: one past the 32-bit maximum, a negative, a fraction, a negative in the
  // other argument, and a missing tokensOut.
  for (json args :
       {json{{"tokensIn", 4294967296u}, {"tokensOut", 1}}, json{{"tokensIn", -1}, {"tokensOut", 1}},
        json{{"tokensIn", 2.5}, {"tokensOut", 1}}, json{{"tokensIn", 1}, {"tokensOut", -1}}, json{{"tokensIn", 1}}}) {
    auto r = invoke(app, "savings_record", args);
    EXPECT_FALSE(r.ok);
    // The prefix stops at "tokens" so that it fits both argument names.
    EXPECT_EQ(r.value.get<std::string>().rfind("invalid args `tokens", 0), 0u) << r.value;
  }
  EXPECT_FALSE(std::filesystem::exists(app.dir.path() / "savings.json"));
}

TEST(SavingsCommands, UnusableStoredValueStartsAgain) {
  FakeApp app;
  auto file = app.dir.path() / "savings.json";
  // Only total_in is bad, yet the good prompts value of 5 is given up with it.
  std::ofstream(file) << R"({"savings":{"prompts":5,"total_in":-3},"other":[1]})";
  EXPECT_EQ(invoke(app, "get_savings").value["prompts"], 0);
  auto r = invoke(app, "savings_record", {{"tokensIn", 4}, {"tokensOut", 1}});
  // Counting starts again from zero, so this is 1 and not 6.
  EXPECT_EQ(r.value["prompts"], 1);
  EXPECT_EQ(r.value["entries"].size(), 1u);
  auto stored = json::parse(*kavo::platform::read_file(file));
  EXPECT_EQ(stored["other"], json({1}));  // other members stay
  EXPECT_EQ(stored["savings"]["total_in"], 4);
}

TEST(SavingsCommands, FailedSaveIsReportedAndKeptInTheStore) {
  FakeApp app;
  auto file = app.dir.path() / "savings.json";
  // A folder under the file's name makes the save fail, whatever rights the test runs with.
  std::filesystem::create_directory(file);
  auto r = invoke(app, "savings_record", {{"tokensIn", 4}, {"tokensOut", 1}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "Is a directory");
  // Later reads in the run see the record; the next successful save writes it.
  EXPECT_EQ(invoke(app, "get_savings").value["prompts"], 1);
  // remove deletes a folder only when it is empty, so this also relies on the failed save having
  // put nothing inside.
  std::filesystem::remove(file);
  // 2 is the record whose save failed plus this one, so the failure did not roll back the count in
  // memory.
  EXPECT_EQ(invoke(app, "savings_record", {{"tokensIn", 4}, {"tokensOut", 1}}).value["prompts"], 2);
}
