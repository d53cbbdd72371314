#pragma once
// What the update commands take from the running app: its own version, the
// CPU the installer is for, and the timings, which tests shorten.
#include <chrono>
#include <string>

#include "download/downloader.h"
#include "download/releases.h"

namespace kavo::updates {

struct UpdateConfig {
  std::string version;  // the app's own version, as the application configuration gives it
  std::string arch = download::machine_arch();
  long connect_timeout_s = 10;
  long total_timeout_s = 20;
  download::DownloaderOptions downloader = {.user_agent = "Kavo-update-download"};
  std::chrono::milliseconds quit_delay{800};  // lets the package installer start before Kavo ends
};

}  // namespace kavo::updates
