// Chords in the texts a user reads show as the settings screen's key cap shows them.
#include "hotkey/chord_display.h"

#include <gtest/gtest.h>

namespace kavo::hotkey {
namespace {

// Names are matched without regard to case and with spaces trimmed, as "cmdorctrl + option + keyj"
// shows. Modifiers keep their order and repeats, and empty parts vanish, so "Ctrl++K" becomes
// "Ctrl+K" and "+" becomes nothing.
TEST(ChordDisplay, ShowsTheKeyCapsNames) {
  struct Row {
    const char* chord;
    const char* shown;
  };
  // "KeyAB" and "NumpadAdd" pass through unchanged: the Key prefix is dropped before a single
  // letter, and names without a cap of their own stay as they are. Uppercasing reaches beyond
  // ASCII, as the accented letter shows.
  const Row rows[] = {
      {"CommandOrControl+Shift+K", "Ctrl+Shift+K"},
      {"CommandOrControl+Alt+J", "Ctrl+Alt+J"},
      {"Super+Alt+F5", "Win+Alt+F5"},
      {"cmdorctrl + option + keyj", "Ctrl+Alt+J"},
      {"CommandOrCtrl+CmdOrControl+Ctrl+Cmd+Meta", "Ctrl+Ctrl+Ctrl+Win+Win"},
      {"Control+Command+Digit4", "Ctrl+Win+4"},
      {"Meta+ArrowUp", "Win+\u2191"},
      {"Alt+ArrowDown+ArrowLeft+ArrowRight", "Alt+\u2193+\u2190+\u2192"},
      {"Ctrl+Space", "Ctrl+Space"},
      {"Ctrl+Minus+Equal+BracketLeft+BracketRight", "Ctrl+-+=+[+]"},
      {"Ctrl+Backslash+Semicolon+Quote", "Ctrl+\\+;+'"},
      {"Ctrl+Comma+Period+Slash+Backquote", "Ctrl+,+.+/+`"},
      {"Ctrl+q", "Ctrl+Q"},
      {"Alt+\u00e9", "Alt+\u00c9"},
      {"Ctrl+NumpadAdd", "Ctrl+NumpadAdd"},
      {"Ctrl+KeyAB", "Ctrl+KeyAB"},
      {"Ctrl++K", "Ctrl+K"},
      {" Shift+K ", "Shift+K"},
      {"+", ""},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(chord_display(row.chord), row.shown) << row.chord;
}

}  // namespace
}  // namespace kavo::hotkey
