#pragma once
// A property a fuzz target holds its code to: a broken one ends the run as a
// crash, so libFuzzer keeps the input that broke it.
#include <cstdio>
#include <cstdlib>

namespace kavo::fuzz {

inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace kavo::fuzz
