/*
 * Checks the tidying of recognized text, one input and its expected output per row.
 */
#include "stt/normalize.h"

#include <gtest/gtest.h>

using kavo::stt::normalize_transcript;

TEST(NormalizeTranscript, Rules) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only text without lower-case letters is lowered before its first letter is raised: "HELLO
  // WORLD" becomes "Hello world", but "iPhone and NASA" keeps NASA.
  const Case cases[] = {
      {"", ""},
      {"   \t ", ""},
      {"HELLO    WORLD", "Hello world"},
      {"  HELLO\tWORLD \n", "Hello world"},
      {"iPhone and NASA", "IPhone and NASA"},
      {"hello", "Hello"},
      {"ÉCOLE", "École"},
      {"ß is sharp", "SS is sharp"},
      {"123 GO", "123 go"},
      {"ǆemal", "Ǆemal"},
  };
  for (auto& c : cases) EXPECT_EQ(normalize_transcript(c.in), c.out) << c.in;
}
