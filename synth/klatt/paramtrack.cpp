// Parameter tracks: point rings, point encoding, the track table and the
// track rule externals.
#include "synth/klatt/paramtrack.h"

#include <algorithm>
#include <cctype>
#include <new>

namespace klatt {

const char* const kParamTrackNames[kParamTrackCount] = {
    "F0",  "F1", "F2", "F3", "F4", "F5", "B1", "B2", "B3",  "B4",  "B5",  "FNP", "FNZ", "FTP",
    "FTZ", "TL", "OQ", "FL", "DI", "AV", "AH", "AF", "A1F", "A2F", "A3F", "A4F", "A5F", "AB",
};

namespace {

// Lays the words out from index 0 and resizes the storage to capacity.
bool relayout(ParamRing& ring, uint32_t capacity) {
    // The size depends on both indices, so it is taken before they change. With capacity 300, read
    // 290 and write 10, it is 20; after the rotation read is 0 and write is 20.
    const uint32_t size = paramRingSize(ring);
    try {
        std::rotate(ring.words.begin(), ring.words.begin() + ring.read, ring.words.end());
        ring.read = 0;
        ring.write = size;
        // When shrinking, the cut-off tail holds no live words: paramRingPop only asks for half
        // the capacity once the size is below it, which also leaves write a valid index.
        ring.words.resize(capacity);
    } catch (const std::bad_alloc&) {
        return false;  // the rotated layout is still consistent
    }
    return true;
}

bool sameIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}

// Swapping twice restores the value, so trackAppend and trackRead use the same function.
uint32_t swapHalves(uint32_t v) { return (v << 16) | (v >> 16); }

}  // namespace

bool paramRingReset(ParamRing& ring) {
    try {
        // The new storage is allocated before the old is given up, so a failure leaves words and
        // indices as they were.
        std::vector<uint32_t> fresh(ring.initial);
        ring.words.swap(fresh);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ring.read = ring.write = 0;
    return true;
}

uint32_t paramRingCapacity(const ParamRing& ring) { return static_cast<uint32_t>(ring.words.size()); }

uint32_t paramRingSize(const ParamRing& ring) {
    const uint32_t cap = paramRingCapacity(ring);
    // Adding the capacity first keeps the unsigned subtraction from wrapping. An unallocated ring
    // has capacity 0 and must not reach the modulo.
    return cap == 0 ? 0 : (ring.write + cap - ring.read) % cap;
}

bool paramRingPush(ParamRing& ring, const uint32_t* words, uint32_t count) {
    if (ring.words.empty() && !paramRingReset(ring)) return false;
    // 64 bits keep the sum and the doubling below from wrapping. A ring of 300 holds at most 299
    // words: the 300th makes needed equal to cap and doubles it to 600, because read == write has
    // to mean empty.
    const uint64_t needed = uint64_t{paramRingSize(ring)} + count;
    uint64_t cap = paramRingCapacity(ring);
    // A ring whose write index catches up with the read index is full: grow
    // before that happens, and before writing anything.
    while (needed >= cap) cap *= 2;
    if (cap != paramRingCapacity(ring)) {
        if (cap > ring.maxCapacity || !relayout(ring, static_cast<uint32_t>(cap))) return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        ring.words[ring.write] = words[i];
        ring.write = (ring.write + 1) % paramRingCapacity(ring);
    }
    return true;
}

bool paramRingPop(ParamRing& ring, uint32_t& word) {
    if (ring.read == ring.write) return false;
    word = ring.words[ring.read];
    ring.read = (ring.read + 1) % paramRingCapacity(ring);
    const uint32_t cap = paramRingCapacity(ring);
    // A ring of 600 goes back to 300 once 299 words remain. The result can be ignored, since the
    // word is already out and the ring stays usable at either size.
    if (cap > ring.initial && paramRingSize(ring) < cap / 2) relayout(ring, cap / 2);
    return true;
}

int trackAllocate(ParamTrackTable& table, int n) {
    // The table is allocated once; a second call is refused while tracks exist, so registered
    // tracks are not disturbed.
    if (n <= 0 || !table.tracks.empty()) return 0;
    try {
        table.tracks.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (ParamTrack& t : table.tracks)
        if (!paramRingReset(t.ring)) {
            // Dropping all tracks leaves the table empty again, so a later allocation is not
            // refused.
            table.tracks.clear();
            return 0;
        }
    table.count = 0;
    return 1;
}

int trackRegister(ParamTrackTable& table, int number, const char* name) {
    if (table.count >= static_cast<int32_t>(table.tracks.size())) return 0;
    ParamTrack& t = table.tracks[static_cast<size_t>(table.count)];
    t.name = name;
    t.named = true;
    // The name goes into the next free slot whatever number says, and the result only tells
    // whether the two agree. Callers therefore have to register 0, 1, 2 and so on in order.
    return table.count++ == number ? 1 : 0;
}

int trackFind(const ParamTrackTable& table, const char* name) {
    for (int32_t i = 0; i < table.count; ++i)
        if (sameIgnoringCase(table.tracks[static_cast<size_t>(i)].name, name)) return i;
    return -1;
}

int trackAppend(ParamTrack& track, int16_t value, int32_t time) {
    // Points must come in time order, as the difference is stored unsigned. An equal time is
    // accepted and gives a difference of 0, which makes a jump in value.
    if (time < track.lastTime) return 0;
    const uint32_t high = uint32_t{static_cast<uint16_t>(value)} << 16;
    const uint32_t delta = static_cast<uint32_t>(time) - static_cast<uint32_t>(track.lastTime);
    bool stored;
    // A low half of 0xffff is the escape, so 65534 ms is the longest difference that fits one
    // word. Value 500 after 10 ms packs as 0x01F4000A; a difference of 65535 takes two words, the
    // second holding the absolute time.
    if (delta > 0xfffe) {
        const uint32_t pair[2] = {high | kParamTimeEscape, swapHalves(static_cast<uint32_t>(time))};
        stored = paramRingPush(track.ring, pair, 2);
    } else {
        const uint32_t word = high | delta;
        stored = paramRingPush(track.ring, &word, 1);
    }
    // Moving the last time without the point would shift every later point.
    if (!stored) return 0;
    track.lastTime = time;
    return 1;
}

int trackRead(ParamTrack& track, int32_t& time, int16_t& value) {
    uint32_t word;
    if (!paramRingPop(track.ring, word)) return 0;
    // Going through the 16-bit types brings back the sign of negative values.
    value = static_cast<int16_t>(static_cast<uint16_t>(word >> 16));
    if ((word & 0xffff) == kParamTimeEscape) {
        uint32_t absolute;
        // The writer pushes both words of an escaped point or neither, so the absolute time
        // directly follows its escape.
        if (!paramRingPop(track.ring, absolute)) return 0;
        time = static_cast<int32_t>(swapHalves(absolute));
    } else {
        // Differences chain from point to point, so this holds only if every earlier point was
        // read in order and readBase still carries the last one's time.
        time = static_cast<int32_t>(static_cast<uint32_t>(track.readBase) + (word & 0xffff));
    }
    track.readBase = time;
    return 1;
}

int32_t trackLastTime(const ParamTrack& track) { return track.lastTime; }

int trackRegisterAll(ParamTrackTable& table, int32_t& registeredWord) {
    if (registeredWord) return 0;
    // Set before the allocation, so registration is attempted once even if it fails; later calls
    // return 0 without doing anything.
    registeredWord = 1;
    if (!trackAllocate(table, kParamTrackCount)) return 1;
    int result = 0;
    for (int i = 0; i < kParamTrackCount; ++i)
        if (!trackRegister(table, i, kParamTrackNames[i])) result = 1;
    return result;
}

namespace {

ParamTrack* registeredTrack(ParamTrackTable& table, int32_t track) {
    // The bound is the registered count, not the vector's size, so an allocated slot without a
    // name is refused too.
    if (track < 0 || track >= table.count) return nullptr;
    return &table.tracks[static_cast<size_t>(track)];
}

}  // namespace

int trackAddPoint(ParamTrackTable& table, int32_t track, int16_t value, int32_t time) {
    ParamTrack* t = registeredTrack(table, track);
    return t && trackAppend(*t, value, time) ? 0 : 1;
}

int trackAddSpan(ParamTrackTable& table, int32_t track, int16_t value, int32_t start, int32_t end) {
    ParamTrack* t = registeredTrack(table, track);
    if (!t || !trackAppend(*t, value, start)) return 1;
    // Two points of equal value make the interpolation flat from start to end.
    return trackAppend(*t, value, end) ? 0 : 1;
}

int trackClearAll(ParamTrackTable& table) {
    for (int32_t i = 0; i < table.count; ++i) {
        ParamTrack& t = table.tracks[static_cast<size_t>(i)];
        paramRingReset(t.ring);
        // The writer's and the reader's base times must restart together, or the first new
        // difference would be added to a stale time. Names and numbers stay, so an existing map
        // remains valid.
        t.lastTime = 0;
        t.readBase = 0;
    }
    return 0;
}

int trackBuildMap(const ParamTrackTable& table, int32_t map[kKlattParamCount]) {
    int any = 0;
    for (int i = 0; i < kKlattParamCount; ++i) {
        map[i] = trackFind(table, kKlattParamNames[i]);
        if (map[i] >= 0) any = 1;
    }
    return any;
}

}  // namespace klatt
