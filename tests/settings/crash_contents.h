#pragma once
// The two versions of each user-data file that the crash test's writer
// alternates between; the test checks every file is always one of them.
#include <string>
#include <vector>

#include "savings/ledger.h"
#include "settings/settings.h"

namespace kavo::testing::crash {

inline settings::Settings settings_version(int v) {
  settings::Settings s;
  if (v == 1) {
    s.summon.mode = settings::SummonMode::Chord;
    s.summon.chord = "Alt+Shift+F7";
    std::string device;
    for (int i = 0; i < 200; ++i) device += "ü";
    s.microphone.device = device;
  }
  return s;
}

inline std::vector<std::string> words_version(int v) {
  std::vector<std::string> words;
  for (int i = 0; i < (v == 0 ? 500 : 250); ++i)
    words.push_back("word number " + std::to_string(i) + " of v" + std::to_string(v));
  return words;
}

inline savings::Savings savings_version(int v) {
  savings::Savings s;
  for (uint32_t i = 0; i < (v == 0 ? 2000u : 1000u); ++i) savings::add_record(s, 100 + i, 30 + v, 1700000000000 + i);
  return s;
}

}  // namespace kavo::testing::crash
