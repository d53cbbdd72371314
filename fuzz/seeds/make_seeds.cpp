// Writes the binary seed inputs (zip containers) into the folder given, one
// subfolder per fuzz target; text seeds live in fuzz/corpus.
#include <filesystem>
#include <fstream>
#include <string>

#include "attachments/fixtures.h"

namespace fs = std::filesystem;
using namespace kavo::testing;

namespace {
void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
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
  return 0;
}
