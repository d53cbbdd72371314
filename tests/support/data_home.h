#pragma once
// XDG_DATA_HOME in a temporary folder for one test, so the app data folder (and
// the models folder in it) is the test's own; the old value comes back after.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace kavo::testing {

struct DataHome {
  TempDir dir;
  std::string old = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  DataHome() { ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
  ~DataHome() {
    if (old.empty())
      ::unsetenv("XDG_DATA_HOME");
    else
      ::setenv("XDG_DATA_HOME", old.c_str(), 1);
  }
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;
  std::filesystem::path models() const { return dir.path() / "com.quenlarkworks.kavo" / "models"; }
};

}  // namespace kavo::testing
