// Writes the seed inputs too large or too binary for the repository (zip
// containers, JSON nested 100,000 deep) into the folder given, one subfolder
// per fuzz target; the other seeds live in fuzz/corpus.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "attachments/fixtures.h"
#include "host/json_reader.h"

namespace fs = std::filesystem;
using namespace kavo::testing;

namespace {
void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Nesting deep enough to take a thread's stack if a reader ever built it. A
// run keeps it whole only with a -max_len above its size (FUZZ_MAX_LEN).
constexpr size_t kDeep = 100'000;
std::string arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
std::string objects(size_t depth) {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += "{\"a\":";
  return s + "0" + std::string(depth, '}');
}

// Each JSON-reading target's input with the deep value inside a member, where
// a damaged file or a hostile answer puts it. Targets that split their input
// with FuzzedDataProvider take a backslash and an "X" as the end of a leading
// string. Beside each, nesting at and just over the readers' depth limit.
void write_deep_seeds(const fs::path& root) {
  const struct {
    const char* target;
    std::string before, after;
  } seeds[] = {
      {"settings_record", R"({"settings":{"summon":)", "}}"},
      {"setup_state", R"({"version":1,"steps":)", "}"},
      {"window_state", R"({"mascot_position":)", "}\\X"},
      {"model_server_answers", R"({"models":[{"name":"a","size":)", "}]}"},
      {"pull_stream", R"({"status":"pulling","completed":)", "}\n"},
      {"release_answer", R"({"tag_name":"v1.0.0","assets":)", "}"},
      {"bridge_message", R"(\X{"json":{"settings":)", "}}"},
      {"bridge_arguments", R"({"json":{"settings":)", "}}"},
  };
  for (const auto& seed : seeds) {
    const fs::path dir = root / seed.target;
    write(dir / "deep-arrays", seed.before + arrays(kDeep) + seed.after);
    write(dir / "deep-objects", seed.before + objects(kDeep) + seed.after);
    // The levels the member lies in, then as many more as the limit allows.
    const auto opened =
        std::count_if(seed.before.begin(), seed.before.end(), [](char c) { return c == '[' || c == '{'; });
    const size_t room = kavo::host::kAnswerLimits.max_depth - static_cast<size_t>(opened);
    write(dir / "at-depth-limit", seed.before + arrays(room) + seed.after);
    write(dir / "over-depth-limit", seed.before + arrays(room + 1) + seed.after);
  }
  write(root / "bridge_message" / "deep-headers", objects(kDeep) + R"(\X{"json":{}})");
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  fs::path docx = fs::path(argv[1]) / "docx_container";
  std::string xml = document_xml({"Hello &amp; welcome", "Second paragraph"});
  write(docx / "plain.docx", make_docx(xml));
  write(docx / "zip64.docx", make_zip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml}}, "zip:zip64"));
  write(docx / "encrypted.docx", make_zip({{"word/document.xml", xml}}, nullptr, "secret"));
  write(docx / "no-main-part.docx", make_zip({{"word/styles.xml", "<w:styles/>"}}));
  std::string understated = make_docx(xml);
  set_end_record_field(understated, 10, 1);
  write(docx / "understated-count.docx", understated);
  write_deep_seeds(argv[1]);
  return 0;
}
