// The two writers every parameter-track point of the rule program goes
// through: a hold (or a single point) and a plain point. A refused point is
// not an error to the rules; the writers always succeed.
#include "rules/frontcommon.h"
#include "rules/prosodyphases.h"
#include "synth/synthexternals.h"

namespace jp {

int put_track_point(ProgramInstance* pi, int16_t track, int16_t value, int32_t t1, int32_t t2) {
    return jpFrame(pi, [=] {
        TypedSlot tr = jpShort(track), val = jpShort(value), a = jpLong(t1), b = jpLong(t2);
        if (t1 != t2)
            trackAddSpan(pi, &tr, &val, &a, &b);
        else
            trackAddPoint(pi, &tr, &val, &a);
        return true;
    });
}

int put_track_value(ProgramInstance* pi, int16_t track, int16_t value, int32_t t, int16_t mode, void*) {
    return jpFrame(pi, [=] {
        TypedSlot tr = jpShort(track), val = jpShort(value), at = jpLong(t), m = jpShort(mode);
        trackAddPoint(pi, &tr, &val, &at, &m);
        return true;
    });
}

}  // namespace jp
