/*
 * Cuts Shift-JIS text into pieces by reading one character at a time until a mark, a tag, the end
 * of the text or the length limit ends the piece. cutNextPiece() loops over readCharacter(), which
 * hands two-byte characters, blanks and tags to their own readers. What may belong to the piece
 * goes through store(), where endsPiece() decides whether it closes the piece instead. Going back
 * in the text means moving byteIndex_ and position_ back together, as cutLongPiece() does. The
 * text is not copied, so it must stay alive while it is read.
 */
#include "textanalysis/sentencebuffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

namespace dic {

namespace {

constexpr int32_t kPositionMax = std::numeric_limits<int16_t>::max();

bool isWhiteSpace(uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

// Digits, '+' and '-' are left out because readTag() reads them as separate parts after the
// letters.
bool isTagLetter(uint8_t b) {
    return isAsciiLetter(b) || b == '.' || b == '%' || b == '/' || b == '[' || b == ']' || b == '\'';
}

void setMark(char* mark, const char* text) {
    std::strncpy(mark, text, 3);
    mark[3] = '\0';
}

}  // namespace

void SentenceBuffer::setText(const uint8_t* text, size_t length) {
    if (pending_) {
        // The end of the old text was no character.
        pending_ = false;
        advancePosition(-1);
    }
    // position_ is not restarted here; it runs on from the old text unless setPosition() changes
    // it.
    consumed_ += charsRead_;
    charsRead_ = 0;
    text_ = text;
    length_ = text != nullptr ? length : 0;
    byteIndex_ = 0;
    endOfText_ = false;
    sentenceEnd_ = false;
}

void SentenceBuffer::extendText(const uint8_t* text, size_t length) {
    text_ = text;
    length_ = text != nullptr ? length : 0;
    // The index is kept so that a character cut in half is read again from its lead byte, now with
    // the rest behind it.
    if (byteIndex_ > length_) byteIndex_ = length_;
    endOfText_ = false;
}

void SentenceBuffer::endBeforeBrokenCharacter() {
    // The next cut then starts a fresh piece, and pending_ lets setText() or cutNextPiece() take
    // the counted position back.
    resume_ = false;
    sentenceEnd_ = pending_ = true;
    advancePosition(1);
}

void SentenceBuffer::clearPiece() {
    // Users that keep results for a piece compare this serial to notice that the piece has
    // changed.
    ++pieceSerial_;
    std::fill(std::begin(piece_), std::end(piece_), SjisChar{0});
    std::fill(std::begin(classes_), std::end(classes_), int{kClassOther});
    pieceLength_ = 0;
    digitBreak_ = false;
    sentenceEnd_ = false;
    closingBracket_ = -1;
    mark_[0] = '\0';
}

// The text, byte index, position, consumed count, tags and annotations stay as they are.
void SentenceBuffer::reset() {
    clearPiece();
    resume_ = false;
    pending_ = false;
    endOfText_ = false;
    pauseTotal_ = 0;
}

void SentenceBuffer::advancePosition(int step) {
    // Saturates: a long text or long tags must not wrap the 16-bit position.
    const int32_t next = static_cast<int32_t>(position_) + step;
    position_ = static_cast<int16_t>(next > kPositionMax ? kPositionMax : next);
    // The count takes the full step even where position_ is held at 32767.
    charsRead_ += step;
}

int CharClassCache::lookUp(SjisChar c) {
    if (!classes_ && !failed_) {
        constexpr size_t kCodes = size_t{1} << 16;
        classes_.reset(new (std::nothrow) uint8_t[kCodes]);
        // A failed allocation is remembered, so it is tried only once and each later call asks
        // characterClass() directly.
        failed_ = !classes_;
        if (classes_) std::fill(classes_.get(), classes_.get() + kCodes, kUnknown);
    }
    if (!classes_) return characterClass(c);
    uint8_t& known = classes_[c];
    if (known == kUnknown) known = static_cast<uint8_t>(characterClass(c));
    return known;
}

// A letter gives kClassNone here, which markSides() takes as a Latin word going on; a blank or the
// end of the text counts as the word's end.
int SentenceBuffer::followingClass(size_t at) {
    const uint8_t b = byteAt(at);
    if (b == 0 || b == ' ') return kClassLatinWordEnd;
    if (isDoubleByte(text_ + at, length_ - at)) return classCache_.classOf(makeChar(b, text_[at + 1]));
    return isAsciiDigit(b) ? kClassDigit : kClassNone;
}

bool SentenceBuffer::whiteSpaceBefore(size_t at) const { return at > 0 && isWhiteSpace(byteAt(at - 1)); }

bool SentenceBuffer::backquoteFollows(size_t at) const {
    // byteAt() gives 0 past the end, so the loop stops there at the latest.
    for (;;) {
        const uint8_t b = byteAt(at);
        if (b == ' ') {
            ++at;
        } else if (b == 0x81 && byteAt(at + 1) == 0x40) {
            at += 2;
        } else {
            return b == '`';
        }
    }
}

int16_t SentenceBuffer::cutNextPiece() {
    ++pieceSerial_;
    // After kCutInsideCharacter the piece is kept and reading goes on behind its last character.
    if (!resume_) clearPiece();
    resume_ = false;
    // The end counted by the last call is taken back, as the text may have grown; if it has not,
    // readCharacter() counts it again.
    if (pending_) {
        pending_ = false;
        advancePosition(-1);
    }
    for (;;) {
        const int result = readCharacter();
        if (result != kContinue) return static_cast<int16_t>(result);
    }
}

int SentenceBuffer::readCharacter() {
    const size_t at = byteIndex_;
    const uint8_t b = byteAt(at);
    // A zero byte and the end of the text look alike here. byteIndex_ stays put, so a further call
    // finds the end again and returns kCutEmptyAtEnd.
    if (b == 0) {
        advancePosition(1);
        endOfText_ = sentenceEnd_ = pending_ = true;
        return pieceLength_ > 0 ? kCutPieceEnd : kCutEmptyAtEnd;
    }
    if (isLeadByte(b)) return readDoubleByte();
    if (b == ' ') return readBlank();
    if (b == '`') {
        const int result = readTag();
        if (result != kNotATag) return result;  // else read as ASCII below
    }
    byteIndex_ = at + 1;
    if (b == '\n') {
        advancePosition(1);
        const uint8_t next = byteAt(at + 1);
        // A line break is otherwise skipped, so a word may run over two lines. "12", a line break
        // and "34" must not join into 1234, so the sentence ends after 12.
        if (pieceLength_ > 0 && classes_[pieceLength_ - 1] == kClassDigit &&
            (followingClass(at + 1) == kClassDigit || next == ' ')) {
            digitBreak_ = sentenceEnd_ = true;
            return kCutSentenceEnd;
        }
        return kContinue;
    }
    if (b == '\r') {
        advancePosition(1);
        return kContinue;
    }
    if (b == '\t') {
        advancePosition(1);
        if (pieceLength_ == 0) return kContinue;
        sentenceEnd_ = true;
        return kCutSentenceEnd;
    }
    if (isPrintableAscii(b)) {
        // A comma or stop with nothing before it makes no piece; the caller gets the mark alone.
        if (pieceLength_ == 0 && (b == ',' || b == '.')) {
            advancePosition(1);
            setMark(mark_, b == ',' ? "," : ".");
            return kCutEmptyPiece;
        }
        return store(fullWidthAscii(b), at, at + 1);
    }
    if (isHalfWidthKatakanaByte(b)) {
        // 0xA1 is the half-width ideographic stop and 0xA4 the half-width comma.
        if (pieceLength_ == 0 && (b == 0xA1 || b == 0xA4)) {
            advancePosition(1);
            setMark(mark_, b == 0xA1 ? "." : ",");
            return kCutEmptyPiece;
        }
        bool markUsed = false;
        // A sound mark behind the kana can be merged into it: two bytes then make one character
        // and count one position.
        const SjisChar c = fullWidthKatakana(b, byteAt(at + 1), &markUsed);
        return store(c, at, at + (markUsed ? 2 : 1));
    }
    advancePosition(1);  // any other byte is skipped
    return kContinue;
}

int SentenceBuffer::readDoubleByte() {
    const size_t at = byteIndex_;
    if (at + 1 >= length_ || text_[at + 1] == 0) {
        // The text ends inside the character: read it again once the text grows.
        endOfText_ = true;
        if (pieceLength_ == 0) return kCutEmptyAtEnd;
        // byteIndex_ still points at the lead byte, so the next call reads the whole character
        // into the same piece.
        resume_ = true;
        return kCutInsideCharacter;
    }
    const uint8_t trail = text_[at + 1];
    // Only the lead byte is skipped; the byte after it may be a valid character of its own.
    if (!isTrailByte(trail)) {
        byteIndex_ = at + 1;
        advancePosition(1);
        return kContinue;
    }
    SjisChar c = makeChar(text_[at], trail);
    size_t next = at + 2;
    if (c == kMiddleDot && byteAt(next) == 0x81 && byteAt(next + 1) == 0x45) {
        // A run of middle dots reads as one full stop; each dot counts a position.
        int dots = 1;
        while (byteAt(next) == 0x81 && byteAt(next + 1) == 0x45) {
            next += 2;
            ++dots;
        }
        // For three dots this adds 2, and the third position comes from the step that every
        // character takes below.
        advancePosition(dots - 1);
        c = kIdeographicStop;
    }
    if (pieceLength_ == 0) {
        if (c == kIdeographicComma || c == kFullComma || c == kIdeographicStop || c == kFullStop) {
            byteIndex_ = next;
            advancePosition(1);
            setMark(mark_, c == kIdeographicComma || c == kFullComma ? "," : ".");
            return kCutEmptyPiece;
        }
    }
    if (c == kFullSpace) {
        if (pieceLength_ == 0) {
            byteIndex_ = next;
            advancePosition(1);
            return kCutEmptyPiece;
        }
        if (classes_[pieceLength_ - 1] == kClassDigit && followingClass(next) == kClassDigit) {
            byteIndex_ = next;
            advancePosition(1);
            digitBreak_ = sentenceEnd_ = true;
            return kCutSentenceEnd;
        }
        // As a comma the wide space ends the piece in store(), since the case between two digits
        // has been dealt with above.
        c = kIdeographicComma;
    }
    return store(c, at, next);
}

int SentenceBuffer::readBlank() {
    const size_t at = byteIndex_;
    const size_t next = at + 1;
    if (pieceLength_ == 0) {
        byteIndex_ = next;
        advancePosition(1);
        return kContinue;
    }
    const int previous = classes_[pieceLength_ - 1];
    if (previous == kClassDigit && followingClass(next) == kClassDigit) {
        byteIndex_ = next;
        advancePosition(1);
        digitBreak_ = sentenceEnd_ = true;
        return kCutSentenceEnd;
    }
    // After a Latin letter the blank is dropped, and store() later finds it in the text and marks
    // the letter as a word end. Before a backquote it is dropped so that the tag can end the
    // piece.
    if (previous == kClassLatin || previous == kClassLatinWordEnd || backquoteFollows(next)) {
        byteIndex_ = next;
        advancePosition(1);
        return kContinue;
    }
    return store(kIdeographicComma, at, next);
}

// kNotATag when the backquote starts no tag.
int SentenceBuffer::readTag() {
    const size_t at = byteIndex_;
    size_t i = at + 1;
    while (isTagLetter(byteAt(i))) ++i;
    const size_t lettersEnd = i;
    if (byteAt(i) == '+' || byteAt(i) == '-') ++i;
    const size_t digitsStart = i;
    while (isAsciiDigit(byteAt(i))) ++i;
    // A lone backquote is no tag; nothing has been changed yet, so readCharacter() can read it as
    // ASCII.
    if (i == at + 1) return kNotATag;
    const size_t length = i - at;
    // A tag before the first character of a piece is queued for position 0, a later one for the
    // position after the last one read.
    const int32_t start = pieceLength_ == 0 ? 0 : position_ + 1;
    const int16_t position = static_cast<int16_t>(start > kPositionMax ? kPositionMax : start);
    if (tags_.push(reinterpret_cast<const char*>(text_ + at), length, position) == 0) return kCutTagFailed;
    byteIndex_ = i;
    const size_t step = length > static_cast<size_t>(kPositionMax) ? kPositionMax : length;
    advancePosition(static_cast<int>(step));
    // Only a single 'p' with no sign adds to the pause total: "`p250" adds 250, "`p+250" adds
    // nothing.
    if (lettersEnd == at + 2 && text_[at + 1] == 'p' && digitsStart == lettersEnd) {
        int32_t pause = 0;
        // Stopping at 32767 keeps the product within 32 bits: the largest value multiplied is
        // 32766, which gives at most 327669.
        for (size_t d = digitsStart; d < i && pause < kPositionMax; ++d) pause = pause * 10 + (text_[d] - '0');
        const int32_t total = pauseTotal_ + (pause > kPositionMax ? kPositionMax : pause);
        pauseTotal_ = total > kPositionMax ? kPositionMax : total;
    }
    // With no character before it the tag cuts nothing, and reading goes on behind it.
    if (pieceLength_ == 0) return kContinue;
    sentenceEnd_ = true;
    setMark(mark_, "`");
    return kCutPieceEnd;
}

int SentenceBuffer::store(SjisChar c, size_t start, size_t next) {
    const int index = pieceLength_;
    const int previous = index > 0 ? classes_[index - 1] : kClassKanji;
    // In "ab cd" the blank was dropped, so b becomes a word end when c is stored.
    if (previous == kClassLatin && whiteSpaceBefore(start)) classes_[index - 1] = kClassLatinWordEnd;
    const int previousNow = index > 0 ? classes_[index - 1] : kClassKanji;
    byteIndex_ = next;
    advancePosition(1);
    piece_[index] = c;
    classes_[index] = classCache_.classOf(c);
    byteOffsets_[index] = static_cast<uint32_t>(start);
    // position_ has already moved on: from its initial -1 the first character gets position 0.
    positions_[index] = position_;
    secondPositions_[index] = position_ + consumed_;
    if (c == kCloseBracket) closingBracket_ = index;
    // The character is stored before it is judged, so a mark that ends the piece has to be wiped
    // from its slot again; pieceLength_ has not counted it yet.
    const int ends = endsPiece(c, next, previousNow);
    if (ends != kContinue) {
        piece_[index] = 0;  // the mark is not part of the piece
        classes_[index] = kClassOther;
        return ends;
    }
    ++pieceLength_;
    piece_[pieceLength_] = 0;
    if (pieceLength_ == kPieceLimit) {
        cutLongPiece();
        return kCutPieceEnd;
    }
    return kContinue;
}

SentenceBuffer::MarkSides SentenceBuffer::markSides(int previous, size_t next) {
    // The class after the mark matters only after Latin letters or digits.
    const bool afterLatin = previous == kClassLatin || previous == kClassLatinWordEnd;
    const bool afterDigit = previous == kClassDigit;
    const int following = afterLatin || afterDigit ? followingClass(next) : kClassNone;
    // In "3.5" the stop follows a digit and precedes one, so it is between digits; in "e.g" it is
    // inside a Latin word.
    return {afterLatin && following != kClassLatinWordEnd, afterDigit && following == kClassDigit};
}

int SentenceBuffer::endsPiece(SjisChar c, size_t next, int previous) {
    switch (c) {
    case kIdeographicStop:
        setMark(mark_, ".");
        sentenceEnd_ = true;
        return kCutSentenceEnd;
    case kQuestion:
        setMark(mark_, "?");
        sentenceEnd_ = true;
        return kCutSentenceEnd;
    case kExclamation:
        setMark(mark_, "!");
        sentenceEnd_ = true;
        return kCutSentenceEnd;
    case kFullStop:
    case kFullComma:
    // An ideographic comma stays only between digits, while a full-width comma or stop also stays
    // inside a Latin word.
    case kIdeographicComma: return endsAtMark(c, next, markSides(previous, next));
    default: return kContinue;
    }
}

int SentenceBuffer::endsAtMark(SjisChar c, size_t next, MarkSides sides) {
    if (c == kFullStop) {
        if (sides.betweenDigits || sides.inLatinWord) return kContinue;
        setMark(mark_, ".");
        sentenceEnd_ = true;
        return kCutSentenceEnd;
    }
    if (c == kFullComma && sides.inLatinWord) return kContinue;
    if (sides.betweenDigits) return kContinue;
    setMark(mark_, ",");
    // When a backquote comes next, past any blanks, the sentence ends along with the piece.
    sentenceEnd_ = backquoteFollows(next);
    return kCutPieceEnd;
}

// Looks for a good place to cut a full piece. The searches run from weak to strong, and a later
// find replaces an earlier one even if it lies further left; with no find the whole piece stands.
void SentenceBuffer::cutLongPiece() {
    const int end = pieceLength_;
    int cut = end;
    // The weakest place is before the last kanji that follows hiragana.
    for (int k = end - 1; k >= 1; --k) {
        if (classes_[k] == kClassKanji && classes_[k - 1] == kClassHiragana) {
            cut = k;
            break;
        }
    }
    for (int k = end - 1; k >= 1; --k) {
        if (classes_[k] == kClassKanji && piece_[k - 1] == kHiraganaHa) {
            cut = k;
            break;
        }
    }
    // The strongest is behind a symbol; long vowel and repeat marks belong to their word, and a
    // symbol after a digit may belong to the number.
    for (int j = end - 1; j >= 0; --j) {
        if (classes_[j] == kClassSymbol && piece_[j] != kLongVowelMark && piece_[j] != kRepeatMark &&
            (j == 0 || classes_[j - 1] != kClassDigit)) {
            cut = j + 1;
            break;
        }
    }
    // A closing bracket at or behind the cut moves it to just after the bracket.
    if (closingBracket_ >= cut && closingBracket_ < kPieceSlots) cut = closingBracket_ + 1;
    for (int s = 0; s < cut; ++s) {
        const ReadingAnnotation* note = findReadingAnnotation(positions_[s]);
        // An annotated word must not be split: with a cut at 60, a word of 4 characters at 58
        // would reach 62, so the cut moves to 58.
        if (note != nullptr && s + note->writtenLength > cut) {
            // Never back to 0: the piece would be empty and read again forever.
            cut = s > 0 ? s : end;
            break;
        }
    }
    if (cut > end) cut = end;
    mark_[0] = ',';
    mark_[1] = '\0';
    sentenceEnd_ = false;
    cutOffset_ = byteIndex_;
    if (cut == end) return;
    // The rest is read again for the next piece.
    byteIndex_ = byteOffsets_[cut];
    cutOffset_ = byteIndex_;
    // position_ must end one before the first character read again. With positions_[cut] at 50 and
    // position_ at 61 the step is -12, giving 49, so that character gets 50 once more.
    const int step = positions_[cut] - 1 - position_;
    advancePosition(step);
    tags_.dropAfter(position_);
    piece_[cut] = kIdeographicComma;
    classes_[cut] = kClassOther;
    for (int i = cut + 1; i <= kPieceSlots; ++i) {
        piece_[i] = 0;
        classes_[i] = kClassOther;
    }
    if (closingBracket_ >= cut) closingBracket_ = -1;
    pieceLength_ = static_cast<int16_t>(cut);
}

// The position must already include the consumed count, as findReadingAnnotation() adds it to the
// one it looks for. Nothing is stored on failure.
int SentenceBuffer::storeReadingAnnotation(int32_t position, const std::string& written, const std::string& reading,
                                           uint8_t accent, const uint8_t* morae, size_t moraCount,
                                           uint8_t writtenLength) {
    if (position < 0 || written.empty() || reading.empty() || morae == nullptr || moraCount == 0 ||
        moraCount > ReadingAnnotation::kMaxMorae || writtenLength == 0) {
        return -1;
    }
    try {
        ReadingAnnotation note;
        note.position = position;
        note.written = written;
        note.reading = reading;
        note.accent = accent;
        note.writtenLength = writtenLength;
        note.moraCount = static_cast<uint8_t>(moraCount);
        std::memcpy(note.morae, morae, moraCount);
        annotations_.push_back(std::move(note));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

// Of several annotations at one position the first stored is found. The pointer holds only until
// annotations are stored or dropped.
const ReadingAnnotation* SentenceBuffer::findReadingAnnotation(int32_t position) const {
    const int32_t key = position + consumed_;
    for (const ReadingAnnotation& note : annotations_) {
        if (note.position == key) return &note;
    }
    return nullptr;
}

}  // namespace dic
