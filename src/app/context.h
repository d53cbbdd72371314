#pragma once
// The application context: fixed at build time, built once per process before
// the command line is read.
#include <string>

#include "host/acl.h"
#include "host/assets.h"

namespace kavo::app {

struct PackageInfo {
  std::string name = "Kavo";
  std::string version = "0.1.1";
  std::string authors = "Quenlark Software";
  std::string description = "Speak freely to Kavo and get a clean prompt, made locally for you";
};

struct AppContext {
  PackageInfo package;
  host::AssetTable assets;
  const host::CapabilityList* capabilities = nullptr;
};

AppContext generated_context();

// Builds the context on a thread with an 8 MiB stack and waits for it; fatal
// ("unable to create thread with 8MiB stack") when that thread cannot start.
AppContext build_context_on_big_stack();

}  // namespace kavo::app
