#!/usr/bin/python3
"""Writes tiny synthetic speech models that the real recognition library loads.

They recognise nothing: while the input is loud they emit the fixed words
"hello world hello ..." and in silence nothing, which is enough to exercise
the streaming worker, endpoints, the final pass and the text rules.

usage: make_models.py STREAM_DIR WHISPER_DIR
"""
import base64
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]
VOCAB = ["<blk>", "\u2581HELLO", "\u2581WORLD"]
# Loudness gate: log-mel features of digital silence sit near -15.9.
THRESHOLD = -10.0


def save(graph, path, meta):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="kavo-tests")
    model.ir_version = 8
    for k, v in meta.items():
        entry = model.metadata_props.add()
        entry.key, entry.value = k, str(v)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name=name)


def stream_encoder(path):
    dims, heads, qdim, vdim, left, kernel = 16, 2, 4, 4, 8, 3
    key_dim, val_dim, nonlin = qdim * heads, vdim * heads, 3 * dims // 4
    inputs = [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", 39, 80])]
    # Eight output frames of 40 ms per 32 input frames, as the library expects
    # of a zipformer; only the first frame of a chunk can carry a word, so
    # speech gives about three words a second and trailing silence is timed right.
    outputs = [helper.make_tensor_value_info("encoder_out", TensorProto.FLOAT, ["N", 8, len(VOCAB)])]
    nodes = []
    states = [
        ("cached_key_0", [left, "N", key_dim]),
        ("cached_nonlin_attn_0", [1, "N", left, nonlin]),
        ("cached_val1_0", [left, "N", val_dim]),
        ("cached_val2_0", [left, "N", val_dim]),
        ("cached_conv1_0", ["N", dims, kernel // 2]),
        ("cached_conv2_0", ["N", dims, kernel // 2]),
        ("embed_states", ["N", 128, 3, 19]),
    ]
    for name, shape in states:
        inputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, shape))
        outputs.append(helper.make_tensor_value_info("new_" + name, TensorProto.FLOAT, shape))
        nodes.append(helper.make_node("Identity", [name], ["new_" + name]))
    inputs.append(helper.make_tensor_value_info("processed_lens", TensorProto.INT64, ["N"]))
    outputs.append(helper.make_tensor_value_info("new_processed_lens", TensorProto.INT64, ["N"]))
    nodes.append(helper.make_node("Identity", ["processed_lens"], ["new_processed_lens"]))
    nodes += [
        helper.make_node("ReduceMean", ["x"], ["mean"], axes=[1, 2], keepdims=1),  # (N, 1, 1)
        helper.make_node("Sub", ["mean", "threshold"], ["gate"]),
        helper.make_node("Mul", ["gate", "mask"], ["encoder_out"]),
    ]
    init = [const("threshold", np.float32(THRESHOLD)),
            const("mask", np.array([[[0.0, 1.0, 1.0]] + [[0.0, 0.0, 0.0]] * 7], dtype=np.float32))]
    graph = helper.make_graph(nodes, "encoder", inputs, outputs, init)
    join = lambda v: ",".join(str(x) for x in v)
    save(graph, path, {
        "model_type": "zipformer2", "encoder_dims": join([dims]), "query_head_dims": join([qdim]),
        "value_head_dims": join([vdim]), "num_heads": join([heads]), "num_encoder_layers": join([1]),
        "cnn_module_kernels": join([kernel]), "left_context_len": join([left]), "T": 39,
        "decode_chunk_len": 32, "feature_dim": 80,
    })


def next_word_table():
    # After blank or WORLD comes HELLO; after HELLO comes WORLD.
    table = np.zeros((len(VOCAB), len(VOCAB)), dtype=np.float32)
    table[0, 1] = table[1, 2] = table[2, 1] = 1.0
    return table


def stream_decoder(path):
    nodes = [
        helper.make_node("Gather", ["y", "last"], ["y_last"], axis=1),  # (N,)
        helper.make_node("Gather", ["table", "y_last"], ["decoder_out"], axis=0),  # (N, V)
    ]
    graph = helper.make_graph(
        nodes, "decoder",
        [helper.make_tensor_value_info("y", TensorProto.INT64, ["N", 2])],
        [helper.make_tensor_value_info("decoder_out", TensorProto.FLOAT, ["N", len(VOCAB)])],
        [const("last", np.int64(1)), const("table", next_word_table())])
    save(graph, path, {"vocab_size": len(VOCAB), "context_size": 2})


def stream_joiner(path):
    graph = helper.make_graph(
        [helper.make_node("Mul", ["encoder_out", "decoder_out"], ["logit"])], "joiner",
        [helper.make_tensor_value_info("encoder_out", TensorProto.FLOAT, ["N", len(VOCAB)]),
         helper.make_tensor_value_info("decoder_out", TensorProto.FLOAT, ["N", len(VOCAB)])],
        [helper.make_tensor_value_info("logit", TensorProto.FLOAT, ["N", len(VOCAB)])], [])
    save(graph, path, {"joiner_dim": len(VOCAB)})


def write_stream(folder):
    os.makedirs(folder, exist_ok=True)
    stream_encoder(os.path.join(folder, "encoder-epoch-99-avg-1.int8.onnx"))
    stream_decoder(os.path.join(folder, "decoder-epoch-99-avg-1.onnx"))
    stream_joiner(os.path.join(folder, "joiner-epoch-99-avg-1.int8.onnx"))
    with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as f:
        for i, t in enumerate(VOCAB):
            f.write(f"{t} {i}\n")


if __name__ == "__main__":
    write_stream(sys.argv[1])
    if len(sys.argv) > 2:
        sys.dont_write_bytecode = True
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import make_whisper  # noqa: E402
        make_whisper.write(sys.argv[2])
