// Cuts the analyser's Shift-JIS text into pieces of at most 62 full-width
// characters, classifies each character and records where it came from,
// queues the embedded tags and holds the reading annotations of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "textanalysis/charutil.h"
#include "textanalysis/tagqueue.h"

namespace dic {

// A reading the text gave for one written word.
struct ReadingAnnotation {
    int32_t position = 0;       // text position plus the consumed count
    std::string written;        // written form, already normalised
    std::string reading;        // reading text
    uint8_t accent = 255;       // 255 = none
    uint8_t writtenLength = 0;  // characters
    uint8_t moraCount = 0;      // at most kMaxMorae
    uint8_t morae[25] = {};

    static constexpr int kMaxMorae = 25;
};

// characterClass kept per character once asked: a text repeats few
// characters many times. Without memory for the table it asks every time.
class CharClassCache {
public:
    int classOf(SjisChar c) {
        if (classes_ && classes_[c] != kUnknown) return classes_[c];
        return lookUp(c);
    }

private:
    static constexpr uint8_t kUnknown = 0xFF;
    int lookUp(SjisChar c);
    std::unique_ptr<uint8_t[]> classes_;  // by character code, filled on first use
    bool failed_ = false;
};

enum CutResult : int16_t {
    kCutSentenceEnd = 0,
    kCutPieceEnd = 1,
    kCutInsideCharacter = 2,
    kCutEmptyAtEnd = -1,
    kCutEmptyPiece = -4,
    kCutTagFailed = -5,
};

class SentenceBuffer {
public:
    static constexpr int kPieceLimit = 62;
    static constexpr int kPieceSlots = 63;

    SentenceBuffer() { reset(); }

    // Makes `text` current (not owned) from byte 0; what was read of the
    // previous text is added to the consumed count.
    void setText(const uint8_t* text, size_t length);
    // The same text grown at its end (the byte index is kept).
    void extendText(const uint8_t* text, size_t length);
    void reset();
    // Reads the next piece; a CutResult.
    int16_t cutNextPiece();

    // 0, or -1 when an argument is empty or out of range or memory runs out.
    int storeReadingAnnotation(int32_t position, const std::string& written, const std::string& reading, uint8_t accent,
                               const uint8_t* morae, size_t moraCount, uint8_t writtenLength);
    // The annotation at text position `position` (the consumed count added).
    const ReadingAnnotation* findReadingAnnotation(int32_t position) const;
    void dropReadingAnnotations() { annotations_.clear(); }

    TagQueue& tags() { return tags_; }
    const TagQueue& tags() const { return tags_; }

    // Changes whenever the piece's characters or classes may have changed.
    uint32_t pieceSerial() const { return pieceSerial_; }
    int pieceLength() const { return pieceLength_; }
    SjisChar charAt(int i) const { return piece_[i]; }
    const SjisChar* piece() const { return piece_; }
    int classAt(int i) const { return i < 0 ? kClassKanji : classes_[i]; }
    uint32_t byteOffsetAt(int i) const { return byteOffsets_[i]; }
    int16_t textPositionAt(int i) const { return positions_[i]; }
    int32_t secondPositionAt(int i) const { return secondPositions_[i]; }

    const char* sentenceMark() const { return mark_; }
    bool sentenceEnd() const { return sentenceEnd_; }
    bool endOfText() const { return endOfText_; }
    bool resume() const { return resume_; }
    // The text ended after the lead byte of a character, whose rest may follow.
    bool endsInsideCharacter() const { return endOfText_ && byteAt(byteIndex_) != 0; }
    // No more text will come: the piece held ends the text, without the
    // broken character after it (counted as the text's end).
    void endBeforeBrokenCharacter();
    // The end of the text was read and counted as one position.
    bool endCounted() const { return pending_; }
    bool digitBreak() const { return digitBreak_; }
    int16_t position() const { return position_; }
    void setPosition(int16_t position) { position_ = position; }
    int32_t consumed() const { return consumed_; }
    size_t byteIndex() const { return byteIndex_; }
    // Where the text is read again after the last cut.
    size_t cutOffset() const { return cutOffset_; }
    int32_t pauseTotal() const { return pauseTotal_; }
    int closingBracketIndex() const { return closingBracket_; }

private:
    enum : int { kContinue = 100, kNotATag = 101 };

    void clearPiece();
    uint8_t byteAt(size_t i) const { return i < length_ ? text_[i] : 0; }
    void advancePosition(int step);
    // The class the character at byte `at` counts as for the mark flags.
    int followingClass(size_t at);
    bool whiteSpaceBefore(size_t at) const;
    bool backquoteFollows(size_t at) const;
    // Reads one character; kContinue or a result.
    int readCharacter();
    int readDoubleByte();
    int readBlank();
    int readTag();
    // Stores c read from bytes [start, next); kContinue or a result.
    int store(SjisChar c, size_t start, size_t next);
    // Where a full-width stop or comma sits: inside a Latin word (no blank
    // or end after it) or between two digits, where some of them stay in the piece.
    struct MarkSides {
        bool inLatinWord = false;
        bool betweenDigits = false;
    };
    MarkSides markSides(int previous, size_t next);
    // Whether c, read after a character of class `previous`, ends the piece.
    int endsPiece(SjisChar c, size_t next, int previous);
    int endsAtMark(SjisChar c, size_t next, MarkSides sides);
    void cutLongPiece();

    const uint8_t* text_ = nullptr;
    size_t length_ = 0;
    size_t byteIndex_ = 0;
    int32_t charsRead_ = 0;  // characters read of the current text
    int32_t consumed_ = 0;
    int16_t position_ = -1;
    int16_t pieceLength_ = 0;
    uint32_t pieceSerial_ = 0;
    size_t cutOffset_ = 0;

    SjisChar piece_[kPieceSlots + 1] = {};
    int classes_[kPieceSlots + 1] = {};
    uint32_t byteOffsets_[kPieceSlots + 1] = {};
    int16_t positions_[kPieceSlots + 1] = {};
    int32_t secondPositions_[kPieceSlots + 1] = {};

    bool resume_ = false;
    bool digitBreak_ = false;
    bool endOfText_ = false;
    bool sentenceEnd_ = false;
    bool pending_ = false;
    int closingBracket_ = -1;
    char mark_[4] = {};
    int32_t pauseTotal_ = 0;

    std::vector<ReadingAnnotation> annotations_;
    TagQueue tags_;
    CharClassCache classCache_;
};

}  // namespace dic
