/*
 * Matches the keys of the tokens between the cursors against sorted tables, and turns encoded
 * value lists into tokens. plxBindDescriptors has to run first, since it gives each lexicon its
 * table and key width. A lookup resolves the cursors, collects the keys into a text, searches the
 * table and applies the entry found: it moves up to two variables and leaves a number in
 * lastLexiconValue, which plxLexiconResume passes on as the pending alternative. plxDecodeEncoded
 * works the other way, writing tokens between cursors its caller has already placed.
 */
#include "synth/runtime/lexicon.h"

#include <cstring>

#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/typedvalue.h"
#include "syslayer/byteorder.h"

namespace plx {

namespace {

struct KeyBinding {
    int32_t width;
    int32_t undefined;
};

// Kinds not named here, plain symbols among them, count as one byte with 0 as undefined.
KeyBinding bindingFor(int16_t kind) {
    switch (kind) {
    case PLX_TAG_SHORT: return {2, PLX_UNDEFINED_SHORT};
    case PLX_TAG_LONG: return {4, PLX_UNDEFINED_LONG};
    case PLX_TAG_SYMBOL16: return {2, 0};
    default: return {1, 0};
    }
}

// Text against a NUL-ended key: unsigned bytes, the shorter one smaller.
int compareKey(const unsigned char* text, const unsigned char* key) {
    for (;; ++text, ++key) {
        if (*text != *key) return *text < *key ? -1 : 1;
        if (*text == '\0') return 0;
    }
}

// Counts tokens, not nodes: a count of 2 ends at the sync node right of the second token, and 0
// returns the start. The walk ends early at the last node or where the stream has no next element.
void* moveOver(ProgramInstance* instance, void* node, int stream, int count) {
    int passed = 0;
    while (passed < count && node != instance->control->lastNode) {
        void* e = plxNextElement(instance, node, stream);
        if (e == nullptr) break;
        if (!plxIsSyncNode(e)) {
            ++passed;
            e = plxTokenRight(e);
        }
        node = e;
    }
    return node;
}

}  // namespace

int plxBindDescriptors(ProgramInstance* instance) {
    for (int i = 0; i < instance->valueDescriptorCount; ++i) {
        ValueDescriptor& d = instance->valueDescriptors[i];
        // Descriptor i belongs to cell i. Without cells the data is null, which for a lexicon
        // makes every search a miss.
        d.data = instance->trueCells != nullptr ? instance->trueCells[i] : nullptr;
    }
    for (int i = 0; i < instance->lexiconDescriptorCount; ++i) {
        LexiconDescriptor& d = instance->lexiconDescriptors[i];
        KeyBinding key = bindingFor(plxKeyKind(instance, d.keyStream));
        d.keyWidth = key.width;
        d.undefinedKey = key.undefined;
        d.data = instance->constCells != nullptr ? instance->constCells[i] : nullptr;
    }
    return 1;
}

// Returns the number of bytes collected, 0 when both ends are the same node, or -1 for a missing
// node, a node outside the stream or a bad size.
int plxCollectKeys(ProgramInstance* instance, void* from, void* to, int stream, unsigned char* out, int capacity,
                   int width) {
    if (capacity < 1 || width < 1) return -1;
    out[0] = '\0';
    if (from == nullptr || to == nullptr || plxIsMember(instance, from, stream) == 0 ||
        plxIsMember(instance, to, stream) == 0) {
        return -1;
    }
    const StreamDesc& desc = instance->streams[stream];
    int length = 0;
    int steps = 0;
    // The step limit bounds the walk even if `to` is not reached; passing a sync node with no
    // token costs a step too.
    for (void* n = from; n != to && n != instance->control->lastNode && steps < PLX_LEXICON_TEXT_MAX / width; ++steps) {
        void* e = plxNextElement(instance, n, stream);
        if (e == nullptr) break;
        if (!plxIsSyncNode(e)) {
            // Keeps one byte for the closing NUL: capacity 4 with width 1 takes 3 keys. Further
            // keys are dropped without an error.
            if (length + width >= capacity) break;
            std::memcpy(out + length, desc.getters[0](plxTokenRecord(e)), static_cast<size_t>(width));
            length += width;
            e = plxTokenRight(e);
        }
        n = e;
    }
    out[length] = '\0';
    return length;
}

const unsigned char* plxLexiconSearch(ProgramInstance* instance, void* left, void* right,
                                      const LexiconDescriptor* descriptor) {
    // compareKey reads single bytes up to a NUL, so only streams with one-byte symbol keys can be
    // searched.
    if (descriptor == nullptr || descriptor->data == nullptr ||
        plxKeyKind(instance, descriptor->keyStream) != PLX_TAG_SYMBOL) {
        return nullptr;
    }
    unsigned char text[PLX_LEXICON_TEXT_MAX + 2];
    if (plxCollectKeys(instance, left, right, descriptor->keyStream, text, sizeof text, descriptor->keyWidth) < 0) {
        return nullptr;
    }
    const unsigned char* data = descriptor->data;
    // The table opens with entryCount 2-byte little-endian offsets, counted from the end of that
    // list. They must be in compareKey's order, or the halving search misses entries.
    const unsigned char* entries = data + 2 * descriptor->entryCount;
    int lo = 0;
    int hi = descriptor->entryCount - 1;
    while (hi >= lo) {
        int mid = (lo + hi) / 2;
        const unsigned char* key = entries + endian::read16le(data + 2 * mid);
        int order = compareKey(text, key);
        if (order < 0) {
            hi = mid - 1;
        } else if (order > 0) {
            lo = mid + 1;
        } else {
            // The entry's data starts right after the key's NUL, so for the key "ab" it is at key
            // + 3.
            return key + std::strlen(reinterpret_cast<const char*>(key)) + 1;
        }
    }
    return nullptr;
}

int plxLexiconLookup(ProgramInstance* instance, int lexicon, TypedSlot* a, TypedSlot* b) {
    if (plxResolvePlain(instance, &instance->leftCursor) == 0 ||
        plxResolvePlain(instance, &instance->rightCursor) == 0 || lexicon < 0 ||
        lexicon >= instance->lexiconDescriptorCount) {
        plxRaise(instance);
    }
    const LexiconDescriptor* d = &instance->lexiconDescriptors[lexicon];
    const unsigned char* hit = plxLexiconSearch(instance, instance->leftCursor.node, instance->rightCursor.node, d);
    // A miss leaves both variables and lastLexiconValue as they were.
    if (hit == nullptr) return 1;
    instance->interp->lastLexiconValue = endian::read16le(hit + 2);
    TypedSlot* vars[] = {a, b};
    // The first two bytes are token counts, both taken from the left cursor, and the next two the
    // little-endian value. Bytes 1, 3, 5, 0 put a after the first token, b after the third and
    // store 5, provided neither count is the keep mark.
    for (int i = 0; i < 2; ++i) {
        if (hit[i] == PLX_LEXICON_KEEP) continue;
        void* node = moveOver(instance, instance->leftCursor.node, d->keyStream, hit[i]);
        if (vars[i] != nullptr) vars[i]->value.ptr = node;
    }
    return 0;
}

// Call it only after a hit; after a miss it would hand on the value of an earlier one.
int plxLexiconResume(ProgramInstance* instance) {
    instance->pendingAlternative = instance->interp->lastLexiconValue;
    return 2;
}

namespace {

int16_t kindOfLead(uint8_t lead, int* width) {
    switch (lead) {
    case PLX_ENCODED_SYMBOL: *width = 1; return PLX_TAG_SYMBOL;
    case PLX_ENCODED_SYMBOL16: *width = 2; return PLX_TAG_SYMBOL16;
    case PLX_ENCODED_LONG: *width = 4; return PLX_TAG_LONG;
    case PLX_ENCODED_SHORT: *width = 2; return PLX_TAG_SHORT;
    // Width 0 marks an unknown lead byte, and the caller refuses the list.
    default: *width = 0; return 0;
    }
}

// Big-endian sign-magnitude.
int32_t decodeValue(const unsigned char* p, int width) {
    // A single byte is an unsigned symbol without a sign bit. Wider values have one: 80 00 00 05
    // with width 4 gives -5.
    if (width == 1) return p[0];
    uint32_t raw = 0;
    for (int i = 0; i < width; ++i) raw = (raw << 8) | p[i];
    const uint32_t signBit = 1u << (8 * width - 1);
    int32_t magnitude = static_cast<int32_t>(raw & (signBit - 1));
    return (raw & signBit) != 0 ? -magnitude : magnitude;
}

}  // namespace

int plxDecodeEncoded(ProgramInstance* instance, int stream, const unsigned char* list, int length) {
    if (list == nullptr || length < 1 || stream < 0 || stream >= instance->streamCount) return 0;
    void* left = instance->leftCursor.node;
    void* right = instance->rightCursor.node;
    if (left == nullptr || right == nullptr) return 0;
    // A list of only its lead byte stands for no values: whatever lies between the cursors is
    // deleted, unless they are already neighbours in the stream.
    if (length == 1) {
        if (plxNextElement(instance, left, stream) != right || plxPrevElement(instance, right, stream) != left) {
            return plxDeleteBetween(instance, stream, left, right);
        }
        return 1;
    }
    int width = 0;
    const int16_t kind = kindOfLead(list[0], &width);
    // The length includes the lead byte, so 5 bytes of 2-byte values hold two, while 4 bytes are
    // refused before anything changes.
    if (width == 0 || (length - 1) % width != 0) return 0;
    const int16_t keyKind = plxKeyKind(instance, stream);
    const int count = (length - 1) / width;
    for (int i = 0; i < count; ++i) {
        int32_t value = decodeValue(list + 1 + i * width, width);
        int16_t narrow = static_cast<int16_t>(value);
        PlxOperand decoded = kind == PLX_TAG_LONG ? plxValueOperand(&value, kind) : plxValueOperand(&narrow, kind);
        unsigned char converted[4] = {};
        PlxOperand key = decoded;
        if (kind != keyKind) {
            key = plxValueOperand(converted, keyKind);
            plxTypedCopy(instance, key, decoded);
        }
        if (plxInsertTokenAt(instance, stream, left, right, key) == 0) return 0;
        if (i + 1 < count) {
            // The element before right is the token just inserted. The new sync node closes it off
            // and becomes the left end for the next value; a failure leaves the earlier tokens in
            // place.
            left = plxInsertSync(instance, stream, plxPrevElement(instance, right, stream), right);
            if (left == nullptr) return 0;
        }
    }
    return 1;
}

}  // namespace plx
