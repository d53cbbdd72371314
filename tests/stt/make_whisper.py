"""A tiny Whisper-shaped model: "hello world" while the input is loud, nothing in silence."""
import base64
import os

import numpy as np
from onnx import TensorProto, helper

from make_models import const, save

# id: text. Text tokens first, then the special ones.
TOKENS = [" hello", " world", "<|endoftext|>", "<|startoftranscript|>", "<|translate|>", "<|transcribe|>",
          "<|nospeech|>", "<|notimestamps|>", "<|blank|>"]
HELLO, WORLD, EOT, SOT, TRANSLATE, TRANSCRIBE, NO_SPEECH, NO_TIMESTAMPS, BLANK = range(len(TOKENS))
V = len(TOKENS)
LAYERS, TEXT_CTX, STATE = 1, 64, 4
# Normalised log-mel values of digital silence sit well below zero.
THRESHOLD = 0.0


def encoder(path):
    nodes = [
        helper.make_node("ReduceMax", ["mel"], ["peak"], axes=[1, 2], keepdims=1),  # (N, 1, 1)
        helper.make_node("Sub", ["peak", "threshold"], ["gate"]),
        helper.make_node("Unsqueeze", ["gate", "axis0"], ["gate4"]),  # (1, N, 1, 1)
        helper.make_node("Mul", ["gate4", "ones"], ["n_layer_cross_k"]),
        helper.make_node("Identity", ["n_layer_cross_k"], ["n_layer_cross_v"]),
    ]
    graph = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("mel", TensorProto.FLOAT, ["N", 80, "T"])],
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, [LAYERS, "N", 1, STATE])
         for n in ("n_layer_cross_k", "n_layer_cross_v")],
        [const("threshold", np.float32(THRESHOLD)), const("axis0", np.array([0], dtype=np.int64)),
         const("ones", np.ones((1, 1, 1, STATE), dtype=np.float32))])
    save(graph, path, {
        "model_type": "whisper-tiny", "n_mels": 80, "n_audio_ctx": 1500, "n_text_layer": LAYERS,
        "n_text_ctx": TEXT_CTX, "n_text_state": STATE, "n_vocab": V, "sot": SOT, "eot": EOT,
        "blank_id": BLANK, "translate": TRANSLATE, "transcribe": TRANSCRIBE, "is_multilingual": 0,
        "no_timestamps": NO_TIMESTAMPS, "no_speech": NO_SPEECH, "sot_sequence": str(SOT),
    })


def decoder(path):
    nxt = np.zeros((V, V), dtype=np.float32)
    nxt[NO_TIMESTAMPS, HELLO] = nxt[HELLO, WORLD] = nxt[WORLD, EOT] = 1.0
    eot_bias = np.zeros(V, dtype=np.float32)
    eot_bias[EOT] = 0.25  # wins unless the gate is clearly open
    cache = [LAYERS, "N", TEXT_CTX, STATE]
    nodes = [
        helper.make_node("ReduceMax", ["n_layer_cross_k"], ["gate"], keepdims=0),
        helper.make_node("Gather", ["next", "tokens"], ["onehot"], axis=0),  # (N, n, V)
        helper.make_node("Mul", ["onehot", "gate"], ["gated"]),
        helper.make_node("Add", ["gated", "eot_bias"], ["logits"]),
        helper.make_node("Identity", ["in_n_layer_self_k_cache"], ["out_n_layer_self_k_cache"]),
        helper.make_node("Identity", ["in_n_layer_self_v_cache"], ["out_n_layer_self_v_cache"]),
    ]
    graph = helper.make_graph(
        nodes, "decoder",
        [helper.make_tensor_value_info("tokens", TensorProto.INT64, ["N", "n"]),
         helper.make_tensor_value_info("in_n_layer_self_k_cache", TensorProto.FLOAT, cache),
         helper.make_tensor_value_info("in_n_layer_self_v_cache", TensorProto.FLOAT, cache),
         helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT, [LAYERS, "N", 1, STATE]),
         helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT, [LAYERS, "N", 1, STATE]),
         helper.make_tensor_value_info("offset", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, ["N", "n", V]),
         helper.make_tensor_value_info("out_n_layer_self_k_cache", TensorProto.FLOAT, cache),
         helper.make_tensor_value_info("out_n_layer_self_v_cache", TensorProto.FLOAT, cache)],
        [const("next", nxt), const("eot_bias", eot_bias)])
    save(graph, path, {})


def write(folder):
    os.makedirs(folder, exist_ok=True)
    encoder(os.path.join(folder, "tiny.en-encoder.int8.onnx"))
    decoder(os.path.join(folder, "tiny.en-decoder.int8.onnx"))
    with open(os.path.join(folder, "tiny.en-tokens.txt"), "w", encoding="utf-8") as f:
        for i, t in enumerate(TOKENS):
            f.write(base64.b64encode(t.encode()).decode() + f" {i}\n")
