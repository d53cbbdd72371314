/*
 * Makes everything on the first call to get() and keeps it in one temp folder for the rest of the
 * program, so tests share the cost of the slow tools. A tool that fails is noted in ok(), which
 * tests check before they rely on the models or the clip.
 */
#pragma once
// Synthetic speech models and spoken test clips, made once per test program
// with the system's python3-onnx and espeak-ng.
#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kavo::testing {

class SpeechFixtures {
 public:
  static SpeechFixtures& get() {
    static SpeechFixtures f;
    return f;
  }
  std::filesystem::path stream_model() const { return dir_.path() / "stream"; }
  std::filesystem::path whisper_model() const { return dir_.path() / "whisper"; }
  bool ok() const { return ok_; }

  // "hello world" spoken by espeak-ng, 16 kHz mono floats.
  const std::vector<float>& hello() const { return hello_; }

  // Copies a model into <models>/<id> and marks it installed.
  static void install(const std::filesystem::path& from, const std::filesystem::path& models, const std::string& id) {
    std::filesystem::create_directories(models / id);
    // The copy refuses to overwrite, so installing the same id twice into one models folder
    // throws. The marker is written after it, once all files are in place.
    std::filesystem::copy(from, models / id, std::filesystem::copy_options::recursive);
    std::FILE* f = std::fopen((models / id / ".complete").c_str(), "w");
    if (f) std::fclose(f);
  }

 private:
  SpeechFixtures() {
    const char* src = std::getenv("KAVO_SOURCE_DIR");
    std::string script = std::string(src ? src : ".") + "/tests/stt/make_models.py";
    // The quotes keep a path with spaces together as one shell argument.
    std::string cmd =
        "/usr/bin/python3 '" + script + "' '" + stream_model().string() + "' '" + whisper_model().string() + "'";
    ok_ = std::system(cmd.c_str()) == 0;
    auto raw = dir_.path() / "hello-raw.wav";
    auto wav = dir_.path() / "hello.wav";
    // sox brings the clip to the 16 kHz mono that the models take, and runs only if espeak-ng
    // succeeded.
    std::string speak = "espeak-ng -w '" + raw.string() + "' 'hello world' && sox '" + raw.string() +
                        "' -r 16000 -c 1 -b 16 '" + wav.string() + "'";
    // If the models failed, the clip is not made at all. The file then cannot be opened, hello_
    // stays empty and ok_ stays false.
    ok_ = ok_ && std::system(speak.c_str()) == 0;
    SF_INFO info{};
    if (SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info)) {
      // One float per frame is enough room only because the clip was made mono.
      hello_.resize(static_cast<size_t>(info.frames));
      sf_readf_float(f, hello_.data(), info.frames);
      sf_close(f);
    }
    ok_ = ok_ && !hello_.empty();
  }
  TempDir dir_;
  bool ok_ = false;
  std::vector<float> hello_;
};

}  // namespace kavo::testing
