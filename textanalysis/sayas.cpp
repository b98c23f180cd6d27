/*
 * Replaces typed fields in Shift-JIS text with the converter's wording and copies the rest
 * unchanged. The scan moves by whole characters, because a trail byte can equal a backquote or
 * bracket. The outputs are set only after the full text has succeeded.
 */
#include "textanalysis/sayas.h"

#include <new>

#include "textanalysis/charutil.h"

namespace dic {

namespace {

constexpr uint8_t kBackquote = '`';
constexpr size_t kSmallText = 256;

size_t charBytes(const uint8_t* text, size_t length, size_t i) { return isDoubleByte(text + i, length - i) ? 2 : 1; }

}  // namespace

SayAsExpander::SayAsExpander() = default;

SayAsExpander::~SayAsExpander() = default;

// Ranges exclude their end: for `abc[1/2] at 0 the name is 1 to 4, the text 5 to 8 and end is 9.
// An empty name or text still makes a field.
bool SayAsExpander::findField(const uint8_t* text, size_t length, size_t at, Field* field) {
    size_t i = at + 1;
    field->nameFrom = i;
    while (i < length && isAsciiLetter(text[i])) ++i;
    field->nameTo = i;
    if (i >= length || text[i] != '[') return false;
    field->textFrom = ++i;
    // A pair is skipped whole: its trail byte may be "]".
    while (i < length && text[i] != ']') i += charBytes(text, length, i);
    if (i >= length) return false;
    field->textTo = i;
    field->end = i + 1;
    return true;
}

int SayAsExpander::expand(const char* text, size_t length, std::unique_ptr<char[]>* out, size_t* outLength) {
    const auto* in = reinterpret_cast<const uint8_t*>(text);
    // A text of 100 bytes starts with 356, one of 300 with 600.
    SayAsBuffer result(length >= kSmallText ? 2 * length : length + kSmallText);
    if (result.failed()) return -1;
    size_t i = 0;
    while (i < length) {
        Field f;
        if (in[i] != kBackquote || !findField(in, length, i, &f)) {
            // Outside a field, and a backquote with the character after it,
            // are copied as they are.
            size_t n = charBytes(in, length, i);
            // In ``abc[1] the second backquote is copied along with the first, so it starts no
            // field.
            if (in[i] == kBackquote && i + n < length) n += charBytes(in, length, i + n);
            result.put(in + i, n);
            i += n;
            continue;
        }
        if (!converter_) converter_.reset(new (std::nothrow) SayAsConverter);
        if (!converter_ || !field_.reserve(kFirstFieldCapacity)) return -1;
        const int32_t type = fieldTypeCode(in + f.nameFrom, f.nameTo - f.nameFrom);
        if (converter_->convert(in + f.textFrom, f.textTo - f.textFrom, field_, type) != 0) return -1;
        result.put(field_.data(), field_.length());
        // Continues after the "]" of the input, so converted text is not searched for fields.
        i = f.end;
    }
    size_t resultLength = 0;
    std::unique_ptr<char[]> done = result.take(&resultLength);
    if (!done) return -1;
    *out = std::move(done);
    *outLength = resultLength;
    return 0;
}

}  // namespace dic
