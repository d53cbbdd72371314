/*
 * Turns a typed key chord into modifier flags and one main key, given both as a canonical name and
 * as an X11 keysym. parse_accelerator splits the text at plus signs, trims the parts, rejects
 * empty ones, then reads them from left to right: modifiers first, one main key last. Names are
 * compared in upper case against a table that is built on first use and shared by later calls.
 * Each failure returns a sentence that quotes the faulty part or the whole chord.
 */
#include "host/accelerator.h"

#include <fmt/format.h>

#include <optional>
#include <unordered_map>
#include <vector>

#include "host/unicode_text.h"

namespace kavo::host {
namespace {

// What a name resolves to. Aliases hold equal copies, so chords written with different aliases
// compare as equal.
struct KeyName {
  std::string key;
  std::string keysym;
};

// Changes only a to z, whatever the locale; the bytes of non-ASCII characters pass through
// unchanged.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Every main-key name, upper-cased, with the key it stands for.
const std::unordered_map<std::string, KeyName>& key_names() {
  // Built once, on the first call, even when threads race for it. The map is deliberately left on
  // the heap, so no destructor runs at exit and late callers can still use the reference.
  static const auto* names = [] {
    auto* m = new std::unordered_map<std::string, KeyName>();
    auto add = [&](std::string name, std::string key, std::string keysym) {
      m->emplace(std::move(name), KeyName{std::move(key), std::move(keysym)});
    };
    for (char c = 'A'; c <= 'Z'; ++c) {
      std::string key = std::string("Key") + c;
      // Letters take the lower-case keysym: both "K" and "KEYK" give key "KeyK" and keysym "k".
      // Shift is carried in the modifiers, not in the keysym.
      std::string sym(1, static_cast<char>(c - 'A' + 'a'));
      add(std::string(1, c), key, sym);
      add("KEY" + std::string(1, c), key, sym);
    }
    for (char c = '0'; c <= '9'; ++c) {
      std::string d(1, c);
      add(d, "Digit" + d, d);
      add("DIGIT" + d, "Digit" + d, d);
      // Keypad digits are keys of their own: "5" gives "Digit5" with keysym "5", while "NUM5"
      // gives "Numpad5" with keysym "KP_5".
      add("NUM" + d, "Numpad" + d, "KP_" + d);
      add("NUMPAD" + d, "Numpad" + d, "KP_" + d);
    }
    for (int f = 1; f <= 24; ++f) add(fmt::format("F{}", f), fmt::format("F{}", f), fmt::format("F{}", f));

    struct Row {
      std::vector<const char*> names;
      const char* key;
      const char* keysym;
    };
    // Write the names in upper case, since the lookup upper-cases its input and a mixed-case entry
    // would not be found. Keysyms are not unique: MediaPlay and MediaPlayPause share
    // XF86AudioPlay, so tell keys apart by the key field.
    const std::vector<Row> rows = {
        {{"`", "BACKQUOTE"}, "Backquote", "grave"},
        {{"-", "MINUS"}, "Minus", "minus"},
        {{"=", "EQUAL"}, "Equal", "equal"},
        {{"[", "BRACKETLEFT"}, "BracketLeft", "bracketleft"},
        {{"]", "BRACKETRIGHT"}, "BracketRight", "bracketright"},
        {{"\\", "BACKSLASH"}, "Backslash", "backslash"},
        {{";", "SEMICOLON"}, "Semicolon", "semicolon"},
        {{"'", "QUOTE"}, "Quote", "apostrophe"},
        {{",", "COMMA"}, "Comma", "comma"},
        {{".", "PERIOD"}, "Period", "period"},
        {{"/", "SLASH"}, "Slash", "slash"},
        {{"UP", "ARROWUP"}, "ArrowUp", "Up"},
        {{"DOWN", "ARROWDOWN"}, "ArrowDown", "Down"},
        {{"LEFT", "ARROWLEFT"}, "ArrowLeft", "Left"},
        {{"RIGHT", "ARROWRIGHT"}, "ArrowRight", "Right"},
        {{"HOME"}, "Home", "Home"},
        {{"END"}, "End", "End"},
        {{"PAGEUP"}, "PageUp", "Prior"},
        {{"PAGEDOWN"}, "PageDown", "Next"},
        {{"INSERT"}, "Insert", "Insert"},
        {{"DELETE"}, "Delete", "Delete"},
        {{"BACKSPACE"}, "Backspace", "BackSpace"},
        {{"TAB"}, "Tab", "Tab"},
        {{"ENTER"}, "Enter", "Return"},
        {{"SPACE"}, "Space", "space"},
        {{"ESC", "ESCAPE"}, "Escape", "Escape"},
        {{"PAUSE", "PAUSEBREAK"}, "Pause", "Pause"},
        {{"PRINTSCREEN"}, "PrintScreen", "Print"},
        {{"CAPSLOCK"}, "CapsLock", "Caps_Lock"},
        {{"NUMLOCK"}, "NumLock", "Num_Lock"},
        {{"SCROLLLOCK"}, "ScrollLock", "Scroll_Lock"},
        {{"NUMADD", "NUMPADADD", "NUMPLUS", "NUMPADPLUS"}, "NumpadAdd", "KP_Add"},
        {{"NUMSUBTRACT", "NUMPADSUBTRACT"}, "NumpadSubtract", "KP_Subtract"},
        {{"NUMMULTIPLY", "NUMPADMULTIPLY"}, "NumpadMultiply", "KP_Multiply"},
        {{"NUMDIVIDE", "NUMPADDIVIDE"}, "NumpadDivide", "KP_Divide"},
        {{"NUMDECIMAL", "NUMPADDECIMAL"}, "NumpadDecimal", "KP_Decimal"},
        {{"NUMENTER", "NUMPADENTER"}, "NumpadEnter", "KP_Enter"},
        {{"NUMEQUAL", "NUMPADEQUAL"}, "NumpadEqual", "KP_Equal"},
        {{"VOLUMEUP", "AUDIOVOLUMEUP"}, "AudioVolumeUp", "XF86AudioRaiseVolume"},
        {{"VOLUMEDOWN", "AUDIOVOLUMEDOWN"}, "AudioVolumeDown", "XF86AudioLowerVolume"},
        {{"VOLUMEMUTE", "AUDIOVOLUMEMUTE"}, "AudioVolumeMute", "XF86AudioMute"},
        {{"MEDIAPLAY"}, "MediaPlay", "XF86AudioPlay"},
        {{"MEDIAPAUSE"}, "MediaPause", "XF86AudioPause"},
        {{"MEDIAPLAYPAUSE"}, "MediaPlayPause", "XF86AudioPlay"},
        {{"MEDIASTOP"}, "MediaStop", "XF86AudioStop"},
        {{"MEDIATRACKNEXT"}, "MediaTrackNext", "XF86AudioNext"},
        {{"MEDIATRACKPREV", "MEDIATRACKPREVIOUS"}, "MediaTrackPrevious", "XF86AudioPrev"},
    };
    for (const auto& row : rows)
      for (const char* name : row.names) add(name, row.key, row.keysym);
    return m;
  }();
  return *names;
}

// Sets the modifier a part names; false when the part is no modifier name.
bool add_modifier(const std::string& upper, Modifiers& m) {
  // Each return is an assignment: it sets the flag and yields true in one step.
  if (upper == "ALT" || upper == "OPTION") return m.alt = true;
  // The "command or control" names mean Ctrl here, whereas plain CMD or COMMAND sets super below.
  if (upper == "CTRL" || upper == "CONTROL" || upper == "COMMANDORCONTROL" || upper == "COMMANDORCTRL" ||
      upper == "CMDORCONTROL" || upper == "CMDORCTRL")
    return m.ctrl = true;
  if (upper == "SHIFT") return m.shift = true;
  if (upper == "SUPER" || upper == "CMD" || upper == "COMMAND") return m.super = true;
  return false;
}

tl::unexpected<std::string> not_a_key(std::string_view part) {
  return tl::unexpected(fmt::format("\"{}\" is not a key name.", part));
}

tl::unexpected<std::string> bad_structure(std::string_view text) {
  return tl::unexpected(fmt::format("The chord \"{}\" must be modifier keys followed by exactly one main key.", text));
}

}  // namespace

// Counts table entries, so "K" and "KEYK" add two; modifier names are not included.
size_t accelerator_key_name_count() { return key_names().size(); }

tl::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  std::vector<std::string_view> parts;
  // Splits at each plus sign and keeps empty pieces: "Ctrl+" gives "Ctrl" and "", and an empty
  // text gives one empty part.
  for (size_t start = 0;;) {
    size_t plus = text.find('+', start);
    parts.push_back(trim_white_space(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Checked before any part is interpreted. The plus sign is only a separator, so "Ctrl++" ends
  // here; a chord names that key on the keypad, as in "Ctrl+NumAdd".
  for (auto part : parts)
    if (part.empty()) return tl::unexpected(fmt::format("The chord \"{}\" has an empty part.", text));

  // Modifiers are flags, so their order and repetition do not matter: "Shift+Ctrl+K" equals
  // "Ctrl+Shift+Ctrl+K".
  Accelerator acc;
  std::optional<KeyName> main;
  for (auto part : parts) {
    // Nothing may follow the main key, which rejects both "A+B" and "K+Ctrl".
    if (main) return bad_structure(text);
    std::string upper = upper_ascii(part);
    // A lone part is the main key, even when it names a modifier.
    if (parts.size() > 1 && add_modifier(upper, acc.modifiers)) continue;
    auto it = key_names().find(upper);
    if (it == key_names().end()) {
      // Reached by a lone modifier such as "Ctrl", which skipped the modifier test above. The
      // scratch value only serves to choose the error: a wrong structure rather than an unknown
      // key name.
      Modifiers unused;
      if (add_modifier(upper, unused)) return bad_structure(text);
      return not_a_key(part);
    }
    main = it->second;
  }
  // Chords made only of modifiers, such as "Ctrl+Shift", end here.
  if (!main) return bad_structure(text);
  // For "CommandOrControl+Shift+K" the result is ctrl and shift set, key "KeyK" and keysym "k".
  acc.key = main->key;
  acc.keysym = main->keysym;
  return acc;
}

}  // namespace kavo::host
