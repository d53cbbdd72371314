#pragma once
// The chord grammar the settings screen records, read from the pages' own
// table, so the native tests cover every chord the recorder can produce.
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavo::testing {

struct ChordGrammar {
  std::vector<std::string> modifiers;  // in chord order
  std::vector<std::string> keys;
};

inline ChordGrammar recorder_grammar() {
  const char* root = std::getenv("KAVO_SOURCE_DIR");
  std::string file = std::string(root ? root : ".") + "/ui/src/screens/settings/chordGrammar.json";
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file + " (is KAVO_SOURCE_DIR set?)");
  auto doc = nlohmann::json::parse(in);
  return {doc.at("modifiers").get<std::vector<std::string>>(), doc.at("keys").get<std::vector<std::string>>()};
}

}  // namespace kavo::testing
