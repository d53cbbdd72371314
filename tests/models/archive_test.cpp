/*
 * Writes small archives, unpacks them into a temporary folder and checks the files on disk and the
 * errors returned. The path rule is tested alone first and then through both extractors. Model
 * archives may be .tar.bz2 or .zip and may hold no links; engine archives are zstd or gzip tars
 * that keep execute bits and links to a sibling file. The last tests cover the byte allowance,
 * worked out from the archive's size and the free disk, and show an extractor stopping at an entry
 * that exceeds it.
 */
#include "models/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/archive_builder.h"
#include "support/read_whole.h"
#include "support/temp_dir.h"

using namespace kavo::models;
using kavo::testing::ArchiveItem;
using kavo::testing::slurp;
using kavo::testing::TempDir;
using kavo::testing::write_archive;
namespace fs = std::filesystem;
using T = ArchiveItem::Type;

// An accepted name comes back relative, with forward slashes and without a leading "./" or a
// trailing slash. Backslashes count as separators on this platform too, so `a\..\..\evil` is
// refused like its slash form. A drive prefix is refused even with no slash after it. Two dots
// matter only as a whole component, which is why `a..b/c` passes.
TEST(ArchivePathRule, Table) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"model/tokens.txt", "model/tokens.txt"},
      {"./model/tokens.txt", "model/tokens.txt"},
      {"model\\sub\\a.onnx", "model/sub/a.onnx"},
      {"dir/", "dir"},
      {"../evil.txt", std::nullopt},
      {"a/../../evil", std::nullopt},
      {"a\\..\\..\\evil", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\evil", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"\\\\?\\C:\\x", std::nullopt},
      {"C:evil", std::nullopt},
      {"c:\\evil", std::nullopt},
      {"C:", std::nullopt},
      {"", std::nullopt},
      {"a..b/c", "a..b/c"},
  };
  for (const auto& [entry, want] : cases) {
    auto got = safe_entry_path(entry);
    // Stops the test on a mismatch, so whenever `got` holds a value below, `want` holds one too
    // and can be dereferenced.
    ASSERT_EQ(got.has_value(), want.has_value()) << entry;
    if (got) {
      EXPECT_EQ(got->generic_string(), *want) << entry;
    }
  }
}

TEST(ArchiveExtraction, GeneratedArchivesUnpack) {
  // The format follows from the suffix, whatever its case, and .tbz2 is another name for .tar.bz2.
  for (const char* name : {"model.tar.bz2", "MODEL.TAR.BZ2", "model.tbz2", "model.zip"}) {
    TempDir dir;
    fs::path archive = dir.path() / name;
    // The list mixes awkward but legal entries: a leading "./", files whose parent folders have no
    // entry of their own, one path listed twice, a setuid mode and a folder with nothing in it.
    ASSERT_TRUE(write_archive(archive,
                              {
                                  {"./model/", T::Dir},
                                  {"./model/tokens.txt", T::File, "a b c"},
                                  {"model/deep/nested/encoder.int8.onnx", T::File, std::string(100000, 'x')},
                                  {"model/deep/decoder.onnx", T::File, "first"},
                                  {"model/deep/decoder.onnx", T::File, "second"},
                                  {"model/run.sh", T::File, "#!/bin/sh", 04777},
                                  {"empty/", T::Dir},
                              }))
        << name;
    // The output folder does not exist yet; the extractor has to create it.
    fs::path out = dir.path() / "out";
    auto r = extract_model_archive(archive, out);
    ASSERT_TRUE(r) << name << ": " << r.error().text();
    EXPECT_EQ(slurp(out / "model" / "tokens.txt"), "a b c");
    EXPECT_EQ(fs::file_size(out / "model/deep/nested/encoder.int8.onnx"), 100000u);
    EXPECT_EQ(slurp(out / "model/deep/decoder.onnx"), "second") << name;  // the later entry wins
    EXPECT_TRUE(fs::is_directory(out / "empty"));
    struct stat st {};
    ASSERT_EQ(::stat((out / "model/run.sh").c_str(), &st), 0);
    // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison, so a surviving
    // 04000 from the entry's 04777 would show here.
    EXPECT_EQ(st.st_mode & 07777, 0644u) << name;  // no mode taken from the archive
  }
}

TEST(ArchiveExtraction, HostileEntriesAreRefused) {
  struct Case {
    const char* archive;
    ArchiveItem entry;
    std::string error;  // empty: extraction succeeds
  };
  // The quoted name is the one the archive reader delivers, so `\evil.txt` is reported with a
  // slash from a zip and with its backslash from a tar. Links get " (link)" after the name and are
  // refused even when the target lies inside the archive, as model/tokens.txt does. A fifo is no
  // error: it is skipped.
  const std::vector<Case> cases = {
      {"t.tar.bz2",
       {"../evil.txt", T::File, "x"},
       "The archive contains an unsafe path (../evil.txt); it was not extracted."},
      {"t.zip",
       {"../evil.txt", T::File, "x"},
       "The archive contains an unsafe path (../evil.txt); it was not extracted."},
      {"t.tar.bz2",
       {"/tmp/abs.txt", T::File, "x"},
       "The archive contains an unsafe path (/tmp/abs.txt); it was not extracted."},
      {"t.zip",
       {"C:evil.txt", T::File, "x"},
       "The archive contains an unsafe path (C:evil.txt); it was not extracted."},
      {"t.zip",
       {"C:\\Windows\\evil.dll", T::File, "x"},
       // the zip reader turns backslashes into slashes; the name is refused as it decodes it
       "The archive contains an unsafe path (C:/Windows/evil.dll); it was not extracted."},
      {"t.tar.bz2",
       {"ok\\..\\..\\evil", T::File, "x"},
       "The archive contains an unsafe path (ok\\..\\..\\evil); it was not extracted."},
      {"t.zip", {"\\evil.txt", T::File, "x"}, "The archive contains an unsafe path (/evil.txt); it was not extracted."},
      {"t.tar.bz2",
       {"\\evil.txt", T::File, "x"},
       "The archive contains an unsafe path (\\evil.txt); it was not extracted."},
      {"t.tar.bz2",
       {"model/link", T::Symlink, "tokens.txt"},
       "The archive contains an unsafe path (model/link (link)); it was not extracted."},
      {"t.zip",
       {"model/link", T::Symlink, "tokens.txt"},
       "The archive contains an unsafe path (model/link (link)); it was not extracted."},
      {"t.tar.bz2",
       {"model/hard", T::Hardlink, "model/tokens.txt"},
       "The archive contains an unsafe path (model/hard (link)); it was not extracted."},
      {"t.tar.bz2", {"model/fifo", T::Fifo}, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path archive = dir.path() / c.archive;
    // A harmless entry comes first, so the refusal has to hold even after a valid entry has been
    // met.
    ASSERT_TRUE(write_archive(archive, {{"model/tokens.txt", T::File, "t"}, c.entry})) << c.entry.path;
    // Two levels below the temporary folder, so a path that climbs out of the output folder still
    // lands where the test can look and gets cleaned up.
    fs::path out = dir.path() / "stage" / "out";
    auto r = extract_model_archive(archive, out);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_FALSE(fs::exists(out / "model/fifo"));
    } else {
      ASSERT_FALSE(r) << c.entry.path;
      EXPECT_EQ(r.error().kind, ExtractError::Kind::UnsafePath);
      EXPECT_EQ(r.error().text(), c.error);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
    // `ok\..\..\evil` would end up here: into out/ok, up to out, up to stage, then evil.
    EXPECT_FALSE(fs::exists(dir.path() / "stage" / "evil"));
    EXPECT_FALSE(fs::exists("/tmp/abs.txt"));
  }
}

TEST(ArchiveExtraction, UnsupportedBrokenAndEncrypted) {
  TempDir dir;
  // No such file exists. The answer is still "Unsupported", so the suffix is judged before the
  // archive is opened.
  auto r = extract_model_archive(dir.path() / "model.tar.gz", dir.path() / "out");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Unsupported archive: model.tar.gz (only .tar.bz2 and .zip)");
  r = extract_model_archive(dir.path() / "Model.RAR", dir.path() / "out");
  // The message shows the name in lower case: Model.RAR is reported as model.rar.
  EXPECT_EQ(r.error().text(), "Unsupported archive: model.rar (only .tar.bz2 and .zip)");

  // A supported suffix with unreadable content is an Io error, not an Unsupported one.
  std::ofstream(dir.path() / "junk.zip") << "this is not a zip file at all";
  r = extract_model_archive(dir.path() / "junk.zip", dir.path() / "out");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ExtractError::Kind::Io);
  // rfind with position 0 tests for a prefix. What follows the prefix is left open, so the test
  // does not depend on the wording of the underlying failure.
  EXPECT_EQ(r.error().text().rfind("Could not extract the archive: ", 0), 0u);

  r = extract_model_archive(dir.path() / "missing.tar.bz2", dir.path() / "out");
  EXPECT_EQ(r.error().kind, ExtractError::Kind::Io);

  fs::path enc = dir.path() / "enc.zip";
  // The third argument sets a password. The extractor is given none, so an encrypted entry must
  // end as an Io error and not as a file of scrambled bytes.
  ASSERT_TRUE(write_archive(enc, {{"secret.txt", T::File, "hidden"}}, "pw"));
  r = extract_model_archive(enc, dir.path() / "out2");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ExtractError::Kind::Io) << r.error().text();

  fs::path empty = dir.path() / "empty.tar.bz2";
  // An archive without entries is valid and unpacks to nothing.
  ASSERT_TRUE(write_archive(empty, {}));
  EXPECT_TRUE(extract_model_archive(empty, dir.path() / "out3"));
}

TEST(EngineArchive, FormatsExecutablesAndSiblingLinks) {
  for (const char* name : {"ollama-linux-amd64.tar.zst", "ollama-linux-amd64.tgz", "OLLAMA.TAR.GZ"}) {
    TempDir dir;
    fs::path archive = dir.path() / name;
    // The program asks for 06777, set-id bits and write access for everyone included, while the
    // library states no mode. The symbolic link names a file in its own folder, the one form of
    // link that engine archives may hold.
    ASSERT_TRUE(write_archive(archive,
                              {
                                  {"./bin/ollama", T::File, "#!/bin/sh\n", 06777},
                                  {"lib/ollama/libggml.so.1.2", T::File, "elf"},
                                  {"lib/ollama/libggml.so.1", T::Symlink, "libggml.so.1.2"},
                              }))
        << name;
    fs::path out = dir.path() / "out";
    auto r = extract_engine_archive(archive, out);
    ASSERT_TRUE(r) << name << ": " << r.error().text();
    struct stat st {};
    ASSERT_EQ(::stat((out / "bin/ollama").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u & ~::umask(::umask(0))) << "never setuid, setgid or world-writable";
    ASSERT_EQ(::stat((out / "lib/ollama/libggml.so.1.2").c_str(), &st), 0);
    // Execute bits are not given to every engine file: the library, which did not ask for them,
    // has none.
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_TRUE(fs::is_symlink(out / "lib/ollama/libggml.so.1"));
    // Reading through the link also proves that its relative target resolves inside the unpacked
    // folder.
    EXPECT_EQ(slurp(out / "lib/ollama/libggml.so.1"), "elf");
  }
  // The model rules stay as they were: a model archive is never a zstd or gzip tar.
  TempDir dir;
  EXPECT_EQ(extract_model_archive(dir.path() / "m.tar.zst", dir.path() / "out").error().kind,
            ExtractError::Kind::Unsupported);
  EXPECT_EQ(extract_engine_archive(dir.path() / "e.tar.bz2", dir.path() / "out").error().text(),
            "Unsupported archive: e.tar.bz2 (only .tar.zst and .tar.gz)");
}

TEST(EngineArchive, LinksThatCouldLeaveTheFolderAreRefused) {
  // A target must be a plain file name. Even sub/file, which would stay inside the folder, is
  // refused, as are "." and a name with a backslash.
  for (const char* target : {"../../etc/passwd", "/etc/passwd", "sub/file", "..", ".", "a\\b"}) {
    TempDir dir;
    fs::path archive = dir.path() / "e.tar.zst";
    ASSERT_TRUE(write_archive(archive, {{"bin/ollama", T::File, "x", 0755}, {"lib/link", T::Symlink, target}}));
    auto r = extract_engine_archive(archive, dir.path() / "out");
    ASSERT_FALSE(r) << target;
    // The message names the link's own path, not the target it points to.
    EXPECT_EQ(r.error().text(), "The archive contains an unsafe path (lib/link (link)); it was not extracted.");
  }
  TempDir dir;
  fs::path archive = dir.path() / "e.tgz";
  // Hard links are refused in engine archives whatever they point to; the allowance for siblings
  // covers symbolic links only.
  ASSERT_TRUE(write_archive(archive, {{"bin/hard", T::Hardlink, "bin/ollama"}}));
  EXPECT_EQ(extract_engine_archive(archive, dir.path() / "out").error().kind, ExtractError::Kind::UnsafePath);
  // Writes over the same archive file: the rule against climbing paths holds for ordinary engine
  // files as well.
  ASSERT_TRUE(write_archive(archive, {{"../bin/ollama", T::File, "x", 0755}}));
  EXPECT_EQ(extract_engine_archive(archive, dir.path() / "out").error().kind, ExtractError::Kind::UnsafePath);
}

TEST(UnpackAllowance, AMultipleOfTheArchiveWithAFloorAndTheFreeDisk) {
  constexpr uint64_t MiB = 1ull << 20;
  struct Case {
    uint64_t archive;
    // Without a value no disk limit applies, and the result depends on the archive's size alone.
    std::optional<uint64_t> free;
    uint64_t bytes;
    bool by_disk;
  };
  // The allowance is ten times the archive, at least kUnpackFloor, then cut to the free disk minus
  // kUnpackKeepFree. For 100 MiB that is 1000 MiB: with exactly 1000 MiB plus the reserve free,
  // the disk does not limit it, and with one byte less the result is 1000 MiB - 1 and by_disk is
  // true. Products past 64 bits stop at UINT64_MAX, and free space at or below the reserve gives 0
  // instead of wrapping around.
  const std::vector<Case> cases = {
      {0, std::nullopt, kUnpackFloor, false},
      {MiB, std::nullopt, kUnpackFloor, false},  // small archives of small files
      {100 * MiB, std::nullopt, 1000 * MiB, false},
      {UINT64_MAX / 2, std::nullopt, UINT64_MAX, false},
      {100 * MiB, 100'000 * MiB, 1000 * MiB, false},
      {100 * MiB, 1000 * MiB + kUnpackKeepFree, 1000 * MiB, false},
      {100 * MiB, 1000 * MiB + kUnpackKeepFree - 1, 1000 * MiB - 1, true},
      {MiB, kUnpackKeepFree + MiB, MiB, true},
      {100 * MiB, kUnpackKeepFree, 0, true},
      {100 * MiB, MiB, 0, true},
  };
  for (const auto& c : cases) {
    auto got = unpack_allowance(c.archive, c.free);
    // A case without a free value also prints as "0 free" when it fails.
    EXPECT_EQ(got.bytes, c.bytes) << c.archive << " with " << c.free.value_or(0) << " free";
    EXPECT_EQ(got.by_disk, c.by_disk) << c.archive << " with " << c.free.value_or(0) << " free";
  }
}

TEST(ArchiveExtraction, AnEntryPastTheAllowanceIsRefusedBeforeItIsWritten) {
  // A small archive of zeros that would unpack far beyond ten times its size.
  const std::string zeros(kUnpackFloor + 1, '\0');
  using Extract = decltype(&extract_model_archive);
  // Both extractors have the same signature, so one function pointer type lets a single loop cover
  // them.
  const std::vector<std::pair<const char*, Extract>> cases = {
      {"model.tar.bz2", extract_model_archive},
      {"model.zip", extract_model_archive},
      {"ollama-linux-amd64.tar.zst", extract_engine_archive},
  };
  for (const auto& [name, extract] : cases) {
    TempDir dir;
    fs::path archive = dir.path() / name;
    ASSERT_TRUE(write_archive(archive, {{"m/small.txt", T::File, "kept"}, {"m/zeros.bin", T::File, zeros}})) << name;
    // Makes sure that the floor is what decides: ten times this archive is still below
    // kUnpackFloor, so the allowance is the floor and zeros.bin alone exceeds it by one byte.
    ASSERT_LT(fs::file_size(archive), kUnpackFloor / kUnpackMultiple) << name;
    auto r = extract(archive, dir.path() / "out");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, ExtractError::Kind::TooLarge) << name;
    EXPECT_EQ(r.error().text(),
              "The archive unpacks to more than 67 MB, far more than an archive of its size should; it was not "
              "extracted.")
        << name;
    // Not even a partial file may be left, so the entry has to be refused before its output is
    // created.
    EXPECT_FALSE(fs::exists(dir.path() / "out/m/zeros.bin")) << name;
  }
}
