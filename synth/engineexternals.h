// Rule externals of the host side: the engine logical files, the active
// streams, buffer release, phone events and the host callbacks that the rule
// program fires. Each takes the program instance and TypedSlot operands and
// returns 0 unless said otherwise; int16 operands are read from their 16-bit
// value field.
#pragma once

#include "synth/runtime/program.h"

namespace synth {

using plx::ProgramInstance;
using plx::TypedSlot;

// Attaches and opens the engine logical files (first call) and switches the
// multi-stream structure to its interest streams. 0 on success, 1 on failure.
int openEngineFiles(ProgramInstance* instance);
// (count, stream ...): the count operands name the streams; a null operand
// ends the list early.
int setActiveStreams(ProgramInstance* instance, TypedSlot* count, ...);
int freeTextBuffers(ProgramInstance* instance);
int noOpHook(ProgramInstance* instance);
// (token operand of a stream, a, b): queues field 0's text, at most four
// characters packed little-endian, with the duration a * b / 1000. 1 for a
// bad stream or a longer text.
int reportPhone(ProgramInstance* instance, TypedSlot* phone, TypedSlot* a, TypedSlot* b);
int reportPhoneAlt(ProgramInstance* instance, TypedSlot* phone, TypedSlot* a, TypedSlot* b);

int hostReportPosition(ProgramInstance* instance, TypedSlot* value);
int hostReportIndex(ProgramInstance* instance);
int hostReportSetting(ProgramInstance* instance, TypedSlot* code, TypedSlot* value);
int hostNotify(ProgramInstance* instance);
// The host writes the voice's five values through the operands.
int hostQueryVoice(ProgramInstance* instance, TypedSlot* voice, TypedSlot* v1, TypedSlot* v2, TypedSlot* v3,
                   TypedSlot* v4, TypedSlot* v5);

// The packed name of a phone text of at most four characters; false for a
// longer text.
bool engPackPhoneName(const char* text, int32_t* packed);

}  // namespace synth
