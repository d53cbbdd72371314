#pragma once
// Word files: UTF-8 text with one entry a line, imported and exported by the
// "My words" screen. Reading and writing block; run them on the task pool.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace kavo::vocabulary {

inline constexpr uint64_t kMaxWordFileBytes = 1024 * 1024;

inline constexpr const char* kCannotRead = "The file could not be read.";
inline constexpr const char* kNotAFile = "That is not a file.";
inline constexpr const char* kTooBig = "That file is too big for a word list (1 MB at most).";
inline constexpr const char* kNotText = "That does not look like a text file.";
inline constexpr const char* kCannotSave = "The file could not be saved.";
inline constexpr const char* kNotChosenToRead = "This file was not chosen in Kavo's file dialog, so it was not read.";
inline constexpr const char* kNotChosenToSave = "This file was not chosen in Kavo's file dialog, so nothing was saved.";

// The file's text, invalid UTF-8 replaced by U+FFFD; or the message for the user.
tl::expected<std::string, std::string> read_word_file(const std::filesystem::path& path);

// The text of a word file's bytes, as `read_word_file` gives it; or the message for the user.
tl::expected<std::string, std::string> decode_word_file(std::string_view bytes);

// Creates or truncates the file and writes `text`; or the message for the user. Only a
// regular file is written: a pipe, device or folder is refused without waiting on it.
tl::expected<void, std::string> write_word_file(const std::filesystem::path& path, std::string_view text);

// The entries of a word file: lines split at line feeds (a carriage return
// before one is cut with it), trimmed, without empty lines and "#" comments.
std::vector<std::string> word_file_entries(std::string_view text);

// One entry a line, each followed by a line feed; empty for an empty list.
std::string word_file_text(const std::vector<std::string>& words);

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace kavo::vocabulary
