// Saves settings.json, vocabulary.json and savings.json over and over, each
// alternating between two versions, until it is killed. After every finished
// save it writes one byte to its standard output, so a test knows how far it got.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "savings/store.h"
#include "settings/crash_contents.h"
#include "settings/dir_app.h"
#include "settings/store.h"
#include "vocabulary/store.h"

namespace {
bool report(bool saved) { return saved && ::write(STDOUT_FILENO, "s", 1) == 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: store_writer <folder>\n");
    return 2;
  }
  namespace crash = kavo::testing::crash;
  kavo::testing::DirApp app(argv[1]);
  for (int i = 0;; i ^= 1) {
    if (!report(kavo::settings::save_settings(app, crash::settings_version(i)).has_value())) return 1;
    if (!report(kavo::vocabulary::save_vocabulary(app, crash::words_version(i)).has_value())) return 1;
    if (!report(kavo::savings::save_savings(app, crash::savings_version(i)).has_value())) return 1;
  }
}
