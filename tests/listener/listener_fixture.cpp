// The executable the process tests start: with "--summon-listener" it is the
// resident listener; otherwise it plays the app, noting its arguments in the
// file named by KAVO_TEST_MARKER.
#include <cstdlib>
#include <fstream>
#include <string>

#include "listener/run.h"

int main(int argc, char** argv) {
  std::string args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--summon-listener") return kavo::listener::run_summon_listener({});
    args += (i > 1 ? " " : "") + std::string(argv[i]);
  }
  if (const char* marker = std::getenv("KAVO_TEST_MARKER")) std::ofstream(marker, std::ios::app) << args << "\n";
  return 0;
}
