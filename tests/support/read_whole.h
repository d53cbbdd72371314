#pragma once
// A file's bytes, for tests that compare what was written ("" when unreadable).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kavo::testing {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace kavo::testing
