/*
 * Runs a Dispatcher over a small set of commands and checks how JSON arguments become typed
 * parameters, what text a failed call answers with, and how often and in what order things run.
 * The helper call() waits for the answer callback and returns its outcome, so inline and task
 * commands can be tested alike. The receipt and the body of "ollama_pull" write to one shared log
 * behind a mutex, and the order of its entries is what the last test checks.
 */
#include "host/command.h"

#include <gtest/gtest.h>

#include <future>

#include "host/dispatcher.h"
#include "support/fake_app.h"

using namespace kavo::host;
using kavo::testing::FakeApp;

namespace {
Answer echo_u32s(CommandContext&, uint32_t a, uint32_t b) { return ok(json::array({a, b})); }
// A missing `force` is given back as null, so the test can tell "not given" from true and false.
Answer echo_flag(CommandContext&, std::string id, std::optional<bool> force) {
  return ok(json{{"id", id}, {"force", force ? json(*force) : json(nullptr)}});
}
Answer echo_words(CommandContext&, std::vector<std::string> words) { return ok(json(words)); }
// The exception must not leave the dispatcher: the caller expects the answer "quit_app failed:
// boom".
Answer throws(CommandContext&) { throw std::runtime_error("boom"); }
// What the receipt and the body of "ollama_pull" saw, in order.
std::mutex seen_mutex;
// Nothing clears this log, so its exact contents can be checked by only one test in a process.
std::vector<std::string> seen;
void note(std::string what) {
  std::lock_guard l(seen_mutex);
  seen.push_back(std::move(what));
}
// Refuses "busy" before it notes anything, so a refused call leaves no trace in the log.
Answer pull_received(CommandContext&, std::string tag) {
  if (tag == "busy") return reject("'busy' is already downloading");
  note("received " + tag);
  return ok();
}
Answer pull(CommandContext&, std::string tag) {
  note("ran " + tag);
  return ok(tag);
}
// Known only inside this file and given to no app, so looking it up as state has to fail.
struct Unmanaged {};
Answer needs_state(CommandContext& c) {
  auto s = c.state<Unmanaged>("state");
  if (!s) return tl::unexpected(s.error());
  return ok();
}

Dispatcher make_dispatcher() {
  // The keys follow the order of the function's parameters after the context: {"tokensIn": 5,
  // "tokensOut": 7} calls echo_u32s with a = 5 and b = 7. The second function given to the
  // "ollama_pull" command is its receipt.
  return Dispatcher({
      command<&echo_u32s>("savings_record", Mode::Inline, "test", {"tokensIn", "tokensOut"}),
      command<&echo_flag>("download_model", Mode::Task, "test", {"id", "force"}),
      command<&echo_words>("set_vocabulary", Mode::Inline, "test", {"words"}),
      command<&throws>("quit_app", Mode::Inline, "test"),
      command<&needs_state>("get_notice", Mode::Inline, "test"),
      command<&pull, &pull_received>("ollama_pull", Mode::Task, "test", {"tag"}),
  });
}

struct Result {
  bool handled = false;
  bool ok = false;
  json value;
};

// Invokes a command and blocks until it is answered, for five seconds at most. With no answer in
// that time `ok` stays false and `value` null, which the checks on the result then report. An
// unhandled name returns at once, since no answer will come.
Result call(const Dispatcher& d, FakeApp& app, Call c) {
  Result r;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  r.handled = d.invoke(app, std::move(c), [&](bool ok, json v) {
    std::lock_guard l(m);
    r.ok = ok;
    r.value = std::move(v);
    done = true;
    cv.notify_all();
  });
  if (r.handled) {
    std::unique_lock l(m);
    // The condition is tested before sleeping, so an answer given while invoke was still running
    // is not missed.
    cv.wait_for(l, std::chrono::seconds(5), [&] { return done; });
  }
  return r;
}
}  // namespace

TEST(Dispatcher, ArgumentDecodingAndErrorTexts) {
  struct Case {
    const char* name;
    json args;
    bool ok;
    json expect;  // value, or the start of the rejection text
  };
  // 4294967295 is the largest uint32_t and passes; 4294967296 must be refused and not wrap to 0.
  // When both numbers are bad, the first key is the one named. Keys the command does not declare
  // are ignored, and a wrong element inside a list is reported under the key of the whole list.
  const std::vector<Case> cases = {
      {"savings_record", {{"tokensIn", 5}, {"tokensOut", 7}, {"extra", true}}, true, json::array({5, 7})},
      {"savings_record", {{"tokensIn", 4294967295u}, {"tokensOut", 0}}, true, json::array({4294967295u, 0})},
      {"savings_record", {{"tokensIn", 4294967296u}, {"tokensOut", 1}}, false,
       "invalid args `tokensIn` for command `savings_record`: "},
      {"savings_record", {{"tokensIn", -1}, {"tokensOut", 1}}, false,
       "invalid args `tokensIn` for command `savings_record`: "},
      {"savings_record", {{"tokensIn", 2.5}, {"tokensOut", 1}}, false,
       "invalid args `tokensIn` for command `savings_record`: "},
      {"savings_record", {{"tokensIn", -1}, {"tokensOut", -1}}, false,
       "invalid args `tokensIn` for command `savings_record`: "},
      {"savings_record", {{"tokensIn", 3}}, false,
       "invalid args `tokensOut` for command `savings_record`: command savings_record missing required key tokensOut"},
      {"download_model", {{"id", "x"}}, true, {{"id", "x"}, {"force", nullptr}}},
      {"download_model", {{"id", "x"}, {"force", nullptr}}, true, {{"id", "x"}, {"force", nullptr}}},
      {"download_model", {{"id", "x"}, {"force", true}}, true, {{"id", "x"}, {"force", true}}},
      {"download_model", {{"id", "x"}, {"force", "yes"}}, false, "invalid args `force` for command `download_model`: "},
      {"set_vocabulary", {{"words", {"a", 1}}}, false, "invalid args `words` for command `set_vocabulary`: "},
      {"get_notice", json::object(), false,
       "state not managed for field `state` on command `get_notice`. You must call `.manage()` before using this "
       "command"},
      {"quit_app", json::object(), false, "quit_app failed: boom"},
  };
  auto d = make_dispatcher();
  FakeApp app;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    auto r = call(d, app, Call{c.name, c.args, {}, "chat"});
    ASSERT_TRUE(r.handled);
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value, c.expect);
    } else {
      ASSERT_TRUE(r.value.is_string());
      // Searching backwards from position 0 matches only at the start, so the cases can leave out
      // the reason that follows the colon.
      EXPECT_EQ(r.value.get<std::string>().rfind(c.expect.get<std::string>(), 0), 0u) << r.value;
    }
  }
}

TEST(Dispatcher, BytesPayloadWhereJsonExpected) {
  auto d = make_dispatcher();
  FakeApp app;
  // A payload of raw bytes has no keys to look up, so the first declared key is named in the
  // refusal.
  auto r = call(d, app, Call{"set_vocabulary", Bytes{"abc"}, {}, "chat"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "invalid args `words` for command `set_vocabulary`: command set_vocabulary expected a value for "
                     "key words but the IPC call used a bytes payload");
}

TEST(Dispatcher, UnknownNamesAreNotHandled) {
  auto d = make_dispatcher();
  FakeApp app;
  // Names match exactly: another case, a shortened name, a trailing space or one extra character
  // each miss.
  for (const char* name : {"Quit_app", "quit", "quit_app ", "", "savings_record_"}) {
    EXPECT_FALSE(call(d, app, Call{name, json::object(), {}, "chat"}).handled) << name;
  }
}

TEST(Dispatcher, OverlappingTaskCallsEachGetOneAnswer) {
  auto d = make_dispatcher();
  FakeApp app;
  std::mutex m;
  std::condition_variable cv;
  // Counts answers by id, so a second answer shows as 2 and a lost one as a missing entry.
  std::map<std::string, int> answers;
  for (int i = 0; i < 20; ++i) {
    std::string id = "m" + std::to_string(i);
    // `id` is copied into the callback because it ends with this pass of the loop, while the
    // answer may come later. The other captures are references and stay good through the wait
    // below.
    d.invoke(app, Call{"download_model", json{{"id", id}}, {}, "chat"}, [&, id](bool, json) {
      std::lock_guard l(m);
      ++answers[id];
      cv.notify_all();
    });
  }
  std::unique_lock l(m);
  cv.wait_for(l, std::chrono::seconds(5), [&] { return answers.size() == 20; });
  ASSERT_EQ(answers.size(), 20u);
  for (auto& [id, n] : answers) EXPECT_EQ(n, 1) << id;
}

TEST(Dispatcher, AReceiptRunsBeforeTheCallIsAnsweredAndCanRefuseIt) {
  auto d = make_dispatcher();
  FakeApp app;
  // A promise can be set only once, so a second answer would throw instead of passing unseen.
  std::promise<Result> answered;
  d.invoke(app, Call{"ollama_pull", json{{"tag", "m:1b"}}, {}, "chat"}, [&](bool ok, json v) {
    answered.set_value({true, ok, std::move(v)});
  });
  {
    // The body may already be running on another thread, so the log is locked and only its first
    // entry is certain here.
    std::lock_guard l(seen_mutex);
    ASSERT_FALSE(seen.empty()) << "the receipt ran before invoke returned";
    EXPECT_EQ(seen[0], "received m:1b");
  }
  auto r = answered.get_future().get();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "m:1b");
  // The answer comes after the body has written its note, so the log is complete and can be read
  // without the lock.
  EXPECT_EQ(seen, (std::vector<std::string>{"received m:1b", "ran m:1b"}));

  r = call(d, app, Call{"ollama_pull", json{{"tag", "busy"}}, {}, "chat"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "'busy' is already downloading");
  // The number fails to decode as a string, so the receipt is not run either; the log keeps its
  // two entries.
  r = call(d, app, Call{"ollama_pull", json{{"tag", 3}}, {}, "chat"});
  EXPECT_EQ(r.value.get<std::string>().rfind("invalid args `tag` for command `ollama_pull`: ", 0), 0u) << r.value;
  EXPECT_EQ(seen.size(), 2u) << "a refused call does not run";
}
