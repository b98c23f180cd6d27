/*
 * Copies Shift-JIS text while replacing words annotated with a reading by their written form
 * alone. scanAnnotations() walks the text character by character, tries the tag form and the
 * inline form where one may start, and records each usable reading beside a map with one mark per
 * output byte. The form parsers only report byte ranges; copying, counting and storing are left to
 * the scanner. Text that matches no form passes through unchanged, up to the first NUL.
 */
#include "textanalysis/annotationscanner.h"

#include <cstring>

#include "textanalysis/charutil.h"

namespace dic {

namespace {

constexpr SjisChar kCaret = '^';

struct Cursor {
    const uint8_t* text;
    size_t length;

    // The character at byte i and its byte count (0 at the end).
    SjisChar at(size_t i, size_t* bytes) const {
        if (i >= length || text[i] == 0) {
            *bytes = 0;
            return 0;
        }
        if (isDoubleByte(text + i, length - i)) {
            *bytes = 2;
            return makeChar(text[i], text[i + 1]);
        }
        *bytes = 1;
        return text[i];
    }
};

bool isReadingChar(SjisChar c) { return isHiragana(c) || isKatakana(c) || c == kCaret || isLongVowelMark(c); }

// Below 0x100 only ASCII letters and digits belong to a word, so any other single byte ends the
// written part of an inline form.
bool isWordChar(SjisChar c) {
    if (c < 0x100) return isAsciiLetter(static_cast<uint8_t>(c)) || isAsciiDigit(static_cast<uint8_t>(c));
    return !isSeparator(c) && c != kFullSpace;
}

// The end of a run of reading characters from i.
size_t readingRun(const Cursor& cur, size_t i) {
    size_t bytes = 0;
    while (isReadingChar(cur.at(i, &bytes)) && bytes > 0) i += bytes;
    return i;
}

// Whether the text copied so far is empty or ends in a separator; read from
// its start, since a trail byte can look like a single-byte separator.
bool endsAtSeparator(const std::string& copied) {
    const Cursor cur{reinterpret_cast<const uint8_t*>(copied.data()), copied.size()};
    SjisChar last = 0;
    size_t bytes = 0;
    for (size_t i = 0; i < copied.size(); i += bytes) {
        const SjisChar c = cur.at(i, &bytes);
        if (bytes == 0) break;  // a NUL ends the text
        last = c;
    }
    return copied.empty() || isSeparator(last);
}

bool atSeparatorOrEnd(const Cursor& cur, size_t i) {
    size_t bytes = 0;
    const SjisChar c = cur.at(i, &bytes);
    return bytes == 0 || isSeparator(c);
}

// Byte offsets into the cursor's text; each From/To pair is half open. They are meaningful only
// after a parser has returned true, since a failed attempt may leave some of them set.
struct Form {
    size_t end = 0;  // bytes consumed
    size_t writtenFrom = 0, writtenTo = 0;
    size_t readingFrom = 0, readingTo = 0;
};

// word~reading[/second] from i; false when it does not complete.
bool inlineForm(const Cursor& cur, size_t i, Form* f) {
    size_t j = i;
    size_t bytes = 0;
    int characters = 0;
    SjisChar c = cur.at(j, &bytes);
    while (bytes > 0 && c != '~' && isWordChar(c)) {
        if (++characters > kMaxAnnotatedCharacters) return false;
        j += bytes;
        c = cur.at(j, &bytes);
    }
    if (characters == 0 || c != '~') return false;
    f->writtenFrom = i;
    f->writtenTo = j;
    f->readingFrom = j + 1;
    f->readingTo = readingRun(cur, f->readingFrom);
    if (f->readingTo == f->readingFrom) return false;
    size_t k = f->readingTo;
    if (cur.at(k, &bytes) == '/') {
        k = readingRun(cur, k + 1);
        if (k == f->readingTo + 1) return false;
    }
    // The separator is required but not consumed, so it stays in the output and lets another
    // inline form follow.
    if (!atSeparatorOrEnd(cur, k)) return false;
    f->end = k;
    return true;
}

bool tagMark(const Cursor& cur, size_t i, char digit) {
    return i + 2 < cur.length && cur.text[i] == '`' && (cur.text[i + 1] == 's' || cur.text[i + 1] == 'S') &&
           cur.text[i + 2] == digit;
}

// `s1 reading `s2 written `s3 from i.
bool tagForm(const Cursor& cur, size_t i, Form* f) {
    if (!tagMark(cur, i, '1')) return false;
    size_t j = i + 3;
    while (j < cur.length && cur.text[j] == ' ') ++j;
    f->readingFrom = j;
    f->readingTo = readingRun(cur, j);
    j = f->readingTo;
    while (j < cur.length && cur.text[j] == ' ') ++j;
    if (f->readingTo == f->readingFrom || !tagMark(cur, j, '2')) return false;
    j += 3;
    f->writtenFrom = j;
    size_t bytes = 0;
    int characters = 0;
    // The closing mark is looked for only at character starts, because a backquote byte can also
    // be the trail byte of a double-byte character.
    while (!tagMark(cur, j, '3')) {
        cur.at(j, &bytes);
        if (bytes == 0 || ++characters > kMaxAnnotatedCharacters) return false;
        j += bytes;
    }
    if (characters == 0) return false;
    f->writtenTo = j;
    f->end = j + 3;
    return true;
}

// The plain bytes [from, to) of `text`, copied whole.
void appendPlain(const uint8_t* text, size_t from, size_t to, std::string* out, std::vector<uint8_t>* map) {
    if (to <= from) return;
    out->append(reinterpret_cast<const char*>(text + from), to - from);
    map->insert(map->end(), to - from, kAnnotationPlain);
}

}  // namespace

size_t countCharacters(const uint8_t* text, size_t length) {
    const Cursor cur{text, length};
    size_t n = 0;
    size_t bytes = 0;
    for (size_t i = 0; i < length; i += bytes) {
        cur.at(i, &bytes);
        if (bytes == 0) break;
        ++n;
    }
    return n;
}

void scanAnnotations(const uint8_t* text, size_t length, size_t firstCharacter, std::string* out,
                     std::vector<uint8_t>* map, std::vector<ScannedReading>* readings) {
    const Cursor cur{text, length};
    out->reserve(out->size() + length);
    map->reserve(map->size() + length);
    size_t character = firstCharacter;
    // Taken from what out already holds, so an inline form at the start of this piece is accepted
    // only if the earlier text ended in a separator.
    bool afterSeparator = endsAtSeparator(*out);
    size_t bytes = 0;
    size_t plainFrom = 0;  // the plain bytes from here on are copied in one go
    const bool tildeSomewhere = std::memchr(text, '~', length) != nullptr;
    if (!tildeSomewhere && std::memchr(text, '`', length) == nullptr) {
        // No form can start: the text up to its end or its first NUL is plain.
        const void* nul = std::memchr(text, 0, length);
        const size_t end = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - text) : length;
        appendPlain(text, 0, end, out, map);
        return;
    }
    size_t i = 0;
    while (i < length) {
        Form f;
        // A form starts only with a tag's backquote, or after a separator
        // when a "~" can follow.
        const bool inlineMayStart = afterSeparator && tildeSomewhere;
        // A form that does not complete consumes nothing: its first character is then treated as
        // plain text below.
        if ((text[i] == '`' || inlineMayStart) && (tagForm(cur, i, &f) || (inlineMayStart && inlineForm(cur, i, &f)))) {
            appendPlain(text, plainFrom, i, out, map);
            ScannedReading r;
            const uint8_t* written = text + f.writtenFrom;
            const size_t writtenBytes = f.writtenTo - f.writtenFrom;
            // The normalised form serves only the stored reading; the output gets the written
            // bytes as they stand. If either step fails, the annotation is still removed but its
            // bytes are marked plain.
            const bool ok = normaliseWrittenForm(written, writtenBytes, &r.written) &&
                            parseKanaReading(text + f.readingFrom, f.readingTo - f.readingFrom, &r.kana);
            const auto mark = ok ? kAnnotationFirst : kAnnotationPlain;
            for (size_t b = 0; b < writtenBytes; ++b) {
                out->push_back(static_cast<char>(written[b]));
                // A usable word of three bytes gets the marks 1, 2, 2.
                map->push_back(b == 0 ? mark : ok ? kAnnotationMore : kAnnotationPlain);
            }
            if (ok) {
                r.character = character;
                r.writtenCharacters = static_cast<int>(countCharacters(written, writtenBytes));
                r.reading.assign(reinterpret_cast<const char*>(text + f.readingFrom), f.readingTo - f.readingFrom);
                readings->push_back(std::move(r));
            }
            // Only the written form counts, because character indexes refer to the scanned text
            // and not to the source.
            character += countCharacters(written, writtenBytes);
            i = f.end;
            plainFrom = i;
            // An inline form now has to wait for the next separator, but a tag form may follow at
            // once.
            afterSeparator = false;
            continue;
        }
        const SjisChar c = cur.at(i, &bytes);
        if (bytes == 0) break;
        afterSeparator = isSeparator(c);
        ++character;
        i += bytes;
    }
    // Copies the plain run after the last form; i stops at a NUL, which is therefore left out.
    appendPlain(text, plainFrom, i, out, map);
}

}  // namespace dic
