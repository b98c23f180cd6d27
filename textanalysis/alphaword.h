// The lattice's reader of a run of Latin letters that no lexicon holds: an
// English word read by the rewrite rules, or a run left to the letter names.
#pragma once

#include "textanalysis/latinreadings.h"
#include "textanalysis/morphcandidate.h"
#include "textanalysis/sentencebuffer.h"

namespace dic {

inline constexpr int kAlphaMaxRun = 17;  // a run this long is spelled
inline constexpr uint8_t kAlphaWordInfo0 = 0x18;
inline constexpr uint8_t kAlphaWordInfo1 = 0x40;

// Takes the run of Latin letters at `position` into `key` (ASCII, NUL-
// terminated, room for kAlphaMaxRun + 1); returns the letters taken. An
// upper-case letter after a lower-case one ends the run; a word-end letter
// is taken and ends it.
int takeLatinRun(const SentenceBuffer& sentence, int position, char* key);

// Fills *out (surface, reading, accent, class and info bytes; not its
// position) with the rules' reading of the run at `position`. False when the
// position is to be read as a single letter instead: spell-out mode, no
// rules, a run of 17, one or two capitals, a failed pass, or a reading over
// 24 morae (8 when the overflow readings are full).
bool alphaWord(const SentenceBuffer& sentence, int position, bool spellOut, LatinReadings& readings,
               OverflowReadings& overflow, MorphCandidate* out);

}  // namespace dic
