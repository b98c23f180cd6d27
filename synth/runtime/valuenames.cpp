/*
 * Converts record fields and slot values to display text and back. plxFormatField and
 * plxFieldValueFromText are counterparts for one field: numbers go through printf formats and
 * strtol, symbols through the field's value names, with "undefined" shown as three dashes.
 * plxPrintValue writes a slot to a logical file, using plxFormatField for a record field and
 * plxNodeNumber to give a pointer a readable number. plxUnescape decodes backslash sequences in
 * place, here for value names that start with one.
 */
#include "synth/runtime/valuenames.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "synth/runtime/logicalfile.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/typedvalue.h"

namespace plx {

namespace {

const char kUndefinedName[] = "undefined";
const char kUndefinedText[] = "---";

const FieldDesc* fieldAt(const ProgramInstance* instance, int stream, int field) {
    if (instance == nullptr || stream < 0 || stream >= instance->streamCount) return nullptr;
    const StreamDesc& desc = instance->streams[stream];
    if (field < 0 || field >= desc.fieldCount) return nullptr;
    return &desc.fields[field];
}

std::string printNumber(const char* format, long value) {
    char text[32];
    std::snprintf(text, sizeof text, format != nullptr ? format : "%ld", value);
    return text;
}

// Whole text, base 0, within [low, high].
bool parseNumber(const char* text, long low, long high, int32_t* out) {
    // strtol sets errno on overflow but does not clear it, so an earlier ERANGE would reject a
    // good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 follows the prefix: "0x10" reads as 16 and "010" as 8.
    long value = std::strtol(text, &end, 0);
    if (end == text || *end != '\0' || errno == ERANGE || value < low || value > high) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

bool onlyDashes(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text != '-') return false;
    }
    return true;
}

// Accepts an abbreviation: the first name in table order that begins with text wins. With the
// names noun and number, n gives 0 and nu gives 1. Text made of dashes alone looks for the
// undefined entry first and falls back to the ordinary search when the field has none. Gives -1
// when nothing matches.
int findName(const FieldDesc& field, const char* text, bool dashes) {
    if (field.valueNames == nullptr) return -1;
    if (dashes) {
        for (int i = 0; i < field.valueCount; ++i) {
            if (std::strcmp(field.valueNames[i], kUndefinedName) == 0) return i;
        }
    }
    size_t length = std::strlen(text);
    for (int i = 0; i < field.valueCount; ++i) {
        const char* name = field.valueNames[i];
        if (std::strncmp(name, text, length) != 0) continue;
        // "undefined" answers only to its full name or to dashes.
        if (std::strcmp(name, kUndefinedName) == 0 && std::strcmp(text, kUndefinedName) != 0) continue;
        return i;
    }
    return -1;
}

int octalDigit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

}  // namespace

// Gives an empty string for a stream or field number out of range, a kind it does not handle and a
// symbol code without a name.
std::string plxFormatField(const ProgramInstance* instance, const unsigned char* record, int stream, int field) {
    const FieldDesc* desc = fieldAt(instance, stream, field);
    if (desc == nullptr) return {};
    const void* address = instance->streams[stream].getters[field](const_cast<unsigned char*>(record));
    int32_t code = -1;
    switch (desc->kind) {
    case PLX_TAG_SHORT: {
        int16_t v;
        std::memcpy(&v, address, 2);
        return printNumber(desc->format != nullptr ? desc->format : "%d", v);
    }
    case PLX_TAG_LONG: {
        int32_t v;
        std::memcpy(&v, address, 4);
        return printNumber(desc->format != nullptr ? desc->format : "%ld", static_cast<long>(v));
    }
    case PLX_TAG_SYMBOL16: {
        uint16_t v;
        std::memcpy(&v, address, 2);
        code = v;
        break;
    }
    case PLX_TAG_SYMBOL: code = *static_cast<const unsigned char*>(address); break;
    default: return {};
    }
    if (desc->valueNames == nullptr || code >= desc->valueCount) return {};
    const char* name = desc->valueNames[code];
    return std::strcmp(name, kUndefinedName) == 0 ? std::string(kUndefinedText) : std::string(name);
}

// The number must fit the field's kind: 40000 is refused for a 16-bit field, whose limit is 32767.
// A symbol abbreviation comes back in out as the full name. On a return of 0 out is not written.
int plxFieldValueFromText(const ProgramInstance* instance, int stream, int field, const char* text,
                          PlxFieldValue* out) {
    const FieldDesc* desc = fieldAt(instance, stream, field);
    if (desc == nullptr || text == nullptr || *text == '\0') return 0;
    int32_t value = 0;
    switch (desc->kind) {
    case PLX_TAG_SHORT:
    case PLX_TAG_LONG: {
        bool wide = desc->kind == PLX_TAG_LONG;
        if (!parseNumber(text, wide ? INT32_MIN : INT16_MIN, wide ? INT32_MAX : INT16_MAX, &value)) return 0;
        out->name = text;
        out->value = value;
        return 1;
    }
    case PLX_TAG_SYMBOL:
    case PLX_TAG_SYMBOL16: {
        int index = findName(*desc, text, onlyDashes(text));
        if (index < 0) return 0;
        const char* name = desc->valueNames[index];
        out->name = std::strcmp(name, kUndefinedName) == 0 ? kUndefinedText : name;
        out->value = index;
        return 1;
    }
    default: return 0;
    }
}

int plxPrintValue(ProgramInstance* instance, uint8_t file, TypedSlot* slot) {
    std::string text;
    if (slot->tag == PLX_TAG_POINTER) {
        // Addresses 0 and 1 are marks and not nodes, so they are named before plxNodeNumber
        // searches the pool.
        if (slot->value.ptr == nullptr) {
            text = "NULL";
        } else if (reinterpret_cast<uintptr_t>(slot->value.ptr) == 1) {
            text = "dangling";
        } else {
            text = printNumber("%d", plxNodeNumber(instance, slot->value.ptr));
        }
    } else if (slot->tag == PLX_TAG_SHORT) {
        text = printNumber("%d", slot->value.i16);
    } else if (slot->tag == PLX_TAG_LONG) {
        text = printNumber("%ld", static_cast<long>(slot->value.i32));
    } else if (slot->tag >= 0 && slot->field >= 0) {
        text = plxFormatField(instance, plxSlotRecord(slot), slot->tag, slot->field);
        slot->field = -1;
        if (!text.empty() && text[0] == '\\') {
            text.push_back('\0');
            int n = plxUnescape(text.data(), '\0', '\0');
            text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        }
    } else {
        return 1;
    }
    return lfWrite(instance, file, text.c_str(), 1);
}

// Numbers nodes by place, counting chunks from the current one and nodes backwards from the
// chunk's last. With 10 nodes of 32 bytes per chunk, a node 64 bytes before last in the second
// chunk gets 1 * 10 + 2 = 12. An address in a spare chunk gives -2, one in neither list -1.
int plxNodeNumber(const ProgramInstance* instance, const void* node) {
    const ControlState* control = instance->control;
    if (node == nullptr || control == nullptr || control->nodeSize <= 0) return -1;
    const auto* p = static_cast<const unsigned char*>(node);
    const int32_t perChunk = control->pool.chunkSize / control->nodeSize;
    int position = 0;
    for (const PoolChunk* chunk = control->pool.current; chunk != nullptr; chunk = chunk->next, ++position) {
        if (p >= chunk->data && p <= chunk->last) {
            return position * perChunk + static_cast<int>((chunk->last - p) / control->nodeSize);
        }
    }
    for (const PoolChunk* chunk = control->pool.spare; chunk != nullptr; chunk = chunk->next) {
        if (p >= chunk->data && p <= chunk->last) return -2;
    }
    return -1;
}

// Rewriting in place works because a decoded sequence is shorter than its source, so out stays at
// or behind in. Returns the decoded length, which is needed because the result may hold a NUL, or
// -1 with text unchanged when the required opening character is missing.
int plxUnescape(char* text, char open, char terminator) {
    const char* in = text;
    if (open != '\0') {
        if (*in != open) return -1;
        ++in;
    }
    char* out = text;
    int produced = 0;
    while (*in != '\0' && *in != terminator) {
        char c = *in++;
        if (c == '\\') {
            if (*in == '\0') break;
            char e = *in++;
            if (octalDigit(e) >= 0) {
                int value = octalDigit(e);
                // At most three octal digits belong to one sequence: after the backslash, 1012
                // gives 65 and then a plain 2.
                for (int i = 0; i < 2 && octalDigit(*in) >= 0; ++i) value = value * 8 + octalDigit(*in++);
                c = static_cast<char>(value);
            } else {
                switch (e) {
                case 'b': c = 8; break;
                case 'f': c = 12; break;
                case 'n': c = 10; break;
                case 'r': c = 13; break;
                case 't': c = 9; break;
                default: c = e; break;
                }
            }
        }
        *out++ = c;
        ++produced;
    }
    *out = '\0';
    return produced;
}

}  // namespace plx
