#pragma once
// A scripted capture backend: devices, a default, one configuration, and a
// stream whose callbacks the test drives by hand.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "audio/backend.h"

namespace kavo::testing {

class FakeBackend : public audio::CaptureBackend {
 public:
  std::vector<std::string> devices = {"Mic A"};
  std::optional<std::string> default_device = "Mic A";
  tl::expected<audio::StreamConfig, audio::BackendError> config =
      audio::StreamConfig{1, 16000, audio::SampleFormat::F32};
  std::optional<audio::BackendError> build_error;
  std::optional<audio::BackendError> start_error;
  std::chrono::milliseconds open_delay{0};
  bool throw_on_open = false;
  // What the library sees once it looks at the devices again.
  std::optional<std::vector<std::string>> devices_after_refresh;
  std::optional<std::string> default_after_refresh;
  int refreshes = 0;

  // What the last build saw, and its callbacks.
  std::mutex mutex;
  std::string opened_device;
  audio::DataCallback on_data;
  audio::ErrorCallback on_error;
  int streams_alive = 0;
  std::condition_variable closed;  // a stream was released

  // While true, releasing a stream blocks, as a library stuck in its close does.
  bool close_sticks = false;
  std::condition_variable unstuck;

  void refresh() override {
    ++refreshes;
    if (devices_after_refresh) devices = *devices_after_refresh;
    if (default_after_refresh) default_device = default_after_refresh;
  }
  std::vector<std::string> input_devices() override { return devices; }
  std::optional<std::string> default_input_device() override { return default_device; }
  tl::expected<audio::StreamConfig, audio::BackendError> default_config(const std::string&) override {
    std::this_thread::sleep_for(open_delay);
    if (throw_on_open) throw std::runtime_error("driver bug");
    return config;
  }

  class Stream : public audio::CaptureStream {
   public:
    Stream(FakeBackend& b, std::optional<audio::BackendError> start_error) : b_(b), start_error_(start_error) {}
    ~Stream() override {
      std::unique_lock lock(b_.mutex);
      b_.unstuck.wait(lock, [&] { return !b_.close_sticks; });
      --b_.streams_alive;
      b_.on_data = nullptr;
      b_.on_error = nullptr;
      b_.closed.notify_all();
    }
    tl::expected<void, audio::BackendError> start() override {
      if (start_error_) return tl::unexpected(*start_error_);
      return {};
    }

   private:
    FakeBackend& b_;
    std::optional<audio::BackendError> start_error_;
  };

  tl::expected<std::unique_ptr<audio::CaptureStream>, audio::BackendError> build_stream(
      const std::string& device, const audio::StreamConfig&, audio::DataCallback data,
      audio::ErrorCallback error) override {
    if (build_error) return tl::unexpected(*build_error);
    std::lock_guard lock(mutex);
    opened_device = device;
    on_data = std::move(data);
    on_error = std::move(error);
    ++streams_alive;
    return std::unique_ptr<audio::CaptureStream>(std::make_unique<Stream>(*this, start_error));
  }

  // Delivers one block as the library's capture thread would.
  template <class T>
  void deliver(const std::vector<T>& block) {
    std::lock_guard lock(mutex);
    if (on_data) on_data(block.data(), block.size());
  }
  void fail(audio::BackendError e) {
    std::lock_guard lock(mutex);
    if (on_error) on_error(e);
  }
  void let_close() {
    std::lock_guard lock(mutex);
    close_sticks = false;
    unstuck.notify_all();
  }
  // True once every stream built is released again.
  bool wait_all_closed(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex);
    return closed.wait_for(lock, limit, [&] { return streams_alive == 0; });
  }
};

}  // namespace kavo::testing
