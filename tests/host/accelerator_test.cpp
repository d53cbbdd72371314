#include "host/accelerator.h"

#include <gtest/gtest.h>

#include "host/unicode_text.h"

using namespace kavo::host;

namespace {
Modifiers mods(bool ctrl, bool alt, bool shift, bool super) { return Modifiers{ctrl, alt, shift, super}; }
}  // namespace

TEST(Accelerator, ReadsChords) {
  struct Case {
    const char* text;
    Modifiers modifiers;
    const char* key;
    const char* keysym;
  };
  const std::vector<Case> cases = {
      {"CommandOrControl+Shift+K", mods(true, false, true, false), "KeyK", "k"},
      {"commandorcontrol + shift + k", mods(true, false, true, false), "KeyK", "k"},
      {"CmdOrCtrl+KeyK", mods(true, false, false, false), "KeyK", "k"},
      {"CommandOrCtrl+Alt+Digit5", mods(true, true, false, false), "Digit5", "5"},
      {"CmdOrControl+5", mods(true, false, false, false), "Digit5", "5"},
      {"Option+Super+F24", mods(false, true, false, true), "F24", "F24"},
      {"Cmd+Command+Space", mods(false, false, false, true), "Space", "space"},
      {"Control+Ctrl+Esc", mods(true, false, false, false), "Escape", "Escape"},
      {"Shift+K", mods(false, false, true, false), "KeyK", "k"},
      {"K", mods(false, false, false, false), "KeyK", "k"},
      {"\u3000Alt\u00a0+\tup ", mods(false, true, false, false), "ArrowUp", "Up"},
      {"Alt+ArrowUp", mods(false, true, false, false), "ArrowUp", "Up"},
      {"Alt+PageDown", mods(false, true, false, false), "PageDown", "Next"},
      {"Alt+Num5", mods(false, true, false, false), "Numpad5", "KP_5"},
      {"Alt+numpad5", mods(false, true, false, false), "Numpad5", "KP_5"},
      {"Alt+NumPlus", mods(false, true, false, false), "NumpadAdd", "KP_Add"},
      {"Alt+NumpadAdd", mods(false, true, false, false), "NumpadAdd", "KP_Add"},
      {"Alt+VolumeUp", mods(false, true, false, false), "AudioVolumeUp", "XF86AudioRaiseVolume"},
      {"Alt+AudioVolumeUp", mods(false, true, false, false), "AudioVolumeUp", "XF86AudioRaiseVolume"},
      {"Alt+MediaTrackPrev", mods(false, true, false, false), "MediaTrackPrevious", "XF86AudioPrev"},
      {"Alt+PauseBreak", mods(false, true, false, false), "Pause", "Pause"},
      {"Alt+`", mods(false, true, false, false), "Backquote", "grave"},
      {"Alt+'", mods(false, true, false, false), "Quote", "apostrophe"},
      {"Alt+Quote", mods(false, true, false, false), "Quote", "apostrophe"},
      {"Alt+\\", mods(false, true, false, false), "Backslash", "backslash"},
      {"Alt+.", mods(false, true, false, false), "Period", "period"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto acc = parse_accelerator(c.text);
    ASSERT_TRUE(acc) << acc.error();
    EXPECT_EQ(acc->modifiers, c.modifiers);
    EXPECT_EQ(acc->key, c.key);
    EXPECT_EQ(acc->keysym, c.keysym);
  }
}

TEST(Accelerator, FaultsNameWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"Ctrl+K+L", "The chord \"Ctrl+K+L\" must be modifier keys followed by exactly one main key."},
      {"K+Ctrl", "The chord \"K+Ctrl\" must be modifier keys followed by exactly one main key."},
      {"Ctrl+Shift", "The chord \"Ctrl+Shift\" must be modifier keys followed by exactly one main key."},
      {"Ctrl", "The chord \"Ctrl\" must be modifier keys followed by exactly one main key."},
      {"Ctrl++K", "The chord \"Ctrl++K\" has an empty part."},
      {"Ctrl+ +K", "The chord \"Ctrl+ +K\" has an empty part."},
      {"Ctrl+K+", "The chord \"Ctrl+K+\" has an empty part."},
      {"+", "The chord \"+\" has an empty part."},
      {"", "The chord \"\" has an empty part."},
      {"Hyper+K", "\"Hyper\" is not a key name."},
      {"Ctrl+F25", "\"F25\" is not a key name."},
      {"Ctrl+Numpad10", "\"Numpad10\" is not a key name."},
      {"Ctrl+Ä", "\"Ä\" is not a key name."},
      {"Ctrl+ KK ", "\"KK\" is not a key name."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto acc = parse_accelerator(c.text);
    ASSERT_FALSE(acc);
    EXPECT_EQ(acc.error(), c.error);
  }
}

TEST(Accelerator, KnowsEveryKeyNameOnce) {
  EXPECT_EQ(accelerator_key_name_count(), 193u);
  for (const char* name : {"A",
                           "z",
                           "KeyZ",
                           "Digit0",
                           "9",
                           "F1",
                           "F13",
                           "Num0",
                           "NumPad9",
                           "Home",
                           "End",
                           "PageUp",
                           "Insert",
                           "Delete",
                           "Backspace",
                           "Tab",
                           "Enter",
                           "PrintScreen",
                           "CapsLock",
                           "NumLock",
                           "ScrollLock",
                           "-",
                           "=",
                           "[",
                           "]",
                           ";",
                           ",",
                           "/",
                           "Backquote",
                           "Minus",
                           "Equal",
                           "BracketLeft",
                           "BracketRight",
                           "Backslash",
                           "Semicolon",
                           "Comma",
                           "Period",
                           "Slash",
                           "NumSubtract",
                           "NumpadSubtract",
                           "NumMultiply",
                           "NumpadMultiply",
                           "NumDivide",
                           "NumpadDivide",
                           "NumDecimal",
                           "NumpadDecimal",
                           "NumEnter",
                           "NumpadEnter",
                           "NumEqual",
                           "NumpadEqual",
                           "NumpadPlus",
                           "NumAdd",
                           "VolumeDown",
                           "AudioVolumeDown",
                           "VolumeMute",
                           "AudioVolumeMute",
                           "MediaPlay",
                           "MediaPause",
                           "MediaPlayPause",
                           "MediaStop",
                           "MediaTrackNext",
                           "MediaTrackPrevious",
                           "Down",
                           "Left",
                           "Right",
                           "ArrowDown",
                           "ArrowLeft",
                           "ArrowRight",
                           "Escape",
                           "Pause"}) {
    EXPECT_TRUE(parse_accelerator(std::string("Alt+") + name)) << name;
  }
}

TEST(UnicodeText, TrimsWhiteSpaceAndCutsCodePoints) {
  EXPECT_EQ(trim_white_space("\u0085\u00a0 a b\u2029\u202f"), "a b");
  EXPECT_EQ(trim_white_space("\u200b"), "\u200b");  // zero-width space is not White_Space
  EXPECT_EQ(trim_white_space(" \t\r\n"), "");
  EXPECT_EQ(first_code_points("äöü", 2), "äö");
  EXPECT_EQ(first_code_points("ab", 5), "ab");
}
