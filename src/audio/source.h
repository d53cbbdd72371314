#pragma once
// Something that fills the capture queue of a recording session.
#include <memory>
#include <tl/expected.hpp>

#include "audio/error.h"
#include "audio/queue.h"

namespace kavo::audio {

class AudioSource {
 public:
  virtual ~AudioSource() = default;  // must not block
  virtual tl::expected<void, AudioError> start(std::shared_ptr<AudioQueue> queue) = 0;
  // Ends the filling; returns once the source's threads have ended.
  virtual void stop() = 0;
  // Only a microphone gets the silence watch.
  virtual bool is_microphone() const { return false; }
};

}  // namespace kavo::audio
