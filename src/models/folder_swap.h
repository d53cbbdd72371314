#pragma once
// Putting a freshly unpacked model folder in the place of the one in use, so
// that the model's name always leads to a whole folder, the old or the new.
#include <filesystem>
#include <system_error>

namespace kavo::models {

// Gives `incoming` the name `target`. An earlier `target` is exchanged with it
// in one step where the filesystem can, and then deleted under the name
// `incoming`; elsewhere it is moved by renames (below).
std::error_code move_folder_into_place(const std::filesystem::path& incoming, const std::filesystem::path& target);

// Renames an earlier `target` to "<target>.previous", `incoming` to `target`,
// and deletes the previous copy; names it back when `incoming` cannot follow.
std::error_code move_folder_by_renames(const std::filesystem::path& incoming, const std::filesystem::path& target);

// After a move by renames that stopped between its renames: names
// "<target>.previous" back to `target` when `target` is missing, else deletes it.
void recover_previous_folder(const std::filesystem::path& target);

}  // namespace kavo::models
