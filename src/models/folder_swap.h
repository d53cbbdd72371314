#pragma once
// Putting a freshly unpacked model folder in the place of the one in use, so
// that the model's name always leads to a whole folder, the old or the new;
// and finishing such a move that a stop (power loss, kill) cut short.
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace kavo::models {

// Gives `incoming` the name `target`. An earlier `target` is exchanged with it
// in one step where the filesystem can, and then deleted under the name
// `incoming`; elsewhere it is moved by renames (below).
std::error_code move_folder_into_place(const std::filesystem::path& incoming, const std::filesystem::path& target);

// Renames an earlier `target` to "<target>.previous", `incoming` to `target`,
// and deletes the previous copy; names it back when `incoming` cannot follow.
std::error_code move_folder_by_renames(const std::filesystem::path& incoming, const std::filesystem::path& target);

// After a move by renames that stopped between its steps: of `target` and
// "<target>.previous", the one holding a whole model (`target` when both do)
// keeps or takes back the name `target`, and the other is deleted; a copy put
// aside that is not whole, or is a link, is deleted too (a link itself, never
// what it points to). Never runs inside a move of this process.
void repair_interrupted_move(const std::filesystem::path& target);

// installed_model_dir once the model's folder is repaired: how every reader of
// the models folder looks a model up.
std::optional<std::filesystem::path> find_installed_model(const std::filesystem::path& models, std::string_view id);

// At start-up, when no download can be running: repairs every model folder a
// stopped move left aside and deletes every "<id>.extracting" a stopped
// download left.
void repair_models_folder(const std::filesystem::path& models);

}  // namespace kavo::models
