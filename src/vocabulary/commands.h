#pragma once
// The word-list commands of the pages.
#include <string>
#include <vector>

#include "host/command.h"

namespace kavo::vocabulary {

host::Answer get_vocabulary(host::CommandContext& ctx);
host::Answer set_vocabulary(host::CommandContext& ctx, std::vector<std::string> words);
host::Answer add_vocabulary(host::CommandContext& ctx, std::string word);
// Task: reads the file here, then changes the list on the main thread. Only a path the
// open dialog just gave the calling page is read.
host::Answer vocabulary_import(host::CommandContext& ctx, std::string path);
// Task: writes the stored list to the file. Only a path the save dialog just gave the
// calling page is written.
host::Answer vocabulary_export(host::CommandContext& ctx, std::string path);

}  // namespace kavo::vocabulary
