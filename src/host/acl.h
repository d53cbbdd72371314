#pragma once
// The capability list: which host commands ("plugin:<area>|<command>") the
// pages may call, from which windows, and the scope of the page-side fetch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::host {

inline constexpr const char* kFetchScope = "http://127.0.0.1:11434/*";

struct Grant {
  bool local = true;  // pages of the app's own origin
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<uint64_t> scope_id;
};

struct CallSource {
  std::string window;   // label of the calling window
  std::string webview;  // label of the calling web view
  bool local = false;   // served from the app's own origin
};

class CapabilityList {
 public:
  // The app's list: 104 host commands for "chat" and "mascot", nothing denied.
  static const CapabilityList& app();

  // The grants that let `source` call `name`; empty when refused.
  std::vector<Grant> matching(std::string_view name, const CallSource& source) const;
  size_t allowed_count() const { return allowed_.size(); }
  const std::vector<std::pair<std::string, Grant>>& allowed() const { return allowed_; }

 private:
  std::vector<std::pair<std::string, Grant>> allowed_;  // ascending by key
  std::vector<std::pair<std::string, Grant>> denied_;
};

// The host's answer for one call before anything runs: go to the app's command
// dispatcher, run a host command, or refuse with the text.
struct AccessDecision {
  enum Kind { AppCommand, HostCommand, Refused } kind;
  std::string refusal;  // "Command {} not allowed by ACL"
};
AccessDecision decide_access(std::string_view name, const CallSource& source);

// Does `url` fall within the fetch scope? (http, host 127.0.0.1, port 11434,
// any path, query or fragment; no user info.)
bool fetch_url_allowed(std::string_view url);
std::string fetch_scope_refusal(std::string_view url);

}  // namespace kavo::host
