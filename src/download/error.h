/*
 * Holds a failed download as a kind plus the fields that belong to it. The factories fill just
 * those fields and leave the others at zero or empty, and text() picks its sentence by kind.
 */
#pragma once
// What a download can end in, with the sentence callers show.
#include <cstdint>
#include <string>

namespace kavo::download {

struct DownloadError {
  enum class Kind { Cancelled, NoSpace, Corrupt, Http, Other };
  Kind kind = Kind::Other;
  uint64_t needed = 0, available = 0;  // NoSpace
  std::string expected, got;           // Corrupt
  uint16_t status = 0;                 // Http
  std::string message;                 // Other

  static DownloadError cancelled() { return {Kind::Cancelled}; }
  static DownloadError no_space(uint64_t needed, uint64_t available) { return {Kind::NoSpace, needed, available}; }
  static DownloadError corrupt(std::string expected, std::string got) {
    // The values are matched by position, so reordering the fields means changing each factory.
    return {Kind::Corrupt, 0, 0, std::move(expected), std::move(got)};
  }
  static DownloadError http(uint16_t status) { return {Kind::Http, 0, 0, {}, {}, status}; }
  static DownloadError other(std::string message) { return {Kind::Other, 0, 0, {}, {}, 0, std::move(message)}; }

  std::string text() const;
};

}  // namespace kavo::download
