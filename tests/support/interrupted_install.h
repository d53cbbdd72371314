#pragma once
// What a forced model install that moves folders by renames leaves in the
// models folder when it is stopped between its steps, for the tests of every
// reader of that folder: the same cases, laid out and checked the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/read_whole.h"

namespace kavo::testing {

// What one of a model's folders holds: nothing, files without the ".complete"
// marker, or a whole model.
enum class Held { Nothing, Part, Whole };

struct InterruptedInstall {
  const char* what;
  Held model;        // models/<id>: the new copy, once moved in
  Held previous;     // models/<id>.previous: the old copy, put aside
  Held extracting;   // models/<id>.extracting: the new copy, before its move
  const char* left;  // the copy models/<id> holds once read ("old" or "new"), or null when none
};

inline const std::vector<InterruptedInstall> kInterruptedInstalls = {
    {"only the old copy put aside", Held::Nothing, Held::Whole, Held::Nothing, "old"},
    {"the old copy put aside, the new one not yet moved in", Held::Nothing, Held::Whole, Held::Whole, "old"},
    {"the new copy moved in, the old one not yet deleted", Held::Whole, Held::Whole, Held::Nothing, "new"},
    {"the new copy moved in, the old one partly deleted", Held::Whole, Held::Part, Held::Nothing, "new"},
    {"a copy put aside that is not whole", Held::Nothing, Held::Part, Held::Nothing, nullptr},
};

inline std::filesystem::path beside(const std::filesystem::path& models, const std::string& id, const char* suffix) {
  return models / (id + suffix);
}

// Lays the case out for `id`; `fill` puts the model's own files in a folder,
// and a file "copy" says which copy the folder is.
inline void lay_out(const InterruptedInstall& c, const std::filesystem::path& models, const std::string& id,
                    const std::function<void(const std::filesystem::path&)>& fill = {}) {
  auto make = [&](const std::filesystem::path& dir, Held held, const char* copy) {
    if (held == Held::Nothing) return;
    std::filesystem::create_directories(dir);
    if (fill) fill(dir);
    std::ofstream(dir / "copy") << copy;
    if (held == Held::Whole) std::ofstream(dir / ".complete");
  };
  make(models / id, c.model, "new");
  make(beside(models, id, ".previous"), c.previous, "old");
  make(beside(models, id, ".extracting"), c.extracting, "new");
}

// After a read: models/<id> holds the copy the case leaves, nothing is left
// aside, and the unpacked copy waiting for its move is untouched.
inline void expect_named_right(const InterruptedInstall& c, const std::filesystem::path& models,
                               const std::string& id) {
  if (c.left) {
    EXPECT_EQ(slurp(models / id / "copy"), c.left) << c.what;
    EXPECT_TRUE(std::filesystem::exists(models / id / ".complete")) << c.what;
  } else {
    EXPECT_FALSE(std::filesystem::exists(models / id)) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(beside(models, id, ".previous"))) << c.what;
  EXPECT_EQ(std::filesystem::exists(beside(models, id, ".extracting") / ".complete"), c.extracting == Held::Whole)
      << c.what;
}

}  // namespace kavo::testing
