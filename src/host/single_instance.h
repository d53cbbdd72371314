#pragma once
// One running instance per user: the first process holds a lock and listens on
// a private socket; a later one hands its arguments and working directory over
// and ends.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavo::host {

class SingleInstance {
 public:
  enum class Role { Primary, Secondary };
  using OnLaunch = std::function<void(std::vector<std::string> args, std::string cwd)>;

  // The folder for the lock and socket: $XDG_RUNTIME_DIR, else a private
  // /tmp/kavo-<uid> (created 0700 and checked to be ours).
  static std::string runtime_dir();

  // Decides the role for `id`; a failure to set up counts as Primary so the app
  // still runs.
  static std::unique_ptr<SingleInstance> acquire(const std::string& id);
  ~SingleInstance();

  Role role() const { return role_; }

  // Secondary: sends the launch to the primary and waits (up to 10 s) until it
  // was handled. False when the primary could not be reached.
  bool hand_over(const std::vector<std::string>& args, const std::string& cwd);

  // Primary: handles later launches on a background thread. `on_launch` must
  // return once the launch is handled; the second process waits for that.
  void serve(OnLaunch on_launch);

 private:
  SingleInstance() = default;
  Role role_ = Role::Primary;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::string socket_path_;
};

}  // namespace kavo::host
