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
// marker, a whole model, or a link to a whole model outside the models folder.
enum class Held { Nothing, Part, Whole, Link };

// Who reads the models folder: a lookup, which may run beside a download, or
// the start-up, before any download can run.
enum class Reader { Lookup, StartUp };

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
    {"a link put aside to a whole model elsewhere", Held::Nothing, Held::Link, Held::Nothing, nullptr},
    {"the new copy moved in, a link put aside", Held::Whole, Held::Link, Held::Nothing, "new"},
    {"the new copy stopped while unpacking, nothing put aside", Held::Whole, Held::Nothing, Held::Part, "new"},
};

inline std::filesystem::path beside(const std::filesystem::path& models, const std::string& id, const char* suffix) {
  return models / (id + suffix);
}

// Where a link laid out as `name` in the models folder points.
inline std::filesystem::path outside(const std::filesystem::path& models, const std::filesystem::path& name) {
  return models.parent_path() / ("outside-" + name.filename().string());
}

inline bool present(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
}

// Lays the case out for `id`; `fill` puts the model's own files in a folder,
// and a file "copy" says which copy the folder is.
inline void lay_out(const InterruptedInstall& c, const std::filesystem::path& models, const std::string& id,
                    const std::function<void(const std::filesystem::path&)>& fill = {}) {
  auto make = [&](const std::filesystem::path& dir, Held held, const char* copy) {
    if (held == Held::Nothing) return;
    std::filesystem::path folder = held == Held::Link ? outside(models, dir) : dir;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (fill) fill(folder);
    std::ofstream(folder / "copy") << copy;
    if (held != Held::Part) std::ofstream(folder / ".complete");
    if (held != Held::Link) return;
    std::filesystem::create_directories(models);
    std::filesystem::create_directory_symlink(folder, dir);
  };
  make(models / id, c.model, "new");
  make(beside(models, id, ".previous"), c.previous, "old");
  make(beside(models, id, ".extracting"), c.extracting, "new");
}

// After a read: models/<id> is a folder holding the copy the case leaves,
// nothing is left aside, a link's folder is untouched, and the unpacked copy
// waiting for its move is untouched by a lookup and deleted by the start-up.
inline void expect_named_right(const InterruptedInstall& c, const std::filesystem::path& models, const std::string& id,
                               Reader reader = Reader::Lookup) {
  namespace fs = std::filesystem;
  if (c.left) {
    EXPECT_EQ(fs::symlink_status(models / id).type(), fs::file_type::directory) << c.what;
    EXPECT_EQ(slurp(models / id / "copy"), c.left) << c.what;
    EXPECT_TRUE(fs::exists(models / id / ".complete")) << c.what;
  } else {
    EXPECT_FALSE(present(models / id)) << c.what;
  }
  EXPECT_FALSE(present(beside(models, id, ".previous"))) << c.what;
  if (c.previous == Held::Link) {
    EXPECT_EQ(slurp(outside(models, beside(models, id, ".previous")) / "copy"), "old") << c.what;
  }
  fs::path extracting = beside(models, id, ".extracting");
  if (reader == Reader::StartUp) {
    EXPECT_FALSE(present(extracting)) << c.what << ": the start-up deletes what a stopped download left";
  } else {
    EXPECT_EQ(present(extracting), c.extracting != Held::Nothing) << c.what;
    EXPECT_EQ(fs::exists(extracting / ".complete"), c.extracting == Held::Whole) << c.what;
  }
}

}  // namespace kavo::testing
