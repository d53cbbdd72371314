/*
 * Feeds made-up sample buffers through to_float, Resampler and CaptureConverter and checks what
 * lands on an AudioQueue. Samples go in through feed as interleaved floats; a remainder shorter
 * than 1,600 output samples stays in the converter until flush pushes it, so a test that wants the
 * whole signal has to call both. chunks_of then empties the queue, join turns the chunks back into
 * one signal, and tone measures a frequency in it. The queue is read without waiting, so the tests
 * rely on feed and flush having pushed their chunks by the time they return.
 */
#include "audio/converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

using namespace kavo::audio;

namespace {
std::vector<std::vector<float>> chunks_of(AudioQueue& q) {
  std::vector<std::vector<float>> out;
  while (auto m = q.try_pop()) {
    auto* s = std::get_if<Samples>(&*m);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. An error message
    // therefore fails the test, is left out of the result, and the draining goes on.
    EXPECT_NE(s, nullptr);
    if (s) out.push_back(s->samples);
  }
  return out;
}
std::vector<float> join(const std::vector<std::vector<float>>& chunks) {
  std::vector<float> all;
  for (auto& c : chunks) all.insert(all.end(), c.begin(), c.end());
  return all;
}
// Strength of one frequency in the signal (a single DFT bin, normalised).
double tone(const std::vector<float>& x, double freq, double rate) {
  std::complex<double> acc = 0;
  for (size_t i = 0; i < x.size(); ++i)
    acc += static_cast<double>(x[i]) * std::polar(1.0, -2 * std::numbers::pi * freq * static_cast<double>(i) / rate);
  // A sine of amplitude A over whole periods sums to about A * n / 2 in magnitude, so the factor 2
  // / n gives back A. An empty x gives 0 / 0, a NaN that fails every comparison made with it.
  return 2.0 * std::abs(acc) / static_cast<double>(x.size());
}
}  // namespace

TEST(SampleConversion, EachSupportedFormat) {
  // Unsigned formats are centred on half their range: (0 - 128) / 128 = -1 and (255 - 128) / 128 =
  // 127 / 128. The divisors are powers of two, so these results are exact and can be compared with
  // ==.
  std::vector<uint8_t> u8 = {128, 0, 255};
  auto f = to_float(SampleFormat::U8, u8.data(), u8.size());
  EXPECT_EQ(f, (std::vector<float>{0.0f, -1.0f, 127.0f / 128.0f}));
  std::vector<int16_t> i16 = {-32768, 0, 16384};
  EXPECT_EQ(to_float(SampleFormat::I16, i16.data(), 3), (std::vector<float>{-1.0f, 0.0f, 0.5f}));
  std::vector<uint16_t> u16 = {65535, 32768};
  EXPECT_EQ(to_float(SampleFormat::U16, u16.data(), 2), (std::vector<float>{32767.0f / 32768.0f, 0.0f}));
  std::vector<int8_t> i8 = {-128, 64};
  EXPECT_EQ(to_float(SampleFormat::I8, i8.data(), 2), (std::vector<float>{-1.0f, 0.5f}));
  std::vector<int32_t> i32 = {INT32_MIN, 1 << 30};
  EXPECT_EQ(to_float(SampleFormat::I32, i32.data(), 2), (std::vector<float>{-1.0f, 0.5f}));
  std::vector<double> f64 = {0.1};
  EXPECT_EQ(to_float(SampleFormat::F64, f64.data(), 1), (std::vector<float>{0.1f}));
  for (auto bad : {SampleFormat::I24, SampleFormat::I64, SampleFormat::U24, SampleFormat::U32, SampleFormat::U64,
                   SampleFormat::DsdU8})
    EXPECT_FALSE(format_supported(bad)) << format_name(bad);
}

TEST(CaptureConverter, ResamplerSettingsFollowTheDeviceRate) {
  struct Case {
    unsigned rate;
    size_t block;
  };
  // The first three blocks are 20 ms, rate / 50: 44100 / 50 = 882. At 3000 Hz that would be 60,
  // yet 64 is expected, so very low rates do not follow the 20 ms rule.
  for (auto c : {Case{48000, 960}, Case{44100, 882}, Case{8000, 160}, Case{3000, 64}}) {
    auto r = Resampler::create(c.rate);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)->input_frames_next(), c.block) << c.rate;
  }
  auto direct = CaptureConverter::create(1, 16000);
  ASSERT_TRUE(direct);
  // The input already has the output rate, so no resampler is made and get null here.
  EXPECT_EQ((*direct)->resampler(), nullptr);
}

TEST(CaptureConverter, SixteenKilohertzMonoPassesUnchangedInto1600SampleChunks) {
  auto q = AudioQueue::create(100);
  auto c = *CaptureConverter::create(1, 16000);
  std::vector<float> in(4000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i) / 4000.0f;
  // The first 700 samples fill no chunk. The other 3,300 complete two, at 1,600 and 3,200, and
  // leave 800 for flush, which shows that the carry survives between feeds.
  c->feed(std::vector<float>(in.begin(), in.begin() + 700), *q);
  c->feed(std::vector<float>(in.begin() + 700, in.end()), *q);
  auto chunks = chunks_of(*q);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 1600u);
  c->flush(*q);
  auto last = chunks_of(*q);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].size(), 800u);  // the carry leaves as one shorter chunk
  chunks.push_back(last[0]);
  EXPECT_EQ(join(chunks), in);
}

TEST(CaptureConverter, DownmixAveragesFramesAndDropsAnIncompleteOne) {
  auto q = AudioQueue::create(10);
  auto c = *CaptureConverter::create(2, 16000);
  // Two channels make (0.5 + 0.25) / 2 = 0.375 and (-1 + 0) / 2 = -0.5; the fifth value has no
  // partner and must not appear.
  c->feed({0.5f, 0.25f, -1.0f, 0.0f, 0.9f}, *q);
  c->flush(*q);
  auto chunks = chunks_of(*q);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0], (std::vector<float>{0.375f, -0.5f}));

  // Zero channels is accepted at creation but yields no frames, and flush must not push an empty
  // chunk.
  auto none = *CaptureConverter::create(0, 16000);
  none->feed({1.0f, 2.0f}, *q);
  none->flush(*q);
  EXPECT_TRUE(chunks_of(*q).empty());
}

// A 1 kHz tone recorded at 44.1 or 48 kHz comes out as a 1 kHz tone at 16 kHz,
// in phase with the input from its first sample, and with the right length.
TEST(CaptureConverter, SineAtDeviceRatesComesOutAtOneKilohertz) {
  for (unsigned rate : {44100u, 48000u}) {
    SCOPED_TRACE(rate);
    auto q = AudioQueue::create(1000);
    auto c = *CaptureConverter::create(2, rate);
    const size_t frames = rate * 2;  // two seconds, an exact number of 20 ms blocks
    std::vector<float> stereo(frames * 2);
    for (size_t i = 0; i < frames; ++i)
      stereo[2 * i] = stereo[2 * i + 1] =
          0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate));
    // Deliver in odd-sized blocks, as a sound card does.
    for (size_t at = 0; at < stereo.size(); at += 2 * 441) {
      // Each piece starts and ends on a whole stereo frame, since an incomplete frame would be
      // dropped. At 48 kHz the last piece is shorter: 96,000 frames are 217 * 441 + 303.
      size_t end = std::min(stereo.size(), at + 2 * 441);
      c->feed(std::vector<float>(stereo.begin() + static_cast<long>(at), stereo.begin() + static_cast<long>(end)), *q);
    }
    c->flush(*q);
    auto chunks = chunks_of(*q);
    // Only the last chunk may be short. Writing i + 1 < size keeps an empty result from wrapping
    // around, as size - 1 would.
    for (size_t i = 0; i + 1 < chunks.size(); ++i) ASSERT_EQ(chunks[i].size(), 1600u);
    auto out = join(chunks);
    EXPECT_NEAR(static_cast<double>(out.size()), 32000.0, 1.0);
    EXPECT_NEAR(tone(out, 1000, 16000), 0.5, 0.02);
    // 3 kHz is the third harmonic of the tone, where clipping or similar distortion would show.
    EXPECT_LT(tone(out, 3000, 16000), 0.01);
    // The start delay is trimmed: sample i matches the input's time i / 16000.
    for (size_t i = 100; i < 200; ++i)
      EXPECT_NEAR(out[i], 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 16000.0), 0.02) << i;
  }
}

TEST(CaptureConverter, StopFlushesThePaddedTailThroughTheResampler) {
  auto q = AudioQueue::create(100);
  auto c = *CaptureConverter::create(1, 48000);
  // Five whole blocks would give 5 * 320 = 1,600 samples, but the trimmed start delay keeps the
  // count below a full chunk.
  c->feed(std::vector<float>(960 * 5 + 300, 0.25f), *q);  // 300 samples left pending
  auto before = join(chunks_of(*q));
  EXPECT_TRUE(before.empty());  // fewer than 1,600 output samples so far
  c->flush(*q);
  auto out = join(chunks_of(*q));
  // Six whole blocks (the last padded with zeros) give 6 * 320 samples.
  EXPECT_NEAR(static_cast<double>(out.size()), 1920.0, 1.0);
  // Output sample 900 comes from about input sample 2,700 of 5,100, far from both the start and
  // the padded zeros.
  EXPECT_NEAR(out[900], 0.25, 0.01);
}
