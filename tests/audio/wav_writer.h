/*
 * Creates WAV files with libsndfile, from floats or from raw 16-bit values, and returns false if
 * the file cannot be opened.
 */
#pragma once
// Writes small WAV files for tests.
#include <sndfile.h>

#include <filesystem>
#include <vector>

namespace kavo::testing {

// `format` is a libsndfile sub-format such as SF_FORMAT_PCM_16.
inline bool write_wav(const std::filesystem::path& path, const std::vector<float>& samples, int rate = 16000,
                      int channels = 1, int format = SF_FORMAT_PCM_16) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  // Without clipping, a float of 1.0 scaled to an integer format can overflow and wrap to a
  // negative value.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // Counts frames, not samples: 1000 floats in stereo are 500 frames.
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  sf_close(f);
  return true;
}

inline bool write_wav_i16(const std::filesystem::path& path, const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = 16000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  // Shorts go in unscaled, so -32768 is stored exactly.
  sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
  return true;
}

}  // namespace kavo::testing
