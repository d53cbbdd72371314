// Licences that no file on this machine states: the runtimes Kavo uses and the
// models of its catalogue, as their publishers state them. A catalogue model
// without a row here stops the build.

/** The MIT licence as its publishers ship it, under their copyright line; for
 * runtimes that come without their LICENSE file. */
const mitText = (holder) => `MIT License

Copyright (c) ${holder}

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
`;

export const RUNTIMES = [
  {
    id: 'qt-webengine',
    name: 'Qt WebEngine (Chromium)',
    fields: {
      license_spdx: 'LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only',
      attribution: 'The Qt Company Ltd. and the Chromium authors',
      source_url: 'https://www.qt.io/',
    },
  },
  {
    id: 'sherpa-onnx',
    name: 'sherpa-onnx',
    fields: {
      attribution: 'Xiaomi Corporation and the k2-fsa authors',
      license_url: 'https://github.com/k2-fsa/sherpa-onnx/blob/master/LICENSE',
      source_url: 'https://github.com/k2-fsa/sherpa-onnx',
    },
  },
  {
    id: 'onnxruntime',
    name: 'ONNX Runtime',
    // The sherpa-onnx package ships the library without its LICENSE file.
    text: mitText('Microsoft Corporation'),
    fields: {
      license_spdx: 'MIT',
      attribution: 'Microsoft Corporation',
      license_url: 'https://github.com/microsoft/onnxruntime/blob/main/LICENSE',
      source_url: 'https://github.com/microsoft/onnxruntime',
    },
  },
  {
    id: 'ollama',
    name: 'Ollama',
    text: mitText('Ollama'),
    fields: {
      version: 'installed separately',
      license_spdx: 'MIT',
      license_url: 'https://github.com/ollama/ollama/blob/main/LICENSE',
      source_url: 'https://github.com/ollama/ollama',
    },
  },
];

const zipformer = {
  spdx: 'Apache-2.0',
  attribution: 'The k2-fsa icefall authors',
  license_url: 'https://github.com/k2-fsa/icefall/blob/master/LICENSE',
};
const whisper = {
  spdx: 'MIT',
  attribution: 'OpenAI',
  license_url: 'https://github.com/openai/whisper/blob/main/LICENSE',
};
const qwen3 = {
  spdx: 'Apache-2.0',
  attribution: 'Alibaba Cloud, Qwen team',
  license_url: 'https://huggingface.co/Qwen/Qwen3-8B/blob/main/LICENSE',
  source_url: 'https://ollama.com/library/qwen3',
};
const gemma4 = {
  spdx: 'Apache-2.0',
  attribution: 'Google DeepMind',
  license_url: 'https://ai.google.dev/gemma/apache_2',
  source_url: 'https://ollama.com/library/gemma4',
};

/** By the catalogue's `license_id`. */
export const MODEL_LICENCES = {
  'sherpa-zipformer-en-20m': { name: 'Streaming Zipformer, English (20M)', ...zipformer },
  'sherpa-zipformer-en-2023-06-26': { name: 'Streaming Zipformer, English (2023-06-26)', ...zipformer },
  'whisper-tiny-en': { name: 'Whisper tiny.en', ...whisper },
  'whisper-base-en': { name: 'Whisper base.en', ...whisper },
  'whisper-small-en': { name: 'Whisper small.en', ...whisper },
  'granite4-3b': {
    name: 'Granite 4.0 3B',
    spdx: 'Apache-2.0',
    attribution: 'IBM',
    license_url: 'https://www.apache.org/licenses/LICENSE-2.0',
    source_url: 'https://ollama.com/library/granite4',
  },
  'qwen3-4b-instruct-2507': { name: 'Qwen3 4B Instruct 2507', ...qwen3 },
  'qwen3-8b': { name: 'Qwen3 8B', ...qwen3 },
  'qwen3-1-7b': { name: 'Qwen3 1.7B', ...qwen3 },
  'phi4-mini': {
    name: 'Phi-4-mini',
    spdx: 'MIT',
    attribution: 'Microsoft',
    license_url: 'https://huggingface.co/microsoft/Phi-4-mini-instruct/blob/main/LICENSE',
    source_url: 'https://ollama.com/library/phi4-mini',
  },
  'gemma4-e2b': { name: 'Gemma 4 E2B', ...gemma4 },
  'gemma4-e4b': { name: 'Gemma 4 E4B', ...gemma4 },
};
