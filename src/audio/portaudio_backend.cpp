// The capture backend over PortAudio (reaching PulseAudio or ALSA). PortAudio
// is not thread-safe, so every call that touches what its streams share holds
// one process-wide lock; the library is initialised on first use, so the app
// starts without touching audio.
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "audio/backend.h"

namespace kavo::audio {
namespace {

std::mutex& pa_mutex() {
  static std::mutex m;
  return m;
}

// Guarded by pa_mutex.
bool g_ready = false;
int g_open_streams = 0;

// Called with pa_mutex held.
tl::expected<void, BackendError> ensure_initialised() {
  if (g_ready) return {};
  PaError err = Pa_Initialize();
  if (err != paNoError) return tl::unexpected(BackendError{BackendErrorKind::HostUnavailable, Pa_GetErrorText(err)});
  g_ready = true;
  return {};
}

BackendError map_error(PaError err) {
  BackendErrorKind kind = BackendErrorKind::Other;
  switch (err) {
    case paDeviceUnavailable:
      kind = BackendErrorKind::DeviceNotAvailable;
      break;
    case paInvalidDevice:
    case paInvalidChannelCount:
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paBadIODeviceCombination:
      kind = BackendErrorKind::UnsupportedConfig;
      break;
    case paInsufficientMemory:
      kind = BackendErrorKind::ResourceExhausted;
      break;
    case paInputOverflowed:
      kind = BackendErrorKind::Xrun;
      break;
    case paUnanticipatedHostError:
      kind = BackendErrorKind::BackendSpecific;
      break;
    case paNotInitialized:
    case paHostApiNotFound:
    case paInvalidHostApi:
      kind = BackendErrorKind::HostUnavailable;
      break;
    case paBadStreamPtr:
      kind = BackendErrorKind::StreamInvalidated;
      break;
    default:
      break;
  }
  return BackendError{kind, Pa_GetErrorText(err)};
}

// The input device with this name, or paNoDevice.
PaDeviceIndex find_input(const std::string& name) {
  int count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxInputChannels > 0 && info->name && name == info->name) return i;
  }
  return paNoDevice;
}

class PaStreamHandle : public CaptureStream {
 public:
  PaStreamHandle(DataCallback on_data, ErrorCallback on_error, unsigned channels)
      : on_data_(std::move(on_data)), on_error_(std::move(on_error)), channels_(channels) {}
  ~PaStreamHandle() override {
    if (!stream_) return;
    closing_ = true;
    // Stopping waits for this stream's own thread, which a hung sound server
    // can hold until the server ends; it touches nothing other streams use
    // (the library stays initialised while a stream is open), so the next
    // take need not wait with it. Closing unlinks the stream from the
    // library's shared list, so it takes the lock.
    Pa_StopStream(stream_);
    std::lock_guard lock(pa_mutex());
    Pa_CloseStream(stream_);
    --g_open_streams;
  }

  tl::expected<void, BackendError> open(PaDeviceIndex device, const StreamConfig& config) {
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = static_cast<int>(config.channels);
    params.sampleFormat = paFloat32;
    params.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowInputLatency;
    PaError err = Pa_OpenStream(&stream_, &params, nullptr, config.sample_rate, paFramesPerBufferUnspecified, paNoFlag,
                                &PaStreamHandle::callback, this);
    if (err != paNoError) {
      stream_ = nullptr;
      return tl::unexpected(map_error(err));
    }
    Pa_SetStreamFinishedCallback(stream_, &PaStreamHandle::finished);
    ++g_open_streams;
    return {};
  }

  tl::expected<void, BackendError> start() override {
    std::lock_guard lock(pa_mutex());
    PaError err = Pa_StartStream(stream_);
    if (err != paNoError) return tl::unexpected(map_error(err));
    return {};
  }

 private:
  static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags flags, void* user) {
    auto* self = static_cast<PaStreamHandle*>(user);
    if (flags & paInputOverflow) self->on_error_(BackendError{BackendErrorKind::Xrun, "input overflow"});
    if (input) self->on_data_(input, frames * self->channels_);
    return paContinue;
  }
  // The stream ended without our stop: the device went away.
  static void finished(void* user) {
    auto* self = static_cast<PaStreamHandle*>(user);
    if (!self->closing_)
      self->on_error_(BackendError{BackendErrorKind::DeviceNotAvailable, "the input stream stopped"});
  }

  PaStream* stream_ = nullptr;
  DataCallback on_data_;
  ErrorCallback on_error_;
  unsigned channels_;
  std::atomic<bool> closing_{false};
};

class PortAudioBackend : public CaptureBackend {
 public:
  // PortAudio lists devices once, when it starts; starting it again (only
  // possible while no stream is open) shows what was plugged in since.
  void refresh() override {
    std::lock_guard lock(pa_mutex());
    if (!g_ready || g_open_streams > 0) return;
    Pa_Terminate();
    g_ready = false;
  }

  std::vector<std::string> input_devices() override {
    std::lock_guard lock(pa_mutex());
    std::vector<std::string> names;
    if (!ensure_initialised()) return names;
    int count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info && info->maxInputChannels > 0 && info->name) names.emplace_back(info->name);
    }
    return names;
  }

  std::optional<std::string> default_input_device() override {
    std::lock_guard lock(pa_mutex());
    if (!ensure_initialised()) return std::nullopt;
    PaDeviceIndex i = Pa_GetDefaultInputDevice();
    if (i == paNoDevice) return std::nullopt;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || !info->name) return std::nullopt;
    return std::string(info->name);
  }

  tl::expected<StreamConfig, BackendError> default_config(const std::string& device) override {
    std::lock_guard lock(pa_mutex());
    if (auto ready = ensure_initialised(); !ready) return tl::unexpected(ready.error());
    PaDeviceIndex i = find_input(device);
    if (i == paNoDevice)
      return tl::unexpected(BackendError{BackendErrorKind::DeviceNotAvailable, "the device is gone"});
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    // PortAudio hands every host format over as 32-bit floats; sound servers
    // offer many virtual channels, so at most stereo is asked for.
    StreamConfig config;
    config.channels = static_cast<unsigned>(std::min(info->maxInputChannels, 2));
    config.sample_rate = static_cast<unsigned>(info->defaultSampleRate);
    config.format = SampleFormat::F32;
    return config;
  }

  tl::expected<std::unique_ptr<CaptureStream>, BackendError> build_stream(const std::string& device,
                                                                          const StreamConfig& config,
                                                                          DataCallback on_data,
                                                                          ErrorCallback on_error) override {
    std::lock_guard lock(pa_mutex());
    if (auto ready = ensure_initialised(); !ready) return tl::unexpected(ready.error());
    PaDeviceIndex i = find_input(device);
    if (i == paNoDevice)
      return tl::unexpected(BackendError{BackendErrorKind::DeviceNotAvailable, "the device is gone"});
    auto stream = std::make_unique<PaStreamHandle>(std::move(on_data), std::move(on_error), config.channels);
    if (auto opened = stream->open(i, config); !opened) return tl::unexpected(opened.error());
    return std::unique_ptr<CaptureStream>(std::move(stream));
  }
};

}  // namespace

std::shared_ptr<CaptureBackend> portaudio_backend() {
  static auto backend = std::make_shared<PortAudioBackend>();
  return backend;
}

}  // namespace kavo::audio
