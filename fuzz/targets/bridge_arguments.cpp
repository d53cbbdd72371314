// A page's call decoded into a command's typed arguments, for every argument
// type the command table uses; what a command gets must serialise back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/command.h"
#include "host/qt/bridge_message.h"
#include "settings/forms.h"
#include "settings/parse.h"
#include "support/fake_app.h"

using namespace kavo;
using host::Answer;
using host::CommandContext;
using host::json;

namespace {

// These commands hand their arguments straight back, so whatever the decoder produced has to pass
// through serialisation again.
Answer text(CommandContext&, std::string path) { return host::ok(path); }
Answer flag(CommandContext&, bool consent) { return host::ok(consent); }
// A force that wasn't given comes back as null, which keeps it apart from false.
Answer id_force(CommandContext&, std::string id, std::optional<bool> force) {
  return host::ok({id, force ? json(*force) : json()});
}
Answer counts(CommandContext&, uint32_t in, uint32_t out) { return host::ok({in, out}); }
Answer words(CommandContext&, std::vector<std::string> list) { return host::ok(list); }
Answer value(CommandContext&, json state) { return host::ok(state); }
// Settings are a type of their own, so they are turned back into JSON by the settings code first.
Answer record(CommandContext&, settings::Settings s) { return host::ok(settings::to_ipc_json(s)); }

// Pairs each handler with the payload keys of its arguments, in the order of its parameters after
// the context. Built on the first call and reused for every later input.
const std::vector<host::CommandSpec>& specs() {
  using host::command;
  using host::Mode;
  static const std::vector<host::CommandSpec> table = {
      command<&text>("text", Mode::Inline, "fuzz", {"path"}),
      command<&flag>("flag", Mode::Inline, "fuzz", {"consent"}),
      command<&id_force>("id_force", Mode::Inline, "fuzz", {"id", "force"}),
      command<&counts>("counts", Mode::Inline, "fuzz", {"tokensIn", "tokensOut"}),
      command<&words>("words", Mode::Inline, "fuzz", {"words"}),
      command<&value>("value", Mode::Inline, "fuzz", {"state"}),
      command<&record>("record", Mode::Inline, "fuzz", {"settings"}),
  };
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One app serves all inputs, so it isn't built again for each.
  static testing::FakeApp app;
  // The payload is decoded once and the same call is tried on every command; only its name changes
  // in the loop.
  host::Call call{"", host::decode_payload(std::string(reinterpret_cast<const char*>(data), size)), {}, "chat"};
  for (const auto& spec : specs()) {
    call.name = std::string(spec.name);
    CommandContext ctx(app, call);
    // Whether the arguments fit or not, the value or the error is serialised below. By default
    // dump throws on a string that isn't valid UTF-8, and nothing here catches it, so such a value
    // ends the run as a crash.
    Answer answer = spec.run(ctx, spec.keys);
    (answer ? *answer : answer.error()).dump();
  }
  return 0;
}
