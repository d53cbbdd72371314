// The releases API's answer about a newest release: the record, each asset's
// digest and download place, the installer and engine picks, the version tag.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "download/releases.h"
#include "ollama/installer.h"
#include "updates/check.h"
#include "updates/version.h"

using namespace kavo;

// Feeds arbitrary bytes to the releases parser and, when a record comes out, runs it through the
// code that would use it. Calls whose result is dropped can fail only by crashing or tripping a
// sanitizer; the explicit checks cover digest length and version order. Input that does not parse
// ends the run early, and a tag that is no version skips the comparisons.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto release = download::parse_release(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!release) return 0;
  for (const auto& asset : release->assets) {
    if (auto digest = download::parse_asset_digest(asset)) fuzz::check(digest->size() == 64, "a digest is 64 digits");
    download::hosted_under_releases(asset.browser_download_url, "https://github.com", "quenlark-hub/Kavo");
  }
  for (const char* arch : {"amd64", "arm64", ""}) {
    updates::pick_installer_asset(release->assets, arch);
    ollama::pick_engine_asset(release->assets, arch);
  }
  if (release->body) updates::cut_code_points(*release->body, 100);
  if (auto tag = updates::ReleaseVersion::parse(release->tag_name)) {
    // Dereferenced below without a test, so this literal must stay a version that parses.
    auto current = updates::ReleaseVersion::parse("0.1.1");
    fuzz::check(updates::compare_release_versions(*tag, *tag) == 0, "a version equals itself");
    auto ahead = updates::compare_release_versions(*tag, *current);
    auto behind = updates::compare_release_versions(*current, *tag);
    // Swapping the operands must flip the sign: if ahead is 1, both left-hand tests are false, so
    // behind may be neither positive nor zero and has to be negative.
    fuzz::check((ahead < 0) == (behind > 0) && (ahead == 0) == (behind == 0), "the order is antisymmetric");
  }
  return 0;
}
