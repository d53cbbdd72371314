/*
 * Checks how the machine's memory, disk, processor and graphics card are measured. The card is
 * probed by running nvidia-smi from PATH, so the tests replace PATH to control what the probe
 * finds: a shell script with chosen output, or nothing. Because PATH belongs to the whole process,
 * it is restored after each use.
 */
#include "models/hardware.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "listener/process_support.h"
#include "support/temp_dir.h"

using namespace kavo::models;
using kavo::testing::TempDir;

TEST(HardwareProfile, NvidiaOutputParsing) {
  // The tool reports MiB, one card per line: 24576 * 1048576 = 25769803776 bytes, the larger
  // card's figure and not the sum of both. Zero, blank and non-numeric lines give no card.
  const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {
      {"8192\n24576\n", 25769803776ull},        {"8192\r\n24576\r\n", 25769803776ull},    {"0\n", std::nullopt},
      {"N/A\n[Not Supported]\n", std::nullopt}, {"  +4096 \n\nabc\n", 4096ull * 1048576}, {"", std::nullopt},
  };
  for (const auto& [out, want] : cases) EXPECT_EQ(parse_nvidia_vram(out), want) << out;
}

namespace {
// Puts a fake nvidia-smi first on PATH for the life of the object.
struct FakeTool {
  TempDir dir;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The old PATH stays behind the fake folder, so the script can still find commands such as
  // sleep. The member initialiser has saved it before this body changes the variable.
  explicit FakeTool(const std::string& body) {
    auto p = dir.path() / "nvidia-smi";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
  }
  ~FakeTool() { ::setenv("PATH", old_path.c_str(), 1); }
};
}  // namespace

TEST(HardwareProfile, ProbeWithFakeTool) {
  {
    // The script exits with 3 unless it gets exactly these two arguments, so a changed query shows
    // up as a missing card.
    FakeTool t(
        "[ \"$1\" = --query-gpu=memory.total ] && [ \"$2\" = --format=csv,noheader,nounits ] || exit 3\n"
        "echo 8192; echo 24576");
    auto gpu = probe_nvidia_vram();
    EXPECT_TRUE(gpu.nvidia());
    EXPECT_EQ(gpu.vram_bytes, 25769803776ull);
  }
  {
    // A valid figure does not count when the tool exits with an error.
    FakeTool t("echo 8192; exit 9");
    EXPECT_FALSE(probe_nvidia_vram().nvidia());
  }
  {
    // exec turns the shell into sleep, so there is a single child process and the echo is not
    // reached.
    FakeTool t("exec sleep 10; echo 4096");
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe_nvidia_vram(std::chrono::milliseconds(300)).nvidia());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << "the tool was not waited out";
    // The abandoned probe thread still reaps the tool once it ends.
    EXPECT_TRUE(kavo::testing::eventually([] { return kavo::testing::children_of(::getpid()) == 0; },
                                          std::chrono::seconds(60)));
  }
}

TEST(HardwareProfile, GatherMeasuresTheNearestExistingFolder) {
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", "/nonexistent", 1);
  TempDir dir;
  auto start = std::chrono::steady_clock::now();
  // Neither "not" nor "yet" exists, so the free space has to come from a parent folder.
  auto p = gather_hardware_profile(dir.path() / "not" / "yet");
  ::setenv("PATH", old_path.c_str(), 1);
  // No tool: no wait for the probe's 3 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_GT(p.ram_bytes, 0u);
  EXPECT_GT(p.free_disk_bytes, 0u);
  EXPECT_GE(p.cpu_cores, 1u);
  EXPECT_FALSE(p.gpu.nvidia());
  EXPECT_EQ(to_json(p).dump().find(R"("arch":"x86_64","os":"linux","gpu":{"kind":"none"})"),
            to_json(p).dump().find(R"("arch")"));
}
