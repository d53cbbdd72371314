#pragma once
// What the microphone code needs of an audio capture library. The real one is
// PortAudio; tests use a scripted fake.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace kavo::audio {

enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8 };
std::string_view format_name(SampleFormat format);

// The error kinds a capture library reports.
enum class BackendErrorKind {
  DeviceBusy,
  DeviceChanged,
  DeviceNotAvailable,
  HostUnavailable,
  InvalidInput,
  PermissionDenied,
  RealtimeDenied,
  ResourceExhausted,
  StreamInvalidated,
  UnsupportedConfig,
  UnsupportedOperation,
  Xrun,
  BackendSpecific,
  Other,
};
std::string_view backend_kind_name(BackendErrorKind kind);

struct BackendError {
  BackendErrorKind kind = BackendErrorKind::Other;
  std::string description;
};

struct StreamConfig {
  unsigned channels = 1;
  unsigned sample_rate = 16000;
  SampleFormat format = SampleFormat::F32;
};

// An open input stream; destroying it stops capture and its callbacks.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  virtual tl::expected<void, BackendError> start() = 0;
};

// `data` points to `count` interleaved samples of the stream's format.
using DataCallback = std::function<void(const void* data, size_t count)>;
using ErrorCallback = std::function<void(const BackendError&)>;

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  // Looks at the devices again, so a microphone plugged in after start-up is seen.
  virtual void refresh() {}
  // Input device names in the library's order; unreadable names left out, an
  // unreadable list is empty.
  virtual std::vector<std::string> input_devices() = 0;
  // Name of the system's default input device; none without one.
  virtual std::optional<std::string> default_input_device() = 0;
  virtual tl::expected<StreamConfig, BackendError> default_config(const std::string& device) = 0;
  virtual tl::expected<std::unique_ptr<CaptureStream>, BackendError> build_stream(const std::string& device,
                                                                                  const StreamConfig& config,
                                                                                  DataCallback on_data,
                                                                                  ErrorCallback on_error) = 0;
};

// The real backend (PortAudio). One per process is enough; it is thread-safe.
std::shared_ptr<CaptureBackend> portaudio_backend();

}  // namespace kavo::audio
