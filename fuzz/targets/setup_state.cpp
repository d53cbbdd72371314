// setup.json as get_setup_state reads it; what save_setup_state writes of the
// value must read back as the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "setup/state.h"

using namespace kavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto state = setup::setup_state_from_text(std::string_view(reinterpret_cast<const char*>(data), size));
  // The answer to the page, and the file's own form.
  state.dump();
  std::string saved = state.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  fuzz::check(setup::setup_state_from_text(saved) == state, "a saved state reads back unchanged");
  return 0;
}
