/*
 * Decodes the settings record from JSON and plugs that into the command dispatcher as the decoder
 * for a Settings argument. parse_settings splits the record into five groups with members, each
 * group is split the same way, and read or read_mode fills the single fields. Absent members keep
 * the defaults of their structs, unknown names in an object are ignored, and the first error ends
 * the chain and is returned as text. The chord is read as plain data; its syntax is not checked
 * here.
 */
#include "settings/parse.h"

#include <fmt/format.h>

#include <array>

#include "settings/forms.h"

namespace kavo::settings {
namespace {
using nlohmann::json;
using Fail = tl::unexpected<std::string>;

// The members of a record, given as an object (by name) or as an array (in
// declaration order, missing trailing elements allowed); null where absent.
template <size_t N>
tl::expected<std::array<const json*, N>, std::string> members(const json& v, const char* record,
                                                              const std::array<const char*, N>& names) {
  // Pointers into v, not copies, so v must outlive the result. A member given as null has a
  // pointer and does not count as absent.
  std::array<const json*, N> out{};
  if (v.is_object()) {
    for (size_t i = 0; i < N; ++i)
      if (auto it = v.find(names[i]); it != v.end()) out[i] = &*it;
    return out;
  }
  if (v.is_array()) {
    if (v.size() > N)
      return Fail(fmt::format("invalid length {}, expected struct {} with at most {} elements", v.size(), record, N));
    // A shorter array leaves the rest null: ["chord"] read as a Summon sets the mode and keeps the
    // default threshold and chord.
    for (size_t i = 0; i < v.size(); ++i) out[i] = &v[i];
    return out;
  }
  return Fail(fmt::format("invalid type: {}, expected struct {}", v.type_name(), record));
}

// Reads one member with the dispatcher's decoder for its type, or keeps the default.
template <class T>
tl::expected<void, std::string> read(const json* v, T& into) {
  if (!v) return {};
  std::string error;
  auto value = host::ArgDecoder<T>::decode(*v, error);
  if (!value) return Fail(error);
  into = std::move(*value);
  return {};
}

// Accepts the bare text "chord" or an object with that text as its only key and null as its value,
// {"chord": null}. The target changes only after both name and value have passed.
tl::expected<void, std::string> read_mode(const json* v, SummonMode& into) {
  if (!v) return {};
  const std::string* text = nullptr;
  if (v->is_string()) {
    text = &v->get_ref<const std::string&>();
  } else if (v->is_object() && v->size() == 1) {
    // key() refers to the key stored in the object, so the pointer stays valid after the temporary
    // iterator is gone.
    text = &v->begin().key();
  } else {
    return Fail(fmt::format("invalid type: {}, expected `{}` or `{}`", v->type_name(),
                            mode_text(SummonMode::LongpressK), mode_text(SummonMode::Chord)));
  }
  auto mode = mode_from_text(*text);
  if (!mode)
    return Fail(fmt::format("unknown variant `{}`, expected `{}` or `{}`", *text, mode_text(SummonMode::LongpressK),
                            mode_text(SummonMode::Chord)));
  // Checked after the name, so {"x": 1} reports the unknown variant and {"chord": 1} reports the
  // number.
  if (v->is_object() && !v->begin().value().is_null())
    return Fail(
        fmt::format("invalid type: {}, expected null for the variant `{}`", v->begin().value().type_name(), *text));
  into = *mode;
  return {};
}

tl::expected<Summon, std::string> parse_summon(const json& v) {
  return members<3>(v, "Summon", {"mode", "threshold_ms", "chord"}).and_then([](const auto& m) {
    Summon s;
    // The steps run in order and the first error skips the rest. They share s by reference, which
    // works because the whole chain finishes before s goes out of scope.
    return read_mode(m[0], s.mode)
        .and_then([&] { return read(m[1], s.threshold_ms); })
        .and_then([&] { return read(m[2], s.chord); })
        .map([&] { return s; });
  });
}

tl::expected<FinalPassSettings, std::string> parse_final_pass(const json& v) {
  return members<2>(v, "FinalPassSettings", {"enabled", "timeout_seconds"}).and_then([](const auto& m) {
    FinalPassSettings f;
    return read(m[0], f.enabled).and_then([&] { return read(m[1], f.timeout_seconds); }).map([&] { return f; });
  });
}

// A group of one member.
template <class Group, class T>
tl::expected<Group, std::string> parse_one(const json& v, const char* record, const char* name, T Group::*field) {
  // The member pointer says which field to fill, so the three single-member groups share this
  // code.
  return members<1>(v, record, {name}).and_then([&](const auto& m) {
    Group g;
    return read(m[0], g.*field).map([&] { return g; });
  });
}

// Reads a group into `into` when present.
template <class T, class F>
tl::expected<void, std::string> group(const json* v, T& into, F parse) {
  if (!v) return {};
  // The parser fills a fresh T, so members missing from a present group get their defaults, not
  // what the target held before.
  return parse(*v).map([&](T g) { into = std::move(g); });
}

}  // namespace

tl::expected<Settings, std::string> parse_settings(const json& value) {
  auto m = members<5>(value, "Settings", {"summon", "finalPass", "microphone", "llm", "appearance"});
  if (!m) return Fail(m.error());
  // Starts from the defaults: {"summon": {"mode": "chord"}} changes the mode alone, and an empty
  // object gives the default record.
  Settings s;
  return group((*m)[0], s.summon, parse_summon)
      .and_then([&] { return group((*m)[1], s.finalPass, parse_final_pass); })
      .and_then([&] {
        return group((*m)[2], s.microphone, [](const json& v) {
          return parse_one(v, "MicrophoneSettings", "device", &MicrophoneSettings::device);
        });
      })
      .and_then([&] {
        return group((*m)[3], s.llm,
                     [](const json& v) { return parse_one(v, "LlmSettings", "model_id", &LlmSettings::model_id); });
      })
      .and_then([&] {
        return group((*m)[4], s.appearance, [](const json& v) {
          return parse_one(v, "AppearanceSettings", "animations", &AppearanceSettings::animations);
        });
      })
      .map([&] { return s; });
}

}  // namespace kavo::settings

namespace kavo::host {

std::optional<settings::Settings> ArgDecoder<settings::Settings>::decode(const json& v, std::string& error) {
  auto s = settings::parse_settings(v);
  if (s) return std::move(*s);
  // The error text is written only on failure; on success the caller's string is left as it was.
  error = std::move(s.error());
  return std::nullopt;
}

}  // namespace kavo::host
