/*
 * Checks when a model folder counts as installed and what error comes back if the app data
 * directory cannot be worked out.
 */
#include "models/folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

using namespace kavo::models;
using kavo::testing::TempDir;

TEST(ModelsFolder, InstalledOnlyWithMarker) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "half");
  std::filesystem::create_directories(dir.path() / "empty-but-marked");
  // Creates an empty marker. It alone decides: the folder holds no model files and is still
  // reported as installed.
  std::ofstream(dir.path() / "empty-but-marked" / ".complete");
  EXPECT_FALSE(installed_model_dir(dir.path(), "half"));
  EXPECT_FALSE(installed_model_dir(dir.path(), "absent"));
  EXPECT_EQ(installed_model_dir(dir.path(), "empty-but-marked"), dir.path() / "empty-but-marked");
}

TEST(ModelsFolder, DirErrorNamesTheReason) {
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  auto r = models_dir();
  // The variables are put back before the assertions, because a failing ASSERT leaves the test at
  // once and later tests would run without HOME.
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
  if (!xdg.empty()) ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("no app data directory: ", 0), 0u);
  EXPECT_GT(r.error().size(), std::string("no app data directory: ").size());
}
