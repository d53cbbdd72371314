/*
 * Decides whether a command coming from a window or webview may run, and which addresses the fetch
 * commands may reach. The table of granted areas is expanded once into a sorted list of full
 * command names with their grants, and decide_access searches that list for the caller. App
 * commands from a local source skip the list; everything else needs a matching grant. The URL
 * check is a separate function that does not consult the list.
 */
#include "host/acl.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace kavo::host {

namespace {
// One plugin's commands. When scoped is set, each of its grants also carries a scope id.
struct Area {
  const char* name;
  std::vector<const char*> commands;
  bool scoped = false;
};

// Adding a name here is what grants it: app() expands each entry into "plugin:area|command", and a
// plugin command left out is refused.
const std::vector<Area>& granted_areas() {
  static const std::vector<Area> areas = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "framework_version"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}, true},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",    "available_monitors", "current_monitor",   "cursor_position",  "get_all_windows",
        "inner_position",   "inner_size",         "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated",     "is_enabled",         "is_focused",        "is_fullscreen",    "is_maximizable",
        "is_maximized",     "is_minimizable",     "is_minimized",      "is_resizable",     "is_visible",
        "monitor_from_point", "outer_position",   "outer_size",        "primary_monitor",  "scale_factor",
        "scene_identifier", "start_dragging",     "theme",             "title"}},
  };
  return areas;
}

// Scope ids of the fetch commands, fixed by their order in the list.
uint64_t fetch_scope_id(std::string_view command) {
  // The position sets the id, so "fetch" is 1 and "fetch_cancel_body" is 5. This order differs
  // from the one in granted_areas, and rearranging it would change the ids. An unknown name gives
  // 0.
  static const char* order[] = {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"};
  for (uint64_t i = 0; i < 5; ++i)
    if (command == order[i]) return i + 1;
  return 0;
}

// Both the grant and the source must be local; after that, one matching label in either list is
// enough. A grant with both lists empty matches nothing.
bool grant_matches(const Grant& g, const CallSource& s) {
  if (!g.local || !s.local) return false;  // no remote grants exist
  for (const auto& w : g.webviews)
    if (w == s.webview) return true;
  for (const auto& w : g.windows)
    if (w == s.window) return true;
  return false;
}
}  // namespace

const CapabilityList& CapabilityList::app() {
  static const CapabilityList list = [] {
    CapabilityList l;
    for (const auto& area : granted_areas()) {
      for (const char* cmd : area.commands) {
        // Each command gets the same two labels, "chat" and "mascot"; a caller with neither
        // matches no grant.
        Grant g{true, {"chat", "mascot"}, {}, std::nullopt};
        if (area.scoped) g.scope_id = fetch_scope_id(cmd);
        // The area "dialog" and the command "open" become "plugin:dialog|open", the exact form in
        // which callers must name it.
        l.allowed_.emplace_back(fmt::format("plugin:{}|{}", area.name, cmd), g);
      }
    }
    // matching() finds names by binary search, so the list must be sorted by the same key.
    std::sort(l.allowed_.begin(), l.allowed_.end(), [](auto& a, auto& b) { return a.first < b.first; });
    return l;
  }();
  return list;
}

std::vector<Grant> CapabilityList::matching(std::string_view name, const CallSource& source) const {
  // Denials come first and win: a single match empties the result, whatever is allowed.
  for (const auto& [key, g] : denied_)
    if (key == name && grant_matches(g, source)) return {};
  std::vector<Grant> out;
  // Lands on the first entry with this name; the loop then walks over its duplicates, since one
  // command may hold several grants.
  auto it = std::lower_bound(allowed_.begin(), allowed_.end(), name, [](auto& e, std::string_view n) {
    return e.first < n;
  });
  for (; it != allowed_.end() && it->first == name; ++it)
    if (grant_matches(it->second, source)) out.push_back(it->second);
  return out;
}

AccessDecision decide_access(std::string_view name, const CallSource& source) {
  // A local source may call any name without the "plugin:" prefix, with no list entry needed. The
  // same name from a non-local source goes on to the list, where grant_matches turns it down.
  if (!name.starts_with("plugin:") && source.local) return {AccessDecision::AppCommand, {}};
  if (!CapabilityList::app().matching(name, source).empty()) return {AccessDecision::HostCommand, {}};
  return {AccessDecision::Refused, fmt::format("Command {} not allowed by ACL", name)};
}

bool fetch_url_allowed(std::string_view url) {
  // Refuses spaces, control characters and backslashes anywhere in the URL, before its parts are
  // picked out by hand.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\' || c == 0x7f) return false;
  constexpr std::string_view kScheme = "http://";
  if (url.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  std::string_view rest = url.substr(kScheme.size());
  // The authority runs to the first slash, question mark or hash, or to the end of the text.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // An exact text match, with no name lookup: "localhost:11434", a missing port, or a user name
  // before the host all fail.
  return authority == "127.0.0.1:11434";
}

std::string fetch_scope_refusal(std::string_view url) {
  return fmt::format("url not allowed on the configured scope: {}", url);
}

}  // namespace kavo::host
