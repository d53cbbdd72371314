#include "platform/kept_copy.h"

#include <fmt/format.h>

#include <ctime>

#include "platform/atomic_file.h"

namespace kavo::platform {
namespace fs = std::filesystem;

namespace {
std::string stamp(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return buf;
}
}  // namespace

tl::expected<std::optional<fs::path>, std::string> keep_unreadable_copy(const fs::path& file,
                                                                        std::chrono::system_clock::time_point now) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  auto bytes = read_file(file);
  if (!bytes) return tl::unexpected(bytes.error());
  const std::string base = file.filename().string() + ".unreadable-" + stamp(now);
  // A handful of copies within one second is already far more than a user makes.
  for (int n = 1; n <= 100; ++n) {
    fs::path copy = file.parent_path() / (n == 1 ? base : fmt::format("{}-{}", base, n));
    auto written = write_new_file(copy, *bytes);
    if (!written) return tl::unexpected(written.error());
    if (*written) return copy;
  }
  return tl::unexpected(std::string("too many kept copies of " + file.filename().string()));
}

}  // namespace kavo::platform
