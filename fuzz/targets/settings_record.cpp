// settings.json as the app reads it at launch: the store's document, its
// "settings" member read and sanitised; what a save writes must read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "host/kv_store.h"
#include "settings/forms.h"
#include "settings/parse.h"
#include "settings/store.h"

using namespace kavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = host::Store::parse_document(text).value_or(nlohmann::json::object());
  std::optional<nlohmann::json> stored;
  if (auto it = document.find(settings::kSettingsKey); it != document.end()) stored = *it;
  settings::Settings s = settings::settings_from_stored(stored);
  auto saved = settings::parse_settings(settings::to_stored_json(s));
  fuzz::check(saved && *saved == s, "a saved record reads back unchanged");
  settings::to_ipc_json(s).dump();
  return 0;
}
