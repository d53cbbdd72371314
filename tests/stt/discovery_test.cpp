/*
 * Checks how model files are found in a folder and how the right one is chosen for each role.
 * Folder lays out small dummy files, collect_model_files walks them into a list, and the pick
 * functions choose from that list by file name alone. The streaming and Whisper pickers follow
 * different naming rules, so both are tried on similar sets of files. Results are compared as
 * paths relative to the temp folder, since its own name changes.
 */
#include "stt/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/temp_dir.h"

using namespace kavo::stt;
namespace fs = std::filesystem;

namespace {
struct Folder {
  kavo::testing::TempDir dir;
  explicit Folder(std::vector<std::string> files) {
    for (auto& f : files) {
      fs::create_directories((dir.path() / f).parent_path());
      std::ofstream(dir.path() / f) << "x";
    }
  }
  FileList list() const { return collect_model_files(dir.path()); }
  std::string name(const std::optional<fs::path>& p) const {
    return p ? p->lexically_relative(dir.path()).string() : std::string("<none>");
  }
};
}  // namespace

TEST(ModelDiscovery, StreamingPicks) {
  struct Case {
    std::vector<std::string> files;
    std::string encoder, decoder, joiner, tokens;
  };
  // The first two cases show that the flag is a preference and not a filter: the decoder is asked
  // for without quantisation and gets the plain file when both exist, but the int8 one when it is
  // alone. The third shows that a name must begin with the role, match in case and end in .onnx,
  // and that the tokens file must be called exactly tokens.txt.
  const std::vector<Case> cases = {
      {{"encoder-e99.onnx", "encoder-e99.int8.onnx", "decoder-e99.onnx", "decoder-e99.int8.onnx", "joiner.onnx",
        "tokens.txt"},
       "encoder-e99.int8.onnx",
       "decoder-e99.onnx",
       "joiner.onnx",
       "tokens.txt"},
      {{"m/encoder.int8.onnx", "m/decoder.int8.onnx", "m/joiner.int8.onnx", "m/tokens.txt"},
       "m/encoder.int8.onnx",
       "m/decoder.int8.onnx",
       "m/joiner.int8.onnx",
       "m/tokens.txt"},
      {{"my-encoder.onnx", "Encoder.onnx", "encoder.ONNX", "encoder.onnx.bak", "bpe-tokens.txt"},
       "<none>",
       "<none>",
       "<none>",
       "<none>"},
      {{"encoder.onnx"}, "encoder.onnx", "<none>", "<none>", "<none>"},
  };
  for (auto& c : cases) {
    Folder f(c.files);
    auto list = f.list();
    SCOPED_TRACE(c.files.front());
    EXPECT_EQ(f.name(pick_stream_model_file(list, "encoder", true)), c.encoder);
    EXPECT_EQ(f.name(pick_stream_model_file(list, "decoder", false)), c.decoder);
    EXPECT_EQ(f.name(pick_stream_model_file(list, "joiner", true)), c.joiner);
    EXPECT_EQ(f.name(pick_stream_tokens(list)), c.tokens);
  }
}

TEST(ModelDiscovery, WhisperPicksPreferQuantisedAndMatchAnywhere) {
  Folder f({"base/base.en-encoder.onnx", "base/base.en-encoder.int8.onnx", "base/base.en-decoder.onnx",
            "base/base.en-decoder.int8.onnx", "base/base.en-tokens.txt"});
  auto list = f.list();
  // Whisper files carry the model's name in front, so the role may stand anywhere in the name. The
  // same prefix keeps the streaming picker from taking this tokens file, as the last check shows.
  EXPECT_EQ(f.name(pick_whisper_model_file(list, "encoder")), "base/base.en-encoder.int8.onnx");
  EXPECT_EQ(f.name(pick_whisper_model_file(list, "decoder")), "base/base.en-decoder.int8.onnx");
  EXPECT_EQ(f.name(pick_whisper_tokens(list)), "base/base.en-tokens.txt");
  EXPECT_EQ(f.name(pick_stream_tokens(list)), "<none>");
}

TEST(ModelDiscovery, TwoQuantisedEncodersGiveTheFirstInWalkOrder) {
  Folder f({"encoder-a.int8.onnx", "encoder-b.int8.onnx"});
  auto list = f.list();
  ASSERT_EQ(list.size(), 2u);
  // A directory is walked in no fixed order, so the test cannot say whether a or b comes first. It
  // compares with list[0] instead, which holds for either order.
  EXPECT_EQ(pick_stream_model_file(list, "encoder", true), list[0]);
  EXPECT_EQ(pick_whisper_model_file(list, "encoder"), list[0]);
}

TEST(ModelDiscovery, EmptyOrMissingFolderYieldsNothing) {
  kavo::testing::TempDir dir;
  EXPECT_TRUE(collect_model_files(dir.path()).empty());
  // A folder that does not exist gives an empty list like an empty one does, and the pickers turn
  // an empty list into no value, so callers need just one check.
  EXPECT_TRUE(collect_model_files(dir.path() / "missing").empty());
  EXPECT_FALSE(pick_stream_model_file({}, "encoder", true));
  EXPECT_FALSE(pick_whisper_tokens({}));
}

TEST(ModelDiscovery, LinksBackToAFolderAboveAreNotWalkedAgain) {
  Folder f({"m/encoder.onnx", "m/sub/tokens.txt"});
  // A relative link target is resolved from the folder holding the link, so ".." in m/sub means m.
  fs::create_directory_symlink("..", f.dir.path() / "m" / "sub" / "up");  // a loop: sub/up/sub/up/...
  fs::create_directory_symlink(f.dir.path(), f.dir.path() / "m" / "root");
  fs::create_symlink("self", f.dir.path() / "m" / "self");  // a link to itself cannot be read
  auto list = f.list();
  std::vector<std::string> names;
  for (const auto& p : list) names.push_back(f.name(p));
  // Sorted because the walk order is not fixed. The links to folders above add no entries, while
  // the link to itself is listed like a file although it leads nowhere.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"m/encoder.onnx", "m/self", "m/sub/tokens.txt"}));
}

TEST(ModelDiscovery, NamesThatAreNotUtf8NeverMatch) {
  // The byte 0xff cannot occur in valid UTF-8. The paths need not exist, as the pickers look only
  // at the list, and the bad name must not keep the good one after it from being found.
  FileList list = {fs::path("/m/encoder\xff.onnx"), fs::path("/m/tokens.txt")};
  EXPECT_FALSE(pick_stream_model_file(list, "encoder", true));
  EXPECT_EQ(pick_stream_tokens(list), list[1]);
}
