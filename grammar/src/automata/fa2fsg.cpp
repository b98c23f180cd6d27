/*
 * Turns an automaton into one flat binary image, builds an automaton from such an image, and flips
 * an image's byte order in place. Writing first fixes the state numbers and the narrow or wide
 * form, then computes every section size in a Layout, and only then allocates and fills the
 * buffer. The sections follow each other: header, a one-word section, network, extern strings,
 * word strings, trailer, tag area. The reader finds them by the same sums and checks the bounds
 * before it builds states and arcs. The writer changes the automaton it is given, since it
 * renumbers the states and may swap two of them.
 */
#include "grammar/src/automata/fa2fsg.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerreport.h"
#include "grammar/src/support/compilerstate.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

constexpr uint32_t kHeaderBytes = 64;
constexpr uint32_t kTrailerBytes = 24;
constexpr uint32_t kFirstSection = 1040;
// Extern labels count down from the base while word labels count up from 1, so both share one
// number range.
constexpr uint32_t kNarrowExternBase = 65535;
constexpr uint32_t kWideExternBase = 2147483647;
const char kWordClass[] = "<__W_C__>";

uint32_t pad4(uint32_t n) { return (n + 3) & ~3u; }

void report(const char* text, int shown) {
    compilerReport(nullptr, 4, compilerReportText(SString::fromSbcs(text)), "src/fa2fsg", 0, shown);
}

// A weight of 100000000 becomes 256. Dividing by 10000 before multiplying keeps the product of any
// 32-bit weight within 32 bits, at the price of the last four digits: -30103000 gives -3010, then
// -770560, then -77.
int16_t weightedCode(Weight w) { return int16_t(w / 10000 * 256 / 10000); }
// Code of one choice among n equally likely ones, on the same scale as weightedCode: n = 2 gives
// 256 * 0.30103 = 77.06, hence -77. A state with one way out or none gets 0.
int16_t uniformCode(int n) { return n <= 1 ? 0 : int16_t(-std::trunc(256.0 * std::log10(double(n)))); }

// Bytes of a text of the mode before its terminator.
uint32_t textBytes(int width, const void* text) {
    // A two-byte text ends only at a pair of zero bytes on an even offset, so a single zero byte
    // inside a character does not stop the count.
    const auto* p = static_cast<const uint8_t*>(text);
    uint32_t n = 0;
    if (width == 2)
        while (p[n] != 0 || p[n + 1] != 0) n += 2;
    else
        while (p[n] != 0) ++n;
    return n;
}

// Sizes and counts worked out before anything is allocated. The filling code in fsgWrite steps
// through the buffer by the same numbers, so a change to one side needs the matching change on the
// other.
struct Layout {
    bool wide = false;
    bool keepsTags = false;
    int width = 1;
    uint32_t words = 0, externs = 0, tags = 0;
    uint32_t states = 0, records = 0;
    // Set when no final state can serve as the exit because each one has arcs; a state with no
    // records is then appended, and states already includes it.
    bool extraState = false;
    uint32_t networkBytes = 0, externBytes = 0, wordBytes = 0, tagAreaBytes = 0;
    std::vector<uint32_t> tagOffsets;  // from the tag area start: narrow the text, wide the 0x01 byte
};

uint32_t packedBytes(const StringSet& set, int width) {
    uint32_t n = 0;
    for (int i = 0; i < set.count(); ++i) n += textBytes(width, set.get(i)) + uint32_t(width);
    return n;
}

// Copies the texts without their terminators and merely skips over that room, so the destination
// has to be zeroed beforehand.
void packStrings(uint8_t* at, const StringSet& set, int width) {
    for (int i = 0; i < set.count(); ++i) {
        const uint32_t n = textBytes(width, set.get(i));
        std::memcpy(at, set.get(i), n);
        at += n + uint32_t(width);
    }
}

}  // namespace

// Starts from the weight of 1 and takes off each arc's weight in the log domain; what is left is
// the share for stopping in this state. Arcs worth 0.5 and 0.25 leave 0.25.
Weight fsgExitWeight(const FaState* state) {
    Weight x = warithFromInt(1);
    for (const FaArc* a = state->arcs; a != nullptr; a = a->next) warithLogSubInPlace(&x, a->weight);
    return x;
}

// On success the caller gets a buffer from grammarAlloc that is extra bytes longer than *length,
// with that tail zeroed. On failure *buffer stays null and *length stays 0.
int fsgWrite(Automaton& automaton, uint8_t** buffer, uint32_t* length, uint32_t extra) {
    *buffer = nullptr;
    *length = 0;
    const CfgGrammar* g = automaton.symbols();
    Layout l;
    l.width = compilerStringMode() == 1 ? 2 : 1;
    l.keepsTags = automaton.keepsTags();
    l.words = g != nullptr ? uint32_t(g->terminals.count()) : 0;
    l.externs = g != nullptr ? uint32_t(g->externals.count()) : 0;
    l.tags = g != nullptr && l.keepsTags ? uint32_t(g->tags.count()) : 0;

    FaCounts c;
    automaton.renumber(&c, false);
    // The image has a single exit state, and it must be the last one. A final state without arcs
    // is swapped into that place if there is one; otherwise a state is appended.
    l.extraState = c.finals == c.finalsWithArcs;
    if (!l.extraState && c.finalWithoutArcs != c.last) automaton.swapStates(c.finalWithoutArcs, c.last);
    l.states = uint32_t(c.states) + (l.extraState ? 1 : 0);
    // Each final state except the exit itself needs one more record leading to the exit. With 3
    // states, 4 arcs and 2 finals, one of them without arcs, this gives 3 states and 5 records; if
    // both finals have arcs, 4 states and 6 records.
    l.records = uint32_t(c.arcs + c.finals - (l.extraState ? 0 : 1));
    // The narrow form holds labels, state numbers and tag codes in 16 bits.
    l.wide = l.words + l.externs > 65535 || l.states > 65536 || l.tags > 65534;
    automaton.wideFormat = l.wide;

    l.tagOffsets.resize(l.tags);
    // The area opens with an empty string, so no tag has offset 0 and a wide tag code of 0 can
    // mean no tag. One-byte tags "ab" and "c" get offsets 1 and 4 in the narrow form, 1 and 5 in
    // the wide one, where a marker byte precedes each text.
    uint32_t area = uint32_t(l.width);
    for (uint32_t k = 0; k < l.tags; ++k) {
        l.tagOffsets[k] = area;
        area += (l.wide ? 1 : 0) + textBytes(l.width, g->tags.get(int(k))) + uint32_t(l.width);
    }
    l.tagAreaBytes = (area + 1) & ~1u;
    const uint32_t recordBytes = l.wide ? 16 : 8;
    // State count, one first-record index per state, record count, the records, then 8 spare bytes
    // (wide) or the tag table (narrow). Two states and three narrow records without tags take 4 +
    // 8 + 4 + 24 + 8 = 48 bytes.
    l.networkBytes = 4 + 4 * l.states + 4 + recordBytes * l.records + (l.wide ? 8 : 4 * (2 + l.tags));
    l.externBytes = g != nullptr ? pad4(packedBytes(g->externals, l.width)) : 0;
    l.wordBytes = g != nullptr ? pad4(packedBytes(g->terminals, l.width)) : 0;
    const uint64_t trailerAt = uint64_t(kHeaderBytes) + 4 + l.networkBytes + l.externBytes + l.wordBytes;
    const uint64_t total = trailerAt + kTrailerBytes + l.tagAreaBytes;
    if (total + extra > 0xFFFFFFFFull) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    auto* out = static_cast<uint8_t*>(grammarAlloc(size_t(total + extra)));
    if (out == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    // The zeros are part of the format: they provide string terminators, section padding, the
    // empty string that opens the tag area and the unused words, none of which is written later.
    std::memset(out, 0, size_t(total + extra));

    // The reader and fsgSwap depend on these positions: byte 0 holds the trailer offset, 16 and 24
    // the place and size of the first section, 32 the network size, 40 and 48 the two string
    // sizes. The reader refuses an image whose word at byte 36 is not 1.
    const uint32_t header[16] = {uint32_t(trailerAt),
                                 kTrailerBytes + l.tagAreaBytes,
                                 0,
                                 0,
                                 kHeaderBytes,
                                 6,
                                 4,
                                 1,
                                 l.networkBytes,
                                 1,
                                 l.externBytes,
                                 l.externs,
                                 l.wordBytes,
                                 l.words,
                                 0,
                                 0};
    for (int w = 0; w < 16; ++w) endian::write32le(out + 4 * w, header[w]);
    // Has to follow the loop, which writes zeros over these same 8 bytes.
    std::memcpy(out + 8, l.wide ? "SACQVD03" : "SACQVD01", 8);
    endian::write32le(out + kHeaderBytes, kFirstSection);

    uint8_t* net = out + kHeaderBytes + 4;
    endian::write32le(net, l.states);
    uint8_t* firsts = net + 4;
    endian::write32le(firsts + 4 * l.states, l.records);
    uint8_t* rec = firsts + 4 * l.states + 4;
    const bool weighted = automaton.weightsUsed();
    const uint32_t exitState = l.states - 1;
    uint32_t count = 0;
    // The weight passes through uint16_t so that its sign does not spread into the neighbouring
    // half word: -77 is stored as 0xFFB3. Narrow records keep the weight in the low half beside
    // the tag code, wide ones in the high half of a word of its own.
    auto putRecord = [&](uint32_t label, uint32_t target, uint32_t tagCode, int16_t weight) {
        if (l.wide) {
            endian::write32le(rec, label);
            endian::write32le(rec + 4, target);
            endian::write32le(rec + 8, tagCode);
            endian::write32le(rec + 12, uint32_t(uint16_t(weight)) << 16);
        } else {
            endian::write32le(rec, (label & 0xFFFF) | target << 16);
            endian::write32le(rec + 4, uint32_t(uint16_t(weight)) | tagCode << 16);
        }
        rec += recordBytes;
        ++count;
    };
    // i counts positions in the state list while records name targets by id, so the numbering done
    // above must leave each state's id equal to its position among the states not deleted.
    uint32_t i = 0;
    for (FaState* s = automaton.head; s != nullptr; s = s->next) {
        if (s->has(FA_DELETED)) continue;
        // Written for states without records too; the range of a state ends where the next one
        // begins.
        endian::write32le(firsts + 4 * i, count);
        const bool exitRecord = s->isFinal() && uint32_t(s->id) != exitState;
        // Leaving through the exit counts as one more choice: three arcs in a final state make
        // four, so each record gets -154.
        const int16_t uniform = uniformCode(s->arcCount() + (exitRecord ? 1 : 0));
        if (exitRecord) putRecord(0, exitState, 0, weighted ? weightedCode(fsgExitWeight(s)) : uniform);
        for (const FaArc* a = s->arcs; a != nullptr; a = a->next) {
            // Labels are stored one higher because 0 marks an exit record.
            uint32_t label = uint32_t(a->label + 1), tagCode = 0;
            if (l.keepsTags && a->label >= 0 && uint32_t(a->label) >= l.words) {
                const uint32_t e = uint32_t(a->label) - l.words;
                // Extern e gets base - e. The narrow form is used only while words and externs
                // together stay within 65535, which keeps the two ranges apart: with 65000 words
                // and 535 externs the lowest extern code is 65001.
                label = (l.wide ? kWideExternBase : kNarrowExternBase) - e;
            } else if (l.keepsTags && a->tag >= 0 && uint32_t(a->tag) < l.tags) {
                // Wide records hold the tag's offset in the tag area, narrow ones its index plus
                // one, which leaves 0 for no tag in both.
                tagCode = l.wide ? l.tagOffsets[size_t(a->tag)] : uint32_t(a->tag) + 1;
            }
            putRecord(label, uint32_t(a->target->id), tagCode, weighted ? weightedCode(a->weight) : uniform);
        }
        ++i;
    }
    // The appended state has no entry in the list, so the loop did not write its index; pointing
    // it at the record count makes its range empty.
    if (l.extraState) endian::write32le(firsts + 4 * exitState, l.records);
    if (l.wide) {
        rec += 8;
    } else {
        // The count includes the slot after it, which stays zero so that a tag code of index plus
        // one addresses the table directly.
        endian::write32le(rec, l.tags + 1);
        for (uint32_t k = 0; k < l.tags; ++k) endian::write32le(rec + 8 + 4 * k, l.tagOffsets[k]);
        rec += 4 * (2 + l.tags);
    }
    if (g != nullptr) {
        // Externs come before words, in the order in which the reader adds up the section sizes.
        packStrings(rec, g->externals, l.width);
        packStrings(rec + l.externBytes, g->terminals, l.width);
    }
    uint8_t* trailer = out + trailerAt;
    std::memcpy(trailer, l.wide ? "03 GB   " : "02 GB   ", 8);
    endian::write32le(trailer + 8, kTrailerBytes);
    endian::write32le(trailer + 12, l.tagAreaBytes);
    uint8_t* tagArea = trailer + kTrailerBytes;
    for (uint32_t k = 0; k < l.tags; ++k) {
        uint8_t* at = tagArea + l.tagOffsets[k];
        if (l.wide) *at++ = 0x01;
        std::memcpy(at, g->tags.get(int(k)), textBytes(l.width, g->tags.get(int(k))));
    }
    *buffer = out;
    *length = uint32_t(total);
    return CMP_OK;
}

// ---- reading -------------------------------------------------------------

namespace {

// Holds one read's state: the image is only borrowed, and width_ and wide_ must be set by run()
// before the string readers are called, since both step by them.
class FsgReader {
public:
    FsgReader(Automaton& a, const uint8_t* image, uint32_t length, int weightMode)
        : a_(a), p_(image), length_(length), weightMode_(weightMode) {}
    int run();

private:
    // Does no bounds check of its own; run() tests the enclosing range first.
    uint32_t word(uint64_t at) const { return endian::read32le(p_ + at); }
    // Compares by subtraction, after making sure that at does not exceed end, so a huge size
    // cannot wrap around and pass.
    bool inside(uint64_t at, uint64_t bytes, uint64_t end) const { return at <= end && bytes <= end - at; }
    // Adds the non-empty strings of [at, at + bytes) to the set; false when
    // the last one is unterminated or memory runs out.
    bool readStrings(uint64_t at, uint64_t bytes, StringSet& set);
    bool readTags(uint64_t at, uint64_t bytes, StringSet& set);

    Automaton& a_;
    const uint8_t* p_;
    uint32_t length_;
    int weightMode_;
    int width_ = 1;
    bool wide_ = false;
    std::vector<std::pair<uint32_t, int32_t>> tagAt_;  // wide: offset of the 0x01 byte, tag index
};

// Empty strings are skipped because the padding of a section looks just like them: "ab" and "c"
// take 5 bytes, and the 3 zeros that fill up to 8 read as three empty strings.
bool FsgReader::readStrings(uint64_t at, uint64_t bytes, StringSet& set) {
    const uint64_t end = at + bytes;
    std::vector<uint8_t> text;
    while (at + uint64_t(width_) <= end) {
        uint64_t n = 0;
        while (at + n + uint64_t(width_) <= end && (p_[at + n] != 0 || (width_ == 2 && p_[at + n + 1] != 0)))
            n += uint64_t(width_);
        if (at + n + uint64_t(width_) > end) return false;
        if (n > 0) {
            text.assign(p_ + at, p_ + at + n);
            // Two zero bytes terminate the copy for either character width.
            text.resize(size_t(n) + 2, 0);
            if (set.add(text.data()) < 0) return false;
        }
        at += n + uint64_t(width_);
    }
    return true;
}

// Works like readStrings, but in the wide form it also steps over the marker byte before a text
// and notes where that marker stood, because wide tag codes are offsets of the marker and not
// indices.
bool FsgReader::readTags(uint64_t at, uint64_t bytes, StringSet& set) {
    const uint64_t start = at, end = at + bytes;
    std::vector<uint8_t> text;
    // With two-byte characters a single byte left at the end fails this test and is ignored.
    while (at + uint64_t(width_) <= end) {
        const uint64_t marker = at;
        if (wide_ && p_[at] == 0x01) ++at;
        uint64_t n = 0;
        while (at + n + uint64_t(width_) <= end && (p_[at + n] != 0 || (width_ == 2 && p_[at + n + 1] != 0)))
            n += uint64_t(width_);
        if (at + n + uint64_t(width_) > end) return n == 0 && marker == at;  // padding at the end of the area
        if (n > 0) {
            text.assign(p_ + at, p_ + at + n);
            text.resize(size_t(n) + 2, 0);
            const int index = set.add(text.data());
            if (index < 0) return false;
            if (wide_ && marker != at) tagAt_.push_back({uint32_t(marker - start), index});
        }
        at += n + uint64_t(width_);
    }
    return true;
}

// Checks the frame first, then the section bounds, then each record as it is used. An error found
// among the records returns with the states and arcs added so far still in the automaton.
int FsgReader::run() {
    width_ = compilerStringMode() == 1 ? 2 : 1;
    if (p_ == nullptr || length_ < kHeaderBytes) return CMP_FSG_CORRUPTED;
    if (word(36) != 1) {
        report("Only one grammar is allowed", 1);
        return CMP_FSG_FORMAT;
    }
    if (std::memcmp(p_ + 8, "SACQVD01", 8) == 0) {
        wide_ = false;
    } else if (std::memcmp(p_ + 8, "SACQVD03", 8) == 0) {
        wide_ = true;
    } else {
        report("No valid version found in the header - this dosen't look like a FSG", 0);
        return CMP_FSG_CORRUPTED;
    }
    const uint64_t trailerAt = word(0);
    if (trailerAt > length_) {
        char text[96];
        std::snprintf(text, sizeof text, "Inconsistent fsg length, should be at least %u and is %u",
                      unsigned(trailerAt), unsigned(length_));
        report(text, 0);
        return CMP_FSG_CORRUPTED;
    }
    // Set before the sections are checked, so it has changed even when the read fails later.
    a_.wideFormat = wide_;
    // Every count and offset is checked against the sections it lies in.
    const uint64_t netAt = uint64_t(word(16)) + word(24), netBytes = word(32);
    const uint64_t externAt = netAt + netBytes, externBytes = word(40);
    const uint64_t wordAt = externAt + externBytes, wordBytes = word(48);
    if (word(16) < kHeaderBytes || !inside(netAt, netBytes, trailerAt) || !inside(externAt, externBytes, trailerAt) ||
        !inside(wordAt, wordBytes, trailerAt) || !inside(trailerAt, kTrailerBytes, length_))
        return CMP_FSG_CORRUPTED;
    // The trailer gives the distance from its own start to the tag area, which fsgWrite sets to
    // 24.
    const uint64_t tagAt = trailerAt + word(trailerAt + 8), tagBytes = word(trailerAt + 12);
    if (!inside(tagAt, tagBytes, length_)) return CMP_FSG_CORRUPTED;
    const uint64_t netEnd = netAt + netBytes;
    if (netBytes < 8) return CMP_FSG_CORRUPTED;
    const uint64_t states = word(netAt);
    if (states == 0 || !inside(netAt + 4, 4 * states + 4, netEnd)) return CMP_FSG_CORRUPTED;
    const uint64_t records = word(netAt + 4 + 4 * states);
    const uint64_t recordBytes = wide_ ? 16 : 8;
    const uint64_t recordsAt = netAt + 8 + 4 * states;
    if (!inside(recordsAt, recordBytes * records, netEnd)) return CMP_FSG_CORRUPTED;
    uint64_t tableEntries = 0;
    // Only the narrow form has a tag table; it always has at least one entry, the unused slot, so
    // a count of 0 is refused.
    if (!wide_) {
        const uint64_t tableAt = recordsAt + recordBytes * records;
        if (!inside(tableAt, 4, netEnd)) return CMP_FSG_CORRUPTED;
        tableEntries = word(tableAt);
        if (tableEntries == 0 || !inside(tableAt, 4 + 4 * tableEntries, netEnd)) return CMP_FSG_CORRUPTED;
    }

    CfgGrammar* g = a_.symbols();
    // An automaton that already has symbols keeps them: the string sections are then not read, and
    // labels are checked against the sets it has.
    if (g == nullptr) {
        g = grammarNew<CfgGrammar>(nullptr, nullptr);
        if (g == nullptr) {
            compilerSetOutOfMemory();
            return CMP_OUT_OF_MEMORY;
        }
        a_.setSymbols(g, true);
        g->weightMode = weightMode_;
        g->grammarName = g->grammarStrings.add(SString::fromSbcs("--restored_from_fsg--"));
        // A false result can mean bad data or a failed allocation; the out-of-memory flag tells
        // which code to return.
        if (!readStrings(wordAt, wordBytes, g->terminals) || !readStrings(externAt, externBytes, g->externals) ||
            !readTags(tagAt, tagBytes, g->tags))
            return compilerOutOfMemory() ? CMP_OUT_OF_MEMORY : CMP_FSG_CORRUPTED;
    }
    g->kindFlags |= KIND_BNF;
    const uint64_t words = uint64_t(g->terminals.count());
    const uint64_t tags = uint64_t(g->tags.count());

    // All states are made before any arc, since a record may lead to a state with a higher number.
    std::vector<FaState*> byId(size_t(states), nullptr);
    for (uint64_t i = 0; i < states; ++i)
        if ((byId[size_t(i)] = a_.newState(int32_t(i))) == nullptr) return CMP_OUT_OF_MEMORY;
    // The exit state is known by its place alone; no record marks it as final.
    byId.back()->setFinal(true);
    uint64_t previous = 0;
    for (uint64_t i = 0; i < states; ++i) {
        const uint64_t first = word(netAt + 4 + 4 * i);
        const uint64_t end = i + 1 < states ? word(netAt + 8 + 4 * i) : records;
        // The indices may not decrease or pass the record count, so the ranges cannot overlap.
        // Equal neighbours are fine and mean a state without records.
        if (first < previous || first > end || end > records) return CMP_FSG_CORRUPTED;
        previous = first;
        for (uint64_t r = first; r < end; ++r) {
            const uint8_t* rec = p_ + recordsAt + recordBytes * r;
            uint64_t label, target, tagCode;
            int16_t code;
            if (wide_) {
                label = endian::read32le(rec), target = endian::read32le(rec + 4), tagCode = endian::read32le(rec + 8);
                code = int16_t(endian::read32le(rec + 12) >> 16);
            } else {
                label = endian::read32le(rec) & 0xFFFF, target = endian::read32le(rec) >> 16;
                code = int16_t(endian::read32le(rec + 4) & 0xFFFF), tagCode = endian::read32le(rec + 4) >> 16;
            }
            if (target >= states) return CMP_FSG_CORRUPTED;
            // An exit record only makes its state final; its target and weight are not kept, as
            // the exit weight can be worked out again from the arcs.
            if (label == 0) {
                byId[size_t(i)]->setFinal(true);
                continue;
            }
            int64_t arcLabel = int64_t(label) - 1;
            int32_t tag = FA_NO_TAG;
            if (tagCode != 0) {
                if (wide_) {
                    tag = -1;
                    for (const auto& [offset, index] : tagAt_)
                        if (offset == tagCode) tag = index;
                    if (tag < 0) return CMP_FSG_CORRUPTED;
                } else {
                    // The table count includes the unused slot, so valid codes run from 1 to one
                    // below it, and the tag must also exist in the grammar.
                    if (tagCode >= tableEntries || tagCode - 1 >= tags) return CMP_FSG_CORRUPTED;
                    tag = int32_t(tagCode - 1);
                }
            } else if (uint64_t(arcLabel) >= words) {
                // Extern codes count down from the base; only declared externs.
                const uint64_t base = wide_ ? kWideExternBase : kNarrowExternBase;
                if (label > base || base - label >= uint64_t(g->externals.count())) return CMP_FSG_CORRUPTED;
                // Undoes the countdown: with 10 words, the narrow label 65533 is extern 2 and
                // becomes arc label 12.
                arcLabel = int64_t(words + (base - label));
            }
            if (arcLabel > INT32_MAX) return CMP_FSG_CORRUPTED;
            // Reverses weightedCode: -77 gives -770000, shifted to -3008, then -30080000. The
            // shift rounds down, so writing this weight again yields -77 and not -76.
            const Weight w = int32_t(uint32_t(uint64_t(((int64_t(code) * 10000) >> 8) * 10000)));
            byId[size_t(i)]->addArcSorted(int32_t(arcLabel), tag, w, byId[size_t(target)], a_);
            if (compilerOutOfMemory()) return CMP_OUT_OF_MEMORY;
        }
    }
    // The word-class label is not stored in the image; it is found again by its text and stays
    // unset when the words lack it.
    a_.wordClassLabel = FA_NO_WORD_CLASS;
    const SString wordClass = SString::fromSbcs(kWordClass);
    for (int k = 0; k < g->terminals.count(); ++k)
        if (wordClass.equals(g->terminals.get(k))) {
            a_.wordClassLabel = k;
            break;
        }
    a_.renumber(nullptr, false);
    return CMP_OK;
}

}  // namespace

int fsgRead(Automaton& automaton, const void* image, uint32_t length, int weightMode) {
    // The vectors used while reading report a failed allocation by throwing; callers expect a
    // result code instead.
    try {
        FsgReader reader(automaton, static_cast<const uint8_t*>(image), length, weightMode);
        return reader.run();
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
}

// ---- byte order ------------------------------------------------------------

namespace {

// The header and the trailer's first 24 bytes as words, their 8 text bytes
// keeping their order.
void swapFrame(uint8_t* image, uint64_t trailerAt) {
    // The whole range is swapped and the text then swapped a second time, which restores its
    // bytes.
    endian::swapEach32({image, kHeaderBytes});
    endian::swapEach32({image + 8, 8});
    endian::swapEach32({image + trailerAt, kTrailerBytes});
    endian::swapEach32({image + trailerAt, 8});
}

}  // namespace

// Works in both directions and tells them apart by the word at byte 16, which must be 64: bytes 40
// 00 00 00 mean little-endian, 00 00 00 40 big-endian. Any other value is refused before a byte is
// changed.
int fsgSwap(void* imageBytes, uint32_t size) {
    auto* image = static_cast<uint8_t*>(imageBytes);
    if (image == nullptr || size < kHeaderBytes) return CMP_FSG_FORMAT;
    const bool host = endian::read32le(image + 16) == kHeaderBytes;
    if (!host && endian::read32be(image + 16) != kHeaderBytes) return CMP_FSG_FORMAT;
    const endian::Order order = host ? endian::Order::little : endian::Order::big;
    // Every offset and size is read into a local before the first swap, because swapFrame reverses
    // the very words they come from.
    auto field = [&](uint32_t at) { return endian::read32(image + at, order); };
    const uint64_t trailerAt = field(0);
    const uint64_t firstAt = field(16), firstBytes = field(24), netBytes = field(32);
    const uint64_t stringBytes = uint64_t(field(40)) + field(48);
    const uint64_t netAt = firstAt + firstBytes;
    if (trailerAt + kTrailerBytes > size || netAt + netBytes + stringBytes > trailerAt) return CMP_FSG_CORRUPTED;
    const uint8_t* t = image + trailerAt;
    const uint64_t tagAt = trailerAt + endian::read32(t + 8, order);
    const uint64_t tagBytes = endian::read32(t + 12, order);
    const bool utf16 = compilerStringMode() == 1;
    // The tag area is checked only for two-byte text, as one-byte strings have no byte order and
    // are left alone.
    if (utf16 && tagAt + tagBytes > size) return CMP_FSG_CORRUPTED;
    if (!host) swapFrame(image, trailerAt);
    endian::swapEach32({image + firstAt, firstBytes});
    // Swapping whole words suits both forms, since the writer packs the 16-bit halves of a record
    // into 32-bit words by shifting.
    endian::swapEach32({image + netAt, netBytes});
    if (utf16) {
        endian::swapEach16({image + netAt + netBytes, stringBytes});
        endian::swapEach16({image + tagAt, tagBytes});
    }
    if (host) swapFrame(image, trailerAt);
    return CMP_OK;
}

}  // namespace grammar
