#pragma once
// Commands the pages call by name: a plain function with its arguments decoded
// from the call's JSON object in declared order, run inline on the main thread
// or as a task on the blocking pool, answered exactly once.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "host/app.h"

namespace kavo::host {

// Success carries the result; failure the rejection value (a sentence, or a
// {kind, message} record for the commands that answer one).
using Answer = tl::expected<json, json>;

inline Answer ok(json v = nullptr) { return Answer(std::move(v)); }
inline tl::unexpected<json> reject(json v) { return tl::unexpected(std::move(v)); }

struct Bytes {
  std::string data;
};

struct Call {
  std::string name;
  std::variant<json, Bytes> payload = json::object();
  std::map<std::string, std::string> headers;
  std::string window;  // label of the calling window, empty when the caller is none
};

enum class Mode { Inline, Task };

class CommandContext {
 public:
  CommandContext(AppHandle& app, const Call& call) : app(app), call(call) {}
  AppHandle& app;
  const Call& call;

  // A managed record, or the "state not managed" rejection naming `field`.
  template <class T>
  tl::expected<std::shared_ptr<T>, json> state(std::string_view field) const {
    if (auto v = app.state().get<T>()) return v;
    return tl::unexpected(json(fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
        field, call.name)));
  }
};

// How one argument type is read from its JSON member. A subsystem specialises
// it for its own records. `error` receives the mismatch description.
template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
  static std::optional<std::string> decode(const json& v, std::string& error);
};
template <>
struct ArgDecoder<bool> {
  static std::optional<bool> decode(const json& v, std::string& error);
};
template <>
struct ArgDecoder<uint32_t> {
  static std::optional<uint32_t> decode(const json& v, std::string& error);
};
template <>
struct ArgDecoder<std::vector<std::string>> {
  static std::optional<std::vector<std::string>> decode(const json& v, std::string& error);
};
template <>
struct ArgDecoder<json> {
  static std::optional<json> decode(const json& v, std::string&) { return v; }
};

template <class T>
struct IsOptionalArg : std::false_type {};
template <class T>
struct IsOptionalArg<std::optional<T>> : std::true_type {};

// An absent member or null reads as none.
template <class T>
struct ArgDecoder<std::optional<T>> {
  static std::optional<std::optional<T>> decode(const json& v, std::string& error) {
    if (v.is_null()) return std::optional<T>();
    auto inner = ArgDecoder<T>::decode(v, error);
    if (!inner) return std::nullopt;
    return std::optional<T>(std::move(*inner));
  }
};

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);

// Decodes the member `key` of the call's argument object as T.
template <class T>
tl::expected<T, json> decode_arg(const Call& call, std::string_view key) {
  if (std::holds_alternative<Bytes>(call.payload))
    return tl::unexpected(json(invalid_args(
        key, call.name,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", call.name, key))));
  const json& args = std::get<json>(call.payload);
  auto it = args.is_object() ? args.find(std::string(key)) : args.end();
  if (!args.is_object() || it == args.end()) {
    if constexpr (IsOptionalArg<T>::value) return T();
    return tl::unexpected(
        json(invalid_args(key, call.name, fmt::format("command {} missing required key {}", call.name, key))));
  }
  std::string error;
  auto value = ArgDecoder<T>::decode(*it, error);
  if (!value) return tl::unexpected(json(invalid_args(key, call.name, error)));
  return std::move(*value);
}

using CommandRun = Answer (*)(CommandContext&, std::span<const std::string_view>);

struct CommandSpec {
  std::string_view name;
  Mode mode;
  std::string_view owner;  // the subsystem that owns the body
  std::vector<std::string_view> keys;
  CommandRun run;
  // Runs inline when the call is received, before a task is queued, so an
  // inline call the page sends after it (a cancel) finds what it records; a
  // rejection answers the call and the body does not run.
  CommandRun received = nullptr;
};

namespace detail {
template <class F>
struct FnTraits;
template <class... A>
struct FnTraits<Answer (*)(CommandContext&, A...)> {
  using Args = std::tuple<std::decay_t<A>...>;
  static constexpr size_t kArity = sizeof...(A);
};

template <auto Fn, class Args, size_t... I>
Answer run_decoded(CommandContext& ctx, std::span<const std::string_view> keys, std::index_sequence<I...>) {
  std::tuple<std::optional<std::tuple_element_t<I, Args>>...> values;
  std::optional<json> failure;
  [[maybe_unused]] auto one = [&]<size_t J>(std::integral_constant<size_t, J>) {
    if (failure) return;
    auto v = decode_arg<std::tuple_element_t<J, Args>>(ctx.call, keys[J]);
    if (v)
      std::get<J>(values).emplace(std::move(*v));
    else
      failure = std::move(v.error());
  };
  (one(std::integral_constant<size_t, I>{}), ...);
  if (failure) return tl::unexpected(std::move(*failure));
  return Fn(ctx, std::move(*std::get<I>(values))...);
}
}  // namespace detail

// command<&fn>("name", Mode::Task, "owner", {"key1", "key2"}): `fn` takes the
// context, then one parameter per key. command<&fn, &on_receipt>: the
// CommandSpec's `received`, with the same parameters as `fn`.
template <auto Fn, auto Received = nullptr>
CommandSpec command(std::string_view name, Mode mode, std::string_view owner, std::vector<std::string_view> keys = {}) {
  using Traits = detail::FnTraits<decltype(Fn)>;
  CommandRun run = [](CommandContext& ctx, std::span<const std::string_view> k) -> Answer {
    return detail::run_decoded<Fn, typename Traits::Args>(ctx, k, std::make_index_sequence<Traits::kArity>{});
  };
  CommandRun received = nullptr;
  if constexpr (!std::is_null_pointer_v<decltype(Received)>) {
    static_assert(std::is_same_v<decltype(Fn), decltype(Received)>, "a receipt takes the parameters of its command");
    received = [](CommandContext& ctx, std::span<const std::string_view> k) -> Answer {
      return detail::run_decoded<Received, typename Traits::Args>(ctx, k, std::make_index_sequence<Traits::kArity>{});
    };
  }
  return CommandSpec{name, mode, owner, std::move(keys), run, received};
}

}  // namespace kavo::host
