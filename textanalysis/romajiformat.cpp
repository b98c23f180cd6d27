#include "textanalysis/romajiformat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

#include "synth/textbuffer.h"
#include "textanalysis/inputqueue.h"
#include "textanalysis/kanatable.h"
#include "textanalysis/tagqueue.h"

namespace dic {

namespace {

constexpr int kRows = 32;
constexpr int kLongVowelRow = 30;
constexpr int kPauseBreak = 400;

// Romaji of rows 0..31 (vowels a i u e o); empty cells write nothing.
constexpr std::string_view kRomaji[kRows][5] = {
    {"ka", "ki", "ku", "ke", "ko"},
    {"kya", {}, "kyu", {}, "kyo"},
    {"sa", "Si", "su", "se", "so"},
    {"Sa", "Si", "Su", "Se", "So"},
    {"ta", "ti", "tu", "te", "to"},
    {"tSa", "tSi", "tSu", "tSe", "tSo"},
    {"ta", "tSi", "tsu", "te", "to"},
    {"pa", "pi", "pu", "pe", "po"},
    {"pya", {}, "pyu", {}, "pyo"},
    {"ha", "ci", "fu", "he", "ho"},
    {"cya", {}, "cyu", {}, "cyo"},
    {"fa", "fi", "fu", "fe", "fo"},
    {"na", "ni", "nu", "ne", "no"},
    {"nya", {}, "nyu", {}, "nyo"},
    {"ma", "mi", "mu", "me", "mo"},
    {"mya", {}, "myu", {}, "myo"},
    {"ra", "ri", "ru", "re", "ro"},
    {"rya", {}, "ryu", {}, "ryo"},
    {"ya", "i", "yu", "ie", "yo"},
    {"wa", "i", "u", "e", "o"},
    {"ga", "gi", "gu", "ge", "go"},
    {"gya", {}, "gyu", {}, "gyo"},
    {"za", "dZi", "zu", "ze", "zo"},
    {"dZa", "dZi", "dZu", "dZe", "dZo"},
    {"da", "di", "du", "de", "do"},
    {"ba", "bi", "bu", "be", "bo"},
    {"bya", {}, "byu", {}, "byo"},
    {{}, "ti", "tyu", {}, {}},
    {{}, "fi", "fyu", {}, {}},
    {{}, "di", "dyu", {}, {}},
    {{}, {}, {}, {}, {}},
    {"a", "i", "u", "e", "o"},
};

constexpr bool isLowerVowel(char c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o'; }

// What a mora code writes.
enum class MoraKind : uint8_t { kNothing, kEnd, kGeminate, kNasal, kLongVowel, kSyllable };

// The writing of each mora code, worked out once. The letters are padded
// to four so that they are copied as one word.
struct Syllable {
    char letters[4] = {};
    uint8_t length = 0;
    MoraKind kind = MoraKind::kNothing;
    bool doublesGeminate = false;  // starts with a consonant letter, which a geminate before it takes

    std::string_view view() const { return {letters, length}; }
};

constexpr Syllable syllableOf(int code) {
    Syllable s;
    if (code == 255) {
        s.kind = MoraKind::kEnd;
        return s;
    }
    if (code == kMoraGeminate) {
        s.kind = MoraKind::kGeminate;
        return s;
    }
    if (code == kMoraNasal) {
        s.kind = MoraKind::kNasal;
        return s;
    }
    const int row = code >> 3;
    const int vowel = code & 7;
    if (vowel > 4 || row >= kRows) return s;
    if (row == kLongVowelRow) {
        s.kind = MoraKind::kLongVowel;
        return s;
    }
    const std::string_view romaji = kRomaji[row][vowel];
    if (romaji.empty()) return s;
    for (size_t i = 0; i < romaji.size(); ++i) s.letters[i] = romaji[i];
    s.length = static_cast<uint8_t>(romaji.size());
    s.kind = MoraKind::kSyllable;
    const char first = romaji[0];
    s.doublesGeminate = ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) && !isLowerVowel(first);
    return s;
}

constexpr std::array<Syllable, 256> kSyllables = [] {
    std::array<Syllable, 256> table{};
    for (int code = 0; code < 256; ++code) table[static_cast<size_t>(code)] = syllableOf(code);
    return table;
}();

// The text of one word, built apart from the output and appended whole:
// the spelling rules look back only as far as the "_" before the romaji,
// which none of them changes.
class WordText {
public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    char back() const { return data_[size_ - 1]; }
    char& operator[](size_t i) { return data_[i]; }
    void push_back(char c) {
        if (size_ < kCapacity) data_[size_++] = c;
    }
    void append(std::string_view s) {
        if (s.size() > kCapacity - size_) return;
        for (const char c : s) data_[size_++] = c;
    }
    // All four letter cells are copied: fewer steps than the letters alone.
    void append(const Syllable& s) {
        if (kCapacity - size_ < sizeof s.letters) return append(s.view());
        std::memcpy(data_ + size_, s.letters, sizeof s.letters);
        size_ += s.length;
    }
    // n in decimal, written in place.
    void appendNumber(int32_t n) {
        const auto written = std::to_chars(data_ + size_, data_ + kCapacity, n);
        if (written.ec == std::errc{}) size_ = static_cast<size_t>(written.ptr - data_);
    }
    // The level and count commands before the count: all cells copied, as above.
    void appendCommands(const char (&cells)[8], size_t length) {
        std::memcpy(data_, cells, sizeof cells);
        size_ = length;
    }
    std::string_view view() const { return {data_, size_}; }

private:
    // The level and count commands ("`i0 ", "`g", ten digits, "_"), three
    // letters a mora at most, the accent mark and the closing blank; one
    // cell more for the padded copy of the last letters.
    static constexpr size_t kCommands = 17;
    static constexpr size_t kCapacity = kCommands + 3 * OutputPhrase::kMaxCodes + 2 + 1;
    char data_[kCapacity];
    size_t size_ = 0;
};

template <typename Text> void lengthen(Text& text) {
    if (text.empty() || text.back() == 'N') return;
    size_t at = text.size() - 1;
    if (text[at] == '\'') {
        if (at == 0) return;
        --at;
    }
    if (isLowerVowel(text[at])) text[at] = static_cast<char>(text[at] - 'a' + 'A');
}

void appendLetters(const Syllable& s, std::string& text) { text.append(s.view()); }
void appendLetters(const Syllable& s, WordText& text) { text.append(s); }

template <typename Text> void appendSyllable(const Syllable& s, Text& text) {
    // A geminate before the syllable doubles its first letter.
    if (s.doublesGeminate && !text.empty()) {
        const size_t last = text.size() - 1;
        if (text[last] == 'Q')
            text[last] = s.letters[0];
        else if (last >= 1 && text[last] == '\'' && text[last - 1] == 'Q')
            text[last - 1] = s.letters[0];
    }
    appendLetters(s, text);
}

template <typename Text> int romanizeInto(uint8_t code, Text& text) {
    const Syllable& s = kSyllables[code];
    if (s.kind == MoraKind::kSyllable) {  // by far the most codes: before the other kinds
        appendSyllable(s, text);
        return 1;
    }
    switch (s.kind) {
    case MoraKind::kEnd: return 0;
    case MoraKind::kGeminate: text.push_back('Q'); break;
    case MoraKind::kNasal: text.push_back('N'); break;
    case MoraKind::kLongVowel: lengthen(text); break;
    case MoraKind::kSyllable:
    case MoraKind::kNothing: break;
    }
    return 1;
}

// The `count` codes of the phrase from `from`, with the accent mark before
// code `markAt` (none for -1; `count`: after the last), up to an end code.
void romanizeWord(const OutputPhrase& phrase, int from, int count, int markAt, WordText& text) {
    for (int j = 0; j < count; ++j) {
        if (j == markAt) text.push_back('\'');
        if (romanizeInto(phrase.codes[from + j], text) == 0) return;
    }
    if (markAt == count) text.push_back('\'');
}

// Word i of the phrase, whose codes start at `mora`, with its level and its count of `characters`.
void writeWord(const OutputPhrase& phrase, int i, int mora, int32_t characters, std::string& work) {
    const OutputWord& word = phrase.words[i];
    WordText text;
    // The level command (none outside 1..6) and the count command.
    struct Commands {
        char cells[8];
        uint8_t length;
    };
    static constexpr Commands kLevelCommands[8] = {{"`g", 2},     {"`i1 `g", 6}, {"`i2 `g", 6}, {"`i3 `g", 6},
                                                   {"`i4 `g", 6}, {"`i5 `g", 6}, {"`i0 `g", 6}, {"`g", 2}};
    const Commands& commands = kLevelCommands[word.level <= 6 ? word.level : 7];
    text.appendCommands(commands.cells, commands.length);
    text.appendNumber(characters);
    text.push_back('_');
    // The codes of the word that the phrase holds, the accent mark before
    // mora `nucleus` (after the last for an unaccented word).
    const int nucleus = word.accentOrLength;
    const int count = std::clamp(OutputPhrase::kMaxCodes - mora, 0, int{word.morae});
    romanizeWord(phrase, mora, count, nucleus != 0 && nucleus <= count ? nucleus : -1, text);
    text.push_back(' ');
    work += text.view();
}

// A spell-out command sets the engine's mode, wherever it is written; with
// annotation mode 0 tags are never examined.
void examineSpellOut(FormatContext& context, const char* tag) {
    if (context.annotationMode == 0) return;
    if (const int mode = spellOutCommand(tag); mode >= 0) context.spellOut = mode;
}

void writeTag(const char* tag, bool escaped, bool leadingBlank, std::string& work) {
    if (escaped) {
        if (leadingBlank) work += ' ';
        work += "\\\\";
    }
    work += tag;
    work += ' ';
}

bool appendWork(synth::TextBuffer* out, std::string& work) {
    const bool ok = work.empty() || synth::tbufAppend(out, work.c_str(), 0) != 0;
    work.clear();
    return ok;
}

}  // namespace

int romanizeMora(uint8_t code, std::string& text) { return romanizeInto(code, text); }

void writeDueItems(InputQueue& items, int32_t position, std::string& text) {
    while (QueueItem* head = items.peek()) {
        if (head->position() > position) return;
        const std::unique_ptr<QueueItem> item = items.pop();
        text += ' ';
        text += item->text();
    }
}

void formatWords(FormatContext& context, const OutputPhrase& phrase, const OutputPhrase* next, std::string& work) {
    int32_t start = context.lastPosition + 1;
    int mora = 0;
    TagQueue& tags = *context.tags;
    // Nothing queues items while the words are written.
    InputQueue* items = context.items != nullptr && !context.items->empty() ? context.items : nullptr;
    for (int i = 0; i < phrase.wordCount; ++i) {
        const OutputWord& word = phrase.words[i];
        int32_t end;
        if (i + 1 < phrase.wordCount)
            end = phrase.words[i + 1].position;
        else {
            end = next != nullptr && next->wordCount > 0 ? next->words[0].position : context.sentencePosition + 1;
            context.lastPosition = end - 1;
        }
        while (tags.count() > 0 && tags.at(0).position <= word.position) {
            const char* text = tags.at(0).text.get();
            examineSpellOut(context, text);
            writeTag(text, context.annotationMode == 0 || tagAlwaysEscaped(text), true, work);
            tags.pop();
        }
        if (items != nullptr) writeDueItems(*items, word.position, work);
        // Positions are expected to grow; a count that would be negative is 0.
        writeWord(phrase, i, mora, end > start ? end - start : 0, work);
        mora += word.morae;
        start = end;
    }
    while (tags.count() > 0 && tags.at(0).position <= context.lastPosition) {
        const char* text = tags.at(0).text.get();
        examineSpellOut(context, text);
        writeTag(text, context.annotationMode == 0 || tagAlwaysEscaped(text), false, work);
        tags.pop();
    }
    if (!work.empty() && work.back() == ' ') work.pop_back();
    work += ' ';
}

int formatSentence(FormatContext& context, const std::vector<BreathGroup>& groups, bool endOfInput,
                   synth::TextBuffer* out) {
    constexpr size_t kTypicalGroupText = 512;  // spares the reallocations of a growing group
    std::string made;
    std::string& work = context.work != nullptr ? *context.work : made;
    work.clear();
    if (!groups.empty()) work.reserve(kTypicalGroupText);
    bool ok = true;
    if (context.items != nullptr) {
        writeDueItems(*context.items, 0, work);
        if (!work.empty()) work += ' ';
        ok = appendWork(out, work);
    }
    for (size_t g = 0; g < groups.size() && ok; ++g) {
        const BreathGroup& group = groups[g];
        if (group.hidden()) continue;
        const bool another = g + 1 < groups.size();
        for (int p = 0; p < group.phraseCount; ++p) {
            const OutputPhrase* next = p + 1 < group.phraseCount ? &group.phrases[p + 1]
                                       : another                 ? &groups[g + 1].phrases[0]
                                                                 : nullptr;
            formatWords(context, group.phrases[p], next, work);
        }
        if (work.empty()) continue;
        if (group.pause < kPauseBreak) {
            work.pop_back();
            work += another ? ", " : ". ";
        }
        if (group.endType >= 4 && group.endType <= 6) {
            if (work.back() == ' ') work.pop_back();
            static constexpr const char* kType[3] = {". ", "? ", "! "};
            work += kType[group.endType - 4];
        }
        ok = appendWork(out, work);
    }
    if (endOfInput && ok) {
        ok = context.tags->flush(context.annotationMode, out, false) != 0;
        if (context.items != nullptr) writeDueItems(*context.items, INT32_MAX, work);
        ok = ok && appendWork(out, work);
    }
    return ok ? 1 : 0;
}

}  // namespace dic
