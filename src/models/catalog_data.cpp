/*
 * Holds the built-in catalogue as one raw string literal and hands it out as a view. The compiler
 * sees only text, so a slip in the JSON shows up at run time, when load_model_catalog parses and
 * checks it. The `json` delimiter lets quotes and parentheses stand unescaped in the notes. Speech
 * entries carry a url, a checksum and both sizes, while language models carry a tag and one size,
 * as check_model demands for each kind. The tiers refer to the models by id, so renaming a model
 * means changing each tier that names it.
 */
#include "models/catalog.h"

namespace kavo::models {

namespace {
// models.json. Speech-model sizes and checksums were measured by downloading
// each archive twice; language-model sizes are the sum of the layers in the
// model registry's manifest.
constexpr std::string_view kCatalog = R"json({
  "version": 1,
  "models": [
    {
      "id": "stt-stream-zipformer-en-20m",
      "kind": "stt-stream",
      "url": "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/sherpa-onnx-streaming-zipformer-en-20M-2023-02-17.tar.bz2",
      "sha256": "9c559283e8498d3fe95913c79ca1cb454bb26281ac2b102b41306c7d752765d9",
      "size_bytes": 127887156,
      "installed_bytes": 136398588,
      "license_id": "sherpa-zipformer-en-20m",
      "min_ram_gb": 2,
      "notes": "Icefall LibriSpeech streaming zipformer (20M parameters). Smallest and fastest live recogniser. min_ram_gb is an estimate; size and checksum were measured by downloading twice."
    },
    {
      "id": "stt-stream-zipformer-en-2023-06-26",
      "kind": "stt-stream",
      "url": "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/sherpa-onnx-streaming-zipformer-en-2023-06-26.tar.bz2",
      "sha256": "639e25b578e9e997131402199419c13a941f8e4e198e2da1ce57dbf5cf401282",
      "size_bytes": 310414022,
      "installed_bytes": 335746916,
      "license_id": "sherpa-zipformer-en-2023-06-26",
      "min_ram_gb": 4,
      "notes": "Icefall LibriSpeech streaming zipformer, larger. The default live recogniser of every tier. min_ram_gb is an estimate; size and checksum were measured by downloading twice."
    },
    {
      "id": "stt-final-whisper-tiny-en",
      "kind": "stt-final",
      "url": "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/sherpa-onnx-whisper-tiny.en.tar.bz2",
      "sha256": "2bd6cf965c8bb3e068ef9fa2191387ee63a9dfa2a4e37582a8109641c20005dd",
      "size_bytes": 118071777,
      "installed_bytes": 256603197,
      "license_id": "whisper-tiny-en",
      "min_ram_gb": 2,
      "notes": "OpenAI Whisper tiny.en converted for sherpa-onnx. Fastest final pass. min_ram_gb is an estimate; size and checksum were measured by downloading twice."
    },
    {
      "id": "stt-final-whisper-base-en",
      "kind": "stt-final",
      "url": "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/sherpa-onnx-whisper-base.en.tar.bz2",
      "sha256": "475bc7052ce299c007f6d5d5407ba8601f819a2867f6eecee510ed17df581542",
      "size_bytes": 208576005,
      "installed_bytes": 453084831,
      "license_id": "whisper-base-en",
      "min_ram_gb": 4,
      "notes": "OpenAI Whisper base.en converted for sherpa-onnx. Default final pass of the low and mid tiers. min_ram_gb is an estimate; size and checksum were measured by downloading twice."
    },
    {
      "id": "stt-final-whisper-small-en",
      "kind": "stt-final",
      "url": "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/sherpa-onnx-whisper-small.en.tar.bz2",
      "sha256": "0cdba2b8aaab69e04847f3427cc9709574112e67913a1a84b7fec3a8729faa9a",
      "size_bytes": 635693775,
      "installed_bytes": 1344979489,
      "license_id": "whisper-small-en",
      "min_ram_gb": 8,
      "notes": "OpenAI Whisper small.en converted for sherpa-onnx. Most accurate final pass, used by the high tier. min_ram_gb is an estimate; size and checksum were measured by downloading twice."
    },
    {
      "id": "llm-granite4-3b",
      "kind": "llm",
      "size_bytes": 2099520968,
      "ollama_tag": "granite4:3b",
      "license_id": "granite4-3b",
      "min_ram_gb": 8,
      "status": "tested",
      "notes": "IBM Granite 4, 3B. The low tier's model. Size is the sum of the registry manifest's layers; min_ram_gb is an estimate. Internal evaluation: mean score 0.78, median 3.1 s per prompt."
    },
    {
      "id": "llm-qwen3-4b-instruct-2507",
      "kind": "llm",
      "size_bytes": 2497293316,
      "ollama_tag": "qwen3:4b-instruct-2507-q4_K_M",
      "license_id": "qwen3-4b-instruct-2507",
      "min_ram_gb": 16,
      "status": "tested",
      "notes": "Qwen3 4B instruct (2507), q4_K_M. The mid tier's model. Size is the sum of the registry manifest's layers; min_ram_gb is an estimate. Internal evaluation: mean score 0.84, median 3.9 s per prompt."
    },
    {
      "id": "llm-qwen3-8b",
      "kind": "llm",
      "size_bytes": 5225387677,
      "ollama_tag": "qwen3:8b",
      "license_id": "qwen3-8b",
      "min_ram_gb": 32,
      "status": "tested",
      "notes": "Qwen3 8B. The high tier's model. Size is the sum of the registry manifest's layers; min_ram_gb is an estimate. Internal evaluation: mean score 0.88, median 6.2 s per prompt."
    },
    {
      "id": "llm-qwen3-1-7b",
      "kind": "llm",
      "size_bytes": 1359292957,
      "ollama_tag": "qwen3:1.7b",
      "license_id": "qwen3-1-7b",
      "min_ram_gb": 8,
      "status": "tested",
      "notes": "Qwen3 1.7B. An unassigned alternative for small machines. Size is the sum of the registry manifest's layers; min_ram_gb is an estimate. Internal evaluation: mean score 0.69, median 2.0 s per prompt."
    },
    {
      "id": "llm-phi4-mini",
      "kind": "llm",
      "size_bytes": 2491876363,
      "ollama_tag": "phi4-mini:3.8b",
      "license_id": "phi4-mini",
      "min_ram_gb": 16,
      "status": "tested",
      "notes": "Microsoft Phi-4 mini, 3.8B. An unassigned alternative. Size is the sum of the registry manifest's layers; min_ram_gb is an estimate. Internal evaluation: mean score 0.76, median 3.8 s per prompt."
    },
    {
      "id": "llm-gemma4-e2b",
      "kind": "llm",
      "size_bytes": 4587156264,
      "ollama_tag": "gemma4:e2b",
      "license_id": "gemma4-e2b",
      "min_ram_gb": 16,
      "status": "untested",
      "notes": "Gemma 4 E2B. An unassigned alternative, not yet evaluated. Size is the sum of the registry manifest's layers; min_ram_gb is an estimate."
    },
    {
      "id": "llm-gemma4-e4b",
      "kind": "llm",
      "size_bytes": 6583656264,
      "ollama_tag": "gemma4:e4b",
      "license_id": "gemma4-e4b",
      "min_ram_gb": 16,
      "status": "untested",
      "notes": "Gemma 4 E4B. An unassigned alternative, not yet evaluated. Size is the sum of the registry manifest's layers; min_ram_gb is an estimate."
    }
  ],
  "llm_tiers": [
    {
      "id": "low",
      "min_ram_gb": 8,
      "llm_model_id": "llm-granite4-3b",
      "stt_final_model_id": "stt-final-whisper-base-en",
      "stt_stream_model_id": "stt-stream-zipformer-en-2023-06-26"
    },
    {
      "id": "mid",
      "min_ram_gb": 16,
      "llm_model_id": "llm-qwen3-4b-instruct-2507",
      "stt_final_model_id": "stt-final-whisper-base-en",
      "stt_stream_model_id": "stt-stream-zipformer-en-2023-06-26"
    },
    {
      "id": "high",
      "min_ram_gb": 32,
      "min_vram_gb": 12,
      "llm_model_id": "llm-qwen3-8b",
      "stt_final_model_id": "stt-final-whisper-small-en",
      "stt_stream_model_id": "stt-stream-zipformer-en-2023-06-26"
    }
  ]
}
)json";
}  // namespace

// The view points at static storage, so it stays valid for the whole run and needs no copy. An
// edited text must still pass validate: tiers stay in rising min_ram_gb, now 8, 16 and 32, and
// each tier's three ids must name entries of the matching kind. For a speech model, url, sha256,
// size_bytes and installed_bytes describe one archive and change together. The present archives
// unpack to at most about 2.2 times their size, for example 1344979489 / 635693775 = 2.1 for
// whisper-small, far below the tenfold limit of kUnpackMultiple.
std::string_view compiled_catalog_text() { return kCatalog; }

}  // namespace kavo::models
