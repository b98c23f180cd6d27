/*
 * Connects a rule program to its host: it backs the program's logical files with buffers, chooses
 * the active streams, and passes phones and reports outward. openEngineFiles attaches the files on
 * its first call and on later calls only selects the streams again. The buffers and the host's
 * callbacks live in the engine state shared through the program instance. The host reports look up
 * their callback when they fire; if none is set, they do nothing and still return 0.
 */
#include "synth/engineexternals.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "synth/enginestate.h"
#include "synth/klatt/audiocontext.h"
#include "synth/runtime/logicalfile.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/valuenames.h"
#include "synth/textbuffer.h"

namespace synth {

using plx::InterpState;
using plx::LF_MODE_INPUT;
using plx::LF_MODE_OUTPUT;
using plx::LF_NONE;
using plx::ProgramInstance;
using plx::TypedSlot;

namespace {

// A missing operand reads as 0, so setActiveStreams with a null count selects no stream.
int16_t shortOperand(const TypedSlot* slot) { return slot != nullptr ? slot->value.i16 : 0; }

// Fails when the program has no logical file of that name.
bool attachNull(ProgramInstance* pi, const char* name, const char* physical) {
    const uint8_t index = lfFind(pi, name);
    if (index == LF_NONE) return false;
    return lfAttachBuffer(pi, index, physical, &pi->files->null, nullptr, LF_MODE_OUTPUT) != 0;
}

bool attachPair(ProgramInstance* pi, const char* name, const char* physical, TextBufferPair* pair, int mode) {
    const uint8_t index = lfFind(pi, name);
    if (index == LF_NONE) return false;
    return lfAttachBuffer(pi, index, physical, &pi->engine->textDevice, pair, mode) != 0;
}

// Step 1: the two null outputs, the three pairs and their attachments. A pair
// that cannot be made fails the step (the pairs made so far are freed)
// instead of ending the process.
bool attachEngineFiles(ProgramInstance* pi) {
    EngineState* engine = pi->engine;
    if (!attachNull(pi, "cmdout", "Tonquell output") || !attachNull(pi, "pgmout", "Tonquell program output")) {
        return false;
    }
    engine->concatPair = tpairCreate();
    // Each pair is tried only if the one before was made, so a null errorPair stands for a failure
    // of any of the three.
    engine->textPair = engine->concatPair != nullptr ? tpairCreate() : nullptr;
    engine->errorPair = engine->textPair != nullptr ? tpairCreate() : nullptr;
    if (engine->errorPair == nullptr) {
        engineFreeTextPairs(engine);
        return false;
    }
    // The text pair is attached twice, as the input wordsin and as the output sprout; the other
    // two pairs serve one output each.
    return attachPair(pi, "consprout", "Concatenative ULQ Output", engine->concatPair, LF_MODE_OUTPUT) &&
           attachPair(pi, "wordsin", "ULQinput", engine->textPair, LF_MODE_INPUT) &&
           attachPair(pi, "sprout", "ULQoutput", engine->textPair, LF_MODE_OUTPUT) &&
           attachPair(pi, "errorout", "ULQoutput", engine->errorPair, LF_MODE_OUTPUT);
}

bool openFiles(ProgramInstance* pi) {
    if (lfOpen(pi, "wordsin", LF_MODE_INPUT) == 0) return false;
    for (const char* name : {"sprout", "errorout", "consprout"}) {
        if (lfOpen(pi, name, LF_MODE_OUTPUT) == 0) return false;
    }
    return true;
}

bool selectInterestStreams(ProgramInstance* pi) {
    plxSetInterestFlag(pi, 0, true);
    plxSetInterestFlag(pi, 1, true);
    InterpState* interp = pi->interp;
    interp->consistencyChecks = 0;
    // Interest mode is switched on only while the structure is still pristine; otherwise the step
    // fails.
    if (!interp->pristine) return false;
    interp->interestMode = 1;
    return true;
}

}  // namespace

int openEngineFiles(ProgramInstance* pi) {
    if (pi == nullptr || pi->engine == nullptr || pi->files == nullptr || pi->interp == nullptr) return 1;
    EngineState* engine = pi->engine;
    bool ok = true;
    if (!engine->filesOpened) ok = attachEngineFiles(pi) && openFiles(pi);
    if (ok) ok = selectInterestStreams(pi);
    engine->filesOpened = 1;
    return ok ? 0 : 1;
}

// Replaces the earlier selection: all flags and the list are cleared before the operands are read.
int setActiveStreams(ProgramInstance* pi, TypedSlot* count, ...) {
    InterpState* interp = pi->interp;
    if (interp->interestFlags != nullptr) {
        for (int s = 0; s < pi->streamCount; ++s) interp->interestFlags[s] = 0;
    }
    plxClearInterestList(pi);
    va_list args;
    va_start(args, count);
    // The count must not exceed the operands passed, unless a null operand ends them, because
    // va_arg cannot tell where they stop.
    for (int i = 0; i < shortOperand(count); ++i) {
        TypedSlot* operand = va_arg(args, TypedSlot*);
        if (operand == nullptr) break;
        const int stream = operand->value.i16;
        // A bad number is skipped and the rest still count: with ten streams, the operands 1, 99
        // and 2 select 1 and 2.
        if (stream < 0 || stream >= pi->streamCount) continue;
        plxSetInterestFlag(pi, stream, true);
        plxAddInterestStream(pi, stream);
    }
    va_end(args);
    return 0;
}

int freeTextBuffers(ProgramInstance* pi) {
    engineFreeTextPairs(pi->engine);
    return 0;
}

int noOpHook(ProgramInstance*) { return 0; }

// The first character goes into the lowest byte, so "ab" becomes 0x6261 and an empty text 0. A
// text of five or more characters fails and leaves packed unwritten.
bool engPackPhoneName(const char* text, int32_t* packed) {
    const size_t length = std::strlen(text);
    if (length > 4) return false;
    uint32_t word = 0;
    // The cast to unsigned char keeps a byte above 0x7F from spreading its sign over the higher
    // bytes.
    for (size_t i = 0; i < length; ++i) word |= uint32_t{static_cast<unsigned char>(text[i])} << (8 * i);
    *packed = static_cast<int32_t>(word);
    return true;
}

int reportPhone(ProgramInstance* pi, TypedSlot* phone, TypedSlot* a, TypedSlot* b) {
    // With events off, the call succeeds before its operands are looked at.
    if (pi->engine->phoneEvents == 0) return 0;
    // The slot's tag is the number of the stream its token belongs to.
    const int stream = phone->tag;
    if (stream < 0 || stream >= pi->streamCount) return 1;
    const std::string name = plxFormatField(pi, plxSlotRecord(phone), stream, 0);
    int32_t packed = 0;
    if (!engPackPhoneName(name.c_str(), &packed)) return 1;
    // Two non-negative 16-bit values cannot overflow here, since 32767 * 32767 is 1073676289. The
    // division drops the remainder: 90 * 75 is 6750 and gives 6.
    const uint32_t product = static_cast<uint32_t>(shortOperand(a)) * static_cast<uint32_t>(shortOperand(b));
    queuePhoneEvent(*pi->audio, packed, static_cast<int32_t>(product / 1000u));
    return 0;
}

int reportPhoneAlt(ProgramInstance* pi, TypedSlot* phone, TypedSlot* a, TypedSlot* b) {
    return reportPhone(pi, phone, a, b);
}

int hostReportPosition(ProgramInstance* pi, TypedSlot* value) {
    const auto& pair = pi->engine->position;
    if (pair.fn != nullptr) pair.fn(shortOperand(value), pair.user);
    return 0;
}

int hostReportIndex(ProgramInstance* pi) {
    const auto& pair = pi->engine->indexPassed;
    if (pair.fn != nullptr) pair.fn(pair.user);
    return 0;
}

int hostReportSetting(ProgramInstance* pi, TypedSlot* code, TypedSlot* value) {
    const auto& pair = pi->engine->setting;
    if (pair.fn != nullptr) pair.fn(shortOperand(code), shortOperand(value), pair.user);
    return 0;
}

int hostNotify(ProgramInstance* pi) {
    const auto& pair = pi->engine->notify;
    if (pair.fn != nullptr) pair.fn(pair.user);
    return 0;
}

// The callback gets the addresses of the operands' own 16-bit fields, so its results are in the
// slots when it returns. Without a callback they keep their values. Unlike voice, v1 to v5 must
// not be null once a callback is set.
int hostQueryVoice(ProgramInstance* pi, TypedSlot* voice, TypedSlot* v1, TypedSlot* v2, TypedSlot* v3, TypedSlot* v4,
                   TypedSlot* v5) {
    const auto& pair = pi->engine->voiceQuery;
    if (pair.fn != nullptr) {
        pair.fn(shortOperand(voice), &v1->value.i16, &v2->value.i16, &v3->value.i16, &v4->value.i16, &v5->value.i16,
                pair.user);
    }
    return 0;
}

}  // namespace synth
