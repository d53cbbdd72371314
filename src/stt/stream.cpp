/*
 * Loads a streaming recognizer from a model folder and runs it over one take, turning queued audio
 * chunks into partial and final text events. run_stream_worker pops messages and feeds sample
 * chunks to a Worker, which decodes, reads the JSON result through result_text, normalises it and
 * emits. An endpoint closes a sentence and resets the stream; the end of the take closes the last
 * one. The Worker and its stream belong to one take, while the recognizer is held through a
 * shared_ptr and can serve the next.
 */
#include "stt/stream.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <vector>

#include "host/app.h"
#include "host/log.h"
#include "stt/discovery.h"
#include "stt/normalize.h"

namespace kavo::stt {
namespace {
using Clock = std::chrono::steady_clock;

// Needs non-empty text, since back() on an empty string is undefined; finish_sentence returns
// early for that case. "hello" becomes "hello.", while "why?" stays.
std::string with_full_stop(std::string text) {
  char last = text.back();
  if (last != '.' && last != '!' && last != '?') text.push_back('.');
  return text;
}

class Worker {
 public:
  Worker(host::AppHandle& app, std::shared_ptr<StreamRecognizer> rec)
      : app_(app), rec_(std::move(rec)), api_(rec_->api()), stream_(api_.CreateOnlineStream(rec_->get())) {}

  void chunk(const std::vector<float>& samples) {
    auto started = Clock::now();
    api_.OnlineStreamAcceptWaveform(stream_, 16000, samples.data(), static_cast<int32_t>(samples.size()));
    decode();
    std::string text = normalized(read_text());
    // At an endpoint the text goes out as a final without a partial first. The reset comes after
    // the text was read, so the next sentence starts from an empty hypothesis.
    if (api_.OnlineStreamIsEndpoint(rec_->get(), stream_)) {
      finish_sentence(std::move(text));
      api_.OnlineStreamReset(rec_->get(), stream_);
      return;
    }
    if (text.empty() || text == last_partial_) return;
    last_partial_ = text;
    (void)app_.emit("stt:partial", {{"text", text}});
    times_us_.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count());
  }

  void end_of_take() {
    std::vector<float> tail(16000, 0.0f);  // one second of silence lets the model settle
    api_.OnlineStreamAcceptWaveform(stream_, 16000, tail.data(), static_cast<int32_t>(tail.size()));
    // Silence first, then the finished mark, then decode: frames held back for more audio can be
    // decoded before the last text is read.
    api_.OnlineStreamInputFinished(stream_);
    decode();
    finish_sentence(normalized(read_text()));
    api_.OnlineStreamReset(rec_->get(), stream_);
    std::string median = "n/a";
    if (!times_us_.empty()) {
      std::sort(times_us_.begin(), times_us_.end());
      // Takes the upper middle for an even count: 10, 20, 30 and 40 ms give index 2, so 30.0.
      median = fmt::format("{:.1f}", static_cast<double>(times_us_[times_us_.size() / 2]) / 1000.0);
    }
    kavo::log::get("kavo::stt::commands")
        ->info(
            "speech recognition ended: {} segment(s), {} partial update(s), median chunk-to-partial processing "
            "time {} ms",
            segments_, times_us_.size(), median);
  }

  ~Worker() { api_.DestroyOnlineStream(stream_); }

 private:
  // The hypothesis mostly stays the same from chunk to chunk; normalise it only when it changed.
  const std::string& normalized(std::string raw) {
    if (raw != last_raw_) {
      last_normalized_ = normalize_transcript(raw);
      last_raw_ = std::move(raw);
    }
    return last_normalized_;
  }
  void decode() {
    while (api_.IsOnlineStreamReady(rec_->get(), stream_)) api_.DecodeOnlineStream(rec_->get(), stream_);
  }
  std::string read_text() {
    const char* json = api_.GetOnlineStreamResultAsJson(rec_->get(), stream_);
    std::string text = result_text(json);
    if (json) api_.DestroyOnlineStreamResultJson(json);
    return text;
  }
  void finish_sentence(std::string text) {
    // Cleared even when the text is empty, so that the next sentence's first partial is sent even
    // if it reads the same as the last one.
    last_partial_.clear();
    if (text.empty()) return;
    (void)app_.emit("stt:final", {{"id", next_id_++}, {"text", with_full_stop(std::move(text))}});
    ++segments_;
  }

  host::AppHandle& app_;
  // Declared before api_ and stream_ because members are initialised in this order and both are
  // built from rec_. Holding it also keeps the recognizer alive until ~Worker has destroyed the
  // stream.
  std::shared_ptr<StreamRecognizer> rec_;
  const sherpa::Api& api_;
  const sherpa::OnlineStream* stream_;
  std::string last_partial_;
  std::string last_raw_;
  std::string last_normalized_;
  // Starts at 0 for each take; an empty sentence uses up no id.
  uint64_t next_id_ = 0;
  uint64_t segments_ = 0;
  std::vector<int64_t> times_us_;
};

}  // namespace

namespace {
// Reads only the top-level "text" member and stops there: the worker reads a
// result for every chunk, and the rest of it (tokens, timestamps) is unused.
class TextOnly : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::string text;
  bool null() override { return next(); }
  bool boolean(bool) override { return next(); }
  bool number_integer(number_integer_t) override { return next(); }
  bool number_unsigned(number_unsigned_t) override { return next(); }
  bool number_float(number_float_t, const string_t&) override { return next(); }
  bool string(string_t& v) override {
    // For {"tokens":["a"],"text":"hi"}, "a" arrives at depth 2 and is passed over; "hi" comes at
    // depth 1 right after its key and is taken.
    if (depth_ == 1 && want_) {
      text = std::move(v);
      return false;  // found: stop parsing
    }
    return next();
  }
  bool binary(binary_t&) override { return next(); }
  bool start_object(std::size_t) override {
    ++depth_;
    return next();
  }
  bool key(string_t& k) override {
    want_ = depth_ == 1 && k == "text";
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return next();
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A value uses up the key before it, so a "text" member that is a number, null, array or object
  // gives no text.
  bool next() {
    want_ = false;
    return true;
  }
  int depth_ = 0;
  bool want_ = false;
};
}  // namespace

std::string result_text(const char* json) {
  if (!json) return {};
  TextOnly reader;
  // The return value is false on the wanted early stop too, so it is not looked at; JSON that
  // breaks before the text yields an empty string.
  nlohmann::json::sax_parse(json, &reader, nlohmann::json::input_format_t::json, false);
  return std::move(reader.text);
}

tl::expected<std::shared_ptr<StreamRecognizer>, std::string> load_stream_recognizer(
    const std::filesystem::path& model_folder, const LibraryLoader& library, bool debug) {
  auto started = Clock::now();
  FileList files = collect_model_files(model_folder);
  auto encoder = pick_stream_model_file(files, "encoder", true);
  if (!encoder) return tl::unexpected(std::string("model has no encoder .onnx file"));
  auto decoder = pick_stream_model_file(files, "decoder", false);
  if (!decoder) return tl::unexpected(std::string("model has no decoder .onnx file"));
  auto joiner = pick_stream_model_file(files, "joiner", true);
  if (!joiner) return tl::unexpected(std::string("model has no joiner .onnx file"));
  auto tokens = pick_stream_tokens(files);
  if (!tokens) return tl::unexpected(std::string("model has no tokens.txt"));

  auto api = library();
  if (!api) return tl::unexpected(api.error());

  // Local copies give the c_str() pointers below something to point to until the create call has
  // returned.
  const std::string enc = encoder->string(), dec = decoder->string(), join = joiner->string(), tok = tokens->string();
  sherpa::Reserved<sherpa::OnlineRecognizerConfig> holder;
  auto& c = holder.config;
  c.feat_config = {16000, 80};
  c.model_config.transducer = {enc.c_str(), dec.c_str(), join.c_str()};
  c.model_config.tokens = tok.c_str();
  c.model_config.num_threads = 2;
  c.model_config.provider = "cpu";
  c.model_config.debug = debug ? 1 : 0;
  c.decoding_method = "greedy_search";
  c.max_active_paths = 4;
  // Worker::chunk relies on endpoints to split the take; with detection off, the whole take would
  // come as one final at the end.
  c.enable_endpoint = 1;
  c.rule1_min_trailing_silence = 2.4f;
  c.rule2_min_trailing_silence = 1.2f;
  c.rule3_min_utterance_length = 20.0f;
  c.blank_penalty = 0.0f;
  const sherpa::OnlineRecognizer* rec = (*api)->CreateOnlineRecognizer(&c);
  if (!rec) return tl::unexpected(std::string("the speech model could not be loaded (corrupt or incompatible files)"));
  kavo::log::get("kavo::stt::stream")
      ->info("speech model loaded in {} ms",
             std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
  return std::make_shared<StreamRecognizer>(*api, rec);
}

void run_stream_worker(host::AppHandle& app, std::shared_ptr<StreamRecognizer> recognizer,
                       std::shared_ptr<audio::AudioQueue> queue, std::shared_ptr<std::atomic<bool>> stop) {
  Worker worker(app, std::move(recognizer));
  for (;;) {
    auto message = queue->pop();
    if (!message) {
      // An empty pop alone does not end the take; only with stop set does the loop drain the queue
      // and leave.
      if (!stop->load()) continue;
      // Stopped: recognise what is still queued, then end.
      while (auto rest = queue->try_pop())
        if (auto* chunk = std::get_if<audio::Samples>(&*rest)) worker.chunk(chunk->samples);
      break;
    }
    if (auto* chunk = std::get_if<audio::Samples>(&*message)) {
      worker.chunk(chunk->samples);
      continue;
    }
    break;  // End or Error
  }
  worker.end_of_take();
}

}  // namespace kavo::stt
