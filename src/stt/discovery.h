#pragma once
// Finds the network files and token table inside an installed speech model
// folder by name rules, since archives name and nest them differently.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kavo::stt {

using FileList = std::vector<std::filesystem::path>;

// Every non-folder entry below `folder`, depth first in listing order; never fails.
FileList collect_model_files(const std::filesystem::path& folder);

// A streaming network: the name starts with `prefix` and ends in ".onnx";
// quantised (".int8.") files first when `prefer_int8`, last otherwise.
std::optional<std::filesystem::path> pick_stream_model_file(const FileList& files, std::string_view prefix,
                                                            bool prefer_int8);

// A Whisper network: the name contains `part` and ends in ".onnx"; quantised first.
std::optional<std::filesystem::path> pick_whisper_model_file(const FileList& files, std::string_view part);

// The first file named exactly "tokens.txt".
std::optional<std::filesystem::path> pick_stream_tokens(const FileList& files);
// The first file whose name ends with "tokens.txt".
std::optional<std::filesystem::path> pick_whisper_tokens(const FileList& files);

}  // namespace kavo::stt
