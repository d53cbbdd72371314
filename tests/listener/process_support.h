#pragma once
// Helpers for tests that start processes: a fake app script, a marker file it
// appends to, and the zombie check.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kavo::testing {

// Lines of a file; none when it is missing.
inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A shell script that appends its arguments to `marker` and exits with `code`.
inline std::filesystem::path write_fake_program(const std::filesystem::path& path, const std::filesystem::path& marker,
                                                int code = 0) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\necho \"$*\" >> '" << marker.string() << "'\nexit " << code << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// Processes whose parent is `parent`, running or ended but not reaped. Waiting
// for none to be left shows that every child ended and was reaped (a zombie
// never goes away by itself).
inline int children_of(pid_t parent) {
  int children = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    children += ppid == parent;
  }
  return children;
}

// Waits until `pred` holds; the default deadline only ends a test that would hang.
template <class P>
bool eventually(P pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kavo::testing
