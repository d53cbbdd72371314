/*
 * Swaps a freshly prepared model folder for the installed one and checks what is on disk
 * afterwards, in three situations: a quiet swap, a swap raced by a reader thread, and a swap that
 * stopped partway. The helpers build folders that carry the completion marker, and the tests read
 * tokens.txt to tell which copy is in place. Both ways of moving report through an error code,
 * where an empty one means success.
 */
#include "models/folder_swap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "models/folder.h"
#include "support/interrupted_install.h"
#include "support/read_whole.h"
#include "support/temp_dir.h"

using namespace kavo::models;
using kavo::testing::expect_named_right;
using kavo::testing::kInterruptedInstalls;
using kavo::testing::lay_out;
using kavo::testing::Reader;
using kavo::testing::slurp;
using kavo::testing::TempDir;
namespace fs = std::filesystem;

namespace {
// Writing to an existing folder truncates tokens.txt, so the same path can be filled again with
// other content. The marker is an empty file, and its presence is what makes the folder count as a
// model.
void make_model(const fs::path& dir, const std::string& content) {
  fs::create_directories(dir);
  std::ofstream(dir / "tokens.txt") << content;
  std::ofstream(dir / kCompleteMarker);
}
}  // namespace

TEST(FolderSwap, TheNewFolderTakesThePlaceOrTheOldOneStays) {
  enum class Way { IntoPlace, ByRenames };
  struct Case {
    const char* what;
    Way way;
    bool earlier;   // a model is in place already
    bool incoming;  // the new folder exists
    bool moved;
  };
  const std::vector<Case> cases = {
      {"a first install", Way::IntoPlace, false, true, true},
      {"over an installed model", Way::IntoPlace, true, true, true},
      {"by renames over an installed model", Way::ByRenames, true, true, true},
      {"by renames, first install", Way::ByRenames, false, true, true},
      {"by renames, the new folder cannot follow", Way::ByRenames, true, false, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path incoming = dir.path() / "m.extracting", target = dir.path() / "m";
    if (c.earlier) make_model(target, "old");
    if (c.incoming) make_model(incoming, "new");
    auto ec =
        c.way == Way::IntoPlace ? move_folder_into_place(incoming, target) : move_folder_by_renames(incoming, target);
    EXPECT_EQ(!ec, c.moved) << c.what << ": " << ec.message();
    if (c.moved || c.earlier) {
      // In the last row the move fails because there is no incoming folder, and the old content
      // must then be found under the model's own name again.
      EXPECT_EQ(slurp(target / "tokens.txt"), c.moved ? "new" : "old") << c.what;
      EXPECT_TRUE(installed_model_dir(dir.path(), "m")) << c.what;
    }
    // Counts the entries of the temporary folder. A leftover "m.extracting" or a copy put aside
    // would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), c.moved || c.earlier ? 1 : 0)
        << c.what << ": nothing is left beside the model";
  }
}

// Replaces model "m" 200 times with `move` while another thread keeps looking it
// up with `find`: answers how often a move failed and how often the model was missing.
template <class Find, class Move>
std::pair<int, int> replace_while_read(const fs::path& models, Find find, Move move) {
  fs::path incoming = models / "m.extracting", target = models / "m";
  // The model is in place before the reader starts, so an early look is not counted as missing.
  make_model(target, "0");
  std::atomic<bool> done{false};
  std::atomic<int> missing{0};
  std::thread reader([&] {
    while (!done) {
      missing += !find(models, "m");
      std::this_thread::yield();  // lets the moves take the lock between two looks
    }
  });
  int failed = 0;
  for (int i = 1; i <= 200; ++i) {
    make_model(incoming, std::to_string(i));
    // The returned error code converts to true on failure. A successful move takes the incoming
    // folder away, which is why it is built anew in each round.
    if (move(incoming, target)) ++failed;
  }
  done = true;
  // The join has to come before the counter is returned: the reader may still be in its last look
  // after the flag is set.
  reader.join();
  return {failed, missing.load()};
}

TEST(FolderSwap, AReplacedModelIsNeverSeenMissing) {
  TempDir dir;
  auto [failed, missing] = replace_while_read(dir.path(), installed_model_dir, move_folder_into_place);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(slurp(dir.path() / "m" / "tokens.txt"), "200");
}

TEST(FolderSwap, AMoveByRenamesCutShortIsRepaired) {
  for (const auto& c : kInterruptedInstalls) {
    TempDir dir;
    fs::path models = dir.path() / "models";  // a link's folder lies beside it
    lay_out(c, models, "m");
    repair_interrupted_move(models / "m");
    expect_named_right(c, models, "m");
  }
}

TEST(FolderSwap, AtStartUpEveryModelLeftAsideIsRepaired) {
  TempDir dir;
  fs::path models = dir.path() / "models";
  // Ids with dots: only the last suffix names the copy put aside.
  auto id = [](size_t i) { return "m.v" + std::to_string(i); };
  // The ids become "m.v0", "m.v1" and so on, all laid out first so that one repair call has to
  // handle them side by side.
  for (size_t i = 0; i < kInterruptedInstalls.size(); ++i) lay_out(kInterruptedInstalls[i], models, id(i));
  make_model(models / "installed", "kept");
  repair_models_folder(models);
  for (size_t i = 0; i < kInterruptedInstalls.size(); ++i)
    expect_named_right(kInterruptedInstalls[i], models, id(i), Reader::StartUp);
  EXPECT_EQ(slurp(models / "installed" / "tokens.txt"), "kept");

  repair_models_folder(dir.path() / "missing");  // no models folder yet: nothing to repair
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(FolderSwap, AReaderNeverRepairsAMoveByRenamesHalfway) {
  TempDir dir;
  // Moving by renames leaves a moment without a folder named "m". This lookup must wait that out,
  // neither reporting the model missing nor putting the old copy back under the mover's hands.
  auto [failed, missing] = replace_while_read(dir.path(), find_installed_model, move_folder_by_renames);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(slurp(dir.path() / "m" / "tokens.txt"), "200");
  EXPECT_FALSE(fs::exists(dir.path() / "m.previous"));
}
