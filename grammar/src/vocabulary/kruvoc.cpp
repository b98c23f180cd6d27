/*
 * Builds and extends vocabulary images, converts them in place to the other byte order, and sorts
 * nodes into the class order that network records use. vocAppendGrammar turns a grammar into a
 * record and a word table in separate buffers; vocAppendRecord then parses the existing image or
 * starts one, and lays it out again with both added. Records, directory entries and word tables
 * stand in the same grammar order, which is what ties them together. Their offsets count from
 * their own start, so the blocks move as plain bytes. vocabSwap walks the same layout, so a
 * writer's change must be matched there.
 */
#include "grammar/src/vocabulary/kruvoc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "grammar/src/support/kruvocbytes.h"
#include "grammar/src/support/timestamp.h"
#include "grammar/src/vocabulary/fsgpools.h"

namespace grammar {

namespace {

template <class T> void appendWords(std::vector<uint8_t>& out, const std::vector<T>& words) {
    for (T w : words) endian::append32le(out, uint32_t(w));
}

}  // namespace

// Reserves the 28 header words, appends the tables while noting their offsets from the record's
// start, and fills the header in last. On false, out keeps the part already appended, so the
// caller must discard it.
bool vocNetworkRecord(const VocNetwork& n, std::vector<uint8_t>& out) {
    const size_t start = out.size();
    out.resize(start + VOC_RECORD_WORDS * 4, 0);
    int32_t h[VOC_RECORD_WORDS];
    auto offset = [&]() { return int32_t(out.size() - start); };
    h[1] = 1;
    h[2] = n.type;
    h[3] = n.nodeCount();
    h[4] = -1;
    if (n.hasTags) {
        h[4] = offset();
        appendWords(out, n.tags);
    }
    h[5] = offset();
    for (const VocNode& node : n.nodes) {
        // Leafeme count in 8 bits, first leafeme in 24.
        if (node.firstLeafeme > 0xFFFFFFu || node.count > 0xFFu) return false;
        // Count 3 and first leafeme 5 give 3 | 5 << 8 = 0x503. The range check above keeps the two
        // fields from running into each other.
        endian::append32le(out, node.count | node.firstLeafeme << 8);
        endian::append32le(out, node.firstLink);
    }
    h[6] = -1;
    if (n.hasPredecessors) {
        h[6] = offset();
        appendWords(out, n.predecessors);
    }
    for (int k = 0; k < 4; ++k) h[7 + k] = n.bounds[k];
    h[11] = n.root;
    h[12] = int32_t(n.leafemes.size());
    h[13] = offset();
    for (uint16_t u : n.leafemes) endian::append16le(out, u);
    // An odd number of 16-bit leafemes ends in the middle of a word; the links' offset is taken
    // only after the padding.
    vocPad4(out);
    h[14] = int32_t(n.links.size());
    h[15] = offset();
    appendWords(out, n.links);
    h[16] = n.terminatorSpan;
    h[17] = -1;
    if (n.weighted) {
        h[17] = offset();
        appendWords(out, n.linkWeights);
    }
    h[18] = -1;
    if (n.hasFinalCosts) {
        h[18] = offset();
        appendWords(out, n.finalCosts);
    }
    h[19] = -1;
    h[20] = -1;
    h[21] = n.crossWordPenalty == -1 ? 10000 : n.crossWordPenalty;
    h[22] = n.finalStates;
    h[23] = 0;
    h[24] = n.weightMode;
    h[25] = n.tagCount;
    h[26] = n.predecessorFlag;
    h[27] = n.halfPathCount;
    h[0] = offset();
    // The -1 of an absent table is stored as 0xFFFFFFFF, which vocabSwap tests before it follows
    // the offset.
    for (int k = 0; k < VOC_RECORD_WORDS; ++k) endian::write32le(&out[start + size_t(k) * 4], uint32_t(h[k]));
    return true;
}

// Uses the same reserve, append and back-fill scheme as vocNetworkRecord. The word-end map's
// length is not stored here: vocabSwap derives it from word 7 of the matching network record, so
// the two must agree.
void vocWordTable(const VocWordTable& t, int32_t nodeCount, int, std::vector<uint8_t>& out) {
    const size_t start = out.size();
    out.resize(start + VOC_WORD_TABLE_WORDS * 4, 0);
    int32_t h[VOC_WORD_TABLE_WORDS];
    auto offset = [&]() { return int32_t(out.size() - start); };
    h[1] = nodeCount;
    h[2] = t.wordCount;
    h[3] = VOC_WORD_TABLE_WORDS * 4;
    appendWords(out, t.wordEndMap);
    // No byte length is stored for the strings. They run, padding included, up to the extern
    // alternatives at word 6, so that table must stay directly behind them; the extern names are
    // bounded by word 12 in the same way.
    h[4] = offset();
    out.insert(out.end(), t.wordStrings.begin(), t.wordStrings.end());
    vocPad4(out);
    // Without externs their tables are empty and share one offset.
    h[5] = int32_t(t.externAlternatives.size() / 2);
    h[6] = offset();
    appendWords(out, t.externAlternatives);
    h[7] = int32_t(t.externIds.size());
    h[8] = offset();
    appendWords(out, t.externIds);
    h[9] = offset();
    appendWords(out, t.externNameOffsets);
    h[10] = offset();
    out.insert(out.end(), t.externNames.begin(), t.externNames.end());
    vocPad4(out);
    h[12] = offset();
    appendWords(out, t.homophones);
    // A length in bytes, unlike the entry counts in words 5 and 7; vocabSwap divides it by 4.
    h[11] = int32_t(t.homophones.size() * 4);
    h[0] = offset() & ~3;
    for (int k = 0; k < VOC_WORD_TABLE_WORDS; ++k) endian::write32le(&out[start + size_t(k) * 4], uint32_t(h[k]));
}

void vocTextHeader(const VocSettings& s, std::vector<uint8_t>& out) {
    char date[16];
    // Formatted once, so that the measured text and the printed text carry the same date.
    Timestamp().formatDate(date, sizeof date);
    const char* mode = s.stringMode == 1 ? "U" : "S";
    const auto textLength = [&](int h) {
        return std::snprintf(nullptr, 0, "%3.3d FSG %s %s %s %s %s %s", h, s.taskId.c_str(), "3.3", "LE",
                             s.name.c_str(), mode, date);
    };
    // The header's own length is part of its text: a fourth digit, once it
    // reaches 1000 bytes, may need the next four.
    int length = textLength(0);
    // Rounds up to a multiple of 4 with at least one zero byte after the text: 41 characters give
    // 44, and 44 give 48.
    int h = (length + 4) & ~3;
    // With 999 characters h starts at 1000, whose fourth digit makes the text 1000 long and h
    // 1004. The next pass measures 1000 again and the loop ends.
    for (int longer; (longer = textLength(h)) > length; h = (length + 4) & ~3) length = longer;
    std::vector<char> text(size_t(h) + 1, 0);
    std::snprintf(text.data(), text.size(), "%3.3d FSG %s %s %s %s %s %s", h, s.taskId.c_str(), "3.3", "LE",
                  s.name.c_str(), mode, date);
    const size_t start = out.size();
    out.insert(out.end(), text.begin(), text.begin() + h);
    for (size_t i = start + size_t(length); i < out.size(); ++i) out[i] = 0;
    endian::append32le(out, VOC_MAGIC);
    // Placeholder for the length word, which vocAppendRecord fills in at body - 4.
    endian::append32le(out, 0);
}

namespace {

// The parts of an existing image of host order.
struct Parsed {
    // body, directory and tables are offsets from the image's first byte, whereas nameOffsets
    // count from the start of the names.
    size_t body = 0;
    uint32_t grammars = 0;
    size_t directory = 0;
    size_t tables = 0;
    std::vector<uint32_t> ids;
    std::vector<uint32_t> nameOffsets;
    std::vector<uint8_t> names;
    std::vector<uint8_t> taskField;
};

// Checks the bounds of the header and directory before reading through them. It splits the
// directory into its parts because that block is rebuilt on an append, while records and word
// tables are copied unread. On false, p may be partly filled.
bool parse(const std::vector<uint8_t>& image, Parsed& p) {
    if (image.size() < 4) return false;
    const int h = int(vocTextHeaderLength(image.data(), image.size()));
    if (h < 4 || size_t(h) + 8 + 24 > image.size() || endian::read32le(&image[size_t(h)]) != VOC_MAGIC) return false;
    p.body = size_t(h) + 8;
    const uint8_t* b = &image[p.body];
    if (int32_t(endian::read32le(b + 4)) != VOC_VERSION) return false;
    p.grammars = endian::read32le(b + 8);
    p.directory = p.body + endian::read32le(b);
    if (p.directory + 24 > image.size() || p.directory < p.body + 24) return false;
    const uint8_t* d = &image[p.directory];
    const uint32_t length = endian::read32le(d);
    const uint32_t idAt = endian::read32le(d + 8), nameOffAt = endian::read32le(d + 12);
    const uint32_t namesAt = endian::read32le(d + 16), namesLen = endian::read32le(d + 20);
    // The sums are formed in 64 bits so that large offsets or counts cannot wrap around and pass.
    // Requiring idAt to be at least 24 keeps the task field's range from running backwards.
    if (endian::read32le(d + 4) != p.grammars || length > image.size() - p.directory || idAt < 24 ||
        uint64_t(idAt) + 4ull * p.grammars > length || uint64_t(nameOffAt) + 4ull * p.grammars > length ||
        uint64_t(namesAt) + namesLen > length)
        return false;
    p.taskField.assign(d + 24, d + idAt);
    for (uint32_t g = 0; g < p.grammars; ++g) {
        p.ids.push_back(endian::read32le(d + idAt + 4 * g));
        p.nameOffsets.push_back(endian::read32le(d + nameOffAt + 4 * g));
    }
    // The names without the area's padding: up to the last name's terminator.
    const uint32_t width = endian::read32le(b + 12) == 1 ? 2 : 1;
    // The stored names length includes padding, so the true end is found by scanning the last
    // name. With one-byte names "ab" and "c" at offsets 0 and 3, end goes from 3 to 4 at the
    // terminator and then to 5, where the next name will start.
    uint32_t end = 0;
    if (p.grammars > 0) {
        end = p.nameOffsets.back();
        while (end + width <= namesLen && (d[namesAt + end] != 0 || (width == 2 && d[namesAt + end + 1] != 0)))
            end += width;
        end += width;
        // Reached when the last name has no terminator inside the names area.
        if (end > namesLen) return false;
    }
    p.names.assign(d + namesAt, d + namesAt + end);
    p.tables = p.directory + length;
    return true;
}

void taskField(const std::string& taskId, std::vector<uint8_t>& out) {
    // Leaves one to four zero bytes behind the id: 5 characters take 8 bytes, 8 take 12, and an
    // empty id takes 4.
    const size_t n = (taskId.size() & ~size_t(3)) + 4;
    const size_t at = out.size();
    out.resize(at + n, 0);
    std::memcpy(&out[at], taskId.data(), taskId.size());
}

// Writes six header words, then the task field, ids, name offsets and padded names. Word 0 is the
// length of the whole block, from which parse and vocabSwap find the first word table.
void directory(const std::vector<uint8_t>& task, const std::vector<uint32_t>& ids,
               const std::vector<uint32_t>& nameOffsets, std::vector<uint8_t> names, std::vector<uint8_t>& out) {
    const size_t start = out.size();
    out.resize(start + 24, 0);
    out.insert(out.end(), task.begin(), task.end());
    const uint32_t idAt = uint32_t(out.size() - start);
    appendWords(out, ids);
    const uint32_t offAt = uint32_t(out.size() - start);
    appendWords(out, nameOffsets);
    const uint32_t namesAt = uint32_t(out.size() - start);
    out.insert(out.end(), names.begin(), names.end());
    vocPad4(out);
    const uint32_t words[6] = {uint32_t(out.size() - start),          uint32_t(ids.size()), idAt, offAt, namesAt,
                               uint32_t(out.size() - start - namesAt)};
    for (int k = 0; k < 6; ++k) endian::write32le(&out[start + size_t(k) * 4], words[k]);
}

}  // namespace

int vocAppendGrammar(std::vector<uint8_t>& image, const VocSettings& s, const VocGrammar& g) {
    try {
        // Both parts are built in local buffers, so a field that does not fit returns -50 with the
        // image unchanged.
        std::vector<uint8_t> record;
        if (!vocNetworkRecord(g.network, record)) return -50;
        std::vector<uint8_t> table;
        vocWordTable(g.words, g.network.nodeCount(), s.stringMode, table);
        return vocAppendRecord(image, s, g.id, g.name, record, table);
    } catch (const std::bad_alloc&) {
        return -50;
    }
}

// Assembles the result in out and swaps it in at the end, so a failure leaves the image as it was.
// For an existing image only the string mode of s is used; task id, name and homophone setting
// stay those of the image.
int vocAppendRecord(std::vector<uint8_t>& image, const VocSettings& s, int32_t id,
                    const std::vector<uint8_t>& grammarName, const std::vector<uint8_t>& record,
                    const std::vector<uint8_t>& table) {
    try {
        // The terminator's width comes from s, but parse and vocabSwap take the mode from the body
        // header, so s must carry the mode of the existing image.
        const size_t width = s.stringMode == 1 ? 2 : 1;
        std::vector<uint8_t> name = grammarName;
        name.insert(name.end(), width, 0);

        std::vector<uint8_t> out;
        Parsed p;
        std::vector<uint8_t> task;
        std::vector<uint32_t> ids, nameOffsets;
        std::vector<uint8_t> names;
        if (image.empty()) {
            vocTextHeader(s, out);
            p.body = out.size();
            out.resize(out.size() + 24, 0);
            endian::write32le(&out[p.body + 4], VOC_VERSION);
            endian::write32le(&out[p.body + 12], uint32_t(s.stringMode));
            endian::write32le(&out[p.body + 16], uint32_t(s.homophones));
            taskField(s.taskId, task);
        } else {
            if (!parse(image, p)) return -35;
            // Copies the text header, body header and records, stopping at the old directory. The
            // new record takes that place, and a rebuilt directory follows it.
            out.assign(image.begin(), image.begin() + long(p.directory));
            task = p.taskField;
            ids = p.ids;
            nameOffsets = p.nameOffsets;
            names = p.names;
        }
        out.insert(out.end(), record.begin(), record.end());
        const size_t dir = out.size();
        ids.push_back(uint32_t(id));
        // Must come before the name is added: the old size of names is the new name's offset.
        nameOffsets.push_back(uint32_t(names.size()));
        names.insert(names.end(), name.begin(), name.end());
        directory(task, ids, nameOffsets, names, out);
        // The old word tables go in ahead of the new one, keeping them in the order of the
        // records.
        if (!image.empty()) out.insert(out.end(), image.begin() + long(p.tables), image.end());
        out.insert(out.end(), table.begin(), table.end());
        endian::write32le(&out[p.body], uint32_t(dir - p.body));
        endian::write32le(&out[p.body + 8], uint32_t(ids.size()));
        endian::write32le(&out[p.body + 20], uint32_t(out.size() - p.body));
        // Counts from "VOCS", so it is 8 more than body word 5: a body of 100 bytes gives 108.
        endian::write32le(&out[p.body - 4], uint32_t(out.size() - p.body + 8));
        image.swap(out);
        return 0;
    } catch (const std::bad_alloc&) {
        return -50;
    }
}

namespace {

// Swaps ranges of the image with bounds checks. A failed check is remembered in ok_, and from then
// on words and units do nothing, so callers may issue several swaps and test ok() afterwards.
class Swapper {
public:
    Swapper(uint8_t* image, size_t length, bool foreign) : p_(image), n_(length), foreign_(foreign) {}
    bool ok() const { return ok_; }
    // Swaps the word at; its value in host order.
    uint32_t word(size_t at) {
        // Testing at > n_ first keeps the unsigned n_ - at from wrapping.
        if (at > n_ || n_ - at < 4) {
            ok_ = false;
            return 0;
        }
        const uint32_t before = endian::read32le(p_ + at);
        endian::write32le(p_ + at, endian::swap32(before));
        // Callers need the value as a usable count or offset: in a foreign image that is the
        // swapped word, otherwise the word as it stood.
        return foreign_ ? endian::swap32(before) : before;
    }
    void words(size_t at, uint64_t count) {
        if (!inside(at, count * 4)) return;
        for (uint64_t i = 0; i < count; ++i) word(at + size_t(i) * 4);
    }
    void units(size_t at, uint64_t count) {
        if (!inside(at, count * 2)) return;
        endian::swapEach16({p_ + at, size_t(count * 2)});
    }
    // Returns the remembered state, so it is also false for a good range after an earlier failure.
    bool inside(size_t at, uint64_t bytes) {
        if (at > n_ || n_ - at < bytes) ok_ = false;
        return ok_;
    }

private:
    uint8_t* p_;
    size_t n_;
    bool foreign_;
    bool ok_ = true;
};

// The fifth blank-separated word of the text header names the byte order.
void swapOrderWord(uint8_t* image, size_t headerBytes) {
    // In "052 FSG t 3.3 LE" the four rounds pass 052, FSG, t and 3.3 and stop at LE. With
    // headerBytes 0, as for a headerless image, nothing is changed.
    size_t i = 0;
    for (int word = 0; word < 4; ++word) {
        while (i < headerBytes && image[i] != ' ' && image[i] != 0) ++i;
        while (i < headerBytes && image[i] == ' ') ++i;
    }
    if (i + 2 > headerBytes || image[i + 1] != 'E') return;
    if (image[i] == 'L')
        image[i] = 'B';
    else if (image[i] == 'B')
        image[i] = 'L';
}

}  // namespace

// Walks the image from header to tables, swapping a header before following its offsets. A word
// must be swapped exactly once, since a second swap would restore it. Once swapping has begun, -35
// leaves the image partly converted, so the caller must not go on using it.
int vocabSwap(uint8_t* image, size_t length) {
    if (image == nullptr || length < 4) return -35;
    // An image may begin with its "VOCS" word (in either order) instead of
    // the text header.
    const bool headerless = std::memcmp(image, "VOCS", 4) == 0 || std::memcmp(image, "SCOV", 4) == 0;
    const int h = headerless ? 0 : int(vocTextHeaderLength(image, length));
    if ((!headerless && h < 4) || size_t(h) + 8 + 24 > length) return -35;
    const size_t body = size_t(h) + 8;
    const uint32_t version = endian::read32le(image + body + 4);
    if (int32_t(version) != VOC_VERSION && int32_t(endian::swap32(version)) != VOC_VERSION) return -35;
    // Version 33 read directly means the values are usable before swapping; otherwise they become
    // usable after it.
    Swapper s(image, length, int32_t(version) != VOC_VERSION);
    swapOrderWord(image, size_t(h));
    s.word(size_t(h));
    s.word(size_t(h) + 4);
    uint32_t bh[6];
    for (int k = 0; k < 6; ++k) bh[k] = s.word(body + size_t(k) * 4);
    const uint32_t grammars = bh[2];
    const int mode = int(bh[3]);
    const size_t dir = body + bh[0];
    if (!s.inside(dir, 24)) return -35;
    size_t record = body + 24;
    // Collected from the records because the word tables, visited later, need them to size the
    // word-end map and to tell pools records apart.
    std::vector<uint32_t> wordEnds;
    std::vector<uint32_t> nodeCounts;
    for (uint32_t g = 0; g < grammars && s.ok(); ++g) {
        uint32_t r[VOC_RECORD_WORDS];
        for (int k = 0; k < VOC_RECORD_WORDS; ++k) r[k] = s.word(record + size_t(k) * 4);
        const uint32_t n = r[3];
        if (n > 0) {
            // Word 7 is the position of the last word end, so there is one tag more than its
            // value.
            if (r[4] != 0xFFFFFFFFu) s.words(record + r[4], uint64_t(r[7]) + 1);
            s.words(record + r[5], uint64_t(n) * 2);
            if (r[6] != 0xFFFFFFFFu) s.words(record + r[6], n);
            s.units(record + r[13], r[12]);
            s.words(record + r[15], r[14]);
            if (r[17] != 0xFFFFFFFFu) s.words(record + r[17], r[14]);
            // Words 8 and 9 are the first and last positions of the final run: 5 and 9 give 5
            // costs.
            if (r[18] != 0xFFFFFFFFu) s.words(record + r[18], uint64_t(r[9]) - r[8] + 1);
        } else if (r[0] > VOC_RECORD_WORDS * 4) {
            // A pools record: an FSG-with-pools image follows the header.
            const size_t at = record + VOC_RECORD_WORDS * 4;
            if (!s.inside(record, r[0]) || fsgPoolsSwap(image + at, r[0] - VOC_RECORD_WORDS * 4) != 0) return -35;
        }
        wordEnds.push_back(r[7] + 1);
        nodeCounts.push_back(n);
        // A shorter length would place the next record inside this header, and its words would be
        // swapped twice.
        if (r[0] < VOC_RECORD_WORDS * 4) return -35;
        record += r[0];
    }
    uint32_t d[6];
    for (int k = 0; k < 6; ++k) d[k] = s.word(dir + size_t(k) * 4);
    s.words(dir + d[2], grammars);
    s.words(dir + d[3], grammars);
    // The task field before the ids is single-byte text and needs no swap; the names need one only
    // when they are 16-bit.
    if (mode == 1) s.units(dir + d[4], d[5] / 2);
    size_t table = dir + d[0];
    for (uint32_t g = 0; g < grammars && s.ok(); ++g) {
        uint32_t t[VOC_WORD_TABLE_WORDS];
        for (int k = 0; k < VOC_WORD_TABLE_WORDS; ++k) t[k] = s.word(table + size_t(k) * 4);
        // A grammar without nodes, such as a pools record, has no word-end map or word strings to
        // convert; its extern tables are still handled below.
        if (nodeCounts[g] > 0) {
            s.words(table + t[3], wordEnds[g]);
            if (mode == 1 && t[6] >= t[4]) s.units(table + t[4], (t[6] - t[4]) / 2);
        }
        s.words(table + t[6], uint64_t(t[5]) * 2);
        s.words(table + t[8], t[7]);
        s.words(table + t[9], t[7]);
        if (mode == 1 && t[12] >= t[10]) s.units(table + t[10], (t[12] - t[10]) / 2);
        s.words(table + t[12], t[11] / 4);
        if (t[0] < VOC_WORD_TABLE_WORDS * 4) return -35;
        table += t[0];
    }
    return s.ok() ? 0 : -35;
}

namespace {

// The numbers are sort keys. Final word ends (1) and final entries (2) are neighbours, so they
// form one run of finals that the bounds can describe. A node that is both word end and entry
// counts as a word end.
int nodeClass(uint8_t f) {
    const bool final = (f & VOC_NODE_FINAL) != 0;
    if (f & VOC_NODE_WORD_END) return final ? 1 : 0;
    if (f & VOC_NODE_ENTRY) return final ? 2 : 3;
    return final ? 5 : 4;
}

}  // namespace

// Sorts node numbers by class, inverts the result, then scans for the bounds. When it returns
// false, order and position are already filled.
bool vocOrderByClass(const std::vector<uint8_t>& flags, std::vector<int32_t>& order, std::vector<int32_t>& position,
                     int32_t bounds[4]) {
    const int32_t n = int32_t(flags.size());
    order.resize(flags.size());
    for (int32_t k = 0; k < n; ++k) order[size_t(k)] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return nodeClass(flags[size_t(a)]) < nodeClass(flags[size_t(b)]); });
    position.resize(flags.size());
    // Inverts order: {2, 0, 1} gives position {1, 2, 0}.
    for (int32_t p = 0; p < n; ++p) position[size_t(order[size_t(p)])] = p;
    // One scan: the final run, the word ends before it, then the entries.
    auto flagAt = [&](int32_t p) { return flags[size_t(order[size_t(p)])]; };
    // For one node each of word end, final word end, final entry, entry and other, at positions 0
    // to 4, p stops at 1 and bounds becomes {1, 1, 2, 3}: last word end, first final, last of the
    // final run, last entry.
    int32_t p = 0;
    while (p < n && !(flagAt(p) & VOC_NODE_FINAL)) ++p;
    if (p == n) return false;
    bounds[1] = p;
    int32_t k = p;
    while (k < n && (flagAt(k) & VOC_NODE_WORD_END)) ++k;
    bounds[0] = k < n ? k - 1 : n - 1;
    while (k < n && (flagAt(k) & VOC_NODE_FINAL)) ++k;
    bounds[2] = k < n ? k - 1 : n - 1;
    while (k < n && (flagAt(k) & VOC_NODE_ENTRY)) ++k;
    bounds[3] = k < n ? k - 1 : n - 1;
    return true;
}

}  // namespace grammar
