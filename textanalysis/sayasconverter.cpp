// Fields of numbers, telephone numbers, times, dates, money and truth values.
#include "textanalysis/sayasconverter.h"

#include <cstring>
#include <new>

#include "textanalysis/charutil.h"
#include "textanalysis/jistables.h"

namespace dic {

namespace {

// Shift-JIS of one UTF-16 unit: 1 or 2 bytes, 0 when it has none.
size_t sjisUnit(char16_t u, uint8_t* out) {
    if (u < 0x80) {
        out[0] = static_cast<uint8_t>(u);
        return 1;
    }
    const JisTables& t = jisTables();
    // Units from kLowUnits up to 0xDFFF lie in neither table and give 0, the same answer as a
    // table slot without a Shift-JIS code.
    const uint16_t code = u < JisTables::kLowUnits ? t.low[u] : (u >= 0xE000 ? t.high[u - 0xE000] : 0);
    if (code == 0) return 0;
    if (code < 0x100) {
        out[0] = static_cast<uint8_t>(code);
        return 1;
    }
    splitChar(code, out);
    return 2;
}

struct FieldName {
    std::string_view name;
    int32_t code;
};

// The date codes must equal the types in kDateOrders, where putDate looks up the order of the
// numbers; a code missing there leaves the date as written.
constexpr FieldName kFieldNames[] = {
    {"card", kFieldCardinal}, {"ord", kFieldOrdinal}, {"tel", kFieldTelephone}, {"telpunc", kFieldTelephonePunct},
    {"dateymd", 0x20100},     {"dateydm", 0x20200},   {"datemdy", 0x20300},     {"datedmy", 0x20400},
    {"datemd", 0x20600},      {"datedm", 0x20700},    {"datemy", 0x20800},      {"dateym", 0x20900},
    {"datey", 0x20A00},       {"datem", 0x20B00},     {"time", kFieldTime},     {"cur", kFieldCurrency},
    {"bool", kFieldTruth},
};

// Symbols are written by the code points the Shift-JIS tables pair with
// them (－ is U+FF0D).
constexpr Keyword kSigns[] = {{u"+", 1}, {u"\uFF0B", 1}, {u"-", 2}, {u"\uFF0D", 2}, {u"\u00B1", 3}};
// Indexed by the values in kSigns. Entry 0 is empty, so an amount without a sign can go through
// signWord and add nothing.
constexpr std::u16string_view kSignWords[4] = {u"", u"プラス", u"マイナス", u"プラスマイナス"};
constexpr Keyword kTelephoneSymbols[] = {{u"\uFF03", 1}, {u"#", 1}, {u"\uFF0A", 2}, {u"*", 2},      {u"\uFF58", 3},
                                         {u"x", 3},      {u"-", 4}, {u"\uFF0D", 4}, {u"\u2015", 4}, {u"\u2010", 4}};
// Indexed by the values in kTelephoneSymbols; the four dash forms share value 4 and are all read
// の.
constexpr std::u16string_view kTelephoneWords[5] = {u"", u"シャープ", u"コメジルシ", u"内線", u"の"};
constexpr Keyword kTruthValues[] = {{u"true", 1}, {u"false", 2}};
constexpr std::u16string_view kTruthWords[3] = {u"", u"はい", u"いいえ"};

template <size_t N> int match(const FieldText& f, size_t i, const Keyword (&table)[N], size_t* bytes) {
    return matchKeyword(f, i, table, N, bytes);
}

// Copies a whole character but does not advance i; the caller steps on by charBytes itself.
void copyChar(const FieldText& f, size_t i, SayAsBuffer& out) { out.put(f.text + i, f.charBytes(i)); }

}  // namespace

// On failure the old block and its content stay as they were, and the sticky flag makes later puts
// do nothing.
bool SayAsBuffer::reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
    if (!grown) {
        failed_ = true;
        return false;
    }
    if (length_ > 0) std::memcpy(grown.get(), data_.get(), length_);
    data_ = std::move(grown);
    capacity_ = capacity;
    return true;
}

void SayAsBuffer::put(const uint8_t* bytes, size_t n) {
    // A zero count is normal here: putWord passes 0 for a unit without Shift-JIS, which is thus
    // left out without failing the buffer.
    if (failed_ || n == 0) return;
    // Growth doubles the length needed, not the old capacity: 10 bytes held plus 6 new in a block
    // of 12 gives 32. The old block is freed before the copy below, so bytes must not point into
    // this buffer.
    if (length_ + n > capacity_ && !reserve(2 * (length_ + n))) return;
    std::memcpy(data_.get() + length_, bytes, n);
    length_ += n;
}

void SayAsBuffer::put(uint8_t b) { put(&b, 1); }

void SayAsBuffer::putWord(std::u16string_view word) {
    for (char16_t u : word) {
        uint8_t bytes[2];
        put(bytes, sjisUnit(u, bytes));
    }
}

std::unique_ptr<char[]> SayAsBuffer::take(size_t* length) {
    // The terminator goes through put, so running out of memory here shows in the same flag as any
    // earlier failure.
    put(uint8_t{0});
    if (failed_) return nullptr;
    std::unique_ptr<char[]> out(new (std::nothrow) char[length_]);
    if (!out) return nullptr;
    std::memcpy(out.get(), data_.get(), length_);
    *length = length_ - 1;
    // The caller gets an exact-size copy, so the working block stays here for the next field.
    length_ = 0;
    return out;
}

size_t FieldText::charBytes(size_t i) const { return isDoubleByte(text + i, length - i) ? 2 : 1; }

// Position i must be the start of a character and not beyond length. The second byte of a
// Shift-JIS pair can equal an ASCII letter, so a match begun inside a pair could be false.
size_t FieldText::matches(size_t i, std::u16string_view word) const {
    size_t j = i;
    for (char16_t u : word) {
        uint8_t bytes[2];
        const size_t n = sjisUnit(u, bytes);
        if (n == 0 || length - j < n || std::memcmp(text + j, bytes, n) != 0) return 0;
        j += n;
    }
    return j - i;
}

int FieldText::digitAt(size_t i) const {
    if (i >= length) return -1;
    if (isAsciiDigit(text[i])) return text[i] - '0';
    if (!isDoubleByte(text + i, length - i)) return -1;
    const SjisChar c = makeChar(text[i], text[i + 1]);
    // Full-width digits are consecutive from ０ at 0x824F, so ５ at 0x8254 gives 5.
    return isFullWidthDigit(c) ? c - 0x824F : -1;
}

// Returns i itself when no digit stands there. ASCII and full-width digits may mix in one run, and
// the end of the text stops it because digitAt gives -1.
size_t FieldText::digitRunEnd(size_t i) const {
    while (digitAt(i) >= 0) i += charBytes(i);
    return i;
}

// Table order decides, not length, so a keyword that begins another must stand after it. Values
// must be nonzero, since 0 means no match, and *bytes is then left untouched; telephone relies on
// that.
int matchKeyword(const FieldText& f, size_t i, const Keyword* table, size_t count, size_t* bytes) {
    if (i >= f.length) return 0;
    for (size_t k = 0; k < count; ++k) {
        const size_t n = f.matches(i, table[k].text);
        if (n > 0) {
            *bytes = n;
            return table[k].value;
        }
    }
    return 0;
}

void putWithoutLeadingZeros(const FieldText& f, size_t from, size_t to, SayAsBuffer& out) {
    // A zero goes only if another digit follows it inside the range: 007 becomes 7, 000 becomes 0,
    // and 0.5 keeps its zero. The bound on `to` matters in twelveHourTime, where the hours of
    // 0030a must stay 0 and not run into the minutes.
    while (from < to && f.digitAt(from) == 0 && f.digitAt(from + f.charBytes(from)) >= 0 &&
           from + f.charBytes(from) < to) {
        from += f.charBytes(from);
    }
    out.put(f.text + from, to - from);
}

int matchSign(const FieldText& f, size_t i, size_t* bytes) { return match(f, i, kSigns, bytes); }

std::u16string_view signWord(int sign) { return sign >= 1 && sign <= 3 ? kSignWords[sign] : u""; }

int32_t fieldTypeCode(const uint8_t* name, size_t length) {
    const std::string_view given(reinterpret_cast<const char*>(name), length);
    for (const FieldName& f : kFieldNames) {
        if (f.name == given) return f.code;
    }
    return kFieldRomaji;
}

int SayAsConverter::convert(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t type) {
    out.clear();
    int status = 0;
    switch ((type >> 16) & 0xFF) {
    case 1:
        // Cardinals (0x10100) and ordinals (0x10200) are below kFieldTelephone and share number;
        // 0x10300 and 0x10301 go to telephone.
        status = type < kFieldTelephone ? number(text, length, out, type) : telephone(text, length, out, type);
        break;
    case 2: status = date(text, length, out, type); break;
    case 3: status = time(text, length, out, type); break;
    case 4: status = currency(text, length, out, type); break;
    case 5: status = truthValue(text, length, out, type); break;
    case 0xFF: status = romaji(text, length, out, type); break;
    default: status = copy(text, length, out, type); break;
    }
    // Puts after a failed growth are dropped silently, so this is where lost output turns into an
    // error. After a nonzero return, out may hold a partial result.
    return status != 0 || out.failed() ? 1 : 0;
}

int SayAsConverter::copy(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t) {
    out.put(text, length);
    return 0;
}

// Digits are copied unread and a sign is replaced wherever it stands: -5 becomes マイナス5, and 3-5
// becomes 3マイナス5.
int SayAsConverter::number(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t) {
    const FieldText f{text, length};
    for (size_t i = 0; i < length;) {
        size_t n = 0;
        if (const int sign = match(f, i, kSigns, &n)) {
            out.putWord(kSignWords[sign]);
            i += n;
        } else {
            copyChar(f, i, out);
            i += f.charBytes(i);
        }
    }
    return 0;
}

// Keywords match at any character, not just for the whole field, and case counts: True is copied
// as it stands.
int SayAsConverter::truthValue(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t) {
    const FieldText f{text, length};
    for (size_t i = 0; i < length;) {
        size_t n = 0;
        if (const int value = match(f, i, kTruthValues, &n)) {
            out.putWord(kTruthWords[value]);
            i += n;
        } else {
            copyChar(f, i, out);
            i += f.charBytes(i);
        }
    }
    return 0;
}

int SayAsConverter::telephone(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t type) {
    const FieldText f{text, length};
    out.putWord(u"`ts1 ");
    for (size_t i = 0; i < length;) {
        // The type does not change in the loop, so a plain telephone field is copied whole on the
        // first pass. Leaving by break still reaches the closing `ts0 command.
        if (type != kFieldTelephonePunct) {
            out.put(text, length);
            break;
        }
        // Preset to the character's size, because match changes n only when it finds a symbol.
        size_t n = f.charBytes(i);
        const int digit = f.digitAt(i);
        if (const int symbol = match(f, i, kTelephoneSymbols, &n)) {
            out.putWord(kTelephoneWords[symbol]);
        } else if (digit == 2 || digit == 5) {
            // Read singly, 2 and 5 are one mora long in Japanese, so they are written with a long
            // vowel.
            out.putWord(digit == 2 ? u"にー" : u"ごー");
        } else if (digit >= 0) {
            copyChar(f, i, out);
        } else {
            // Characters that are neither digit nor symbol get no pause after them.
            copyChar(f, i, out);
            i += n;
            continue;
        }
        // Each digit or symbol ends in a pause: 3-52 gives "3, の, ごー, にー, " between the two
        // commands.
        out.putWord(u", ");
        i += n;
    }
    out.putWord(u"`ts0 ");
    return 0;
}

}  // namespace dic
