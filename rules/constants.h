// Start-up constants of the Japanese rule program. The rule language keeps
// them in int16 variables set once at start-up; here they are compile-time
// constants, and only the values that start-up sets more than once (the
// dialect defaults), `dialect` and the voice tables are rule variables.
#pragma once

#include <cstdint>

#include "rules/variables.h"

namespace jp {

// Parameter tracks, in the run-time's track order.
enum JpTrack : int16_t {
    JP_TRACK_F0,
    JP_TRACK_F1,
    JP_TRACK_F2,
    JP_TRACK_F3,
    JP_TRACK_F4,
    JP_TRACK_F5,
    JP_TRACK_B1,
    JP_TRACK_B2,
    JP_TRACK_B3,
    JP_TRACK_B4,
    JP_TRACK_B5,
    JP_TRACK_FNP,
    JP_TRACK_FNZ,
    JP_TRACK_FTP,
    JP_TRACK_FTZ,
    JP_TRACK_TL,
    JP_TRACK_OQ,
    JP_TRACK_FL,
    JP_TRACK_DI,
    JP_TRACK_AV,
    JP_TRACK_AH,
    JP_TRACK_AF,
    JP_TRACK_A1F,
    JP_TRACK_A2F,
    JP_TRACK_A3F,
    JP_TRACK_A4F,
    JP_TRACK_A5F,
    JP_TRACK_AB,
    JP_TRACK_COUNT,
};
static_assert(JP_TRACK_COUNT == 28);

// Track-write modes.
constexpr int16_t JP_TRACK_MODE_1 = 1;
constexpr int16_t JP_TRACK_MODE_2 = 2;
constexpr int16_t JP_TRACK_MODE_3 = 3;

// Language variants; `dialect` is always variant 8 while rules run.
constexpr int16_t JP_VARIANT_1 = 1;
constexpr int16_t JP_VARIANT_2 = 2;
constexpr int16_t JP_VARIANT_3 = 3;
constexpr int16_t JP_VARIANT_4 = 4;
constexpr int16_t JP_VARIANT_5 = 5;
constexpr int16_t JP_VARIANT_6 = 6;
constexpr int16_t JP_VARIANT_7 = 7;
constexpr int16_t JP_VARIANT_8 = 8;

// Input limits, in characters.
constexpr int16_t JP_CLAUSE_CHAR_LIMIT = 16000;
constexpr int16_t JP_INPUT_CHAR_LIMIT = 8000;
constexpr int16_t JP_CHUNK_CHAR_LIMIT = JP_INPUT_CHAR_LIMIT;

// Output modes.
constexpr int16_t JP_OUTPUT_NONE = 0;
constexpr int16_t JP_OUTPUT_SPEECH = 1;
constexpr int16_t JP_OUTPUT_CONCAT = 2;

// The dialect defaults: start-up sets the first values, then
// dialect_defaults the second.
constexpr int16_t JP_SENTENCE_END_PAUSE_FIRST = 400;
constexpr int16_t JP_DEFAULT_PAUSE_FIRST = 150;
constexpr int16_t JP_PHONETIC_INPUT_MODE_FIRST = 2;
constexpr int16_t JP_SENTENCE_END_PAUSE = 700;
constexpr int16_t JP_DEFAULT_PAUSE = 300;
constexpr int16_t JP_PHONETIC_INPUT_MODE = 1;

// Built-in voices 1-9, columns g, h, b, f, r, y, s, v; voice 9 exists only
// in the voice preset (it is not a rule variable).
constexpr int JP_VOICE_COUNT = 9;
inline constexpr int16_t kJpVoices[JP_VOICE_COUNT][JP_VOICE_VALUES] = {
    {0, 50, 65, 30, 0, 0, 46, 92},  {1, 50, 89, 39, 0, 0, 46, 92},   {1, 22, 93, 35, 0, 0, 50, 90},
    {0, 86, 56, 47, 0, 0, 50, 93},  {0, 50, 69, 34, 0, 0, 70, 92},   {1, 56, 89, 35, 0, 40, 70, 95},
    {1, 45, 68, 30, 3, 40, 50, 90}, {0, 30, 61, 44, 18, 20, 50, 90}, {0, 50, 69, 34, 0, 0, 50, 92},
};
// Voice-constant sets 1 and 2: b, f, s, v (the values of voices 1 and 2).
inline constexpr int16_t kJpVoiceConstants[JP_VOICE_CONSTANT_SETS][JP_VOICE_CONSTANT_VALUES] = {{65, 30, 46, 92},
                                                                                                {89, 39, 46, 92}};

// Column of each voice letter in the voice tables.
enum JpVoiceColumn : uint8_t {
    JP_VOICE_G,
    JP_VOICE_H,
    JP_VOICE_B,
    JP_VOICE_F,
    JP_VOICE_R,
    JP_VOICE_Y,
    JP_VOICE_S,
    JP_VOICE_V,
};

// The streams of the ten-stream operations (resets, links), in order.
inline constexpr uint8_t kJpAllStreams[JP_STREAM_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

}  // namespace jp
