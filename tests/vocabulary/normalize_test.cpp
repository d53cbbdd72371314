/*
 * Runs word lists through normalize_words and compares the cleaned result, then checks the
 * lower-case key by itself. White space is collapsed, control characters go, long entries are cut,
 * and repeats that differ in case keep their first spelling.
 */
#include "vocabulary/normalize.h"

#include <gtest/gtest.h>

using kavo::vocabulary::lower_case_key;
using kavo::vocabulary::normalize_words;
using Words = std::vector<std::string>;

TEST(NormalizeWords, CleansEntries) {
  const std::string letters100(100, 'x');
  // Collapsed, this is 79 letters, a space and "b". The cut at 80 would leave the space at the
  // end, so 79 letters remain.
  std::string spaced80 = std::string(79, 'a') + "   b";  // the cut falls on the collapsed space
  struct Case {
    const char* name;
    Words input;
    Words expect;
  };
  // Tabs and line breaks are removed like other controls, not turned into spaces, so "Foo" and
  // "Bar" join.
  const std::vector<Case> cases = {
      {"collapse and repeats", {"  Foo   Bar ", "foo bar", "Baz"}, {"Foo Bar", "Baz"}},
      {"tab joins", {"Foo\tBar"}, {"FooBar"}},
      {"line breaks join", {"Foo\r\nBar\u0085Baz"}, {"FooBarBaz"}},
      {"no-break space separates", {"Foo\u00a0Bar"}, {"Foo Bar"}},
      {"other white space", {"\u3000a\u2000\u2001b\u2028c\u202f"}, {"a b c"}},
      {"controls removed",
       {"a\x01"
        "b\x7f"
        "c\u0080\u009f"},
       {"abc"}},
      {"only spaces and controls", {" \t\x02\u00a0 ", ""}, {}},
      {"cut at 80", {letters100}, {std::string(80, 'x')}},
      {"cut ending in a space", {spaced80}, {std::string(79, 'a')}},
      {"first spelling kept", {"kavo", "KAVO", "Kavo"}, {"kavo"}},
      {"sharp s is not folded", {"Straße", "STRASSE", "strasse"}, {"Straße", "STRASSE"}},
      {"non-ASCII letters lower-cased", {"Ärger", "ÄRGER", "ärger"}, {"Ärger"}},
      {"Greek and Cyrillic", {"ΣΟΦΙΑ", "σοφια", "Москва", "МОСКВА"}, {"ΣΟΦΙΑ", "Москва"}},
      {"dotted capital I", {"İstanbul", "i̇stanbul"}, {"İstanbul"}},
      {"order kept, never sorted", {"zeta", "alpha", "mid"}, {"zeta", "alpha", "mid"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_words(c.input), c.expect);
  }
  std::string umlauts;
  for (int i = 0; i < 90; ++i) umlauts += "ü";
  auto cut = normalize_words({umlauts});
  ASSERT_EQ(cut.size(), 1u);
  // Counting bytes would have kept only 40 letters.
  EXPECT_EQ(cut[0].size(), 160u);  // 80 two-byte characters
}

TEST(NormalizeWords, KeepsAtMost500) {
  Words many;
  for (int i = 0; i < 501; ++i) many.push_back("w" + std::to_string(i));
  auto out = normalize_words(many);
  ASSERT_EQ(out.size(), 500u);
  EXPECT_EQ(out.back(), "w499");

  // Entries after the 500th are dropped even when the earlier ones repeat.
  Words repeats = {"a", "A"};
  // "A" repeats "a" and takes no place in the result, so 499 of the numbered words fit: w0 to
  // w498.
  for (int i = 0; i < 600; ++i) repeats.push_back("w" + std::to_string(i));
  out = normalize_words(repeats);
  ASSERT_EQ(out.size(), 500u);
  EXPECT_EQ(out[0], "a");
  EXPECT_EQ(out.back(), "w498");
}

// The key is a lower-case mapping and no case folding: "ß" stays, so "Straße" and "STRASSE" remain
// two words. The last sigma depends on its place in the word, which mapping letter by letter would
// miss.
TEST(NormalizeWords, LowerCaseKeyIsFullMapping) {
  EXPECT_EQ(lower_case_key("ÄRGER"), "ärger");
  EXPECT_EQ(lower_case_key("STRASSE"), "strasse");
  EXPECT_EQ(lower_case_key("Straße"), "straße");
  EXPECT_EQ(lower_case_key("İ"), "i̇");             // full mapping: i with a combining dot
  EXPECT_EQ(lower_case_key("ΟΔΟΣ"), "οδο\u03c2");  // final sigma
}
