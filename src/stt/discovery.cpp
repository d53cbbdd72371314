/*
 * Lists the files below a model folder once, then lets each pick function choose from that list by
 * file name alone. `walk` recurses into subfolders and uses `Seen` to end link cycles. The network
 * pickers pair each match with a flag that is true for the less wanted kind, and `first_ordered`
 * settles the choice; ties fall to listing order.
 */
#include "stt/discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace kavo::stt {
namespace fs = std::filesystem;

namespace {

// The last path component as UTF-8 text, or empty when it is not valid UTF-8.
std::string file_name(const fs::path& p) {
  std::string name = p.filename().string();
  size_t i = 0;
  while (i < name.size()) {
    auto c = static_cast<unsigned char>(name[i]);
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes, while a
    // stray 0x80 matches no pattern and gives 0. The empty name then returned fails the test of
    // every picker.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > name.size()) return {};
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(name[i + k]) >> 6) != 0x2) return {};
    i += len;
  }
  return name;
}

bool is_onnx(const std::string& name) { return name.size() >= 5 && name.ends_with(".onnx"); }
// Both dots count: "encoder.int8.onnx" matches, "encoder-int8.onnx" does not.
bool is_int8(const std::string& name) { return name.find(".int8.") != std::string::npos; }

// Folders already walked, by device and inode: a link back to a folder above
// (or any second way into the same folder) is not followed again.
using Seen = std::set<std::pair<dev_t, ino_t>>;

bool first_visit(const fs::path& folder, Seen& seen) {
  struct stat st {};
  // `stat` follows links, so a link and its target folder share one identity. A folder that cannot
  // be queried is skipped.
  if (::stat(folder.c_str(), &st) != 0) return false;
  return seen.emplace(st.st_dev, st.st_ino).second;
}

void walk(const fs::path& folder, FileList& out, Seen& seen) {
  if (!first_visit(folder, seen)) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    std::error_code stat_ec;
    // `status` follows links too: a linked folder is walked, and a broken link is listed as a
    // file.
    if (fs::is_directory(fs::status(path, stat_ec)) && !stat_ec)
      walk(path, out, seen);
    else
      out.push_back(path);
  }
}

std::optional<fs::path> first_ordered(std::vector<std::pair<bool, fs::path>> candidates) {
  if (candidates.empty()) return std::nullopt;
  // False sorts before true, and the stable sort keeps listing order among equals: flags true,
  // false, false yield the second entry.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return !a.first && b.first; });
  return candidates.front().second;
}

}  // namespace

FileList collect_model_files(const fs::path& folder) {
  FileList out;
  Seen seen;
  walk(folder, out, seen);
  return out;
}

std::optional<fs::path> pick_stream_model_file(const FileList& files, std::string_view prefix, bool prefer_int8) {
  std::vector<std::pair<bool, fs::path>> candidates;
  for (const auto& f : files) {
    std::string name = file_name(f);
    // With `prefer_int8` set, a quantised file gets false and goes first; without it the same file
    // gets true and goes last.
    if (name.starts_with(prefix) && is_onnx(name)) candidates.emplace_back(is_int8(name) != prefer_int8, f);
  }
  return first_ordered(std::move(candidates));
}

std::optional<fs::path> pick_whisper_model_file(const FileList& files, std::string_view part) {
  std::vector<std::pair<bool, fs::path>> candidates;
  for (const auto& f : files) {
    std::string name = file_name(f);
    if (name.find(part) != std::string::npos && is_onnx(name)) candidates.emplace_back(!is_int8(name), f);
  }
  return first_ordered(std::move(candidates));
}

std::optional<fs::path> pick_stream_tokens(const FileList& files) {
  for (const auto& f : files)
    if (file_name(f) == "tokens.txt") return f;
  return std::nullopt;
}

std::optional<fs::path> pick_whisper_tokens(const FileList& files) {
  for (const auto& f : files)
    if (file_name(f).ends_with("tokens.txt")) return f;
  return std::nullopt;
}

}  // namespace kavo::stt
