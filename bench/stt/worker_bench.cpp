// The streaming worker's own per-chunk work (normalising, comparing, events,
// result parsing) against sherpa-onnx's decoding of the same chunks, on the
// synthetic test model. The real models decode far slower, so this is the
// worst case for the ratio.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "stt/library.h"
#include "stt/stream.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

using namespace kavo::stt;
using Clock = std::chrono::steady_clock;

namespace {
// Bursts of loud tone (words for the test model) and pauses that end sentences.
std::vector<std::vector<float>> take(double seconds) {
  std::vector<std::vector<float>> chunks;
  uint32_t n = 1;
  for (size_t c = 0; c < static_cast<size_t>(seconds * 10); ++c) {
    std::vector<float> chunk(1600);
    bool loud = (c % 30) < 12;
    for (auto& s : chunk) {
      // A cheap noise generator: broadband, so every mel band hears it.
      n = n * 1103515245u + 12345u;
      s = loud ? 0.3f * (static_cast<float>((n >> 8) & 0xFFFF) / 32768.0f - 1.0f) : 0.0f;
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

// The same library calls the worker makes, with nothing of ours around them.
double library_only(StreamRecognizer& rec, const std::vector<std::vector<float>>& chunks) {
  const auto& api = rec.api();
  auto t = Clock::now();
  auto stream = api.CreateOnlineStream(rec.get());
  auto decode_and_read = [&] {
    while (api.IsOnlineStreamReady(rec.get(), stream)) api.DecodeOnlineStream(rec.get(), stream);
    api.DestroyOnlineStreamResultJson(api.GetOnlineStreamResultAsJson(rec.get(), stream));
  };
  for (auto& c : chunks) {
    api.OnlineStreamAcceptWaveform(stream, 16000, c.data(), static_cast<int32_t>(c.size()));
    decode_and_read();
    if (api.OnlineStreamIsEndpoint(rec.get(), stream)) api.OnlineStreamReset(rec.get(), stream);
  }
  std::vector<float> tail(16000, 0.0f);
  api.OnlineStreamAcceptWaveform(stream, 16000, tail.data(), static_cast<int32_t>(tail.size()));
  api.OnlineStreamInputFinished(stream);
  decode_and_read();
  api.OnlineStreamReset(rec.get(), stream);
  api.DestroyOnlineStream(stream);
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double with_worker(std::shared_ptr<StreamRecognizer> rec, const std::vector<std::vector<float>>& chunks,
                   size_t& events) {
  kavo::testing::FakeApp app;
  auto queue = kavo::audio::AudioQueue::create(chunks.size() + 1);
  for (auto& c : chunks) queue->push(kavo::audio::Samples{c});
  queue->push(kavo::audio::End{});
  auto t = Clock::now();
  run_stream_worker(app, rec, queue, std::make_shared<std::atomic<bool>>(false));
  double elapsed = std::chrono::duration<double>(Clock::now() - t).count();
  events = app.events().size();
  return elapsed;
}
}  // namespace

int main() {
  kavo::testing::TempDir dir;
  std::string cmd = std::string("/usr/bin/python3 '") + KAVO_MODEL_SCRIPT + "' '" + (dir.path() / "m").string() + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::printf("cannot make the synthetic model\n");
    return 1;
  }
  auto rec = load_stream_recognizer(dir.path() / "m", [] { return load_library(); });
  if (!rec) {
    std::printf("cannot load the model: %s\n", rec.error().c_str());
    return 1;
  }
  auto chunks = take(120);
  double base = 1e9, ours = 1e9;
  size_t events = 0;
  for (int i = 0; i < 5; ++i) {
    base = std::min(base, library_only(**rec, chunks));
    ours = std::min(ours, with_worker(*rec, chunks, events));
  }
  std::printf("streaming worker: %.1f%% on top of sherpa-onnx's own work over %zu chunks, %zu events (goal <= 5%%)\n",
              100.0 * (ours - base) / base, chunks.size(), events);
  std::printf("  library %.1f ms, worker %.1f ms\n", base * 1000, ours * 1000);
  return 0;
}
