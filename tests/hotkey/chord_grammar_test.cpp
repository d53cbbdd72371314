// Every chord the settings screen can record passes the settings check and
// parses into the shortcut the user pressed.
#include "hotkey/chord_grammar.h"

#include <gtest/gtest.h>

#include "hotkey/chord.h"
#include "settings/commands.h"

namespace kavo::hotkey {
namespace {

TEST(ChordGrammar, NativeSideAcceptsEveryRecordableChord) {
  auto grammar = testing::recorder_grammar();
  ASSERT_EQ(grammar.modifiers, (std::vector<std::string>{"CommandOrControl", "Super", "Alt", "Shift"}));
  ASSERT_EQ(grammar.keys.size(), 101u);
  const unsigned bits[] = {kModControl, kModSuper, kModAlt, kModShift};
  size_t checked = 0;
  // Every set of modifiers with at least one that is not Shift, in chord order.
  for (unsigned set = 1; set < 16; ++set) {
    if (set == 8) continue;  // Shift alone: the recorder refuses it
    std::string prefix;
    unsigned want = 0;
    for (int i = 0; i < 4; ++i)
      if (set & (1u << (3 - i))) {
        prefix += grammar.modifiers[i] + "+";
        want |= bits[i];
      }
    for (const auto& key : grammar.keys) {
      std::string chord = prefix + key;
      SCOPED_TRACE(chord);
      EXPECT_EQ(settings::check_chord(chord), std::nullopt);
      auto shortcut = parse_shortcut(chord);
      ASSERT_TRUE(shortcut) << shortcut.error();
      EXPECT_EQ(shortcut->modifiers, want);
      EXPECT_NE(shortcut->keysym, 0u);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 14u * 101u);
}

}  // namespace
}  // namespace kavo::hotkey
