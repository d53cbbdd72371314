/*
 * Measures the machine and gives the result as a HardwareProfile or as JSON.
 * gather_hardware_profile asks the platform layer for memory, cores and free disk, then
 * probe_nvidia_vram for the card. The probe runs the tool on a detached thread, which passes the
 * printed text through parse_nvidia_vram and hands the answer back through a Channel. Caller and
 * thread share that Channel, so either may finish first.
 */
#include "models/hardware.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/paths.h"
#include "platform/spawn.h"
#include "platform/system_info.h"

namespace kavo::models {

namespace fs = std::filesystem;

// The vram_bytes member is written only for an NVIDIA card, so a reader must look at kind first.
nlohmann::ordered_json to_json(const HardwareProfile& p) {
  nlohmann::ordered_json gpu;
  if (p.gpu.nvidia()) {
    gpu["kind"] = "nvidia";
    gpu["vram_bytes"] = p.gpu.vram_bytes;
  } else {
    gpu["kind"] = "none";
  }
  nlohmann::ordered_json out;
  out["ram_bytes"] = p.ram_bytes;
  out["free_disk_bytes"] = p.free_disk_bytes;
  out["cpu_cores"] = p.cpu_cores;
  out["arch"] = p.arch;
  out["os"] = p.os;
  out["gpu"] = std::move(gpu);
  return out;
}

// Reads one number per line and skips a line that is not one, so a stray message does not spoil
// the rest. "8192\n24576\n" gives 24576 x 1048576 = 25769803776.
std::optional<uint64_t> parse_nvidia_vram(std::string_view output) {
  std::optional<uint64_t> largest;
  while (!output.empty()) {
    auto nl = output.find('\n');
    std::string_view line = output.substr(0, nl);
    output = nl == std::string_view::npos ? std::string_view() : output.substr(nl + 1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    if (!line.empty() && line.front() == '+') line.remove_prefix(1);
    // The largest 64-bit value has 20 digits, so a longer line is refused at once; a 20-digit one
    // can still be too big, which the loop below finds out.
    if (line.empty() || line.size() > 20 || line.find_first_not_of("0123456789") != std::string_view::npos) continue;
    uint64_t value = 0;
    bool overflow = false;
    for (char ch : line) {
      uint64_t digit = static_cast<uint64_t>(ch - '0');
      // Tested before the multiplication, because unsigned arithmetic would wrap without a sign of
      // it.
      if (value > (UINT64_MAX - digit) / 10) overflow = true;
      value = value * 10 + digit;
    }
    if (overflow) continue;
    largest = std::max(largest.value_or(0), value);
  }
  // A card that reports 0 counts as no reading.
  if (!largest || *largest == 0) return std::nullopt;
  if (*largest > UINT64_MAX / 1048576) return UINT64_MAX;
  return *largest * 1048576;
}

GpuInfo probe_nvidia_vram(std::chrono::milliseconds wait) {
  struct Channel {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::optional<uint64_t> vram;
  };
  // Without the tool there is nothing to wait for: no thread, no spawn.
  if (!platform::find_on_path("nvidia-smi")) return {};
  // Held by shared_ptr because after a timeout the caller returns while the thread may still lock
  // and write the channel.
  auto channel = std::make_shared<Channel>();
  try {
    // Not joined: a tool that hangs costs the caller only `wait`, and the
    // thread ends whenever the tool does.
    std::thread([channel] {
      platform::SpawnOptions opts;
      opts.argv = {"nvidia-smi", "--query-gpu=memory.total", "--format=csv,noheader,nounits"};
      auto run = platform::run_capture(opts);
      std::optional<uint64_t> vram;
      if (run && run->status.success()) vram = parse_nvidia_vram(run->out);
      std::lock_guard lock(channel->mutex);
      channel->done = true;
      channel->vram = vram;
      channel->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // std::thread throws when the system cannot start a thread; that reads as no card.
    return {};
  }
  std::unique_lock lock(channel->mutex);
  // The predicate covers a tool that finished before the wait began, as well as spurious wake-ups.
  if (!channel->cv.wait_for(lock, wait, [&] { return channel->done; }) || !channel->vram) return {};
  return {GpuInfo::Kind::Nvidia, *channel->vram};
}

HardwareProfile gather_hardware_profile(const fs::path& path) {
  HardwareProfile p;
  p.ram_bytes = platform::total_memory_bytes();
  p.cpu_cores = platform::physical_cores();
  // The parent of a root is the root itself, so comparing the two ends the climb there.
  fs::path probe = path;
  std::error_code ec;
  while (!fs::exists(probe, ec) && probe.has_parent_path() && probe.parent_path() != probe) probe = probe.parent_path();
  p.free_disk_bytes = platform::volume_free_bytes(probe).value_or(0);
  p.gpu = probe_nvidia_vram();
  return p;
}

tl::expected<HardwareProfile, std::string> app_hardware_profile() {
  auto dir = platform::app_data_dir();
  if (!dir) return tl::unexpected("no app data directory: " + dir.error());
  return gather_hardware_profile(*dir);
}

}  // namespace kavo::models
