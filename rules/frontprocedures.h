// The procedures of the rule program's front half that only the front half
// calls: input reading, clause processing, the embedded commands it
// recognises, phrase construction, word phonology and the phonetic listing.
// Node arguments are plain node pointers; each returns PLX_DONE or
// PLX_FAILED like every rule procedure.
#pragma once

#include <cstdint>

#include "rules/runtimenames.h"
#include "synth/runtime/program.h"

namespace jp {

// --- Input reading and text positions ---------------------------------------------
int read_chunk_chars(ProgramInstance* pi);
int insert_chunk_count(ProgramInstance* pi);
int sentence_break_test(ProgramInstance* pi, void* p);
int force_sentence_break(ProgramInstance* pi, int16_t count);
int16_t chunk_char_count(ProgramInstance* pi);
int16_t count_inp_tokens(ProgramInstance* pi, void* a, void* b);
int16_t chars_since_count(ProgramInstance* pi, void* p, int16_t n);
void scan_char_count(ProgramInstance* pi, void* a, void* b, void*& c, int16_t& n, int16_t base);
void count_chars_between(ProgramInstance* pi, void* a, void* b, int16_t& m, int16_t& n);
int rebuild_char_counts(ProgramInstance* pi, void* p);
// Position increment and index marks of p (text_pos_of_token and
// index_marks_since together).
void text_pos_of_token(ProgramInstance* pi, void* p, int16_t& pos, int16_t& last, int16_t& lastIndex, int16_t& marks);
int index_mark_reports(ProgramInstance* pi, int16_t n);

// --- Text normalisation and word creation -------------------------------------------
// A pointer result comes back in q; each fails without touching it.
int scan_token(ProgramInstance* pi, void* p, void*& q);
bool word_end_test(ProgramInstance* pi, void* p);
int afterslash_test(ProgramInstance* pi, void* p, void*& q);
int brace_escape_helper(ProgramInstance* pi, void* p, void*& q);
int create_word(ProgramInstance* pi, void* p, void* q);

// --- Embedded commands ----------------------------------------------------------------
int parse_annotation(ProgramInstance* pi, void* a, void*& b);
int parse_escape(ProgramInstance* pi, void* a, void*& b);

// --- Intonation phrases -----------------------------------------------------------------
int build_phrases(ProgramInstance* pi, void* p, void* q);
int build_phrases_for_span(ProgramInstance* pi, void* p);
int phrase_trigger(ProgramInstance* pi, void* p);
int phrase_length_control(ProgramInstance* pi, void* p);
int link_clause_end(ProgramInstance* pi, void* p, void* q);

}  // namespace jp
