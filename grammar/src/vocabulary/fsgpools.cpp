/*
 * Extends an FSG image with a block that holds baseform pools, each word's list of baseforms and
 * the settings they belong to. Writing measures and fills the block, then joins it to the FSG
 * image at a multiple of 4. Reading locates the block behind the FSG trailer, checks its layout
 * and then its content, and only after that takes over the settings and hands the baseforms to the
 * Ldfa. The byte-order swap and the vocabulary record use the same location and layout checks
 * before they change or copy anything.
 */
#include "grammar/src/vocabulary/fsgpools.h"

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "grammar/src/automata/fa2fsg.h"
#include "grammar/src/automata/fabase.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerreport.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/kruvocbytes.h"
#include "grammar/src/support/sstring.h"
#include "grammar/src/vocabulary/ldfa.h"
#include "grammar/src/vocabulary/ldfanetwork.h"

namespace grammar {

namespace {

// Besides being the smallest header size accepted, this is the value expected in the word at byte
// 16, by which the byte order is recognized.
constexpr uint32_t kFsgHeaderBytes = 64;
constexpr uint32_t kFsgTrailerBytes = 24;
constexpr uint32_t kTaskIdAt = 68;

// Block field offsets.
constexpr uint32_t kLengthAt = 8;
// BlockWriter::build writes the fields from kLengthAt to kRefsAt as one run of fifteen words, so
// these offsets must agree with the order of its array. Bytes 28 and 36 have no name here; they
// take option5 and a zero.
constexpr uint32_t kStringModeAt = 12;
constexpr uint32_t kHomophonesAt = 16;
constexpr uint32_t kGranularityAt = 20;
constexpr uint32_t kGenerationModeAt = 24;
constexpr uint32_t kPenaltyAt = 32;
constexpr uint32_t kPhoneAreaAt = 40;
constexpr uint32_t kSilenceAt = 44;
constexpr uint32_t kPeriodAt = 48;
constexpr uint32_t kBaseformsAt = 52;
constexpr uint32_t kTableBytesAt = 56;
constexpr uint32_t kWordsAt = 60;
constexpr uint32_t kRefsAt = 64;

uint64_t pad4(uint64_t n) { return (n + 3) & ~uint64_t(3); }
// The even count keeps the next area at a multiple of 4: 3 units take 8 bytes, as 4 units do.
uint64_t unitBytes(uint64_t units) { return 2 * ((units + 1) & ~uint64_t(1)); }  // padded to an even count

// Reads 32-bit words and 16-bit units of an image in either byte order.
struct Reader {
    const uint8_t* p;
    // Set for a big-endian image, whatever the machine's own order is.
    bool foreign;
    uint32_t word(uint64_t at) const { return endian::read32(p + at, order()); }
    uint16_t unit(uint64_t at) const { return endian::read16(p + at, order()); }
    endian::Order order() const { return foreign ? endian::Order::big : endian::Order::little; }
};

void report(const std::string& text, int shown) {
    compilerReport(nullptr, 4, compilerReportText(SString::fromSbcs(text.c_str())), __FILE__, __LINE__, shown);
}

// Where the block of an FSG-with-pools image starts: after the FSG
// trailer (24 bytes, the tag area and the second area), at a multiple of
// 4. False when the trailer lies outside the length.
bool blockStart(const Reader& r, uint64_t length, uint64_t* at) {
    if (length < kFsgHeaderBytes) return false;
    const uint64_t trailer = r.word(0);
    // Word 0 is the trailer's offset. The subtraction comes after the test against length, so it
    // cannot go below zero.
    if (trailer < kFsgHeaderBytes || trailer > length || length - trailer < kFsgTrailerBytes) return false;
    *at = pad4(trailer + kFsgTrailerBytes + r.word(trailer + 12) + r.word(trailer + 20));
    // True does not mean that the block fits: the two area sizes are added as found, so the start
    // may lie past the image end. Callers must still test it, directly or through readLayout.
    return true;
}

// The areas of a block, offsets from the block start.
struct BlockLayout {
    uint64_t length = 0;
    uint64_t phoneAt = 0;
    // Lengths in phones. Both texts share the phone area, silence first and the period right
    // behind it.
    uint32_t silence = 0, period = 0;
    uint32_t baseforms = 0;
    uint64_t tableAt = 0, tableBytes = 0;
    uint32_t words = 0;
    uint64_t countsAt = 0;
    uint32_t refs = 0;
    uint64_t refsAt = 0;
    uint64_t taskIdBytes = 0;  // without the terminator
};

// Checks every length and count of the block at `at` against the image;
// false when an area would leave the block or the block the image, or the
// task id has no terminator before the phone area.
bool readLayout(const Reader& r, uint64_t length, uint64_t at, BlockLayout& l) {
    if (at > length || length - at < FSGP_HEADER_BYTES) return false;
    l.length = r.word(at + kLengthAt);
    if (l.length < FSGP_HEADER_BYTES || l.length > length - at) return false;
    l.phoneAt = r.word(at + kPhoneAreaAt);
    if (l.phoneAt < FSGP_HEADER_BYTES || l.phoneAt > l.length) return false;
    const void* terminator = std::memchr(r.p + at + kTaskIdAt, 0, size_t(l.phoneAt - kTaskIdAt));
    if (terminator == nullptr) return false;
    l.taskIdBytes = uint64_t(static_cast<const uint8_t*>(terminator) - (r.p + at + kTaskIdAt));
    l.silence = r.word(at + kSilenceAt);
    l.period = r.word(at + kPeriodAt);
    l.baseforms = r.word(at + kBaseformsAt);
    l.tableBytes = r.word(at + kTableBytesAt);
    l.words = r.word(at + kWordsAt);
    l.refs = r.word(at + kRefsAt);
    // All sums are made in 64 bits from 32-bit counts, so they cannot wrap. With phoneAt 72,
    // silence 1 and period 2, the table starts at 80; 12 table bytes put the counts at 92, and 3
    // words put the references at 100.
    l.tableAt = l.phoneAt + unitBytes(uint64_t(l.silence) + l.period);
    l.countsAt = l.tableAt + l.tableBytes;
    l.refsAt = l.countsAt + unitBytes(l.words);
    // The offsets only grow from area to area, so testing the last one covers those before it. The
    // reference count is compared with the room left after refsAt.
    return l.refsAt <= l.length && uint64_t(l.refs) * 4 <= l.length - l.refsAt;
}

// A baseform text (phone + 1 per unit) from n 16-bit phones; false for a
// phone that has no such text.
bool phoneText(const Reader& r, uint64_t at, uint64_t n, std::u16string& out) {
    out.clear();
    for (uint64_t k = 0; k < n; ++k) {
        const uint16_t phone = r.unit(at + 2 * k);
        // The shift by one keeps zero units out of the text: phone 0 becomes unit 1. Phone 0xFFFF
        // would wrap to 0 and is therefore refused.
        if (phone == 0xFFFF) return false;
        out.push_back(char16_t(phone + 1));
    }
    return true;
}

// What the block holds, read with every index checked.
struct BlockContent {
    std::vector<std::u16string> baseforms;  // the table, then silence and "."
    std::vector<std::vector<int32_t>> wordLists;
    // Indexes into baseforms, or -1 when the block has no such text.
    int32_t silence = -1, period = -1;
};

bool readContent(const Reader& r, uint64_t at, const BlockLayout& l, uint32_t fsgWords, BlockContent& c) {
    // Word lists are matched to the grammar's terminals by position alone, so both counts must
    // agree.
    if (l.words != fsgWords) return false;
    uint64_t pos = at + l.tableAt;
    const uint64_t tableEnd = pos + l.tableBytes;
    if (l.baseforms > l.tableBytes / 2) return false;  // every entry takes at least its count unit
    c.baseforms.resize(l.baseforms);
    for (std::u16string& text : c.baseforms) {
        if (tableEnd - pos < 2) return false;
        const uint64_t n = r.unit(pos);
        // The room left is counted in units after the count unit itself, and tested before any
        // phone is read.
        if ((tableEnd - pos - 2) / 2 < n || !phoneText(r, pos + 2, n, text)) return false;
        // Bytes left between the last entry and tableEnd are the table's padding and are not
        // examined.
        pos += 2 + 2 * n;
    }
    std::u16string text;
    const uint64_t phones = at + l.phoneAt;
    if (l.silence > 0) {
        if (!phoneText(r, phones, l.silence, text)) return false;
        // The index follows the table's own entries: with 5 baseforms silence gets 5 and the
        // period 6, or 5 when there is no silence.
        c.silence = int32_t(c.baseforms.size());
        c.baseforms.push_back(text);
    }
    if (l.period > 0) {
        if (!phoneText(r, phones + 2 * uint64_t(l.silence), l.period, text)) return false;
        c.period = int32_t(c.baseforms.size());
        c.baseforms.push_back(text);
    }
    c.wordLists.resize(l.words);
    uint64_t ref = 0;
    for (uint32_t w = 0; w < l.words; ++w) {
        const uint64_t n = r.unit(at + l.countsAt + 2 * uint64_t(w));
        // The references of all words form one run, from which each word takes the next n. Since n
        // may not exceed what is left, the subtraction stays at zero or above.
        if (n > l.refs - ref) return false;
        for (uint64_t k = 0; k < n; ++k, ++ref) {
            const uint32_t index = r.word(at + l.refsAt + 4 * ref);
            // Compared with the table's count, not the vector's size, so a word cannot refer to
            // the silence or period text appended above.
            if (index >= l.baseforms) return false;
            c.wordLists[w].push_back(int32_t(index));
        }
    }
    // References that no word has claimed also make the block invalid: counts 2, 0 and 1 against 4
    // references fail.
    return ref == l.refs;
}

// Reports each differing setting and takes the block's values.
void adoptSettings(const Reader& r, uint64_t at, FsgPoolsSettings& current) {
    struct Setting {
        const char* text;
        uint32_t offset;
        int32_t* value;
    };
    // The pointers lead into current, so the loop changes the caller's settings. String mode and
    // task id are absent because readFsgWithPools refuses an image in which they differ.
    const Setting settings[] = {
        {"Homophone setting (", kHomophonesAt, &current.homophones},
        {"Determinization granularity setting (", kGranularityAt, &current.granularity},
        {"HMM type setting (", kGenerationModeAt, &current.generationMode},
        {"Word Transition Cost setting (", kPenaltyAt, &current.crossWordPenalty},
    };
    for (const Setting& s : settings) {
        const int32_t block = int32_t(r.word(at + s.offset));
        if (block != *s.value) {
            std::string value = std::to_string(block);
            if (s.offset == kGenerationModeAt) value = block != 0 ? "phonetic" : "leafemic";
            report(std::string(s.text) + value +
                       ") required by fsg file differs from current default, fsg setting will be used",
                   0);
        }
        *s.value = block;
    }
}

std::string offsetText(uint64_t at) {
    return "FSG with pools (KRU vocab image with externs) invalid format: expecting pools at offset " +
           std::to_string(at);
}

// The block's bytes for the Ldfa's baseforms over `words` words.
struct BlockWriter {
    // Both are references, so the writer must not outlive the Ldfa and settings it was given.
    const Ldfa& ldfa;
    const FsgPoolsSettings& settings;
    uint32_t words;

    std::vector<uint16_t> phonesOf(int32_t baseform) const {
        std::vector<uint16_t> phones;
        // Undoes the phone + 1 coding of baseform texts, giving the 16-bit phones that phoneText
        // reads back.
        for (char16_t c : ldfa.baseform(baseform)) phones.push_back(uint16_t(c - 1));
        return phones;
    }
    // False when a count does not fit its 16-bit field.
    bool build(std::vector<uint8_t>& block) const;
};

// Works in two passes: sizes are added up and checked first, then the block is allocated once and
// filled. An overlong list, text or block is refused before the output vector is touched.
bool BlockWriter::build(std::vector<uint8_t>& block) const {
    const std::string taskId(settings.taskId.c_str());
    const std::vector<uint16_t> silence = phonesOf(ldfa.silenceBaseform());
    const std::vector<uint16_t> period = phonesOf(ldfa.periodBaseform());
    // 72 is the task id's offset 68, one byte for its terminator and 3 for rounding up: "abc" ends
    // exactly at 72, while a four-letter id moves the phones to 76.
    const uint32_t phoneAt = uint32_t(taskId.size() + 72) & ~3u;
    const uint32_t baseforms = uint32_t(ldfa.baseformCount());
    uint64_t tableBytes = 0;
    for (uint32_t b = 0; b < baseforms; ++b) {
        const size_t n = ldfa.baseform(int32_t(b)).size();
        if (n > 0xFFFF) return false;
        tableBytes += 2 + 2 * uint64_t(n);
    }
    // The padded size is the one stored, because the reader finds the word counts directly at the
    // table's end.
    tableBytes = pad4(tableBytes);
    uint64_t refs = 0;
    for (uint32_t w = 0; w < words; ++w) {
        const size_t n = ldfa.wordBaseforms(int32_t(w)).size();
        if (n > 0xFFFF) return false;
        refs += n;
    }
    const uint64_t tableAt = phoneAt + unitBytes(silence.size() + period.size());
    const uint64_t countsAt = tableAt + tableBytes;
    const uint64_t refsAt = countsAt + unitBytes(words);
    const uint64_t length = refsAt + 4 * refs;
    // Lengths and counts are stored in 32-bit fields. Each area lies within length, so this test
    // also keeps the narrowing casts below exact.
    if (length > 0xFFFFFFF0u) return false;
    // The zero fill supplies the task id's terminator and the padding of every area; the code
    // below writes only the contents.
    block.assign(size_t(length), 0);
    uint8_t* b = block.data();
    std::memcpy(b, FSGP_MAGIC, sizeof FSGP_MAGIC);
    const uint32_t fields[] = {uint32_t(length),
                               uint32_t(settings.stringMode),
                               uint32_t(settings.homophones),
                               uint32_t(settings.granularity),
                               uint32_t(settings.generationMode),
                               uint32_t(settings.option5),
                               uint32_t(settings.crossWordPenalty),
                               0,
                               phoneAt,
                               uint32_t(silence.size()),
                               uint32_t(period.size()),
                               baseforms,
                               uint32_t(tableBytes),
                               words,
                               uint32_t(refs)};
    for (size_t k = 0; k < std::size(fields); ++k) endian::write32le(b + kLengthAt + 4 * k, fields[k]);
    std::memcpy(b + kTaskIdAt, taskId.data(), taskId.size());
    uint8_t* at = b + phoneAt;
    // No gap is left between the two texts; the reader finds the period by skipping the silence
    // count.
    for (const std::vector<uint16_t>* area : {&silence, &period}) {
        for (uint16_t phone : *area) {
            endian::write16le(at, phone);
            at += 2;
        }
    }
    // Set anew rather than carried on, since an odd number of phones leaves a padding unit before
    // the table.
    at = b + tableAt;
    for (uint32_t k = 0; k < baseforms; ++k) {
        const std::vector<uint16_t> phones = phonesOf(int32_t(k));
        endian::write16le(at, uint32_t(phones.size()));
        at += 2;
        for (uint16_t phone : phones) {
            endian::write16le(at, phone);
            at += 2;
        }
    }
    uint8_t* ref = b + refsAt;
    // Counts and references are written in the same word order. A word's references have no offset
    // of their own and are found only by adding up the counts before it.
    for (uint32_t w = 0; w < words; ++w) {
        const LdfaRun<int32_t> list = ldfa.wordBaseforms(int32_t(w));
        endian::write16le(b + countsAt + 2 * uint64_t(w), uint32_t(list.size()));
        for (int32_t index : list) {
            endian::write32le(ref, uint32_t(index));
            ref += 4;
        }
    }
    return true;
}

void swapWordsAt(uint8_t* p, uint64_t count) {
    for (uint64_t k = 0; k < count; ++k, p += 4) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

void swapUnitsAt(uint8_t* p, uint64_t count) {
    for (uint64_t k = 0; k < count; ++k, p += 2) std::swap(p[0], p[1]);
}

}  // namespace

// The string mode comes from the compiler's current state, the other values from the given
// settings. A null task id becomes an empty one.
FsgPoolsSettings fsgPoolsSettings(const LdfaSettings& s, const char* taskId) {
    FsgPoolsSettings out;
    out.stringMode = compilerStringMode();
    out.homophones = s.homophones;
    out.granularity = s.granularity;
    out.generationMode = s.generationMode;
    out.option5 = s.option5;
    out.crossWordPenalty = s.crossWordPenalty;
    out.taskId = taskId != nullptr ? taskId : "";
    return out;
}

int writeFsgWithPools(const Ldfa& ldfa, Automaton& finished, const FsgPoolsSettings& settings,
                      std::vector<uint8_t>& out) {
    try {
        const CfgGrammar* g = finished.symbols();
        const uint32_t words = g != nullptr ? uint32_t(g->terminals.count()) : 0;
        std::vector<uint8_t> block;
        // A list or text too long for its 16-bit count comes back under the out-of-memory code
        // too.
        if (!BlockWriter{ldfa, settings, words}.build(block)) return CMP_OUT_OF_MEMORY;
        uint8_t* buffer = nullptr;
        uint32_t fsgLength = 0;
        const int r = fsgWrite(finished, &buffer, &fsgLength, 0);
        // Takes the buffer before the result is tested, so that it is released on the error return
        // as well.
        const std::unique_ptr<uint8_t, void (*)(void*)> fsg(buffer, grammarFree);
        if (r != CMP_OK) return r;
        // An FSG of 1002 bytes puts the block at 1004; the resize below fills the gap with zeros.
        // blockStart does the same rounding when it looks for the block.
        const uint64_t blockAt = pad4(fsgLength);
        if (blockAt + block.size() > 0xFFFFFFFFu) return CMP_OUT_OF_MEMORY;
        out.assign(fsg.get(), fsg.get() + fsgLength);
        out.resize(size_t(blockAt), 0);
        out.insert(out.end(), block.begin(), block.end());
        // The header's trailer length still reaches the image end.
        const Reader image{out.data(), false};
        // The word at byte 4 grows by the gap and the block: with 2 bytes of gap and a block of
        // 200, by 202.
        endian::write32le(out.data() + 4, image.word(4) + uint32_t(blockAt - fsgLength) + uint32_t(block.size()));
        return CMP_OK;
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
}

int readFsgWithPools(const void* image, uint32_t length, int weightMode, FsgPoolsSettings& current, Automaton& out,
                     Ldfa& ldfa) {
    // The network is loaded before the pools are looked at, so a later error return leaves out
    // already filled.
    if (const int r = fsgRead(out, image, length, weightMode); r != CMP_OK) return r;
    // The block is read as little-endian; a big-endian image has to go through fsgPoolsSwap first.
    const Reader r{static_cast<const uint8_t*>(image), false};
    uint64_t at = 0;
    if (!blockStart(r, length, &at)) return CMP_FSG_CORRUPTED;
    // readLayout repeats this test without a message. Here it is reported, and it must come before
    // the string mode is read from the block.
    if (at > length || length - at < FSGP_HEADER_BYTES) {
        report(offsetText(at) + " but total length only " + std::to_string(length), 0);
        return CMP_FSG_CORRUPTED;
    }
    const int32_t mode = int32_t(r.word(at + kStringModeAt));
    if (mode != current.stringMode) {
        report("Incompatible string coding found in loaded FSGwPool: " + std::to_string(mode) +
                   " current setting: " + std::to_string(current.stringMode),
               1);
        return FSGP_INCOMPATIBLE;
    }
    if (std::memcmp(r.p + at, FSGP_MAGIC, sizeof FSGP_MAGIC) != 0) {
        report(offsetText(at) + " but no signature found there.", 0);
        return CMP_FSG_CORRUPTED;
    }
    BlockLayout layout;
    if (!readLayout(r, length, at, layout)) return CMP_FSG_CORRUPTED;
    const std::string taskId(reinterpret_cast<const char*>(r.p + at + kTaskIdAt), size_t(layout.taskIdBytes));
    // The ids must agree byte for byte; a difference refuses the image instead of being adopted
    // like the settings below.
    if (taskId != current.taskId) {
        report("Task ID of fsg file (" + taskId + ") doesn't match with current task id (" + current.taskId + ")", 0);
        return FSGP_INCOMPATIBLE;
    }
    try {
        const CfgGrammar* g = out.symbols();
        BlockContent content;
        if (!readContent(r, at, layout, g != nullptr ? uint32_t(g->terminals.count()) : 0, content))
            return CMP_FSG_CORRUPTED;
        // Comes after all checks of the block, so a block refused by them leaves the caller's
        // settings as they were.
        adoptSettings(r, at, current);
        return ldfa.adoptBaseforms(content.baseforms, content.wordLists, content.silence, content.period);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
}

int fsgPoolsSwap(uint8_t* image, size_t length) {
    if (image == nullptr || length < kFsgHeaderBytes) return FSGP_INCOMPATIBLE;
    const Reader host{image, false};
    // The word at byte 16 reads 0x40 in a little-endian image and 0x40000000 in a big-endian one;
    // any other value is refused. The swap therefore works in both directions.
    const bool foreign = host.word(16) != kFsgHeaderBytes;
    if (foreign && endian::swap32(host.word(16)) != kFsgHeaderBytes) return FSGP_INCOMPATIBLE;
    // Everything is located and checked before a byte changes.
    const Reader r{image, foreign};
    uint64_t at = 0;
    // Keeps the offsets and counts in the machine's order. They are still needed after the swap,
    // when r would read the changed bytes in the wrong order.
    BlockLayout l;
    if (!blockStart(r, length, &at) || at > 0xFFFFFFFFu || !readLayout(r, length, at, l) ||
        std::memcmp(image + at, FSGP_MAGIC, sizeof FSGP_MAGIC) != 0)
        return CMP_FSG_CORRUPTED;
    // The start of the block is given as the length, so only the FSG part with its padding is
    // handed over. On failure the block has not been touched.
    if (const int rc = fsgSwap(image, uint32_t(at)); rc != CMP_OK) return rc;
    uint8_t* block = image + at;
    // Covers the fifteen words from the length to the reference count. The signature before them
    // and the task id after them are bytes and keep their order.
    swapWordsAt(block + kLengthAt, (kTaskIdAt - kLengthAt) / 4);
    // Phones, baseform table and word counts lie next to each other and all consist of 16-bit
    // units, so one run covers them, padding included.
    swapUnitsAt(block + l.phoneAt, (l.refsAt - l.phoneAt) / 2);
    swapWordsAt(block + l.refsAt, l.refs);
    return CMP_OK;
}

int vocAppendPoolsRecord(std::vector<uint8_t>& vocImage, const VocSettings& settings, int32_t grammarId,
                         const std::vector<uint8_t>& name, const std::vector<LdfaExtern>& externs,
                         int32_t crossWordPenalty, const std::vector<uint8_t>& fsgWithPools) {
    const Reader r{fsgWithPools.data(), false};
    uint64_t at = 0;
    BlockLayout l;
    // The size test comes first because the word at byte 16 is read next. Only a little-endian
    // image gets through.
    if (fsgWithPools.size() < kFsgHeaderBytes || r.word(16) != kFsgHeaderBytes ||
        !blockStart(r, fsgWithPools.size(), &at) || !readLayout(r, fsgWithPools.size(), at, l) ||
        std::memcmp(r.p + at, FSGP_MAGIC, sizeof FSGP_MAGIC) != 0)
        return CMP_FSG_CORRUPTED;
    const uint64_t recordBytes = uint64_t(VOC_RECORD_WORDS) * 4 + fsgWithPools.size();
    // The record size goes into a signed 32-bit word below.
    if (recordBytes > 0x7FFFFFFFu) return CMP_OUT_OF_MEMORY;
    try {
        int32_t h[VOC_RECORD_WORDS] = {};
        h[0] = int32_t(recordBytes);
        h[1] = 2;
        // Taken from the block itself, unlike the penalty in h[21], which is the caller's
        // argument.
        h[2] = int32_t(r.word(at + kGenerationModeAt)) != 0 ? 2 : 0;
        // These words all hold the header's size, which is the offset at which the FSG image
        // begins in the record.
        h[4] = h[5] = h[13] = h[15] = h[20] = VOC_RECORD_WORDS * 4;
        h[21] = crossWordPenalty == -1 ? 10000 : crossWordPenalty;
        std::vector<uint8_t> record(VOC_RECORD_WORDS * 4, 0);
        for (int k = 0; k < VOC_RECORD_WORDS; ++k) endian::write32le(record.data() + 4 * k, uint32_t(h[k]));
        record.insert(record.end(), fsgWithPools.begin(), fsgWithPools.end());

        // The words are in the image; the table carries the externs only.
        VocWordTable table;
        // The size of a name's terminator in bytes: two in mode 1, otherwise one.
        const size_t width = settings.stringMode == 1 ? 2 : 1;
        for (const LdfaExtern& x : externs) {
            table.externIds.push_back(x.id);
            // Taken before the name is appended, so it is the name's start: names of 2 bytes and 1
            // byte, with one-byte terminators, get offsets 0 and 3.
            table.externNameOffsets.push_back(uint32_t(table.externNames.size()));
            table.externNames.insert(table.externNames.end(), x.name.begin(), x.name.end());
            table.externNames.insert(table.externNames.end(), width, 0);
        }
        std::vector<uint8_t> tableBytes;
        vocWordTable(table, 0, settings.stringMode, tableBytes);
        return vocAppendRecord(vocImage, settings, grammarId, name, record, tableBytes);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
}

}  // namespace grammar
