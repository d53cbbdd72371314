/*
 * Asks the kernel for memory, processor and disk figures through sysinfo, sysfs and statvfs. The
 * functions stand alone, share no state and turn a failed query into a fallback value instead of
 * an error.
 */
#include "platform/system_info.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace kavo::platform {

uint64_t total_memory_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  // totalram counts units of mem_unit bytes; widening it first makes the product 64-bit.
  return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

uint32_t physical_cores() {
  namespace fs = std::filesystem;
  // Core ids can repeat across packages, so the pair is the key; two hyper-threads of one core
  // give the same pair and count once.
  std::set<std::pair<std::string, std::string>> cores;
  std::error_code ec;
  // With ec, a directory that cannot be opened gives an empty range, and the count falls through
  // to sysconf.
  for (const auto& entry : fs::directory_iterator("/sys/devices/system/cpu", ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos)
      continue;
    std::ifstream package(entry.path() / "topology" / "physical_package_id");
    std::ifstream core(entry.path() / "topology" / "core_id");
    std::string p, c;
    if (package >> p && core >> c) cores.emplace(p, c);
  }
  if (!cores.empty()) return static_cast<uint32_t>(cores.size());
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 1;
}

std::optional<uint64_t> volume_free_bytes(const std::filesystem::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace kavo::platform
