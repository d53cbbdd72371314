/*
 * Turns the settings record into JSON, and the summon mode into text and back. One template builds
 * both JSON forms, so they hold the same members and differ only in order: ordered_json keeps the
 * order of insertion, json sorts by key. The names must match those parse_settings looks up,
 * because it skips unknown names and keeps the default.
 */
#include "settings/forms.h"

namespace kavo::settings {
namespace {
template <class Json>
Json optional_text(const std::optional<std::string>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Builds the record into either JSON type; the type decides the member order.
template <class Json>
Json to_json(const Settings& s) {
  Json summon = Json::object();
  summon["mode"] = mode_text(s.summon.mode);
  summon["threshold_ms"] = s.summon.threshold_ms;
  summon["chord"] = s.summon.chord;
  Json final_pass = Json::object();
  final_pass["enabled"] = s.finalPass.enabled;
  final_pass["timeout_seconds"] = s.finalPass.timeout_seconds;
  Json out = Json::object();
  out["summon"] = std::move(summon);
  out["finalPass"] = std::move(final_pass);
  // The double braces make a list of name and value pairs, which becomes an object: {"device":
  // null} when no device is set.
  out["microphone"] = Json{{"device", optional_text<Json>(s.microphone.device)}};
  out["llm"] = Json{{"model_id", optional_text<Json>(s.llm.model_id)}};
  out["appearance"] = Json{{"animations", s.appearance.animations}};
  return out;
}
}  // namespace

std::string_view mode_text(SummonMode mode) { return mode == SummonMode::Chord ? "chord" : "longpress-k"; }

// The match is exact, case included; the caller decides what to do with unknown text.
std::optional<SummonMode> mode_from_text(std::string_view text) {
  if (text == "longpress-k") return SummonMode::LongpressK;
  if (text == "chord") return SummonMode::Chord;
  return std::nullopt;
}

std::string_view mode_debug_name(SummonMode mode) { return mode == SummonMode::Chord ? "Chord" : "LongpressK"; }

nlohmann::ordered_json to_ipc_json(const Settings& s) { return to_json<nlohmann::ordered_json>(s); }

nlohmann::json to_stored_json(const Settings& s) { return to_json<nlohmann::json>(s); }

}  // namespace kavo::settings
