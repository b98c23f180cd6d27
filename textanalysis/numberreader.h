// Number readings: the number codes of a number word, and the counter word
// after it, read as Japanese numbers in groups of sub-words, each group to
// become an accent phrase of its own.
#pragma once

#include <cstdint>

#include "textanalysis/numberwords.h"

namespace dic {

// Number codes of the lattice's number step.
enum NumberCode : uint8_t {
    kNumTen = 10,
    kNumHundred = 11,
    kNumThousand = 12,
    kNumMan = 13,
    kNumOku = 14,
    kNumChou = 15,
    kNumSuu = 16,
    kNumNan = 17,
    kNumIku = 18,
    kNumPoint = 19,
    kNumDot = 20,
    kNumSlash = 21,
    kNumWave = 22,
    kNumHyphen = 23,
    kNumComma = 24,
    kNumOpenParen = 25,
    kNumCloseParen = 26,
    kNumWideComma = 27,
};

// One reading entry: up to four mora codes with their count and accent.
struct NumberEntry {
    uint8_t codes[4];
    uint8_t morae;
    uint8_t accent;
};

// The four counter letters of a unit number: accent mode ('*', '0'-'9'),
// final-change row ('a'-'k'), initial-change row ('a'-'g') and accent row
// ('a'-'n'). Unknown units change nothing.
struct CounterLetters {
    char mode = '0';
    char finalRow = 'a';
    char initialRow = 'a';
    char accentRow = 'a';
};
CounterLetters counterLetters(int unit);

class NumberReader {
public:
    static constexpr int kTokens = 20;
    static constexpr int kElements = 31;
    static constexpr int kMaxCodes = 32;

    explicit NumberReader(const NumberOptions& options) : options_(options) {}

    // Reads the number word at *index and, when the word after it is a unit
    // word, that word too, into further groups of `out`; *index moves past
    // them. The number of groups made (at least 1 while `out` has room).
    int read(const CandidateWord* words, int count, int* index, const OverflowReadings& overflow, NumberGroups* out);

private:
    struct Token {
        uint8_t kind = 0;
        uint8_t first = 0;  // code positions
        uint8_t last = 0;
    };
    struct Element {
        uint8_t code;
        uint8_t position;
    };
    struct Counter {
        int unit = 0;
        int morae = 0;
        int length = 0;
        const uint8_t* codes = nullptr;
    };

    int mode() const { return options_.mode == 0 && options_.spellOut ? 2 : options_.mode; }
    void tokenize();
    bool thousandsCommas() const;
    void splitAtCommas(int first, int last, bool thousands);
    void addToken(int first, int last);
    void assignKinds();
    int elementsOf(const Token& t, Element* out) const;
    int cardinalElements(const Token& t, Element* out) const;

    void readTokens();
    void readCardinal(const Element* elements, int n, bool afterList);
    void readDigits(const Element* elements, int n);
    void readSeparator(int token);
    void readDecimalPoint(uint8_t last, int position);
    void readCounter(const Counter& counter);
    int applyFinalChange(int value);
    static void applyInitialChange(int value, uint8_t* codes, int* morae);

    // Group building, bounded by the group table: a full group opens the
    // next, and once eight are full the rest is dropped.
    NumberGroup* current();
    NumberSubword* lastSubword();
    int lastMorae();
    uint8_t* lastCodes(int n);
    void dropLastCode();
    void setAccent(int accent);
    bool openGroup(int position);
    bool beginSubword(const uint8_t* codes, int morae, int accent, int position);
    bool extendSubword(const uint8_t* codes, int morae, int position);
    void closeGroup(int position);

    NumberOptions options_;
    uint8_t codes_[kMaxCodes] = {};
    int codeCount_ = 0;
    Token tokens_[kTokens];
    int tokenCount_ = 0;
    int readTokens_ = 0;  // tokens that are read
    int lastKind_ = 0;    // the kind of the number's last token read
    Element lastElement_ = {0, 0};
    Element beforeLast_ = {0, 0};
    bool hasLast_ = false;
    bool afterList_ = false;        // the last token follows a comma of kind 5
    bool listEndsInEight_ = false;  // ... whose preceding number ends in 8

    NumberGroups* out_ = nullptr;
    int firstGroup_ = 0;
    bool open_ = false;  // the current group takes more sub-words
    bool full_ = false;  // the group table is full; the rest is dropped
    int groupStart_ = 0;
};

}  // namespace dic
