/*
 * Converts captured blocks into mono float chunks at the target rate and pushes them to a queue.
 * Each block is averaged to one channel, gathered into fixed-size resampler blocks when the rate
 * differs, stripped of the initial delay and cut into chunks. Leftovers wait in pending_ before
 * resampling and in carry_ after it. Flushing belongs after the last feed, because it ends the
 * resampler's input. Resampler failures travel through the same queue as the samples. Nothing here
 * locks, so calls on one converter must not overlap.
 */
#include "audio/converter.h"

#include <soxr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kavo::audio {

// Must list the same formats as to_float, which returns an empty vector for the rest.
bool format_supported(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::I16:
    case SampleFormat::I32:
    case SampleFormat::U8:
    case SampleFormat::U16:
    case SampleFormat::F32:
    case SampleFormat::F64:
      return true;
    default:
      return false;
  }
}

namespace {
template <class T, class F>
void convert(const void* data, size_t count, std::vector<float>& out, F f) {
  const T* in = static_cast<const T*>(data);
  for (size_t i = 0; i < count; ++i) out[i] = f(in[i]);
}
}  // namespace

std::vector<float> to_float(SampleFormat format, const void* data, size_t count) {
  std::vector<float> out(count);
  switch (format) {
    case SampleFormat::I8:
      convert<int8_t>(data, count, out, [](int8_t x) { return static_cast<float>(x) / 128.0f; });
      break;
    case SampleFormat::I16:
      convert<int16_t>(data, count, out, [](int16_t x) { return static_cast<float>(x) / 32768.0f; });
      break;
    case SampleFormat::I32:
      // A float holds 24 significant bits, so the largest 32-bit values round up and give exactly
      // 1.0.
      convert<int32_t>(data, count, out, [](int32_t x) { return static_cast<float>(x) / 2147483648.0f; });
      break;
    case SampleFormat::U8:
      // Unsigned samples are silent at their midpoint: 128 becomes 0, 0 becomes -1 and 255 about
      // 0.992.
      convert<uint8_t>(data, count, out, [](uint8_t x) { return (static_cast<float>(x) - 128.0f) / 128.0f; });
      break;
    case SampleFormat::U16:
      convert<uint16_t>(data, count, out, [](uint16_t x) { return (static_cast<float>(x) - 32768.0f) / 32768.0f; });
      break;
    case SampleFormat::F32:
      // An empty block may come with a null pointer, which memcpy does not allow even for zero
      // bytes.
      if (count) std::memcpy(out.data(), data, count * sizeof(float));
      break;
    case SampleFormat::F64:
      convert<double>(data, count, out, [](double x) { return static_cast<float>(x); });
      break;
    default:
      out.clear();
      break;
  }
  return out;
}

tl::expected<std::unique_ptr<Resampler>, std::string> Resampler::create(unsigned input_rate) {
  std::unique_ptr<Resampler> r(new Resampler());
  // 20 ms of input per call, never fewer than 64 frames.
  r->block_ = std::max<size_t>(input_rate / 50, 64);
  // Output samples per input sample: 48,000 Hz gives 1/3, with blocks of 960 samples.
  r->ratio_ = static_cast<double>(kTargetRate) / input_rate;
  soxr_error_t error = nullptr;
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t s = soxr_create(input_rate, kTargetRate, 1, &error, &io, &quality, nullptr);
  if (error || !s) return tl::unexpected(std::string(error ? error : "cannot create the resampler"));
  r->soxr_ = s;
  r->delay_ = static_cast<size_t>(soxr_delay(s));
  return r;
}

Resampler::~Resampler() {
  if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
}

tl::expected<std::vector<float>, std::string> Resampler::process(const float* block) {
  // Leaves room beyond the average yield, because the output count can vary between calls. At
  // 48,000 Hz that is 320 + 64 = 384 samples, cut afterwards to what was written.
  std::vector<float> out(static_cast<size_t>(block_ * ratio_) + 64);
  size_t used = 0;
  size_t done = 0;
  soxr_error_t error = soxr_process(static_cast<soxr_t>(soxr_), block, block_, &used, out.data(), out.size(), &done);
  if (error) return tl::unexpected(std::string(error));
  out.resize(done);
  return out;
}

tl::expected<std::vector<float>, std::string> Resampler::finish() {
  std::vector<float> all;
  std::vector<float> out(4096);
  for (;;) {
    size_t done = 0;
    // A null input tells soxr that the input has ended. It is then drained in pieces of up to
    // 4,096 samples until a call yields none, and no further block may be processed.
    soxr_error_t error = soxr_process(static_cast<soxr_t>(soxr_), nullptr, 0, nullptr, out.data(), out.size(), &done);
    if (error) return tl::unexpected(std::string(error));
    if (done == 0) break;
    all.insert(all.end(), out.begin(), out.begin() + static_cast<long>(done));
  }
  return all;
}

tl::expected<std::unique_ptr<CaptureConverter>, std::string> CaptureConverter::create(unsigned channels,
                                                                                      unsigned sample_rate) {
  std::unique_ptr<CaptureConverter> c(new CaptureConverter());
  c->channels_ = channels;
  // At the target rate no resampler is made, and feed passes the mono samples straight on to
  // chunk.
  if (sample_rate != kTargetRate) {
    auto r = Resampler::create(sample_rate);
    if (!r) return tl::unexpected(r.error());
    c->resampler_ = std::move(*r);
    c->delay_left_ = c->resampler_->output_delay();
  }
  return c;
}

AudioError CaptureConverter::resampler_error(const std::string& description) {
  return AudioError{"resampler: " + description, AudioErrorKind::UnsupportedFormat};
}

std::vector<float> CaptureConverter::downmix(const std::vector<float>& in) const {
  if (channels_ == 0) return {};
  if (channels_ == 1) return in;
  // Integer division drops an incomplete frame at the end, so the loop does not read past the
  // input.
  size_t frames = in.size() / channels_;
  std::vector<float> mono(frames);
  for (size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (unsigned c = 0; c < channels_; ++c) sum += in[f * channels_ + c];
    mono[f] = sum / static_cast<float>(channels_);
  }
  return mono;
}

void CaptureConverter::trim_delay(std::vector<float>& out) {
  // The delay may be longer than one output block: 400 samples against blocks of 320 are cut as
  // 320 now and 80 from the next.
  size_t cut = std::min(delay_left_, out.size());
  out.erase(out.begin(), out.begin() + static_cast<long>(cut));
  delay_left_ -= cut;
}

void CaptureConverter::chunk(const std::vector<float>& samples, AudioQueue& queue) {
  carry_.insert(carry_.end(), samples.begin(), samples.end());
  size_t start = 0;
  // With 500 samples carried over and 3,000 new ones, two chunks go out and 300 samples stay for
  // the next call.
  while (carry_.size() - start >= kChunkSamples) {
    queue.push(Samples{std::vector<float>(carry_.begin() + static_cast<long>(start),
                                          carry_.begin() + static_cast<long>(start + kChunkSamples))});
    start += kChunkSamples;
  }
  carry_.erase(carry_.begin(), carry_.begin() + static_cast<long>(start));
}

void CaptureConverter::feed(const std::vector<float>& interleaved, AudioQueue& queue) {
  std::vector<float> mono = downmix(interleaved);
  if (!resampler_) {
    chunk(mono, queue);
    return;
  }
  pending_.insert(pending_.end(), mono.begin(), mono.end());
  const size_t need = resampler_->input_frames_next();
  std::vector<float> collected;
  size_t used = 0;
  // At 48,000 Hz, 2,000 pending samples make two blocks of 960 and leave 80 waiting.
  while (pending_.size() - used >= need) {
    auto out = resampler_->process(pending_.data() + used);
    // Counted before the error check, so a failed block is removed from pending_ and not tried
    // again on the next feed.
    used += need;
    if (!out) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(used));
      queue.push(resampler_error(out.error()));
      return;
    }
    trim_delay(*out);
    collected.insert(collected.end(), out->begin(), out->end());
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(used));
  chunk(collected, queue);
}

void CaptureConverter::flush(AudioQueue& queue) {
  if (resampler_) {
    std::vector<float> out;
    std::string error;
    if (!pending_.empty()) {
      // The resampler reads exactly one full block, so the remainder is filled up with silence.
      pending_.resize(resampler_->input_frames_next(), 0.0f);
      auto block = resampler_->process(pending_.data());
      pending_.clear();
      if (block)
        out = std::move(*block);
      else
        error = block.error();
    }
    // soxr holds back its last output samples until it is told the input ended.
    if (error.empty()) {
      auto tail = resampler_->finish();
      if (tail)
        out.insert(out.end(), tail->begin(), tail->end());
      else
        error = tail.error();
    }
    if (!error.empty()) {
      queue.push(resampler_error(error));
    } else {
      // The last block and the tail are trimmed together, since a short recording may not have
      // used up the delay yet.
      trim_delay(out);
      chunk(out, queue);
    }
  }
  if (!carry_.empty()) {
    // Runs after a resampler error too, so samples converted earlier still reach the queue, as a
    // chunk that may be shorter than the others.
    queue.push(Samples{std::move(carry_)});
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    carry_ = {};
  }
}

}  // namespace kavo::audio
