// Throughput of the download engine, SHA-256 and archive extraction next to the
// command-line tools doing the same work on the same files in the same run.
// Prints ratios (ours relative to the tool; above 1 is faster than the tool).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "download/downloader.h"
#include "download/sha256.h"
#include "models/archive.h"
#include "platform/spawn.h"
#include "support/archive_builder.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Best of `runs`, in seconds.
double best(int runs, const std::function<void()>& fn) {
  // Starts above any time a run could take, so the first run replaces it.
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// A tool that fails ends the whole benchmark, because the short time of a failed run would
// otherwise pass for a fast one.
void run_tool(std::vector<std::string> argv) {
  kavo::platform::SpawnOptions o;
  o.argv = std::move(argv);
  auto r = kavo::platform::run_capture(o);
  if (!r || !r->status.success()) {
    std::fprintf(stderr, "%s failed\n", o.argv[0].c_str());
    std::exit(1);
  }
}

// Fills the string eight bytes at a time from a seeded generator, so the same size and seed give
// the same bytes. A remainder below eight stays zero: 20 bytes would be 16 random and 4 zero. The
// sizes used here divide by eight.
std::string random_bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937_64 rng(seed);
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = rng();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

void report(const char* what, double ours, double tool, const char* tool_name, double goal) {
  // The tool's time is on top, so a higher ratio is better for ours: 0.9 s for the tool against
  // 1.0 s for ours gives 0.90. A goal of 0 prints the ratio without a verdict.
  double ratio = tool / ours;
  std::printf("%-28s ours %.3f s, %s %.3f s, ratio %.2f", what, ours, tool_name, tool, ratio);
  if (goal > 0) std::printf(" (goal >= %.2f) %s", goal, ratio >= goal ? "ok" : "BELOW GOAL");
  std::printf("\n");
}

}  // namespace

int main() {
  kavo::testing::TempDir dir;
  const size_t kSize = 200'000'000;
  std::string body = random_bytes(kSize, 1);
  // The expected digest is worked out once from the bytes in memory, outside the timed part. Ours
  // checks its download against it in every round.
  kavo::download::Sha256 sha;
  sha.update(body.data(), body.size());
  std::string digest = sha.hex();
  { std::ofstream(dir.path() / "file.bin", std::ios::binary) << body; }

  // Any request gets the same body, whatever its path. The handler refers to body instead of
  // owning it, so body has to outlive the server; being declared first, it is destroyed last.
  kavo::testing::HttpServer server([&](const kavo::testing::HttpRequest&) {
    return kavo::testing::HttpReply{200, {}, body};
  });
  std::string url = server.url("/file.bin");
  // Rounds alternate between the two so that both see the same machine state.
  double ours_dl = 1e9, curl_dl = 1e9;
  for (int round = 0; round < 5; ++round) {
    // best(1, ...) serves only as a stopwatch here; the minimum over the rounds is kept outside
    // it.
    ours_dl = std::min(ours_dl, best(1, [&] {
                         // The last round's file goes first, so that each round starts without
                         // one. In the first round there is nothing to remove, which fs::remove
                         // doesn't treat as an error.
                         fs::remove(dir.path() / "ours.bin");
                         // Made anew in each round and inside the timing, as curl's process start
                         // is on the other side.
                         auto d = kavo::download::Downloader::create();
                         std::atomic<bool> cancel{false};
                         auto r = d->download(url, dir.path() / "ours.bin", digest, nullptr, cancel);
                         if (!r) {
                           std::fprintf(stderr, "download failed: %s\n", r.error().text().c_str());
                           std::exit(1);
                         }
                       }));
    curl_dl = std::min(curl_dl, best(1, [&] {
                         // With -f curl exits with an error on an HTTP failure status, which
                         // run_tool then notices; without it a saved error page would count as a
                         // download.
                         run_tool({"curl", "-s", "-f", "-o", (dir.path() / "curl.bin").string(), url});
                       }));
  }
  std::printf("download of %zu MB over loopback (ours also verifies SHA-256)\n", kSize / 1000000);
  report("download vs curl", ours_dl, curl_dl, "curl", 0.9);

  auto ours_sha = best(3, [&] { (void)kavo::download::sha256_file(dir.path() / "file.bin"); });
  auto tool_sha = best(3, [&] { run_tool({"sha256sum", (dir.path() / "file.bin").string()}); });
  report("sha256 vs sha256sum", ours_sha, tool_sha, "sha256sum", 0);

  // A model-like archive: a few large, partly compressible files in nested folders.
  fs::path archive = dir.path() / "model.tar.bz2";
  std::vector<kavo::testing::ArchiveItem> entries;
  // Each file is 6 MB of random bytes, which hardly compress, followed by 6 MB of one repeated
  // letter, which shrinks to almost nothing. The seed and the letter change with i, so no two
  // files are alike.
  for (int i = 0; i < 4; ++i) {
    std::string data = random_bytes(6'000'000, 10 + i) + std::string(6'000'000, static_cast<char>('a' + i));
    entries.push_back(
        {"model/sub" + std::to_string(i) + "/part.int8.onnx", kavo::testing::ArchiveItem::Type::File, data});
  }
  entries.push_back({"model/tokens.txt", kavo::testing::ArchiveItem::Type::File, std::string(200000, 't')});
  kavo::testing::write_archive(archive, entries);
  // Both sides count on from this number, so ours extracts into x0 to x2 and bsdtar into b3 to b5,
  // and no run meets another's files.
  int round = 0;
  auto ours_x = best(3, [&] {
    auto out = dir.path() / ("x" + std::to_string(round++));
    auto r = kavo::models::extract_model_archive(archive, out);
    if (!r) std::exit(1);
    // Removing the output falls inside the timing, here and for bsdtar alike, so it weighs on
    // both.
    fs::remove_all(out);
  });
  auto tool_x = best(3, [&] {
    auto out = dir.path() / ("b" + std::to_string(round++));
    // bsdtar's -C changes into a folder that must already exist.
    fs::create_directories(out);
    run_tool({"bsdtar", "-xf", archive.string(), "-C", out.string()});
    fs::remove_all(out);
  });
  report("extract vs bsdtar", ours_x, tool_x, "bsdtar", 0);
  return 0;
}
