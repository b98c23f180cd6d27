/*
 * Builds the automaton in two passes over one token reader. The first pass finds the lowest and
 * highest number that starts a line, and a state is made for each number between them. The reader
 * is then rewound, and each parsed line becomes an arc or marks a final state. A state's id is its
 * number in the text less the lowest one, so lookups are plain indexing. Any failure returns at
 * once and leaves the source partly filled.
 */
#include "grammar/src/frontends/fsmgenerate.h"

#include <algorithm>
#include <new>
#include <vector>

#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"

namespace grammar {

namespace {

constexpr int kCorrupt = -60;
constexpr int kNoMemory = -50;

// The range of the numbers that start lines; false on a bad token.
bool stateRange(FsmTokenReader& tokens, bool* present, int32_t* low, int32_t* high) {
    // True from the start, because no break comes before the first line.
    bool atLineStart = true;
    FsmTokenValue value;
    for (;;) {
        const int kind = tokens.nextToken(&value);
        if (kind == FSM_T_ERROR) return false;
        if (kind == FSM_T_END) return true;
        if (kind == FSM_T_BREAK) {
            atLineStart = true;
            continue;
        }
        // Destinations are not counted here. The text "0 5 a" alone gives the range 0 to 0, and
        // buildArcs then refuses state 5.
        if (atLineStart && kind == FSM_T_INTEGER) {
            if (!*present || value.integer < *low) *low = value.integer;
            if (!*present || value.integer > *high) *high = value.integer;
            *present = true;
        }
        atLineStart = false;
    }
}

// Stable order of each state's arcs by label, then tag (the empty label -1
// first), as the determinizer needs.
void sortArcs(Automaton& automaton) {
    std::vector<FaArc*> arcs;
    for (FaState* s = automaton.head; s != nullptr; s = s->next) {
        arcs.clear();
        for (FaArc* a = s->arcs; a != nullptr; a = a->next) arcs.push_back(a);
        if (arcs.size() < 2) continue;
        std::stable_sort(arcs.begin(), arcs.end(), [](const FaArc* x, const FaArc* y) {
            return x->label != y->label ? x->label < y->label : x->tag < y->tag;
        });
        // Relinks the list in sorted order. The last arc's next must be cleared, since it may
        // still point to an arc that now stands earlier.
        for (size_t i = 0; i + 1 < arcs.size(); ++i) arcs[i]->next = arcs[i + 1];
        arcs.back()->next = nullptr;
        s->arcs = arcs.front();
        s->arcsTail = arcs.back();
    }
}

int buildArcs(FsmSource& source, std::vector<FsmState*>& states, int32_t low, bool wordMode) {
    Automaton& automaton = *source.automaton;
    FsmLine line;
    // The subtraction is done in 64 bits because a negative low could overflow 32. Null means the
    // number lies outside the range.
    auto stateOf = [&](int32_t number) -> FsmState* {
        const int64_t i = int64_t(number) - low;
        return i >= 0 && i < int64_t(states.size()) ? states[size_t(i)] : nullptr;
    };
    for (;;) {
        const int result = fsmParseLine(*source.parser, &line);
        if (result == FSM_L_END) return 0;
        if (result == FSM_L_ERROR) return kCorrupt;
        FsmState* from = stateOf(line.source);
        if (from == nullptr) return kCorrupt;
        if (result == FSM_L_FINAL) {
            // A second final line for the same state replaces the weight of the first.
            from->setFinal(true);
            from->finalWeight = line.weight;
            continue;
        }
        FsmState* to = stateOf(line.destination);
        if (to == nullptr) return kCorrupt;
        // Final lines do not set the start, so text without any arc line leaves it null.
        if (source.start == nullptr) source.start = from;
        int32_t label = FA_EPSILON;
        int32_t tag = FA_NO_TAG;
        switch (result) {
        case FSM_L_BRACKET:
            // Leafeme numbers are 16-bit wherever the image stores them.
            if (wordMode || line.bracket < 0 || line.bracket > 0xFFFF) return kCorrupt;
            label = FSM_LABEL_LEAFEME;
            tag = line.bracket;
            break;
        case FSM_L_WORD:
        case FSM_L_SPECIAL: {
            const int index = source.words.add(line.text);
            if (index < 0) return kNoMemory;
            if (wordMode) {
                label = index;
            } else if (result == FSM_L_WORD) {
                label = FSM_LABEL_WORD;
                tag = index;
            } else {
                // The tag is the number in parentheses, -1 if there was none, and not the index in
                // the word set.
                label = FSM_LABEL_SPECIAL;
                tag = line.number;
                from->flags |= FSM_HAS_SPECIAL_ARC;
            }
            if (result == FSM_L_WORD) ++from->wordArcs;
            break;
        }
        // Only FSM_L_EPSILON gets here; it keeps the empty label and no tag set above.
        default: from->flags |= FSM_HAS_EPSILON_ARC; break;
        }
        ++from->outgoing;
        ++to->incoming;
        ++automaton.arcCount;
        from->addArcSorted(label, tag, line.weight, to, automaton);
        if (compilerOutOfMemory()) return kNoMemory;
    }
}

}  // namespace

// The parser kept in source holds the text pointer and not a copy, so the text must stay alive for
// as long as that parser is read.
int fsmGenerate(FsmSource& source, const void* text, uint32_t lengthBytes, const SString* name, bool wordMode) {
    source.parser.reset(grammarNew<FsmParser>(text, compilerStringMode(), lengthBytes));
    source.automaton.reset(grammarNew<Automaton>(nullptr, name));
    if (source.parser == nullptr || source.automaton == nullptr || compilerOutOfMemory()) {
        compilerSetOutOfMemory();
        return kNoMemory;
    }
    source.start = nullptr;
    bool present = false;
    int32_t low = 0;
    int32_t high = 0;
    if (!stateRange(source.parser->tokens(), &present, &low, &high) || !present) return kCorrupt;
    // From INT32_MIN to INT32_MAX this is 2^32, which needs 64 bits.
    const int64_t count = int64_t(high) - low + 1;
    // Every state is made up front, so the range must be one the text could
    // number: a line names at most one new state in two characters. A wider
    // range (a stray large or negative number) would size the automaton by
    // numbers the text never uses.
    const int64_t characters = int64_t(lengthBytes) / (compilerStringMode() == 1 ? 2 : 1);
    // A line "0" followed by "100 0 a" has 9 characters, so at most 10 states are allowed and the
    // 101 of its range are refused.
    if (count > INT32_MAX || count > characters + 1) return kCorrupt;

    std::vector<FsmState*> states;
    try {
        // Reserving here keeps the one throwing allocation inside the try; push_back below never
        // has to grow the vector.
        states.reserve(size_t(count));
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return kNoMemory;
    }
    Automaton& automaton = *source.automaton;
    for (int64_t i = 0; i < count; ++i) {
        FsmState* s = automaton.make<FsmState>(int32_t(i));
        if (s == nullptr) {
            compilerSetOutOfMemory();
            return kNoMemory;
        }
        states.push_back(s);
    }
    automaton.stateCount = int32_t(count);

    // Without the rewind the reader would still stand at the end of the text and buildArcs would
    // see no lines.
    source.parser->tokens().reset();
    const int rc = buildArcs(source, states, low, wordMode);
    if (rc != 0) return rc;
    if (wordMode) sortArcs(automaton);
    return 0;
}

}  // namespace grammar
