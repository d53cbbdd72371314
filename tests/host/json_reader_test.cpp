// The one JSON reader: its bounds checked on the raw text before parsing, as
// every reader of outside JSON and the bridge's messages use them.
#include "host/json_reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "host/message_limits.h"

using namespace kavo::host;

namespace {
// Returns depth openers followed by as many closers, so nested(3) is "[[[]]]": valid JSON whose
// depth is exactly the argument and whose length is twice that.
std::string nested(size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

// The first zero is already in the opening text and the loop starts at 1, so zeros(3) gives
// "[0,0,0]". A count of 0 would still yield one element.
std::string zeros(size_t count) {
  std::string s = "[0";
  for (size_t i = 1; i < count; ++i) s += ",0";
  return s + "]";
}
}  // namespace

// The bounds must leave room for real traffic, and a text that passes them must also be one the
// parser accepts.
TEST(MessageLimits, LegitimateMessagesPassAndStillParse) {
  // A pasted file of the largest accepted size travels as base64.
  const size_t pasted = 5u << 20;
  // Base64 turns each started group of three bytes into four characters, and adding 2 before the
  // division rounds up: 5,242,880 bytes make 1,747,627 groups, or 6,990,508 characters.
  std::string base64((pasted + 2) / 3 * 4, 'A');
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty arguments", R"({"json":{}})"},
      {"settings record", R"({"json":{"settings":{"summon":{"mode":"chord","threshold_ms":400,"chord":"Ctrl+Shift+K"},)"
                          R"("finalPass":{"enabled":true,"timeout_seconds":20},"microphone":{"device":null},)"
                          R"("llm":{"model_id":null},"appearance":{"animations":true}}}})"},
      {"largest pasted file", R"({"bytes":")" + base64 + R"("})"},
      {"attachment text full of brackets and escaped quotes",
       R"({"json":{"text":")" + std::string(1'000'000, '[') + R"(\"{{{\\"}})"},
      {"nesting at the bound", nested(kMessageLimits.max_depth)},
      {"values at the bound", zeros(kMessageLimits.max_values)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(message_within_limits(c.text));
    // With exceptions turned off, a parse failure comes back as a discarded value, so a bad case
    // fails here under its trace name and does not throw out of the loop.
    EXPECT_FALSE(nlohmann::json::parse(c.text, nullptr, false).is_discarded());
  }
}

// The size case adds up to one byte too many: the text around the filler takes 12 bytes, and 12 +
// (max_bytes - 11) is max_bytes + 1. In the escaped backslash case the outer array supplies the
// extra level; a scan that took the quote after the backslashes for an escaped one would count the
// brackets as string content. The unclosed objects are not valid JSON at all, yet the check on the
// raw text must refuse them.
TEST(MessageLimits, DeepLargeOrCrowdedMessagesAreRefused) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"100,000 arrays deep", R"({"json":)" + nested(100'000) + "}"},
      {"100,000 objects deep", std::string(100'000, '{')},
      {"one level over the bound", nested(kMessageLimits.max_depth + 1)},
      {"deep after a string that ends in an escaped backslash", R"(["\\",)" + nested(kMessageLimits.max_depth) + "]"},
      {"one byte over the size", R"({"bytes":")" + std::string(kMessageLimits.max_bytes - 11, 'A') + R"("})"},
      {"one value over the bound", zeros(kMessageLimits.max_values + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(message_within_limits(c.text));
  }
}

TEST(JsonReader, ReadsWhatIsWithinItsLimitsAndRefusesTheRest) {
  // Order is bytes, depth, values. Each bound is met and then passed by one: 28 letters plus four
  // characters of quotes and brackets make 32 bytes, {"a":[[1]]} is three levels deep, and six
  // zeros pass where seven do not.
  const JsonLimits small{32, 3, 6};
  const struct {
    const char* name;
    std::string text;
    JsonLimits limits;
    bool read;
  } cases[] = {
      {"depth at the default bound", nested(JsonLimits{1 << 20}.max_depth), {1 << 20}, true},
      {"depth one over the default bound", nested(JsonLimits{1 << 20}.max_depth + 1), {1 << 20}, false},
      {"100,000 deep inside a member", R"({"settings":{"summon":)" + nested(100'000) + "}}", {1 << 20}, false},
      {"depth at a small bound", R"({"a":[[1]]})", small, true},
      {"depth over a small bound", R"({"a":[[[1]]]})", small, false},
      {"size at the bound", "[\"" + std::string(28, 'x') + "\"]", small, true},
      {"size one byte over", "[\"" + std::string(29, 'x') + "\"]", small, false},
      {"brackets and commas inside strings are not counted", R"(["[[[[{{,,,,,,,", "]]]\"[[[["])", small, true},
      {"a string ending in an escaped backslash does not hide what follows", R"(["\\",[[[1]]]])", small, false},
      {"values at the bound", "[0,0,0,0,0,0]", small, true},
      {"values one over the bound", "[0,0,0,0,0,0,0]", small, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = read_json(c.text, c.limits);
    // The bare check and the reader must agree on each text, since both are given the same limits.
    EXPECT_EQ(json_within_limits(c.text, c.limits), c.read);
    if (c.read) {
      ASSERT_TRUE(value) << value.error();
      // Reading under limits must not change the result, so it is compared with an unlimited parse
      // of the same text.
      EXPECT_EQ(*value, nlohmann::json::parse(c.text));
    } else {
      ASSERT_FALSE(value);
      // A refusal carries this one fixed error whichever bound was passed, so callers can tell it
      // from a syntax error.
      EXPECT_EQ(value.error(), kJsonRefused);
    }
  }
}

TEST(JsonReader, TellsWhatIsWrongWithATextWithinItsLimitsAndTakesTheParsersCallback) {
  // The text is short and shallow, so it gets past the limits and the failure comes from the
  // parser, whose own message must reach the caller.
  auto broken = read_json(R"({"a": )", {1024});
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error(), kJsonRefused);
  EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();

  auto without_b =
      read_json(R"({"a": 1, "b": 2})", {1024}, [](int, nlohmann::json::parse_event_t event, nlohmann::json& v) {
        // Returning false at a key event makes the parser drop that member, key and value, so
        // {"a": 1, "b": 2} is read as {"a": 1}.
        return !(event == nlohmann::json::parse_event_t::key && v == "b");
      });
  ASSERT_TRUE(without_b);
  EXPECT_EQ(*without_b, (nlohmann::json{{"a", 1}}));
}
