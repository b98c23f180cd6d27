/*
 * Adapts calls from the rule program to the plain synthesis and track functions. Each TypedSlot
 * operand becomes a number of 16 or 32 bits, then the call goes to an overload of the same name
 * that takes the instance's audio context or its tracks; those argument types keep the call from
 * recursing. The instance must have its audio context by then.
 */
#include "synth/synthexternals.h"

#include <cstdarg>
#include <vector>

#include "synth/klatt/audiocontext.h"
#include "synth/klatt/paramtrack.h"
#include "synth/klatt/synthdriver.h"
#include "synth/runtime/typedvalue.h"

namespace synth {

using klatt::AudioContext;
using klatt::kKlattParamCount;
using klatt::SynthRequest;
using plx::plxNumericValue;
using plx::PlxOperand;
using plx::ProgramInstance;
using plx::TypedSlot;

namespace {

// The operand's number; a slot of another kind gives its raw value of the
// expected width.
int32_t number(ProgramInstance* pi, TypedSlot* slot, bool wide) {
    // A null slot counts as 0, which in the pair list is the end mark.
    if (slot == nullptr) return 0;
    PlxOperand operand{};
    plxDecodeOperand(pi, &operand, slot);
    plxReleaseOperand(slot);
    int32_t value = 0;
    // A narrow operand keeps the low 16 bits of the number: 70000 becomes 4464.
    if (plxNumericValue(operand, &value)) return wide ? value : static_cast<int16_t>(value);
    return wide ? slot->value.i32 : slot->value.i16;
}

int16_t short16(ProgramInstance* pi, TypedSlot* slot) { return static_cast<int16_t>(number(pi, slot, false)); }
int32_t long32(ProgramInstance* pi, TypedSlot* slot) { return number(pi, slot, true); }

}  // namespace

int synthesizeExternal(ProgramInstance* pi, TypedSlot*, TypedSlot* start, TypedSlot* end, TypedSlot* announced,
                       TypedSlot* position, TypedSlot* rate, TypedSlot* step, TypedSlot* formantCount,
                       TypedSlot* overall, TypedSlot* aspiration, TypedSlot* frication, TypedSlot* voicing,
                       TypedSlot* gain, ...) {
    SynthRequest request;
    request.start = long32(pi, start);
    request.end = long32(pi, end);
    request.announced = long32(pi, announced);
    request.position = long32(pi, position);
    request.rate = short16(pi, rate);
    request.step = short16(pi, step);
    request.formantCount = short16(pi, formantCount);
    request.overallOffset = short16(pi, overall);
    request.aspirationOffset = short16(pi, aspiration);
    request.fricationOffset = short16(pi, frication);
    request.voicingOffset = short16(pi, voicing);
    request.gain = short16(pi, gain);

    // Pairs up to the end mark; reading stops at the first number that fails
    // the call, so nothing past it is taken from the list.
    std::vector<int32_t> pairs;
    // The extra arguments have to be TypedSlot pointers, as va_arg reads them as such without any
    // count to go by.
    va_list args;
    va_start(args, gain);
    for (;;) {
        const int32_t n = short16(pi, va_arg(args, TypedSlot*));
        pairs.push_back(n);
        // The number is stored before this test, so the operands 3, 40, 0 leave all three in
        // pairs, end mark included.
        if (n <= 0 || n > kKlattParamCount) break;
        pairs.push_back(short16(pi, va_arg(args, TypedSlot*)));
    }
    va_end(args);
    // The last entry is the number that ended the loop. A negative one or one above
    // kKlattParamCount fails the call here, before synthesis is started.
    if (pairs.back() != 0) return 1;
    return synthesizeExternal(*pi->audio, request, pairs.data(), pairs.size());
}

int setSynthContinuous(ProgramInstance* pi) { return setSynthContinuous(*pi->audio); }

int trackRegisterAll(ProgramInstance* pi) {
    AudioContext& audio = *pi->audio;
    // The tracks and their registered state belong to the same audio context and are handed over
    // together.
    return trackRegisterAll(audio.tracks, audio.tracksRegistered);
}

int trackAddPoint(ProgramInstance* pi, TypedSlot* track, TypedSlot* value, TypedSlot* time, ...) {
    return trackAddPoint(pi->audio->tracks, short16(pi, track), short16(pi, value), long32(pi, time));
}

int trackAddSpan(ProgramInstance* pi, TypedSlot* track, TypedSlot* value, TypedSlot* start, TypedSlot* end) {
    return trackAddSpan(pi->audio->tracks, short16(pi, track), short16(pi, value), long32(pi, start), long32(pi, end));
}

int trackClearAll(ProgramInstance* pi) { return trackClearAll(pi->audio->tracks); }

}  // namespace synth
