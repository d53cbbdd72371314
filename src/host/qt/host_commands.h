#pragma once
// The framework commands the capability list lets the pages call, answered
// from a table: one line per command name ("event|emit").
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "host/app.h"

namespace kavo::host {

class QtHost;
class WebWindow;

struct HostCall {
  QtHost& host;
  WebWindow* from;
  const json& args;
  std::function<void(bool, json)> respond;

  void done(json value = nullptr) const { respond(true, std::move(value)); }
  void fail(const std::string& text) const { respond(false, text); }
};

using HostHandler = void (*)(const HostCall&);

// Names without the "plugin:" prefix.
const std::map<std::string, HostHandler, std::less<>>& host_command_table();

// The one answer for a granted command that nothing here implements.
std::string not_available_text(std::string_view command);

}  // namespace kavo::host
