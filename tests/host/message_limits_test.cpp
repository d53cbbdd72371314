// Bounds on a page's message, checked on the raw text before parsing.
#include "host/message_limits.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

using namespace kavo::host;

namespace {
// The result is balanced, so nested(2) is "[[]]" and a text at the bound can also be handed to the
// parser.
std::string nested(size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

// Builds an array of count zeros joined by count - 1 commas: zeros(2) is "[0,0]".
std::string zeros(size_t count) {
  std::string s = "[0";
  for (size_t i = 1; i < count; ++i) s += ",0";
  return s + "]";
}
}  // namespace

TEST(MessageLimits, LegitimateMessagesPassAndStillParse) {
  // A pasted file of the largest accepted size travels as base64.
  const size_t pasted = 5u << 20;
  // Rounds up to whole groups of three bytes, four characters each, giving 6,990,508 characters
  // for the 5 MiB file.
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
      {"nesting at the bound", nested(kMaxMessageDepth)},
      {"values at the bound", zeros(kMaxMessageValues)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(message_within_limits(c.text));
    // The third argument turns parser exceptions off, so invalid JSON shows up as a discarded
    // value and the remaining cases still run.
    EXPECT_FALSE(nlohmann::json::parse(c.text, nullptr, false).is_discarded());
  }
}

// Cases go just past a bound where they can: the text around the filler is 12 bytes long, so
// kMaxMessageBytes - 11 letters make one byte too many, and the outer array around
// nested(kMaxMessageDepth) adds the one level too many. That array also starts with a string
// ending in an escaped backslash, after which the scan must be counting brackets again.
TEST(MessageLimits, DeepLargeOrCrowdedMessagesAreRefused) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"100,000 arrays deep", R"({"json":)" + nested(100'000) + "}"},
      {"100,000 objects deep", std::string(100'000, '{')},
      {"one level over the bound", nested(kMaxMessageDepth + 1)},
      {"deep after a string that ends in an escaped backslash", R"(["\\",)" + nested(kMaxMessageDepth) + "]"},
      {"one byte over the size", R"({"bytes":")" + std::string(kMaxMessageBytes - 11, 'A') + R"("})"},
      {"one value over the bound", zeros(kMaxMessageValues + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(message_within_limits(c.text));
  }
}
