/*
 * Lays out, in plain C types, the configuration records passed to the speech library and the table
 * of functions called in it. The small per-model records are nested by value in a model config,
 * which sits in a recognizer config beside the feature and decoding settings.
 * load_stream_recognizer fills such a config inside Reserved and passes its address to the
 * library, so size, order and padding are part of the contract. The calls then work on opaque
 * handles, which the caller gives back through the matching Destroy function.
 */
#pragma once
// Our declarations of the part of the sherpa-onnx C API (version 2.0.3) that
// Kavo calls. The library is loaded at run time, so no header of it is needed;
// the records below must match that version field by field, in order. Every
// record is zero-filled before use: a zero or null field means "the library's
// default". The trailing reserve guards against fields appended after ours.
#include <cstdint>

namespace kavo::stt::sherpa {

struct FeatureConfig {
  int32_t sample_rate;
  int32_t feature_dim;
};

struct HomophoneReplacerConfig {
  // Text fields in these records are borrowed pointers: the strings they point to must live at
  // least until the create call returns.
  const char* dict_dir;
  const char* lexicon;
  const char* rule_fsts;
};

// ---- streaming recognizer ----
struct OnlineTransducerModelConfig {
  const char* encoder;
  const char* decoder;
  const char* joiner;
};
struct OnlineParaformerModelConfig {
  const char* encoder;
  const char* decoder;
};
// Serves the online model kinds described by a single path; the member name in OnlineModelConfig
// tells which kind is meant.
struct OnlineOneFileModelConfig {
  const char* model;
};

struct OnlineModelConfig {
  OnlineTransducerModelConfig transducer;
  OnlineParaformerModelConfig paraformer;
  OnlineOneFileModelConfig zipformer2_ctc;
  const char* tokens;
  // On a 64-bit build a lone int32_t before a pointer is followed by 4 bytes of padding: this
  // field is at offset 56 and provider at 64.
  int32_t num_threads;
  const char* provider;
  int32_t debug;
  const char* model_type;
  const char* modeling_unit;
  const char* bpe_vocab;
  const char* tokens_buf;
  int32_t tokens_buf_size;
  OnlineOneFileModelConfig nemo_ctc;
  OnlineOneFileModelConfig t_one_ctc;
};

struct OnlineCtcFstDecoderConfig {
  const char* graph;
  int32_t max_active;
};

struct OnlineRecognizerConfig {
  FeatureConfig feat_config;
  OnlineModelConfig model_config;
  const char* decoding_method;
  // Five 4-byte fields run from offset 152 to 172 on a 64-bit build; 4 bytes of padding then put
  // hotwords_file at 176.
  int32_t max_active_paths;
  int32_t enable_endpoint;
  float rule1_min_trailing_silence;
  float rule2_min_trailing_silence;
  float rule3_min_utterance_length;
  const char* hotwords_file;
  float hotwords_score;
  OnlineCtcFstDecoderConfig ctc_fst_decoder_config;
  const char* rule_fsts;
  const char* rule_fars;
  float blank_penalty;
  const char* hotwords_buf;
  int32_t hotwords_buf_size;
  HomophoneReplacerConfig hr;
};

// ---- offline recognizer ----
struct OfflineTransducerModelConfig {
  const char* encoder;
  const char* decoder;
  const char* joiner;
};
// Shared by nine members of OfflineModelConfig, so a field added here for one model kind would
// change the others too.
struct OfflineOneFileModelConfig {
  const char* model;
};
struct OfflineWhisperModelConfig {
  const char* encoder;
  const char* decoder;
  const char* language;
  const char* task;
  int32_t tail_paddings;
  int32_t enable_token_timestamps;
  int32_t enable_segment_timestamps;
};
struct OfflineSenseVoiceModelConfig {
  const char* model;
  const char* language;
  int32_t use_itn;
};
struct OfflineMoonshineModelConfig {
  const char* preprocessor;
  const char* encoder;
  const char* uncached_decoder;
  const char* cached_decoder;
  const char* merged_decoder;
};
struct OfflineTwoFileModelConfig {
  const char* encoder;
  const char* decoder;
};
struct OfflineCanaryModelConfig {
  const char* encoder;
  const char* decoder;
  const char* src_lang;
  const char* tgt_lang;
  int32_t use_pnc;
};
struct OfflineFunAsrNanoModelConfig {
  const char* encoder_adaptor;
  const char* llm;
  const char* embedding;
  const char* tokenizer;
  const char* system_prompt;
  const char* user_prompt;
  int32_t max_new_tokens;
  float temperature;
  float top_p;
  int32_t seed;
  const char* language;
  int32_t itn;
  const char* hotwords;
};
struct OfflineQwen3AsrModelConfig {
  const char* conv_frontend;
  const char* encoder;
  const char* decoder;
  const char* tokenizer;
  int32_t max_total_len;
  int32_t max_new_tokens;
  float temperature;
  float top_p;
  int32_t seed;
  const char* hotwords;
};
struct OfflineCohereTranscribeModelConfig {
  const char* encoder;
  const char* decoder;
  const char* language;
  int32_t use_punct;
  int32_t use_itn;
};

// The models sit here by value, not by pointer, so a pointer added to one of them moves what
// follows it, down to the last member of the recognizer config.
struct OfflineModelConfig {
  OfflineTransducerModelConfig transducer;
  OfflineOneFileModelConfig paraformer;
  OfflineOneFileModelConfig nemo_ctc;
  OfflineWhisperModelConfig whisper;
  OfflineOneFileModelConfig tdnn;
  const char* tokens;
  int32_t num_threads;
  int32_t debug;
  const char* provider;
  const char* model_type;
  const char* modeling_unit;
  const char* bpe_vocab;
  const char* telespeech_ctc;
  OfflineSenseVoiceModelConfig sense_voice;
  OfflineMoonshineModelConfig moonshine;
  OfflineTwoFileModelConfig fire_red_asr;
  OfflineOneFileModelConfig dolphin;
  OfflineOneFileModelConfig zipformer_ctc;
  OfflineCanaryModelConfig canary;
  OfflineOneFileModelConfig wenet_ctc;
  OfflineOneFileModelConfig omnilingual;
  OfflineOneFileModelConfig medasr;
  OfflineFunAsrNanoModelConfig funasr_nano;
  OfflineOneFileModelConfig fire_red_asr_ctc;
  OfflineQwen3AsrModelConfig qwen3_asr;
  OfflineCohereTranscribeModelConfig cohere_transcribe;
};

struct OfflineLMConfig {
  const char* model;
  float scale;
};

struct OfflineRecognizerConfig {
  FeatureConfig feat_config;
  OfflineModelConfig model_config;
  OfflineLMConfig lm_config;
  const char* decoding_method;
  int32_t max_active_paths;
  const char* hotwords_file;
  float hotwords_score;
  const char* rule_fsts;
  const char* rule_fars;
  float blank_penalty;
  HomophoneReplacerConfig hr;
};

// A record followed by zeroed room for fields a later library might append.
template <class T>
struct Reserved {
  // Kept first, so the address of config is the start of the holder and a read past its end falls
  // into reserve.
  T config{};
  // Covers growth at the tail only; a nested record that grows shifts fields inside T, which this
  // room cannot make up for.
  unsigned char reserve[1024]{};
};

// Declared without a body: callers only pass these pointers back to the library, and separate
// types stop an online handle from going to an offline function.
struct OnlineRecognizer;
struct OnlineStream;
struct OfflineRecognizer;
struct OfflineStream;

// The functions we call, resolved from the loaded library.
struct Api {
  // Order is free here, unlike in the records above, because bind_all fills each member by symbol
  // name; the signatures must still fit the library.
  const char* (*GetVersionStr)();
  const OnlineRecognizer* (*CreateOnlineRecognizer)(const OnlineRecognizerConfig*);
  void (*DestroyOnlineRecognizer)(const OnlineRecognizer*);
  const OnlineStream* (*CreateOnlineStream)(const OnlineRecognizer*);
  void (*DestroyOnlineStream)(const OnlineStream*);
  void (*OnlineStreamAcceptWaveform)(const OnlineStream*, int32_t sample_rate, const float* samples, int32_t n);
  int32_t (*IsOnlineStreamReady)(const OnlineRecognizer*, const OnlineStream*);
  void (*DecodeOnlineStream)(const OnlineRecognizer*, const OnlineStream*);
  // The returned text is the caller's to release through DestroyOnlineStreamResultJson; copy what
  // is needed first, as Worker::read_text does.
  const char* (*GetOnlineStreamResultAsJson)(const OnlineRecognizer*, const OnlineStream*);
  void (*DestroyOnlineStreamResultJson)(const char*);
  int32_t (*OnlineStreamIsEndpoint)(const OnlineRecognizer*, const OnlineStream*);
  void (*OnlineStreamReset)(const OnlineRecognizer*, const OnlineStream*);
  void (*OnlineStreamInputFinished)(const OnlineStream*);

  const OfflineRecognizer* (*CreateOfflineRecognizer)(const OfflineRecognizerConfig*);
  void (*DestroyOfflineRecognizer)(const OfflineRecognizer*);
  const OfflineStream* (*CreateOfflineStream)(const OfflineRecognizer*);
  void (*DestroyOfflineStream)(const OfflineStream*);
  void (*AcceptWaveformOffline)(const OfflineStream*, int32_t sample_rate, const float* samples, int32_t n);
  void (*DecodeOfflineStream)(const OfflineRecognizer*, const OfflineStream*);
  const char* (*GetOfflineStreamResultAsJson)(const OfflineStream*);
  void (*DestroyOfflineStreamResultJson)(const char*);
};

}  // namespace kavo::stt::sherpa
