/*
 * Keeps texts under consecutive indexes and converts the whole set to and from a table of
 * terminated strings. add turns a text into 16-bit units with unitKey and looks it up in the hash
 * container; a new text is copied into the arena by storeAt and entered in entries_, which get,
 * pack and offsets read by index. The arena holds the copies and their keys, while entries_ and
 * scratch_ are heap blocks of their own. Text width follows the process-wide string mode at the
 * time of each call, so that mode must not change while a set holds strings.
 */
#include "grammar/src/stringset.h"

#include <cstring>
#include <new>

#include "grammar/src/compilerstate.h"

namespace {

constexpr uint32_t kContainerSize = 10;
constexpr uint32_t kContainerLimit = 100000000;
constexpr int kArenaBlock = 1024;
constexpr uint32_t kScratchUnits = 100;

int arenaGrowth()
{
    const int g = compilerGlobalOption(14);
    return g == -1 ? Arena::kDefaultGrowth : g;
}

// The index travels in the pointer value itself; add casts it back and nothing dereferences it.
void* indexValue(int index) { return reinterpret_cast<void*>(static_cast<uintptr_t>(index)); }

// Bytes of a text of the mode before its terminator, read byte by byte (a
// packed table need not be aligned for 16-bit loads).
size_t textBytes(int mode, const void* text)
{
    const auto* p = static_cast<const uint8_t*>(text);
    size_t n = 0;
    if (mode == 1) {
        while (p[n] != 0 || p[n + 1] != 0)
            n += 2;
    } else {
        while (p[n] != 0)
            ++n;
    }
    return n;
}

}  // namespace

// Units for the text plus a closing zero unit. In byte mode "abc" takes (3 + 1) / 2 + 1 = 3 units:
// "ab", "c" with a zero byte, and the zero unit.
uint32_t StringSet::storedUnits(int mode, const void* text)
{
    const size_t n = textBytes(mode, text);
    return mode == 1 ? uint32_t(n / 2 + 1) : uint32_t((n + 1) / 2 + 1);
}

StringSet::StringSet(int capacity)
{
    scratch_ = static_cast<uint16_t*>(grammarAlloc(kScratchUnits * 2));
    scratchUnits_ = scratch_ != nullptr ? kScratchUnits : 0;
    if (scratch_ == nullptr || !makeStorage(capacity < 0 ? 0 : capacity, kContainerSize))
        compilerSetOutOfMemory();
}

StringSet::~StringSet()
{
    dropStorage();
    grammarFree(scratch_);
}

bool StringSet::makeStorage(int capacity, uint32_t containerSize)
{
    arena_ = new (std::nothrow) Arena(kArenaBlock, arenaGrowth());
    if (arena_ == nullptr)
        return false;
    container_ = new (nullptr) HashContainer(arena_);
    // On failure the parts built so far stay in the members, where dropStorage finds and releases
    // them.
    if (container_ == nullptr || container_->setSize(containerSize, kContainerLimit) != SET_OK)
        return false;
    capacity_ = capacity;
    if (capacity > 0) {
        entries_ = static_cast<TypedMapKey**>(grammarAlloc(sizeof(TypedMapKey*) * size_t(capacity)));
        if (entries_ == nullptr) {
            capacity_ = 0;
            return false;
        }
        std::memset(entries_, 0, sizeof(TypedMapKey*) * size_t(capacity));
    }
    return true;
}

// Returns the set to empty with null pointers, so the destructor can follow a failed rebuild
// without freeing anything twice. Pointers obtained from get end here with the arena.
void StringSet::dropStorage()
{
    grammarFree(entries_);
    entries_ = nullptr;
    delete container_;  // its set, buckets and cells live in the arena
    container_ = nullptr;
    delete arena_;
    arena_ = nullptr;
    capacity_ = 0;
    count_ = 0;
}

// In 16-bit mode the result is the caller's own text; otherwise it is scratch_, which the next
// call overwrites. storeAt therefore has to copy the units before another text is converted.
const uint16_t* StringSet::unitKey(const void* text)
{
    const int mode = compilerStringMode();
    if (mode == 1)
        return static_cast<const uint16_t*>(text);
    const size_t n = std::strlen(static_cast<const char*>(text));
    const uint32_t units = uint32_t((n + 1) / 2 + 1);
    if (units > scratchUnits_) {
        // The spare 100 units save reallocations for slightly longer texts: 300 characters need
        // 151 units and get 251.
        auto* fresh = static_cast<uint16_t*>(grammarAlloc((units + kScratchUnits) * 2));
        if (fresh == nullptr) {
            compilerSetOutOfMemory();
            return nullptr;
        }
        grammarFree(scratch_);
        scratch_ = fresh;
        scratchUnits_ = units + kScratchUnits;
    }
    // Clearing first supplies the terminator and the padding byte of an odd length. Without it,
    // remains of an earlier text could make equal texts differ as units.
    std::memset(scratch_, 0, size_t(units) * 2);
    std::memcpy(scratch_, text, n);
    return scratch_;
}

// Needs a slot for index in entries_ and leaves count_ to the caller, which raises it after
// success.
bool StringSet::storeAt(int index, const uint16_t* units, uint32_t unitCount)
{
    void* copy = arena_->allocate(size_t(unitCount) * 2);
    if (copy == nullptr)
        return false;
    std::memcpy(copy, units, size_t(unitCount) * 2);
    auto* key = new (arena_) TypedMapKey(2, copy, indexValue(index), false);
    if (key == nullptr)
        return false;
    // A duplicate stays out of the container; the first equal text is the
    // one lookups find, but both indices keep their entries.
    const SetResult r = container_->add(key);
    if (r != SET_OK && r != SET_DUPLICATE)
        return false;
    entries_[index] = key;
    return true;
}

// Doubles the table, starting from 1 when it was made without capacity. Only the key pointers
// move; the texts stay in the arena, so earlier results of get remain valid.
bool StringSet::ensureEntryRoom()
{
    if (count_ < capacity_)
        return true;
    const int grown = capacity_ > 0 ? 2 * capacity_ : 1;
    auto* fresh = static_cast<TypedMapKey**>(grammarAlloc(sizeof(TypedMapKey*) * size_t(grown)));
    if (fresh == nullptr)
        return false;
    std::memset(fresh, 0, sizeof(TypedMapKey*) * size_t(grown));
    if (count_ > 0)
        std::memcpy(fresh, entries_, sizeof(TypedMapKey*) * size_t(count_));
    grammarFree(entries_);
    entries_ = fresh;
    capacity_ = grown;
    return true;
}

// Returns the index of an equal text already held, or the next free index for a new one. A null
// text or a lack of memory gives -1.
int StringSet::add(const void* text)
{
    if (text == nullptr || container_ == nullptr || arena_ == nullptr)
        return -1;
    const uint16_t* units = unitKey(text);
    if (units == nullptr)
        return -1;
    const TypedMapKey probe(2, units, nullptr);
    SetElement* found = nullptr;
    if (container_->find(&probe, &found) == SET_OK && found != nullptr)
        return int(reinterpret_cast<uintptr_t>(static_cast<TypedMapKey*>(found)->value()));
    if (!ensureEntryRoom()) {
        compilerSetOutOfMemory();
        return -1;
    }
    const uint32_t unitCount = storedUnits(compilerStringMode(), text);
    if (!storeAt(count_, units, unitCount)) {
        compilerSetOutOfMemory();
        return -1;
    }
    // The count moves on only after the text is stored, so a failed add does not use up an index.
    return count_++;
}

int StringSet::add(const SString& text)
{
    // A 16-bit zero reads as an empty text in both string modes.
    static const uint16_t kEmpty = 0;
    return add(text.data() != nullptr ? text.data() : &kEmpty);
}

const void* StringSet::get(int index) const
{
    if (index < 0 || index >= count_ || entries_[index] == nullptr)
        return nullptr;
    return entries_[index]->data();
}

// Size in a packed table, terminator included but without the unit padding: "abc" counts 4 bytes
// in byte mode although the arena copy has 6. The index must name a stored string, because the
// text is scanned directly.
uint32_t StringSet::stringBytes(int index) const
{
    const int mode = compilerStringMode();
    return uint32_t(textBytes(mode, get(index))) + (mode == 1 ? 2 : 1);
}

int StringSet::packedSize() const
{
    int total = 0;
    for (int i = 0; i < count_; ++i)
        total += int(stringBytes(i));
    return total;
}

int StringSet::pack(void* buffer, size_t size) const
{
    size_t at = 0;
    for (int i = 0; i < count_; ++i) {
        const uint32_t n = stringBytes(i);
        // at does not pass size, so the subtraction cannot wrap. When a string does not fit, the
        // ones before it have already been written.
        if (buffer == nullptr || size - at < n)
            return -1;
        std::memcpy(static_cast<uint8_t*>(buffer) + at, get(i), n);
        at += n;
    }
    return int(at);
}

// Gives each string's position in the output of pack, counted from firstOffset. In byte mode "ab"
// and "c" with a first offset of 104 get 104 and 107. The result is the number of table bytes
// written.
int StringSet::offsets(void* table, size_t tableBytes, uint32_t firstOffset) const
{
    if (size_t(count_) * 4 > tableBytes || (table == nullptr && count_ > 0))
        return -1;
    auto* out = static_cast<uint8_t*>(table);
    uint32_t offset = firstOffset;
    for (int i = 0; i < count_; ++i) {
        // Writing single bytes, lowest first, gives the same table on any host and needs no
        // alignment.
        for (int b = 0; b < 4; ++b)
            out[size_t(i) * 4 + size_t(b)] = uint8_t(offset >> (8 * b));
        offset += stringBytes(i);
    }
    return count_ * 4;
}

// Replaces the whole content with the strings of a packed table. Equal strings keep separate
// indexes here, unlike in add, because other tables may refer to them by position. The input must
// not lie in this set's own storage, which is released first.
int StringSet::unpack(const void* strings, size_t length)
{
    dropStorage();
    const int mode = compilerStringMode();
    const auto* bytes = static_cast<const uint8_t*>(strings);
    const size_t unitSize = mode == 1 ? 2 : 1;
    const size_t slots = bytes == nullptr ? 0 : length / unitSize;
    int strings_n = 0;
    // Each terminator counts as one string, so the bytes a, 0, 0, b, 0 hold three in byte mode,
    // the second one empty. Bytes after the last terminator are ignored.
    for (size_t i = 0; i < slots; ++i)
        if (bytes[i * unitSize] == 0 && (unitSize == 1 || bytes[i * unitSize + 1] == 0))
            ++strings_n;
    if (!makeStorage(strings_n, uint32_t(strings_n))) {
        compilerSetOutOfMemory();
        return -1;
    }
    size_t at = 0;
    for (int index = 0; index < strings_n; ++index) {
        const void* text = bytes + at * unitSize;
        // The scan stays within length because the loop runs once per terminator counted above.
        const size_t chars = textBytes(mode, text) / unitSize;
        const uint16_t* units = unitKey(text);
        if (units == nullptr || !storeAt(index, units, storedUnits(mode, text))) {
            compilerSetOutOfMemory();
            return -1;
        }
        // Raised string by string, so after a failure the strings already loaded can still be
        // reached.
        count_ = index + 1;
        at += chars + 1;
    }
    return 0;
}
