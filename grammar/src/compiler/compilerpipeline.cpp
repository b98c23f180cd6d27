// From a parsed grammar source to its finished automaton and FSG image.
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "grammar/src/automata/cfg2fa.h"
#include "grammar/src/automata/fa2fsg.h"
#include "grammar/src/automata/fadet.h"
#include "grammar/src/automata/famin.h"
#include "grammar/src/compiler/compilerimp.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilerreport.h"
#include "grammar/src/support/compilerstate.h"
#include "toolkit/ralstring.h"

namespace grammar {

namespace {

constexpr int kTreeLoop = -41;
constexpr int kTreeTooLarge = -42;

// The full name, such as "menu::12" for rule "12" of source "menu". buildTree uses it as the key
// for finding split sources, and fullNameId later reads an id from the part after "::".
SString joinRule(const SString& name, const CfgGrammar& g, const CfgRule* rule) {
    SString full = name + "::";
    full.append(g.ruleNameText(rule->name));
    return full;
}

void reportHidden(const SString& text) { compilerReport(nullptr, 4, compilerReportText(text), __FILE__, __LINE__, 0); }

// A minimization copy of `automaton`, prepared and reduced; replaces it.
int reduce(std::unique_ptr<Automaton>& automaton, bool preDeterminization, bool merge, const std::atomic<int>* stop) {
    // The new automaton takes over only after a successful reduction; on failure the caller still
    // holds the one it passed in.
    auto m =
        std::unique_ptr<MinAutomaton>(grammarNew<MinAutomaton>(*automaton, MinimizeOptions{preDeterminization, stop}));
    if (m == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    int r = prepareMinimization(*m);
    if (r == CMP_OK) r = merge ? faMergeEquivalent(*m) : faMinimize(*m);
    if (r != CMP_OK) return r;
    automaton = std::move(m);
    return CMP_OK;
}

// Unlike reduce, this gives up the input on failure too: after an error `automaton` is null, and
// the caller has to expand again.
int determinize(std::unique_ptr<Automaton>& automaton, const std::atomic<int>* stop) {
    auto det = std::unique_ptr<DetAutomaton>(grammarNew<DetAutomaton>(*automaton));
    if (det == nullptr) {
        compilerSetOutOfMemory();
        automaton.reset();
        return CMP_OUT_OF_MEMORY;
    }
    const int r = faDeterminize(*det, DeterminizeOptions{stop});
    automaton.reset();
    if (r != CMP_OK) return r;
    automaton = std::move(det);
    return CMP_OK;
}

int unwrapTree(Automaton& a) {
    FaCounts counts;
    a.renumber(&counts, true);
    std::vector<uint32_t> counters;
    try {
        counters.assign(size_t(counts.states), 0);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    a.treeCounters = counters.data();
    const uint32_t n = a.firstState() != nullptr ? a.treeSize(a.firstState()) : 0;
    // The counters live in a local vector, so the automaton must not keep the pointer beyond this
    // function.
    a.treeCounters = nullptr;
    // The special return values are sorted out before the limit test, so the number printed in the
    // message is a real size. An automaton without a first state counts as 0 and passes through
    // without unwrapping.
    if (n == FA_TREE_LOOP) return kTreeLoop;
    if (n == FA_TREE_OVER_LIMIT || n == FA_TREE_OVERFLOW) return kTreeTooLarge;
    if (n > FA_TREE_LIMIT) {
        char text[96];
        std::snprintf(text, sizeof text, "Too many states in requested FA tree: %u max. allowed: %u", n, FA_TREE_LIMIT);
        reportHidden(SString::fromSbcs(text));
        return kTreeTooLarge;
    }
    if (a.firstState() != nullptr && a.unwrapToTree(a.firstState(), false) == nullptr)
        return compilerOutOfMemory() ? CMP_OUT_OF_MEMORY : kTreeTooLarge;
    return CMP_OK;
}

}  // namespace

// Takes a source through expansion, optional merge, determinization, minimization and tree
// unwrapping, and stores the result in `finished`. A finished source returns at once, so repeated
// calls are cheap. A source without its own grammar gets its expanded automaton from its parent's
// run.
int CompilerImp::buildTree(CompilerSource* s) {
    setCurrentSource(s);
    if (s->finished != nullptr) return CMP_OK;
    if (s->grammar == nullptr && s->kind != SRC_FSM_TEXT) {
        if (s->parent == nullptr) return CMP_INVALID_REQUEST;
        if (const int r = buildTree(s->parent); r != CMP_OK) return r;
        // The recursive call made the parent current, so the source itself is put back before its
        // own steps begin.
        setCurrentSource(s);
        if (s->finished != nullptr) return CMP_OK;
    }
    const bool fsmText = s->kind == SRC_FSM_TEXT;
    if (s->expanded == nullptr) {
        if (s->grammar == nullptr) return CMP_INVALID_REQUEST;
        if (s->result != CMP_OK) {
            s->result = parseSource(s);
            if (s->result != CMP_OK) return s->result;
            setCurrentSource(s);
        }
        CfgGrammarBuild& g = *s->grammar;
        CfgRule* rule = s->startRule != nullptr ? s->startRule : g.startRule;
        if (rule == nullptr) {
            reportHidden(SString::fromSbcs("No start rule found for grammar ") + g.grammarNameText());
            return CMP_EMPTY_GRAMMAR;
        }
        // One grammar can yield several automata: cfg2faCheckAndExpand names the next rule to
        // expand, and null ends the loop. The first automaton belongs to this source; a later one
        // goes to the child source with the same full name that has none yet, or is dropped if
        // there is no such child.
        for (bool first = true; rule != nullptr; first = false) {
            const SString full = joinRule(s->name, g, rule);
            const ExpansionOptions expansion{s->options.expansionFlag != 0, constructionValue(), stopFlag()};
            auto builder = std::unique_ptr<GrammarAutomaton>(grammarNew<GrammarAutomaton>(&g, &full, expansion));
            if (builder == nullptr || compilerOutOfMemory() || !builder->constructed()) {
                if (builder == nullptr) compilerSetOutOfMemory();
                return compilerOutOfMemory() ? CMP_OUT_OF_MEMORY : CMP_INVALID_GRAMMAR;
            }
            CfgRule* next = nullptr;
            if (const int r = cfg2faCheckAndExpand(*builder, rule, &next); r != CMP_OK) return r;
            if (first) {
                s->fullName = full;
                s->expanded = std::move(builder);
            } else if (CompilerSource* split = findSource(-1, full, SRC_FSG_IMAGE, nullptr);
                       split != nullptr && split->parent == s && split->expanded == nullptr) {
                split->expanded = std::move(builder);
            }
            rule = next;
        }
    }
    // Optional merge before determinization (never for FSM texts).
    const int preMerge = s->options.preMerge;
    // Mode 1 merges whether or not there are cycles, mode 2 only when the automaton has none.
    if (!fsmText && (preMerge == 1 || (preMerge == 2 && !s->expanded->isCyclic())))
        if (const int r = reduce(s->expanded, true, true, stopFlag()); r != CMP_OK) return r;
    // From here on `expanded` is empty. If a later step fails, neither automaton is left in the
    // source, and a source with its own grammar expands it anew on the next call.
    std::unique_ptr<Automaton> a = std::move(s->expanded);
    if (const int r = determinize(a, stopFlag()); r != CMP_OK) return r;
    const int minimalization = s->options.minimalization;
    if (minimalization != 0) {
        // Value 3 merges equivalent states in any case, 1 only without cycles. A cyclic automaton
        // under 1 goes to faMinimize, as do FSM texts.
        const bool merge = !fsmText && (minimalization == 3 || (minimalization == 1 && !a->isCyclic()));
        if (const int r = reduce(a, false, merge, stopFlag()); r != CMP_OK) return r;
    }
    if (s->options.weightMode == 3) a->setUniformWeights();
    if (s->options.expandToTree != 0)
        if (const int r = unwrapTree(*a); r != CMP_OK) return r;
    s->finished = std::move(a);
    return CMP_OK;
}

// Lists the externs that no SRC_EXTERN source supplies. A completed check also leaves its outcome
// in s->result. Without a grammar to look at, nothing counts as missing.
int CompilerImp::checkExterns(CompilerSource* s) {
    auto missing = std::unique_ptr<StringSet>(grammarNew<StringSet>());
    if (missing == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    const CfgGrammar* g = s->finished != nullptr && s->finished->symbols() != nullptr ? s->finished->symbols()
                          : s->parent != nullptr && s->grammar == nullptr             ? s->parent->grammar.get()
                                                                                      : s->grammar.get();
    const int mode = compilerStringMode();
    // Before expansion the grammar's table may not hold every extern yet:
    // its external rules count too.
    std::vector<const void*> externs;
    if (g != nullptr) {
        for (int k = 0; k < g->externals.count(); ++k) externs.push_back(g->externals.get(k));
        if (s->finished == nullptr)
            for (const CfgRule* rule = g->rules; rule != nullptr; rule = nextOf(rule))
                if (rule->has(RULE_EXTERNAL) && !rule->has(RULE_MERGED) && rule->qualifier != QUAL_ANONYMOUS)
                    externs.push_back(g->ruleNames.get(rule->name));
    }
    for (const void* text : externs)
        if (text != nullptr) {
            if (validateId(text, "extern") == 0) return CMP_INVALID_ID;
            // Matching goes by number: extern "7" is satisfied by an SRC_EXTERN source with id 7.
            // The text is validated above, before it is converted.
            const int32_t number = ralAtoi(mode, text);
            bool found = false;
            for (const auto& other : sources()) found = found || (other->kind == SRC_EXTERN && other->id == number);
            if (!found && missing->add(text) < 0) return CMP_OUT_OF_MEMORY;
        }
    // Counted before the set is moved away. Passing null below clears the list of an earlier
    // check.
    const bool any = missing->count() > 0;
    setMissingExterns(any ? std::move(missing) : nullptr);
    s->result = any ? CMP_MISSING_EXTERNS : CMP_OK;
    return s->result;
}

// Missing externs do not prevent an image: the call still returns CMP_OK, with the gap recorded by
// checkExterns. Both outputs are written on success only, and the image is released with
// grammarFree, as perSource does.
int CompilerImp::fsgImage(CompilerSource* s, void** buffer, uint32_t* size) {
    if (buffer == nullptr || size == nullptr) return CMP_INVALID_PARAMETER;
    const int32_t k = s->kind;
    if (!(sourceKindIsGrammarText(k) || k == SRC_CFG_IMAGE || k == SRC_FSG_IMAGE || k == SRC_FSM_TEXT))
        return CMP_INVALID_REQUEST;
    if (const int r = buildTree(s); r != CMP_OK) return r;
    if (const int r = checkExterns(s); r != CMP_OK && r != CMP_MISSING_EXTERNS) return r;
    uint8_t* image = nullptr;
    uint32_t length = 0;
    if (const int r = fsgWrite(*s->finished, &image, &length, 0); r != CMP_OK) return r;
    *buffer = image;
    *size = length;
    return CMP_OK;
}

}  // namespace grammar
