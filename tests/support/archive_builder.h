#pragma once
// Writes .tar.bz2 and .zip files with whatever entries a test needs, hostile
// ones included (any path text, links, FIFOs, odd modes).
#include <archive.h>
#include <archive_entry.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace kavo::testing {

struct ArchiveItem {
  enum class Type { File, Dir, Symlink, Hardlink, Fifo };
  std::string path;
  Type type = Type::File;
  std::string content;  // file data, or the link target
  int mode = 0644;
};

// Format by name: a .zip, a zstd tar (.tar.zst), a gzip tar (.tar.gz, .tgz),
// else a bzip2 tar. `passphrase` encrypts zip entries.
inline bool write_archive(const std::filesystem::path& file, const std::vector<ArchiveItem>& entries,
                          const char* passphrase = nullptr) {
  archive* a = archive_write_new();
  bool zip = file.extension() == ".zip";
  if (zip) {
    archive_write_set_format_zip(a);
    if (passphrase) {
      archive_write_set_options(a, "zip:encryption=zipcrypt");
      archive_write_set_passphrase(a, passphrase);
    }
  } else {
    std::string name = file.filename().string();
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name.ends_with(".zst"))
      archive_write_add_filter_zstd(a);
    else if (name.ends_with(".gz") || name.ends_with(".tgz"))
      archive_write_add_filter_gzip(a);
    else
      archive_write_add_filter_bzip2(a);
    archive_write_set_format_pax_restricted(a);
  }
  if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK) {
    archive_write_free(a);
    return false;
  }
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.type) {
      case ArchiveItem::Type::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveItem::Type::Dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveItem::Type::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case ArchiveItem::Type::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case ArchiveItem::Type::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(a, entry);
    if (e.type == ArchiveItem::Type::File && !e.content.empty())
      archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  bool ok = archive_write_close(a) == ARCHIVE_OK;
  archive_write_free(a);
  return ok;
}

}  // namespace kavo::testing
