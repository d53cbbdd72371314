#pragma once
// A snapshot of the machine for the model choice: memory, free disk where the
// app keeps its data, physical cores, and an NVIDIA card's memory.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::models {

struct GpuInfo {
  enum class Kind { None, Nvidia };
  Kind kind = Kind::None;
  uint64_t vram_bytes = 0;  // only for Nvidia
  bool nvidia() const { return kind == Kind::Nvidia; }
};

struct HardwareProfile {
  uint64_t ram_bytes = 0;
  uint64_t free_disk_bytes = 0;
  uint32_t cpu_cores = 1;
  std::string arch = "x86_64";
  std::string os = "linux";
  GpuInfo gpu;
};

nlohmann::ordered_json to_json(const HardwareProfile& profile);

// The graphics memory that `nvidia-smi --query-gpu=memory.total
// --format=csv,noheader,nounits` printed: the largest card, in bytes.
std::optional<uint64_t> parse_nvidia_vram(std::string_view output);

// Runs the NVIDIA tool on a thread of its own and waits at most `wait` for it.
GpuInfo probe_nvidia_vram(std::chrono::milliseconds wait = std::chrono::seconds(3));

// Never fails; what cannot be measured takes its fallback (memory 0, free disk 0,
// no card). Free disk is measured on `path` or its nearest existing ancestor.
HardwareProfile gather_hardware_profile(const std::filesystem::path& path);

// gather_hardware_profile of the app data directory. Error: "no app data directory: {}".
tl::expected<HardwareProfile, std::string> app_hardware_profile();

}  // namespace kavo::models
