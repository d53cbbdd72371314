#pragma once
// User files damaged in the ways that once crashed or hung start-up: JSON
// nested 100,000 deep inside a member, a link to /dev/zero, a FIFO, a valid
// file over the size limit, and a link to someone else's private file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace kavo::testing {

enum class Damage { DeepNesting, LinkToDevZero, Fifo, OverSize, LinkToOtherFile };

struct DamageCase {
  Damage damage;
  const char* name;
};

inline constexpr DamageCase kDamages[] = {
    {Damage::DeepNesting, "nested 100,000 deep inside a member"},
    {Damage::LinkToDevZero, "a link to /dev/zero"},
    {Damage::Fifo, "a FIFO"},
    {Damage::OverSize, "valid JSON one byte over the size limit"},
    {Damage::LinkToOtherFile, "a link to another user's private file"},
};

// The user-file reader's reason for refusing the damage, with the size limit
// `limit`; nothing for a damage it reads (the JSON reader then refuses it).
inline std::optional<std::string> reader_refusal(Damage damage, size_t limit) {
  switch (damage) {
    case Damage::LinkToDevZero:
    case Damage::Fifo:
      return "not a regular file";
    case Damage::OverSize:
      return "larger than " + std::to_string(limit) + " bytes";
    case Damage::DeepNesting:
    case Damage::LinkToOtherFile:
      break;
  }
  return std::nullopt;
}

// Makes damaged files; the private file the links point to lies outside their folder.
class DamagedFiles {
 public:
  DamagedFiles() {
    std::ofstream(other_file()) << kOtherContent;
    ::chmod(other_file().c_str(), 0600);
  }
  // Not JSON: as for a user who may not read it, the link's file is unreadable.
  static constexpr const char* kOtherContent = "private: not for Kavo";
  std::filesystem::path other_file() const { return elsewhere_.path() / "private.json"; }

  // `before` + the damage's value + `after` makes the file's JSON text;
  // `readable` is what a file of that name may validly hold, padded past `limit`.
  void make(Damage damage, const std::filesystem::path& file, const std::string& before, const std::string& after,
            const std::string& readable, size_t limit) const {
    switch (damage) {
      case Damage::DeepNesting:
        std::ofstream(file, std::ios::binary)
            << before << std::string(100'000, '[') << std::string(100'000, ']') << after;
        break;
      case Damage::LinkToDevZero:
        std::filesystem::create_symlink("/dev/zero", file);
        break;
      case Damage::Fifo:
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
        break;
      case Damage::OverSize: {
        // `readable` is an object; a padding member takes it one byte past the limit.
        std::string text = readable.substr(0, readable.size() - 1) + ",\"pad\":\"\"}";
        text.insert(text.size() - 2, std::string(limit + 1 - text.size(), 'x'));
        std::ofstream(file, std::ios::binary) << text;
        break;
      }
      case Damage::LinkToOtherFile:
        std::filesystem::create_symlink(other_file(), file);
        break;
    }
  }

 private:
  TempDir elsewhere_;
};

// Runs `step`, which must not wait on a FIFO. If it still runs after a minute
// (the fault this guards against), a writer opens and closes `fifo` so that
// the step ends, and the test fails.
template <class Step>
void without_waiting(const std::filesystem::path& fifo, Step step) {
  auto done = std::async(std::launch::async, step);
  if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return done.get();
  ADD_FAILURE() << "waited on " << fifo;
  int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  done.get();
}

}  // namespace kavo::testing
