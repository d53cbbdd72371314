#pragma once
// Turns what a capture device delivers (any channel count, rate and one of the
// seven sample formats) into mono 16 kHz chunks of 1,600 float samples.
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "audio/backend.h"
#include "audio/queue.h"

namespace kavo::audio {

inline constexpr size_t kChunkSamples = 1600;
inline constexpr unsigned kTargetRate = 16000;

// Whether the format is one of the seven we can convert.
bool format_supported(SampleFormat format);
// `count` device samples of `format` as floats (x / 32768 for I16 and so on).
std::vector<float> to_float(SampleFormat format, const void* data, size_t count);

// The sample-rate converter of one stream (libsoxr), fed fixed-size blocks of
// 20 ms. soxr sizes its own FFT stages, so it takes no sub-chunk count.
class Resampler {
 public:
  static tl::expected<std::unique_ptr<Resampler>, std::string> create(unsigned input_rate);
  ~Resampler();
  size_t input_frames_next() const { return block_; }
  // Output samples the converter holds back at the start; soxr already aligns
  // its output with the input, so this is what it reports before any input.
  size_t output_delay() const { return delay_; }
  // Exactly input_frames_next() samples in; what is ready comes out.
  tl::expected<std::vector<float>, std::string> process(const float* block);
  // Ends the input and returns what the converter still held.
  tl::expected<std::vector<float>, std::string> finish();

 private:
  Resampler() = default;
  void* soxr_ = nullptr;
  size_t block_ = 0;
  size_t delay_ = 0;
  double ratio_ = 1.0;
};

class CaptureConverter {
 public:
  // Error: the resampler's description.
  static tl::expected<std::unique_ptr<CaptureConverter>, std::string> create(unsigned channels, unsigned sample_rate);

  // One callback block of already converted interleaved samples.
  void feed(const std::vector<float>& interleaved, AudioQueue& queue);
  // At stop: pads and resamples what is pending, pushes the short last chunk.
  void flush(AudioQueue& queue);

  const Resampler* resampler() const { return resampler_.get(); }

 private:
  CaptureConverter() { carry_.reserve(2 * kChunkSamples); }
  std::vector<float> downmix(const std::vector<float>& interleaved) const;
  void trim_delay(std::vector<float>& out);
  void chunk(const std::vector<float>& samples, AudioQueue& queue);
  static AudioError resampler_error(const std::string& description);

  unsigned channels_ = 1;
  std::unique_ptr<Resampler> resampler_;
  std::vector<float> pending_;
  size_t delay_left_ = 0;
  std::vector<float> carry_;
};

}  // namespace kavo::audio
