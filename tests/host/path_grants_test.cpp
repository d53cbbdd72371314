// Paths handed to a page: each grant serves one use, by the window it was given to, for
// the commands that accept its source.
#include "host/path_grants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kavo::host;

namespace {
// One attempt to use a path: the window asking, the path as it spells it, the sources its command
// accepts, and whether the attempt should succeed.
struct Take {
  const char* window;
  const char* path;
  std::vector<PathSource> sources;
  bool granted;
};

constexpr auto kOpen = PathSource::OpenDialog;
constexpr auto kSave = PathSource::SaveDialog;
constexpr auto kDrop = PathSource::Drop;
}  // namespace

// Takes within a case run in order and build on each other. A successful take uses up one grant,
// while a refused one leaves the grant in place, which is why several cases end with the rightful
// take succeeding after wrong windows, sources or spellings were turned away. Paths are compared
// as text, so "/home/u/./notes.md" does not match a grant for "/home/u/notes.md".
TEST(PathGrants, EachGrantServesOneUseOfItsWindowAndSource) {
  const struct {
    const char* name;
    // Equal grants add up and do not merge: two drops of /tmp/a.txt allow two takes, and the third
    // is refused.
    std::vector<std::tuple<const char*, PathSource, const char*>> grants;
    std::vector<Take> takes;
  } cases[] = {
      {"granted once, refused on reuse",
       {{"chat", kOpen, "/home/u/words.txt"}},
       {{"chat", "/home/u/words.txt", {kOpen}, true}, {"chat", "/home/u/words.txt", {kOpen}, false}}},
      {"never granted", {}, {{"chat", "/etc/passwd", {kOpen, kSave, kDrop}, false}}},
      {"another window's grant",
       {{"mascot", kSave, "/home/u/out.txt"}},
       {{"chat", "/home/u/out.txt", {kSave}, false}, {"mascot", "/home/u/out.txt", {kSave}, true}}},
      {"a save grant does not open, an open grant does not save",
       {{"chat", kSave, "/home/u/a.txt"}, {"chat", kOpen, "/home/u/b.txt"}},
       {{"chat", "/home/u/a.txt", {kOpen, kDrop}, false},
        {"chat", "/home/u/b.txt", {kSave}, false},
        {"chat", "/home/u/a.txt", {kSave}, true},
        {"chat", "/home/u/b.txt", {kOpen}, true}}},
      {"another path, or the same file spelt otherwise",
       {{"chat", kDrop, "/home/u/notes.md"}},
       {{"chat", "/home/u/notes.md2", {kDrop}, false},
        {"chat", "/home/u/./notes.md", {kDrop}, false},
        {"chat", "/home/u/../u/notes.md", {kDrop}, false},
        {"chat", "/home/u/notes.md", {kDrop}, true}}},
      {"a file dropped twice is read twice",
       {{"chat", kDrop, "/tmp/a.txt"}, {"chat", kDrop, "/tmp/a.txt"}},
       {{"chat", "/tmp/a.txt", {kDrop}, true},
        {"chat", "/tmp/a.txt", {kDrop}, true},
        {"chat", "/tmp/a.txt", {kDrop}, false}}},
      {"a caller that is no window", {{"chat", kDrop, "/tmp/a.txt"}}, {{"", "/tmp/a.txt", {kDrop}, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object for each case keeps unused grants from leaking into the next one.
    PathGrants grants;
    for (const auto& [window, source, path] : c.grants) grants.grant(window, source, path);
    for (const auto& t : c.takes) EXPECT_EQ(grants.take(t.window, t.path, t.sources), t.granted) << t.path;
  }
}

// Both windows hold a grant for the same path, so forgetting by path instead of by window would
// fail the last check.
TEST(PathGrants, AReloadedPageLosesItsGrantsOnly) {
  PathGrants grants;
  grants.grant("chat", PathSource::Drop, "/tmp/a.txt");
  grants.grant("mascot", PathSource::Drop, "/tmp/a.txt");
  grants.forget("chat");
  EXPECT_FALSE(grants.take("chat", "/tmp/a.txt", {PathSource::Drop}));
  EXPECT_TRUE(grants.take("mascot", "/tmp/a.txt", {PathSource::Drop}));
}
