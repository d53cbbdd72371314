// The resident listener's own executable: `kavo --summon-listener` replaces
// itself with this one before any windowing library starts. A summon opens
// the app beside it.
#include <cstdio>

#include "listener/run.h"
#include "platform/paths.h"

int main() {
  auto self = kavo::platform::current_exe();
  if (!self) {
    std::fprintf(stderr, "cannot find Kavo: %s\n", self.error().c_str());
    return 1;
  }
  return kavo::listener::run_summon_listener(self->parent_path() / kavo::listener::kAppExecutable);
}
