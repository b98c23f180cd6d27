// The embedded commands of the input text: the inp walks their parsers
// share, the sub-parsers that parse_annotation tries, the voice commands
// and bracketed phonetic input. Positions are node pointers of inp; a
// parser returns PLX_DONE when it took the command (also when it read the
// command as text) and PLX_FAILED when the command is not its own.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "rules/runtimenames.h"
#include "synth/runtime/program.h"

namespace jp {

namespace jpcmd {

// The inp token after n, its name and character type.
void* next(ProgramInstance* pi, void* n);
int nameOf(ProgramInstance* pi, void* token);
int typeOf(ProgramInstance* pi, void* token);
// The position after the token after n when it is named `name`, else null.
void* pass(ProgramInstance* pi, void* n, uint8_t name);
// The position after the tokens spelling `word` from n, else null.
void* passWord(ProgramInstance* pi, void* n, std::initializer_list<uint8_t> word);
// The value of the single digit token that runs from n exactly to b, else -1.
int digitEndingAt(ProgramInstance* pi, void* n, void* b);
// True when the tokens from s to e are one or more digits.
bool digitsOnly(ProgramInstance* pi, void* s, void* e);
// The end of the run of digit tokens after n (n itself when none).
void* digitRunEnd(ProgramInstance* pi, void* n);
// Digits from s to e as a number, saturating at INT32_MAX rather than
// wrapping; a non-digit inside the span repeats the digit before it.
int32_t numberBetween(ProgramInstance* pi, void* s, void* e);
// The same as an int16 count, saturating at INT16_MAX.
int16_t shortNumberBetween(ProgramInstance* pi, void* s, void* e);
// Reports (code, value) to the host's setting callback.
void reportSetting(ProgramInstance* pi, int16_t code, int32_t value);

}  // namespace jpcmd

bool skip_annotation_blank(ProgramInstance* pi, void* p);
// Reads the command's characters from a to b as ordinary text; b moves past
// what was read. Always succeeds.
int end_annotation(ProgramInstance* pi, void* a, void*& b);

int parse_g_annotation(ProgramInstance* pi, void* x, void*& b);
int parse_digit_annotation(ProgramInstance* pi, void* x, void*& b);
int parse_percent_annotation(ProgramInstance* pi, void* a, void* x, void*& b);
int parse_ui_annotation(ProgramInstance* pi, void* x, void* b);
int parse_pp_annotation(ProgramInstance* pi, void* a, void* x, void*& b);
int parse_pause_annotation(ProgramInstance* pi, void* a, void* x, void*& b);
int parse_i_annotation(ProgramInstance* pi, void* a, void* x, void*& b);
int parse_e_annotation(ProgramInstance* pi, void* a, void* x, void*& b);
int parse_t_annotation(ProgramInstance* pi, void* a, void* x, void*& b);
int parse_a_annotation(ProgramInstance* pi, void* a, void* x, void*& b);
int parse_da_annotation(ProgramInstance* pi, void* a, void* x, void*& b);

// Voice commands: `v` at x.
int parse_v_annotation(ProgramInstance* pi, void* a, void* x, void*& b);

// Bracketed phonetic input from a (before the backquote); on success b is
// after the closing bracket. mode 1 waives the word-end test after it.
int phonetic_input(ProgramInstance* pi, void* a, void*& b, int16_t mode);
// True when the word's inp text after p starts with a backquote and `[`.
int phonetic_word_test(ProgramInstance* pi, void* p);

}  // namespace jp
