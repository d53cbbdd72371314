/*
 * Reads a whole WAV file into memory, cuts it into chunks and lets a feeder thread push them into
 * the queue with a pause after each, then an End. Decoding and format checks happen in start,
 * before the thread exists, so a bad file is reported to the caller and not from the feeder. The
 * stop signal is shared by pointer between source and feeder, which lets the feeder outlive the
 * source.
 */
#include "audio/wav_source.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "audio/converter.h"

namespace kavo::audio {
namespace {

// Zero bits stands for an encoding that sample_kind does not know; the reader then rejects it and
// prints the pair in its error.
struct SampleKind {
  const char* name;  // "Int" or "Float"
  int bits;
};

SampleKind sample_kind(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return {"Int", 8};
    case SF_FORMAT_PCM_16:
      return {"Int", 16};
    case SF_FORMAT_PCM_24:
      return {"Int", 24};
    case SF_FORMAT_PCM_32:
      return {"Int", 32};
    case SF_FORMAT_FLOAT:
      return {"Float", 32};
    case SF_FORMAT_DOUBLE:
      return {"Float", 64};
    default:
      return {"Int", 0};
  }
}

// The descriptor stays ours: libsndfile is told not to close it, so it is
// closed exactly once, whether or not the open succeeded.
struct SndFile {
  int fd = -1;
  SNDFILE* file = nullptr;
  // The early returns in the reader rely on this. The sound file goes first, while its descriptor
  // is still open.
  ~SndFile() {
    if (file) sf_close(file);
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

tl::expected<std::vector<float>, AudioError> read_wav_16k_mono(const std::filesystem::path& path) {
  auto fail = [](AudioErrorKind kind, std::string message) {
    return tl::unexpected(AudioError{std::move(message), kind});
  };
  SndFile f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return fail(AudioErrorKind::Other, std::string("cannot open WAV: ") + std::strerror(errno));
  SF_INFO info{};
  f.file = sf_open_fd(f.fd, SFM_READ, &info, SF_FALSE);
  if (!f.file) return fail(AudioErrorKind::Other, std::string("cannot open WAV: ") + sf_strerror(nullptr));
  int major = info.format & SF_FORMAT_TYPEMASK;
  if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64)
    return fail(AudioErrorKind::Other, "cannot open WAV: the file is not a WAV file");
  if (info.channels != 1 || info.samplerate != static_cast<int>(kTargetRate))
    return fail(AudioErrorKind::UnsupportedFormat,
                fmt::format("expected 16 kHz mono, got {} Hz with {} channel(s)", info.samplerate, info.channels));
  SampleKind kind = sample_kind(info.format);
  // The view makes this a comparison of text; comparing the bare pointers would depend on how
  // literals are stored.
  const bool int16 = kind.bits == 16 && std::string_view(kind.name) == "Int";
  const bool float32 = kind.bits == 32 && std::string_view(kind.name) == "Float";
  if (!int16 && !float32)
    return fail(AudioErrorKind::UnsupportedFormat,
                fmt::format("unsupported WAV sample format {}/{}-bit", kind.name, kind.bits));

  const auto frames = static_cast<size_t>(info.frames);
  std::vector<float> out(frames);
  sf_count_t got = 0;
  if (int16) {
    std::vector<short> raw(frames);
    got = sf_readf_short(f.file, raw.data(), info.frames);
    // Dividing by 32768 maps the 16-bit range to [-1, 1): -32768 becomes -1.0, 16384 becomes 0.5
    // and 32767 stays just below 1.
    for (size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(raw[i]) / 32768.0f;
  } else {
    got = sf_readf_float(f.file, out.data(), info.frames);
  }
  // The header's frame count sized the buffer, so a shorter read would leave a tail of zeros that
  // sounds like silence; it is an error instead.
  if (got != info.frames) {
    const char* why = sf_strerror(f.file);
    return fail(AudioErrorKind::UnsupportedFormat,
                sf_error(f.file) != SF_ERR_NO_ERROR ? std::string(why) : std::string("the WAV data ended early"));
  }
  return out;
}

void WavSource::StopSignal::set(bool value) {
  {
    std::lock_guard lock(mutex);
    // Changed under the mutex so that a waiter cannot test the old value and then miss the
    // notification before it sleeps.
    stopped = value;
  }
  cv.notify_all();
}

bool WavSource::StopSignal::is_set() {
  std::lock_guard lock(mutex);
  return stopped;
}

bool WavSource::StopSignal::wait(std::chrono::milliseconds pause) {
  std::unique_lock lock(mutex);
  // The predicate absorbs spurious wakeups and also returns at once when the stop came before the
  // wait.
  return cv.wait_for(lock, pause, [this] { return stopped; });
}

// Destroying a joinable std::thread ends the program, so a running feeder is signalled and
// detached. It holds its own references to the signal and the queue and never touches the source.
WavSource::~WavSource() {
  if (feeder_ && feeder_->joinable()) {
    stop_->set(true);
    feeder_->detach();
  }
}

tl::expected<void, AudioError> WavSource::start(std::shared_ptr<AudioQueue> queue) {
  auto samples = read_wav_16k_mono(path_);
  if (!samples) return tl::unexpected(samples.error());
  std::vector<std::vector<float>> chunks;
  for (size_t at = 0; at < samples->size(); at += kChunkSamples) {
    // The last chunk holds whatever remains and may be shorter. A file without samples gives no
    // chunks, so the feeder pushes just the End.
    size_t end = std::min(samples->size(), at + kChunkSamples);
    chunks.emplace_back(samples->begin() + static_cast<long>(at), samples->begin() + static_cast<long>(end));
  }
  // Cleared before the thread starts; after an earlier stop() the new feeder would otherwise quit
  // before its first chunk.
  stop_->set(false);
  if (feeder_ && feeder_->joinable()) feeder_->detach();
  auto stop = stop_;
  auto pace = pace_;
  try {
    feeder_ = std::thread([chunks = std::move(chunks), queue = std::move(queue), stop, pace]() mutable {
      for (auto& chunk : chunks) {
        if (stop->is_set()) return;
        queue->push(Samples{std::move(chunk)});
        // The pause follows the last chunk too, so End comes one pace after it. A stopped feeder
        // leaves without pushing End.
        if (stop->wait(pace)) return;
      }
      queue->push(End{});
    });
  } catch (const std::system_error& e) {
    return tl::unexpected(AudioError{std::string("thread: ") + e.what(), AudioErrorKind::Other});
  }
  return {};
}

void WavSource::stop() {
  stop_->set(true);
  if (feeder_) {
    if (feeder_->joinable()) feeder_->join();
    feeder_.reset();
  }
}

}  // namespace kavo::audio
