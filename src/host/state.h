#pragma once
// Managed state: one shared value per type, registered at start-up and looked
// up by the commands that use it.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace kavo::host {

class StateRegistry {
 public:
  // Registers the value for T; a second registration of the same type is ignored.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  // The value for T, or null when none was registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace kavo::host
