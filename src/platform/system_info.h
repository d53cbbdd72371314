#pragma once
// Memory, processor and free-disk figures of this machine.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kavo::platform {

// Total physical memory in bytes; 0 when it cannot be read.
uint64_t total_memory_bytes();

// Physical processor cores (distinct package/core pairs in sysfs); falls back
// to the online logical processors, and to 1.
uint32_t physical_cores();

// Bytes an unprivileged user may still write on the volume holding `path`.
std::optional<uint64_t> volume_free_bytes(const std::filesystem::path& path);

}  // namespace kavo::platform
