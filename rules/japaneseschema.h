// The stream schema of the Japanese rule program: ten streams with their
// fields, value names, accessors, default records and feature tables.
#pragma once

#include <array>
#include <cstdint>

#include "synth/runtime/program.h"

enum JpStream : uint8_t {
  JP_CHAR_COUNT = 0,
  JP_INP = 1,
  JP_PHONE = 2,
  JP_MORPH = 3,
  JP_WORD = 4,
  JP_INTON_PHR = 5,
  JP_KLATT = 6,
  JP_SYLLABLE = 7,
  JP_F0 = 8,
  JP_MS = 9,
  JP_STREAM_COUNT = 10,
};

constexpr int JP_INP_NAME_COUNT = 207;
constexpr int JP_PHONE_NAME_COUNT = 26;
constexpr int JP_INP_FEATURE_BYTES = 4;
constexpr int JP_PHONE_FEATURE_BYTES = 6;

// The program's schema; the run-time writes only the rows' reset words.
extern StreamDesc StreamTable[JP_STREAM_COUNT];

// Stores the feature-row sizes of inp and phone; run once at control
// set-up, before the first token is made.
void initStreamKeyOffsets();

// The feature rows, by key code.
extern const std::array<unsigned char, JP_INP_NAME_COUNT * JP_INP_FEATURE_BYTES> kJpInpFeatures;
extern const std::array<unsigned char, JP_PHONE_NAME_COUNT * JP_PHONE_FEATURE_BYTES> kJpPhoneFeatures;
