#include "audio/mic.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "audio/converter.h"
#include "host/log.h"

namespace kavo::audio {

struct MicSource::StopSignal {
  std::mutex mutex;
  std::condition_variable cv;
  bool given = false;  // a stop message, or the sender let go
  void give() {
    std::lock_guard lock(mutex);
    given = true;
    cv.notify_all();
  }
  // True once given; false when `limit` passed first.
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return given; });
  }
};

struct MicSource::Reply {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<tl::expected<void, AudioError>> value;
  bool thread_ended = false;  // without a reply
  bool closed = false;        // the device is closed and the tail flushed
  bool stalled = false;       // the stream stopped delivering, so its close may never come
};

namespace {

// How long a stop waits for the device to close before letting the thread go.
constexpr std::chrono::seconds kCloseWait{10};
auto logger() { return kavo::log::get("kavo::audio::mic"); }

// Shared by the data callbacks, the stall watch and the capture thread's flush.
struct ConverterBox {
  std::mutex mutex;
  std::unique_ptr<CaptureConverter> converter;
  std::shared_ptr<AudioQueue> queue;
  std::chrono::steady_clock::time_point last_block;  // on the watch's clock
};

struct OpenStream {
  std::unique_ptr<CaptureStream> stream;
  std::shared_ptr<ConverterBox> box;
};

AudioError start_failure(const BackendError& error) {
  if (auto mapped = map_backend_error(error)) return *mapped;
  return AudioError{error.description, AudioErrorKind::Other};
}

bool listed(CaptureBackend& backend, const std::string& device) {
  auto names = backend.input_devices();
  return std::find(names.begin(), names.end(), device) != names.end();
}

tl::expected<OpenStream, AudioError> open_device(CaptureBackend& backend, std::optional<std::string> device,
                                                 std::shared_ptr<AudioQueue> queue, const StallWatch& watch) {
  // The device list is looked at again only when the wanted device is not in
  // the one the library already has: starting the library anew costs time at
  // every take.
  std::optional<std::string> name;
  if (device) {
    if (!listed(backend, *device)) backend.refresh();
    if (listed(backend, *device)) name = device;
    if (!name) logger()->info("the chosen microphone is not connected; using the default one");
  }
  if (!name) name = backend.default_input_device();
  if (!name) {
    backend.refresh();
    name = backend.default_input_device();
  }
  if (!name)
    return tl::unexpected(AudioError{"No microphone was found. Connect one and try again.", AudioErrorKind::NoDevice});

  auto config = backend.default_config(*name);
  if (!config)
    return tl::unexpected(AudioError{"No usable microphone: " + config.error().description, AudioErrorKind::NoDevice});

  auto converter = CaptureConverter::create(config->channels, config->sample_rate);
  if (!converter)
    return tl::unexpected(AudioError{"resampler: " + converter.error(), AudioErrorKind::UnsupportedFormat});

  logger()->info("microphone opened: {} Hz, {} channel(s), {}", config->sample_rate, config->channels,
                 format_name(config->format));
  if (!format_supported(config->format))
    return tl::unexpected(
        AudioError{fmt::format("The microphone uses an unsupported sample format ({}).", format_name(config->format)),
                   AudioErrorKind::UnsupportedFormat});

  auto box = std::make_shared<ConverterBox>();
  box->converter = std::move(*converter);
  box->queue = queue;
  box->last_block = watch.now();
  const SampleFormat format = config->format;
  DataCallback on_data = [box, format, now = watch.now](const void* data, size_t count) {
    std::vector<float> samples = to_float(format, data, count);
    std::lock_guard lock(box->mutex);
    box->last_block = now();
    box->converter->feed(samples, *box->queue);
  };
  ErrorCallback on_error = [queue](const BackendError& error) {
    if (auto mapped = map_backend_error(error))
      queue->push(*mapped);
    else
      logger()->debug("non-fatal audio stream event: {}", backend_kind_name(error.kind));
  };
  auto stream = backend.build_stream(*name, *config, std::move(on_data), std::move(on_error));
  if (!stream) return tl::unexpected(start_failure(stream.error()));
  if (auto started = (*stream)->start(); !started) return tl::unexpected(start_failure(started.error()));
  return OpenStream{std::move(*stream), std::move(box)};
}

// Waits for the stop while the stream delivers. A stream silent for the watch's
// limit is reported as lost, as the library would report an unplugged device,
// and the wait ends at once.
void watch_until_stop(OpenStream& open, MicSource::StopSignal& stop, const StallWatch& watch, AudioQueue& queue,
                      MicSource::Reply& reply) {
  while (!stop.wait_for(watch.look_every)) {
    std::chrono::steady_clock::time_point last;
    {
      std::lock_guard lock(open.box->mutex);
      last = open.box->last_block;
    }
    if (watch.now() - last < watch.limit) continue;
    logger()->warn("the microphone delivered nothing for {} ms; taking it as lost",
                   std::chrono::duration_cast<std::chrono::milliseconds>(watch.limit).count());
    {
      // Before the report: whoever stops the take on it must not wait for a close.
      std::lock_guard lock(reply.mutex);
      reply.stalled = true;
      reply.cv.notify_all();
    }
    queue.push(*map_backend_error(BackendError{BackendErrorKind::StreamInvalidated, "no audio arrived"}));
    return;
  }
}

void capture_thread(std::shared_ptr<CaptureBackend> backend, std::optional<std::string> device, StallWatch watch,
                    std::shared_ptr<AudioQueue> queue, std::shared_ptr<MicSource::StopSignal> stop,
                    std::shared_ptr<MicSource::Reply> reply) {
  pthread_setname_np(pthread_self(), "kavo-mic");
  std::optional<tl::expected<OpenStream, AudioError>> opened;
  try {
    opened = open_device(*backend, std::move(device), queue, watch);
  } catch (const std::exception& e) {
    // Nothing may escape a thread: the caller learns that no reply came.
    logger()->warn("the microphone could not be opened: {}", e.what());
  }
  {
    std::lock_guard lock(reply->mutex);
    if (!opened)
      reply->thread_ended = true;
    else if (*opened)
      reply->value = tl::expected<void, AudioError>();
    else
      reply->value = tl::unexpected((*opened).error());
    reply->cv.notify_all();
  }
  if (!opened || !*opened) return;
  OpenStream& open = **opened;
  watch_until_stop(open, *stop, watch, *queue, *reply);
  open.stream.reset();  // capture and callbacks end here
  {
    std::lock_guard lock(open.box->mutex);
    open.box->converter->flush(*queue);
  }
  std::lock_guard lock(reply->mutex);
  reply->closed = true;
  reply->cv.notify_all();
}
}  // namespace

std::optional<AudioError> map_backend_error(const BackendError& error) {
  switch (error.kind) {
    case BackendErrorKind::DeviceChanged:
    case BackendErrorKind::RealtimeDenied:
    case BackendErrorKind::Xrun:
      return std::nullopt;
    case BackendErrorKind::DeviceNotAvailable:
    case BackendErrorKind::StreamInvalidated:
      return AudioError{"The microphone was disconnected or stopped working.", AudioErrorKind::DeviceLost};
    case BackendErrorKind::PermissionDenied:
      return AudioError{"The system denied access to the microphone.", AudioErrorKind::PermissionDenied};
    default:
      return AudioError{"Audio error: " + error.description, AudioErrorKind::Other};
  }
}

MicSource::MicSource(std::shared_ptr<CaptureBackend> backend, std::optional<std::string> device,
                     std::chrono::milliseconds open_timeout, StallWatch watch)
    : backend_(std::move(backend)), device_(std::move(device)), open_timeout_(open_timeout), watch_(std::move(watch)) {}

MicSource::~MicSource() {
  if (stop_) stop_->give();
  if (thread_ && thread_->joinable()) thread_->detach();
}

tl::expected<void, AudioError> MicSource::start(std::shared_ptr<AudioQueue> queue) {
  if (thread_) return {};
  auto stop = std::make_shared<StopSignal>();
  auto reply = std::make_shared<Reply>();
  std::thread thread;
  try {
    thread = std::thread(capture_thread, backend_, device_, watch_, std::move(queue), stop, reply);
  } catch (const std::system_error& e) {
    return tl::unexpected(AudioError{std::string("thread: ") + e.what(), AudioErrorKind::Other});
  }
  std::unique_lock lock(reply->mutex);
  reply->cv.wait_for(lock, open_timeout_, [&] { return reply->value.has_value() || reply->thread_ended; });
  if (reply->value && *reply->value) {
    lock.unlock();
    stop_ = std::move(stop);
    reply_ = std::move(reply);
    thread_ = std::move(thread);
    return {};
  }
  if (reply->value) {
    AudioError error = reply->value->error();
    lock.unlock();
    thread.join();
    return tl::unexpected(std::move(error));
  }
  lock.unlock();
  // Too slow: let the thread go; once it gets past opening it sees the stop and closes the device.
  stop->give();
  thread.detach();
  return tl::unexpected(AudioError{"The microphone did not start in time.", AudioErrorKind::Other});
}

void MicSource::stop() {
  if (stop_) {
    stop_->give();
    stop_.reset();
  }
  if (thread_) {
    // An audio server that died can leave its client library stuck while the
    // device closes; the thread owns all it uses, so after a while it is let go,
    // and at once when the stream had already stopped delivering.
    bool closed = true;
    bool stalled = false;
    if (reply_) {
      std::unique_lock lock(reply_->mutex);
      reply_->cv.wait_for(lock, kCloseWait, [&] { return reply_->closed || reply_->stalled; });
      closed = reply_->closed;
      stalled = reply_->stalled;
    }
    if (closed) {
      thread_->join();
    } else {
      if (stalled)
        logger()->warn("the microphone stopped delivering and has not closed; letting it go");
      else
        logger()->warn("the microphone did not close within {} s; letting it go", kCloseWait.count());
      thread_->detach();
    }
    thread_.reset();
    reply_.reset();
  }
}

}  // namespace kavo::audio
