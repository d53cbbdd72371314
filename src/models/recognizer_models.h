#pragma once
// The catalogue's speech models the recognisers load, best first: the first
// one installed is used.
#include <string_view>

namespace kavo::models {

inline constexpr std::string_view kStreamModelIds[] = {"stt-stream-zipformer-en-2023-06-26",
                                                       "stt-stream-zipformer-en-20m"};
inline constexpr std::string_view kFinalModelIds[] = {"stt-final-whisper-base-en", "stt-final-whisper-tiny-en",
                                                      "stt-final-whisper-small-en"};

}  // namespace kavo::models
