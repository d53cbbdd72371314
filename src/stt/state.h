#pragma once
// The managed record of streaming recognition: the recognizer, loaded once per
// run, and the take whose worker was started last.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "stt/library.h"
#include "stt/stream.h"

namespace kavo::stt {

struct SttSession {
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread worker;
};

struct SttState {
  // A take still running when the app goes away is stopped and waited for.
  ~SttState() { stop_take(); }
  // Stops the current take, if any; its last final is sent first.
  void stop_take() {
    std::optional<SttSession> take;
    {
      std::lock_guard lock(session_mutex);
      take.swap(session);
    }
    if (!take) return;
    take->stop->store(true);
    if (take->worker.joinable()) take->worker.join();
  }

  std::mutex recognizer_mutex;
  std::shared_ptr<StreamRecognizer> recognizer;
  std::mutex session_mutex;
  std::optional<SttSession> session;

  // Where the recognition library comes from; tests point it elsewhere.
  LibraryLoader library = [] { return load_library(); };
};

}  // namespace kavo::stt
