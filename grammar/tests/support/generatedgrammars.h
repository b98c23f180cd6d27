// BNF texts generated at a given size, for the golden outputs and the
// compilation benchmarks: word lists, rules nested deep, letter tries.
#pragma once

#include <cstdint>
#include <string>

namespace grammar {

namespace grammargen {

// A word made of letters from the number, so that words share prefixes.
inline std::string wordOf(int n) {
    std::string w;
    do {
        w += char('a' + n % 26);
        n /= 26;
    } while (n > 0);
    return w;
}

// <<s>> = w0 | w1 | ... with `entries` alternatives of `length` words.
inline std::string wordList(int entries, int length) {
    std::string text = "<<s>> = ";
    for (int k = 0; k < entries; ++k) {
        if (k > 0) text += " | ";
        for (int j = 0; j < length; ++j) {
            if (j > 0) text += ' ';
            text += wordOf(k * length + j);
        }
    }
    return text + " .";
}

// <<s>> = <r0> end . <rK> = wK <rK+1> wK+d | wK+2d : rules nested `depth`
// deep, each referenced inside an alternative so that it is spliced.
inline std::string nested(int depth) {
    std::string text = "<<s>> = <r0> end .\n";
    for (int k = 0; k < depth; ++k) {
        text += "<r" + std::to_string(k) + "> = " + wordOf(k);
        if (k + 1 < depth) text += " <r" + std::to_string(k + 1) + "> " + wordOf(k + depth);
        text += " | " + wordOf(k + 2 * depth) + " .\n";
    }
    return text;
}

// <<s>> = q z m u b | ... : `entries` random spellings of five letters,
// each letter a word of its own, so the automaton is a letter trie. With
// closure the list is wrapped in ( ... ) + and becomes cyclic.
inline std::string letterTrie(int entries, bool closure) {
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    std::string text = closure ? "<<s>> = ( " : "<<s>> = ";
    for (int k = 0; k < entries; ++k) {
        if (k > 0) text += " | ";
        for (int j = 0; j < 5; ++j) {
            if (j > 0) text += ' ';
            text += char('a' + next() % 26);
        }
    }
    return text + (closure ? " ) + ." : " .");
}

}  // namespace grammargen

}  // namespace grammar
