#pragma once
// Starting a program detached from us: its own session, standard streams on
// /dev/null, no descriptor of ours but those three, default signal handling.
// (Kept small until the shared process launcher lands.)
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace kavo::listener {

// The child's pid; the error is the system's description.
tl::expected<pid_t, std::string> spawn_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args);

// Waits for the child to end. The value is empty for exit code 0, otherwise the
// status as "exit code: N" or "killed by signal N"; the error is the wait's own
// failure.
tl::expected<std::string, std::string> wait_for_exit(pid_t pid);

// Reaps the child on a thread of its own without looking at the outcome; when
// no thread can start, the child is reaped by reap_finished().
void reap_in_background(pid_t pid);

// Reaps children whose waiting thread could not start, if they have ended.
void reap_finished();

// Remembers a child to reap later with reap_finished().
void reap_later(pid_t pid);

}  // namespace kavo::listener
