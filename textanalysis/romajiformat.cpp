#include "textanalysis/romajiformat.h"

#include <cctype>
#include <cstring>

#include "synth/textbuffer.h"
#include "textanalysis/inputqueue.h"
#include "textanalysis/kanatable.h"
#include "textanalysis/tagqueue.h"

namespace dic {

namespace {

constexpr int kRows = 32;
constexpr int kLongVowelRow = 30;
constexpr int kPauseBreak = 400;

// Romaji of rows 0..31 (vowels a i u e o); null cells write nothing.
constexpr const char* kRomaji[kRows][5] = {
    {"ka", "ki", "ku", "ke", "ko"},
    {"kya", nullptr, "kyu", nullptr, "kyo"},
    {"sa", "Si", "su", "se", "so"},
    {"Sa", "Si", "Su", "Se", "So"},
    {"ta", "ti", "tu", "te", "to"},
    {"tSa", "tSi", "tSu", "tSe", "tSo"},
    {"ta", "tSi", "tsu", "te", "to"},
    {"pa", "pi", "pu", "pe", "po"},
    {"pya", nullptr, "pyu", nullptr, "pyo"},
    {"ha", "ci", "fu", "he", "ho"},
    {"cya", nullptr, "cyu", nullptr, "cyo"},
    {"fa", "fi", "fu", "fe", "fo"},
    {"na", "ni", "nu", "ne", "no"},
    {"nya", nullptr, "nyu", nullptr, "nyo"},
    {"ma", "mi", "mu", "me", "mo"},
    {"mya", nullptr, "myu", nullptr, "myo"},
    {"ra", "ri", "ru", "re", "ro"},
    {"rya", nullptr, "ryu", nullptr, "ryo"},
    {"ya", "i", "yu", "ie", "yo"},
    {"wa", "i", "u", "e", "o"},
    {"ga", "gi", "gu", "ge", "go"},
    {"gya", nullptr, "gyu", nullptr, "gyo"},
    {"za", "dZi", "zu", "ze", "zo"},
    {"dZa", "dZi", "dZu", "dZe", "dZo"},
    {"da", "di", "du", "de", "do"},
    {"ba", "bi", "bu", "be", "bo"},
    {"bya", nullptr, "byu", nullptr, "byo"},
    {nullptr, "ti", "tyu", nullptr, nullptr},
    {nullptr, "fi", "fyu", nullptr, nullptr},
    {nullptr, "di", "dyu", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {"a", "i", "u", "e", "o"},
};

bool isLowerVowel(char c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o'; }

void lengthen(std::string& text) {
    if (text.empty() || text.back() == 'N') return;
    size_t at = text.size() - 1;
    if (text[at] == '\'') {
        if (at == 0) return;
        --at;
    }
    if (isLowerVowel(text[at])) text[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
}

void appendSyllable(const char* romaji, std::string& text) {
    // A geminate before the syllable doubles its first letter.
    size_t q = std::string::npos;
    if (!text.empty() && text.back() == 'Q')
        q = text.size() - 1;
    else if (text.size() >= 2 && text.back() == '\'' && text[text.size() - 2] == 'Q')
        q = text.size() - 2;
    if (q != std::string::npos && std::isalpha(static_cast<unsigned char>(romaji[0])) && !isLowerVowel(romaji[0]))
        text[q] = romaji[0];
    text += romaji;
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

int romanizeMora(uint8_t code, std::string& text) {
    if (code == 255) return 0;
    if (code == kMoraGeminate) {
        text += 'Q';
        return 1;
    }
    if (code == kMoraNasal) {
        text += 'N';
        return 1;
    }
    const int row = code >> 3;
    const int vowel = code & 7;
    if (vowel > 4 || row >= kRows) return 1;
    if (row == kLongVowelRow) {
        lengthen(text);
        return 1;
    }
    if (const char* romaji = kRomaji[row][vowel]) appendSyllable(romaji, text);
    return 1;
}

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
    TagQueue& tags = *context.tags;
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
            writeTag(text, context.annotationMode == 0 || tagAlwaysEscaped(text), true, work);
            tags.pop();
        }
        if (context.items != nullptr) writeDueItems(*context.items, word.position, work);
        if (word.level >= 1 && word.level <= 6) {
            static constexpr const char* kLevel[7] = {"", "`i1 ", "`i2 ", "`i3 ", "`i4 ", "`i5 ", "`i0 "};
            work += kLevel[word.level];
        }
        // Positions are expected to grow; a count that would be negative is 0.
        work += "`g" + std::to_string(end > start ? end - start : 0) + "_";
        int mora = 0;
        for (int k = 0; k < i; ++k) mora += phrase.words[k].morae;
        const int nucleus = word.accentOrLength;
        for (int j = 0; j <= word.morae; ++j) {
            if (j == nucleus && nucleus != 0) work += '\'';
            if (j < word.morae &&
                (mora + j >= OutputPhrase::kMaxCodes || romanizeMora(phrase.codes[mora + j], work) == 0))
                break;
        }
        work += ' ';
        start = end;
    }
    while (tags.count() > 0 && tags.at(0).position <= context.lastPosition) {
        const char* text = tags.at(0).text.get();
        if (context.annotationMode != 0 && std::strncmp(text, "`ts", 3) == 0 &&
            std::isdigit(static_cast<unsigned char>(text[3])))
            context.spellOut = text[3] - '0';
        writeTag(text, context.annotationMode == 0 || tagAlwaysEscaped(text), false, work);
        tags.pop();
    }
    if (!work.empty() && work.back() == ' ') work.pop_back();
    work += ' ';
}

int formatSentence(FormatContext& context, const std::vector<BreathGroup>& groups, bool endOfInput,
                   synth::TextBuffer* out) {
    std::string work;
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
