// Arbitrary bytes as Shift-JIS text: every piece is cut, its lattice built
// on the built-in tables and its paths searched, with the first byte
// choosing the spell-out and number modes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "textanalysis/morphlattice.h"

namespace {

// The later members are built from references to the earlier ones, and members are initialised in
// declaration order, so sentence, overflow, endings and units have to stand before lookups,
// endingSearch and lattice.
struct Analyser {
    dic::SentenceBuffer sentence;
    dic::OverflowReadings overflow;
    dic::EndingTables endings;
    dic::UnitTable units;
    dic::LatticeBuilder lookups{sentence, overflow, dic::builtinLexicon()};
    dic::EndingSearch endingSearch{sentence, endings, dic::builtinLexicon()};
    dic::MorphLattice lattice{sentence, lookups, endingSearch, overflow, units};
    dic::ConnectionRules rules{dic::builtinLexicon()};
};

void check(const Analyser& a) {
    const int length = a.sentence.pieceLength();
    if (a.lattice.count() < 0 || a.lattice.count() > dic::kCandidateSlots) __builtin_trap();
    for (int i = 0; i < a.lattice.count(); ++i) {
        const dic::MorphCandidate& c = a.lattice.candidate(i);
        if (c.start < 0 || c.start + c.surfaceLength > length) __builtin_trap();
    }
    for (int p = 0; p < a.rules.pathCount(); ++p) {
        const dic::WordPath& path = a.rules.path(p);
        if (path.words < 1 || path.words > dic::WordPath::kMaxWords) __builtin_trap();
        // Cost is bounded only for paths of two or more words; a path of one word passes whatever
        // its cost holds.
        if (path.words > 1 && (path.cost < 0 || path.cost > dic::ConnectionRules::kMaxCost)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || !dic::registerBuiltinLexicon()) return 0;
    // One analyser serves every input of the process, so the modes are set again and the sentence
    // is reset before new text goes in.
    static auto analyser = std::make_unique<Analyser>();
    Analyser& a = *analyser;
    a.lattice.setSpellOut((data[0] & 1) != 0);
    // A first byte of 5 turns spelling out on (bit 0) and gives number mode 2, as 5 >> 1 is 2.
    a.lattice.setNumberMode((data[0] >> 1) % 3);
    std::vector<uint8_t> text(data + 1, data + size);
    a.sentence.reset();
    a.sentence.setText(text.data(), text.size());
    for (int step = 0; step < 10000; ++step) {
        const int16_t cut = a.sentence.cutNextPiece();
        if (cut < 0 || cut == dic::kCutInsideCharacter) break;
        a.overflow.clear();
        a.lattice.setStartMark(0, dic::kMarkPassStart);
        a.lattice.build();
        a.rules.search(0, a.lattice.view(), &a.sentence);
        check(a);
        // A sentence end alone does not stop the loop, as further sentences may follow in the
        // text.
        if (a.sentence.endOfText() && cut == dic::kCutSentenceEnd) break;
    }
    return 0;
}
