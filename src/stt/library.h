#pragma once
// Finds and loads the speech recognition library at run time, so Kavo starts
// (and records) without it; only recognition needs it.
#include <filesystem>
#include <memory>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "stt/sherpa_api.h"

namespace kavo::stt {

inline constexpr const char* kLibraryName = "libsherpa-onnx-c-api.so";
// A folder holding the library, tried first when set.
inline constexpr const char* kLibraryDirVar = "KAVO_SHERPA_DIR";
inline constexpr const char* kLibraryMissing =
    "The speech recognition library is not installed or could not be loaded.";

// The places tried, in order: $KAVO_SHERPA_DIR, next to the executable, then
// the folder the build found it in.
std::vector<std::filesystem::path> library_candidates();

// The first of `candidates` that loads and has every function we call.
tl::expected<std::shared_ptr<const sherpa::Api>, std::string> load_library_from(
    const std::vector<std::filesystem::path>& candidates);

// The loaded library's functions; loaded once and kept for the whole run.
// Error: kLibraryMissing (the details go to the log).
tl::expected<std::shared_ptr<const sherpa::Api>, std::string> load_library();

}  // namespace kavo::stt
