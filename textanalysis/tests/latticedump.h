// Test seam: a piece's lattice and its paths as text, one candidate or path
// a line, so a failing test shows what the analysis saw.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "textanalysis/connectionrules.h"
#include "textanalysis/gen/lexdata.h"
#include "textanalysis/morphlattice.h"

namespace dic::test {

// Renders candidates, whole lattices and scored paths as text, only reading the objects it is
// given. A lattice line starts with the candidate's index, the same number a path stores in its
// candidates array, so the two dumps can be matched by hand. That works only when the rules hold
// paths over the very lattice and sentence passed in.
inline std::string describeCandidate(const SentenceBuffer& sentence, const MorphCandidate& c) {
    std::vector<SjisChar> surface;
    // Clipping at the piece's end means a candidate whose span runs past it prints a shortened
    // surface instead of reading beyond the text.
    for (int k = 0; k < c.surfaceLength && c.start + k < sentence.pieceLength(); ++k) {
        surface.push_back(sentence.charAt(c.start + k));
    }
    std::ostringstream out;
    out << c.start << " " << (surface.empty() ? "-" : lex::sjisToUtf8(surface)) << " class " << int(c.wordClass)
        << " kind " << c.sourceKind << " accent " << c.accent << " reading";
    // At most kInlineMorae codes are read from the candidate itself; for a longer reading the
    // overflow note gives its full length.
    const int shown = std::min<int>(c.readingLength, kInlineMorae);
    for (int k = 0; k < shown; ++k) out << " " << int(c.reading[k]);
    if (c.readingLength > kInlineMorae) out << " (overflow " << int(c.readingLength) << ")";
    return out.str();
}

inline std::string describeLattice(const SentenceBuffer& sentence, const MorphLattice& lattice) {
    std::string out;
    for (int i = 0; i < lattice.count(); ++i) {
        out += "[" + std::to_string(i) + "] " + describeCandidate(sentence, lattice.candidate(i)) + "\n";
    }
    return out;
}

// The paths, cheapest first (ties in search order), as "cost: word | word".
inline std::vector<std::string> describePaths(const SentenceBuffer& sentence, const MorphLattice& lattice,
                                              const ConnectionRules& rules) {
    // Indices are sorted, not paths, so the rules object keeps its order.
    std::vector<int> order(static_cast<size_t>(rules.pathCount()));
    for (int p = 0; p < rules.pathCount(); ++p) order[static_cast<size_t>(p)] = p;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rules.path(a).cost < rules.path(b).cost; });
    std::vector<std::string> out;
    for (int p : order) {
        const WordPath& path = rules.path(p);
        std::string line = std::to_string(path.cost) + ":";
        for (int w = 0; w < path.words; ++w) {
            const MorphCandidate& c = lattice.candidate(path.candidates[w]);
            std::vector<SjisChar> surface;
            for (int k = 0; k < c.surfaceLength; ++k) surface.push_back(sentence.charAt(c.start + k));
            // A candidate that covers no characters shows as "^" here, but as "-" in
            // describeCandidate.
            line += (w == 0 ? " " : " | ") + (surface.empty() ? std::string("^") : lex::sjisToUtf8(surface));
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace dic::test
