/*
 * Expands one public rule of a grammar into a finite automaton with terminal, external and epsilon
 * arcs. checkAndExpand drives it: expandRule walks the rules depth first over a stack of
 * RuleFrames, buildItem turns items into arcs, and the result is then renumbered, sorted and moved
 * to its own symbol tables. A reference inside an alternative is copied in place by splice, while
 * one at the end joins the referenced rule's own states, which is why recursion is possible only
 * in last position. A CfgRuleEntry keeps the start and end state of its rule, so later references
 * reuse what the first one built.
 */
#include "grammar/src/cfg2fa.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <unordered_set>

#include "grammar/src/cfggen.h"
#include "grammar/src/compilercodes.h"
#include "grammar/src/compilerimp.h"
#include "grammar/src/compilerreport.h"
#include "grammar/src/compilerstate.h"
#include "grammar/src/fa2fsg.h"

namespace {

// These two limits bound the sort keys of orderAlternatives: one key holds at most 100 codes, and
// all keys of a rule together at most 25 per alternative. With 4 alternatives the first may use up
// the whole 100 and leave the others with empty keys. That costs only shared states, since the
// keys decide nothing but the order.
constexpr size_t kMaxKeyCodes = 100;
constexpr size_t kKeyBudgetPerAlternative = 25;
// Deepest prefix, in items, that alternatives can share; items beyond it get states of their own
// in each alternative.
constexpr size_t kMaxLevels = 100;

// The top bits keep terminals, anonymous rules and other references apart, so equal name numbers
// of different sorts do not collide. Tag and qualifier are mostly left out: equal codes only bring
// alternatives together, and sameItem decides whether they really share.
uint32_t itemCode(const CfgItem* item)
{
    if (item->isTerminalLike())
        return uint32_t(item->name);
    if (item->qualifier == QUAL_ANONYMOUS)
        return 0x40000000u | uint32_t(item->name);
    return 0x80000000u | uint32_t(item->name);
}

// Only the first tag of the item counts; -1 stands for an item without tags.
int32_t firstTag(const CfgItem* item) { return item->tags != nullptr ? item->tags->text : -1; }

// The test for sharing one arc and its target state. It is stricter than itemCode, so alternatives
// with equal keys may still be kept apart here.
bool sameItem(const CfgItem* a, const CfgItem* b)
{
    return a->kind == b->kind && a->qualifier == b->qualifier && a->name == b->name && firstTag(a) == firstTag(b);
}

// Keys compare as byte strings of little-endian codes over the shorter
// length, then the shorter first.
bool keyLess(const std::vector<uint32_t>& x, const std::vector<uint32_t>& y)
{
    const size_t n = std::min(x.size(), y.size());
    for (size_t k = 0; k < n; ++k) {
        if (x[k] == y[k])
            continue;
        for (int b = 0; b < 4; ++b) {
            const uint32_t bx = (x[k] >> (8 * b)) & 0xFF, by = (y[k] >> (8 * b)) & 0xFF;
            if (bx != by)
                return bx < by;
        }
    }
    return x.size() < y.size();
}

// Null when the alternative has no item at that depth. The list is walked from its head on every
// call.
CfgItem* itemAt(CfgAlternative* alternative, size_t depth)
{
    CfgItem* item = alternative->items;
    for (size_t k = 0; k < depth && item != nullptr; ++k)
        item = nextOf(item);
    return item;
}

// The weight of a prefix shared by two alternatives: the larger of the two in mode 2, otherwise
// their sum in the log domain.
Weight combine(Weight x, Weight y, int weightMode)
{
    if (weightMode == 2)
        return std::max(x, y);
    warithLogAdd(&x, y);
    return x;
}

}  // namespace

GrammarAutomaton::GrammarAutomaton(CfgGrammar* grammar, const SString* automatonName, bool expansionFlag,
                                   int constructionValue, CompilerImp* compiler)
    : Automaton(grammar, automatonName, compiler), grammar_(grammar), expansionFlag_(expansionFlag),
      constructionValue_(constructionValue)
{
    try {
        // Rules are found by direct index: named ones by their name number, anonymous ones by
        // their counter value. Both tables start out null, and findRuleEntry passes such a null on
        // as "no definition".
        named_.assign(size_t(grammar->ruleNames.count()), nullptr);
        anonymous_.assign(size_t(std::max(grammar->anonymousCounter, 0)), nullptr);
        for (CfgRule* r = grammar->rules; r != nullptr; r = nextOf(r)) {
            entries_.push_back(std::make_unique<CfgRuleEntry>());
            CfgRuleEntry* e = entries_.back().get();
            e->rule = r;
            entryOfRule_[r] = e;
            if (r->qualifier == QUAL_ANONYMOUS) {
                if (r->name >= 0 && size_t(r->name) < anonymous_.size())
                    anonymous_[size_t(r->name)] = e;
                continue;
            }
            // A name outside the table means an inconsistent grammar: the
            // builder refuses it instead of ending the process.
            if (r->name < 0 || size_t(r->name) >= named_.size()) {
                constructed_ = false;
                return;
            }
            // Rules of one name but different qualifiers form a chain. The first entry stays at
            // its head and later ones go in right behind it, so A, B, C end up as A, C, B.
            CfgRuleEntry*& first = named_[size_t(r->name)];
            if (first == nullptr) {
                first = e;
            } else {
                e->next = first->next;
                first->next = e;
            }
        }
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        constructed_ = false;
    }
}

GrammarAutomaton::~GrammarAutomaton() { destroyStates(); }

void GrammarAutomaton::report(int level, const SString& text, int shown) const
{
    compilerReport(nullptr, level, compilerReportText(text), "src/cfg2fa", 0, shown);
}

// Names the rule the item was resolved to if there is one, otherwise what the item itself says.
// With setFailed the same pair is also left in the grammar, so the rule at fault can be read there
// after the failure.
void GrammarAutomaton::reportReference(int level, const char* before, CfgItem* item, const char* after, int shown,
                                       bool setFailed)
{
    const int32_t q = item->rule != nullptr ? item->rule->qualifier : item->qualifier;
    const int32_t n = item->rule != nullptr ? item->rule->name : item->name;
    SString text = SString::fromSbcs(before);
    text.append(grammar_->formatReference(q, n));
    text.appendSbcs(after);
    report(level, text, shown);
    if (setFailed) {
        grammar_->failedQualifier = q;
        grammar_->failedName = n;
    }
}

// Ids grow by one along the state list, starting from 0 for an empty automaton.
ExpansionState* GrammarAutomaton::newExpansionState()
{
    return make<ExpansionState>(tail != nullptr ? tail->id + 1 : 0);
}

// The marker is added to the terminals of the source grammar, so its label lies below the terminal
// count that renumberLabels reads later and is mapped like any other word.
int32_t GrammarAutomaton::wordClassArcLabel()
{
    const int index = grammar_->terminals.add(SString::fromSbcs("<__W_C__>"));
    if (index < 0)
        compilerSetOutOfMemory();
    wordClassLabel = index < 0 ? FA_NO_WORD_CLASS : index;
    return wordClassLabel;
}

// Null for a name outside the tables, a name without rule, or a name whose chain has no rule of
// this qualifier.
CfgRuleEntry* GrammarAutomaton::findRuleEntry(int32_t qualifier, int32_t name)
{
    if (qualifier == QUAL_ANONYMOUS)
        return name >= 0 && size_t(name) < anonymous_.size() ? anonymous_[size_t(name)] : nullptr;
    if (name < 0 || size_t(name) >= named_.size())
        return nullptr;
    for (CfgRuleEntry* e = named_[size_t(name)]; e != nullptr && e->rule->name == name; e = e->next)
        if (e->rule->qualifier == qualifier)
            return e;
    return nullptr;
}

// A link already resolved in the item wins over the lookup by qualifier and name. A null result
// has been reported here, so callers only return their code.
CfgRuleEntry* GrammarAutomaton::entryOf(CfgItem* item)
{
    CfgRuleEntry* e = nullptr;
    if (item->rule != nullptr) {
        auto it = entryOfRule_.find(item->rule);
        e = it != entryOfRule_.end() ? it->second : nullptr;
    } else {
        e = findRuleEntry(item->qualifier, item->name);
    }
    if (e == nullptr)
        reportReference(4, "No definition for ", item, " rule reference found", 1, true);
    return e;
}

// Without sharing the source order is kept. With it, alternatives with a common beginning become
// neighbours, because beginAlternative finds shared prefixes only in unbroken runs.
std::vector<CfgAlternative*> GrammarAutomaton::orderAlternatives(CfgRule* rule, bool sharing) const
{
    std::vector<CfgAlternative*> order;
    for (CfgAlternative* a = rule->alternatives; a != nullptr; a = nextOf(a))
        order.push_back(a);
    if (!sharing)
        return order;
    std::vector<std::vector<uint32_t>> keys(order.size());
    size_t budget = kKeyBudgetPerAlternative * order.size();
    // The last item is left out of the key since it never belongs to a shared prefix. For "a b c",
    // "x" and "a b d" the keys are (a b), () and (a b): "x" comes first and the two others become
    // neighbours. The sort is stable, so alternatives with equal keys keep their source order.
    for (size_t k = 0; k < order.size(); ++k)
        for (CfgItem* i = order[k]->items; i != nullptr && i->next != nullptr; i = nextOf(i)) {
            if (keys[k].size() >= kMaxKeyCodes || budget == 0)
                break;
            keys[k].push_back(itemCode(i));
            --budget;
        }
    std::vector<size_t> index(order.size());
    for (size_t k = 0; k < index.size(); ++k)
        index[k] = k;
    std::stable_sort(index.begin(), index.end(), [&](size_t x, size_t y) { return keyLess(keys[x], keys[y]); });
    std::vector<CfgAlternative*> sorted;
    for (size_t k : index)
        sorted.push_back(order[k]);
    return sorted;
}

// A rule whose expansion has begun: the alternatives in their order and,
// while one is being built, where it stands.
struct GrammarAutomaton::RuleFrame {
    CfgRuleEntry* entry = nullptr;
    bool largeList = false;
    bool sharing = false;
    std::vector<CfgAlternative*> order;
    size_t position = 0;
    std::vector<Level> levels;
    bool building = false;
    CfgItem* item = nullptr;
    size_t depth = 0;
    size_t inherited = 0;
    std::vector<Level> opened;
    FaState* current = nullptr;
    FaState* deepest = nullptr;
    bool deepestWasFinal = false;
    FaState* previousFrom = nullptr;
    bool previousAdded = false;
    bool resumed = false;  // the current item's rule has just been expanded

    size_t shared() const { return inherited + opened.size(); }
    Weight combinedAt(size_t k) const { return k < inherited ? levels[k].combined : opened[k - inherited].combined; }
    // The weight of the item at depth j: along every path the weights add
    // up to the alternative's own, a shared prefix carrying it once.
    Weight weightAt(size_t j, Weight own) const
    {
        const size_t l = shared();
        if (j < l)
            return j == 0 ? combinedAt(0) : wrapSub(combinedAt(j), combinedAt(j - 1));
        if (j == l)
            return l == 0 ? own : wrapSub(own, combinedAt(l - 1));
        return 0;
    }
};

// The start state is made before any alternative is built, so a recursive reference has a target
// and `start` tells an opened rule from an untouched one. The frame is pushed before the large
// list check, so after that failure expandRule still finds it on the stack and undoes the flag and
// the depth.
int GrammarAutomaton::openRule(CfgRuleEntry* entry, std::vector<RuleFrame>& stack)
{
    CfgRule* rule = entry->rule;
    entry->start = newExpansionState();
    if (entry->start == nullptr)
        return CMP_OUT_OF_MEMORY;
    entry->end = nullptr;
    rule->flags |= RULE_IN_PROGRESS | RULE_VISITED;
    ++depth_;
    stack.emplace_back();
    RuleFrame& f = stack.back();
    f.entry = entry;
    // Only the outermost rule is treated as a large list; the rules it refers to are expanded as
    // usual.
    f.largeList = expansionFlag_ && depth_ == 1;
    int alternatives = 0;
    for (CfgAlternative* a = rule->alternatives; a != nullptr; a = nextOf(a))
        ++alternatives;
    if (f.largeList && alternatives > 1) {
        report(4, SString::fromSbcs("Multiple large list grammar can have only one alternative in start rule"), 1);
        return CFA_LARGE_LIST;
    }
    // Sharing begins at three alternatives; one or two are built separately in source order.
    f.sharing = alternatives > 2;
    f.order = orderAlternatives(rule, f.sharing);
    return CMP_OK;
}

void GrammarAutomaton::closeRule(RuleFrame& f)
{
    f.entry->rule->flags &= ~RULE_IN_PROGRESS;
    --depth_;
}

// Rules are expanded depth first with an explicit stack: a reference to a
// rule not expanded yet suspends the alternative until that rule is done.
int GrammarAutomaton::expandRule(CfgRuleEntry* entry)
{
    std::vector<RuleFrame> stack;
    int r = openRule(entry, stack);
    while (r == CMP_OK && !stack.empty()) {
        // Opening a rule may move the frames, so the top frame is fetched anew in every round and
        // no reference to it is kept across openRule.
        CfgRuleEntry* needed = nullptr;
        r = advance(stack.back(), &needed);
        if (r != CMP_OK)
            break;
        if (needed != nullptr) {
            r = openRule(needed, stack);
            continue;
        }
        closeRule(stack.back());
        stack.pop_back();
        // The suspended frame still stands at the same item. It is built again now, and this time
        // finds the start state of the rule.
        if (!stack.empty())
            stack.back().resumed = true;
    }
    // After a failure the open rules are still on the stack; closing them clears RULE_IN_PROGRESS,
    // which would otherwise make later references look recursive.
    while (!stack.empty()) {
        closeRule(stack.back());
        stack.pop_back();
    }
    return r;
}

// Builds the frame's alternatives until it is done (0, *needed null), an
// item needs another rule expanded first (0, *needed set) or a failure.
int GrammarAutomaton::advance(RuleFrame& f, CfgRuleEntry** needed)
{
    for (;;) {
        // `building` is still set when the frame was suspended within an alternative; setting that
        // alternative up again would lose its place and its half-built levels.
        if (!f.building) {
            if (f.position >= f.order.size())
                return CMP_OK;
            if (stopRequested())
                return CMP_STOPPED;
            beginAlternative(f);
            // An empty alternative adds no arc: the state it starts from accepts.
            if (f.item == nullptr) {
                f.current->setFinal(true);
                ++f.position;
                continue;
            }
            f.building = true;
        }
        while (f.item != nullptr) {
            // These items have arcs and states from an earlier alternative, and `current` already
            // stands behind the last of them.
            if (f.depth < f.inherited) {
                f.item = nextOf(f.item);
                ++f.depth;
                continue;
            }
            if (const int r = buildItem(f, needed); r != CMP_OK || *needed != nullptr)
                return r;
        }
        f.building = false;
        ++f.position;
    }
}

// Sets up the alternative at the frame's position: it continues from the
// deepest level that still covers it and opens further shared levels.
void GrammarAutomaton::beginAlternative(RuleFrame& f)
{
    const size_t p = f.position;
    CfgAlternative* alt = f.order[p];
    // A level covers the alternatives up to its `end`. Deeper levels never reach further than the
    // ones above them, so looking at the back is enough.
    while (!f.levels.empty() && f.levels.back().end < int32_t(p))
        f.levels.pop_back();
    f.inherited = f.levels.size();
    f.current = f.inherited > 0 ? f.levels.back().state : f.entry->start;
    f.opened.clear();
    if (f.sharing) {
        // A new level has to lie within the range of the level above it, so rangeEnd only shrinks
        // as the depth grows.
        int32_t rangeEnd = f.inherited > 0 ? f.levels.back().end : int32_t(f.order.size()) - 1;
        for (size_t depth = f.inherited; depth < kMaxLevels; ++depth) {
            CfgItem* x = itemAt(alt, depth);
            if (x == nullptr || x->next == nullptr)
                break;
            CfgItem* after = nextOf(x);
            // A prefix must not end right before a last reference to a rule. referenceLast may
            // redirect the arc leading there and delete its target, which would take the state
            // away from the other alternatives.
            if (!(after->isTerminalLike() || after->next != nullptr))
                break;
            int32_t last = -1;
            Weight combined = alt->weight;
            // Takes in the following alternatives as long as they have the same item here and at
            // least one more behind it. The first mismatch ends the run, even if a later
            // alternative would match again.
            for (int32_t q = int32_t(p) + 1; q <= rangeEnd; ++q) {
                CfgItem* y = itemAt(f.order[size_t(q)], depth);
                if (y == nullptr || y->next == nullptr || !sameItem(x, y))
                    break;
                last = q;
                combined = combine(combined, f.order[size_t(q)]->weight, grammar_->weightMode);
            }
            if (last < 0)
                break;
            // The state is unknown until buildItem has built the item of this level.
            f.opened.push_back({last, combined, nullptr});
            rangeEnd = last;
        }
    }
    // Remembers whether the shared state accepted before this alternative, because splice changes
    // finality while it works.
    f.deepest = f.inherited > 0 ? f.levels.back().state : nullptr;
    f.deepestWasFinal = f.deepest != nullptr && f.deepest->isFinal();
    f.previousFrom = nullptr;
    f.previousAdded = false;
    f.resumed = false;
    f.item = alt->items;
    f.depth = 0;
}

// One item of the alternative being built; the frame moves past it unless
// its rule must be expanded first.
int GrammarAutomaton::buildItem(RuleFrame& f, CfgRuleEntry** needed)
{
    CfgAlternative* alt = f.order[f.position];
    CfgItem* item = f.item;
    const Weight g = f.weightAt(f.depth, alt->weight);
    const bool last = item->next == nullptr;
    if (item->isTerminalLike() && f.largeList) {
        report(4, SString::fromSbcs("Multiple large list grammar can have only nonterminals on RHS of start rule"), 1);
        return CFA_LARGE_LIST;
    }
    int r = CMP_OK;
    if (last && item->isTerminalLike()) {
        CfgRuleEntry* e = f.entry;
        // All alternatives ending in a terminal lead to one final state per rule, made when first
        // needed.
        if (e->end == nullptr) {
            e->end = newExpansionState();
            if (e->end == nullptr)
                return CMP_OUT_OF_MEMORY;
            e->end->setFinal(true);
        }
        const LabelPair l = item->label();
        f.current->addArcSorted(l.label, l.tag, g, e->end, *this);
        r = compilerOutOfMemory() ? CMP_OUT_OF_MEMORY : CMP_OK;
    } else if (last) {
        r = referenceLast(f, item, g, needed);
    } else if (item->isTerminalLike()) {
        FaState* next = newExpansionState();
        if (next == nullptr)
            return CMP_OUT_OF_MEMORY;
        const LabelPair l = item->label();
        f.current->addArcSorted(l.label, l.tag, g, next, *this);
        if (compilerOutOfMemory())
            return CMP_OUT_OF_MEMORY;
        // Remembers the arc just added, so that a following last reference can turn it to the
        // start of its rule instead of using the new state.
        f.previousFrom = f.current;
        f.previousAdded = true;
        f.current = next;
    } else {
        r = referenceInside(f, item, g, needed);
        if (r == CMP_OK && *needed == nullptr) {
            // After a splice no single arc leads to `current`, so there is nothing a last
            // reference could redirect.
            f.previousFrom = nullptr;
            f.previousAdded = false;
        }
    }
    if (r != CMP_OK || *needed != nullptr)
        return r;
    f.resumed = false;
    // Inherited items were skipped in advance, so the depth falls into `opened` here. Once the
    // last opened level has its state, all of them join `levels` and the following alternatives
    // can continue from there.
    if (f.depth < f.shared()) {
        f.opened[f.depth - f.inherited].state = f.current;
        if (f.depth + 1 == f.shared()) {
            f.levels.insert(f.levels.end(), f.opened.begin(), f.opened.end());
            f.deepest = f.current;
            f.deepestWasFinal = false;
        }
    }
    f.item = last ? nullptr : nextOf(item);
    ++f.depth;
    return CMP_OK;
}

// What follows the reference must come after this use of the rule only, so its automaton is copied
// rather than linked. That needs a finished rule: one still being expanded is embedded in itself
// and is refused.
int GrammarAutomaton::referenceInside(RuleFrame& f, CfgItem* item, Weight g, CfgRuleEntry** needed)
{
    CfgRuleEntry* rule = entryOf(item);
    if (rule == nullptr)
        return CFA_NO_DEFINITION;
    if (rule->rule->has(RULE_IN_PROGRESS)) {
        reportReference(4, "Self-embedding rule ", item, " - This is not regular grammar\n", 1, true);
        return CFA_SELF_EMBEDDING;
    }
    if (rule->start == nullptr) {
        *needed = rule;
        return CMP_OK;
    }
    FaState* from = f.current;
    const bool fromWasFinal = from->isFinal();
    // Splice returns the one state where the copy ends, and the alternative goes on from there.
    FaState* exit = splice(rule->start, from, g, item);
    if (exit == nullptr) {
        if (compilerOutOfMemory())
            return CMP_OUT_OF_MEMORY;
        reportReference(4, "Loop in grammar ? - Rule for ", item, " does not generate any valid string", 1, true);
        return CFA_NO_VALID_STRING;
    }
    // Splice marks the exit final, but the alternative is not over here. A state that accepted
    // before the reference keeps doing so.
    if (!(exit == from && fromWasFinal))
        exit->setFinal(false);
    // Finality from earlier alternatives survives the splice (it may have
    // moved the exit away from `from`).
    if (fromWasFinal || (from == f.deepest && f.deepestWasFinal))
        from->setFinal(true);
    f.current = exit;
    if (f.largeList) {
        // In a large list each inner reference is followed by a word class arc to a fresh state,
        // which separates it from the next one.
        FaState* next = newExpansionState();
        if (next == nullptr)
            return CMP_OUT_OF_MEMORY;
        next->flags |= FA_SHARED;
        exit->addArcSorted(wordClassArcLabel(), FA_NO_TAG, 0, next, *this);
        if (compilerOutOfMemory())
            return CMP_OUT_OF_MEMORY;
        f.current = next;
    }
    return CMP_OK;
}

// Nothing follows the reference, so the rule's states are used directly and paths end where the
// rule ends. This works for a rule still in progress too: its arcs to come hang on the same start
// state.
int GrammarAutomaton::referenceLast(RuleFrame& f, CfgItem* item, Weight g, CfgRuleEntry** needed)
{
    CfgRuleEntry* rule = entryOf(item);
    if (rule == nullptr)
        return CFA_NO_DEFINITION;
    const bool inProgress = rule->rule->has(RULE_IN_PROGRESS);
    if (rule->start == nullptr) {
        *needed = rule;
        return CMP_OK;
    }
    // A start state found without having just expanded the rule for this item means an earlier or
    // recursive use. A recursive one makes the automaton cyclic; a large list does not accept
    // either.
    if (!f.resumed) {
        if (inProgress)
            flags |= FA_CYCLIC;
        if (f.largeList)
            return CFA_LARGE_LIST;
    }
    FaState* current = f.current;
    // Redirecting drops no weight: the arc exists only if this alternative built the item before,
    // and as no shared prefix ends there, g is 0 by weightAt. `current` has nothing leading to it
    // any more.
    if (f.previousAdded && f.previousFrom != nullptr && f.previousFrom->retargetLastArc(current, rule->start) == 1) {
        current->flags |= FA_DELETED;
        return CMP_OK;
    }
    if (inProgress) {
        // The rule is not complete yet, so its arcs cannot be copied now; the epsilon arc also
        // reaches those added later.
        current->addArcSorted(FA_EPSILON, FA_NO_TAG, g, rule->start, *this);
    } else {
        if (rule->start->isFinal())
            current->setFinal(true);
        std::vector<FaArc*> arcs;
        for (FaArc* a = rule->start->arcs; a != nullptr; a = a->next)
            arcs.push_back(a);
        // For a finished rule the arcs out of its start are repeated from `current` with g added,
        // their targets shared. With g = 2 an arc of weight 3 becomes one of weight 5.
        for (FaArc* a : arcs)
            current->addArcSorted(a->label, a->tag, wrapAdd(g, a->weight), a->target, *this);
    }
    return compilerOutOfMemory() ? CMP_OUT_OF_MEMORY : CMP_OK;
}

// A state whose arcs are all epsilon arcs takes over what they lead to.
// Each target is taken over once, so epsilon cycles end.
void GrammarAutomaton::flattenEpsilons(ExpansionState* s)
{
    if (s->arcs == nullptr)
        return;
    for (const FaArc* a = s->arcs; a != nullptr; a = a->next)
        if (a->label != FA_EPSILON)
            return;
    std::vector<std::pair<ExpansionState*, Weight>> queue;
    while (s->arcs != nullptr) {
        queue.push_back({static_cast<ExpansionState*>(s->arcs->target), s->arcs->weight});
        s->removeArc(s->arcs, nullptr);
    }
    // The state itself counts as taken, so an epsilon arc back to it disappears.
    std::unordered_set<const FaState*> taken{s};
    for (size_t k = 0; k < queue.size(); ++k) {
        auto [t, w] = queue[k];
        // The target already has a copy in this splice, so the epsilon arc stays and is later led
        // to that copy.
        if (t->spliceMark == generation_) {
            s->addArcSorted(FA_EPSILON, FA_NO_TAG, w, t, *this);
            continue;
        }
        if (!taken.insert(t).second)
            continue;
        if (t->isFinal())
            s->setFinal(true);
        for (const FaArc* a = t->arcs; a != nullptr; a = a->next) {
            // Weights add up along the chain: an epsilon arc of 2 to a state with an arc of 3
            // gives a direct arc of 5.
            if (a->label == FA_EPSILON)
                queue.push_back({static_cast<ExpansionState*>(a->target), wrapAdd(w, a->weight)});
            else
                s->addArcSorted(a->label, a->tag, wrapAdd(w, a->weight), a->target, *this);
        }
    }
}

// Copies the automaton below start into `into` with a single exit state,
// depth first with an explicit stack (paths may be long). The exit and the
// pending final state (the rule state whose copy is the exit, with the
// weight added on its copy's arcs) are shared by the whole splice, so the
// exit weight of a final state with arcs of its own is never lost: it goes
// on an epsilon arc to a separate exit whenever that copy cannot be the
// exit alone.
FaState* GrammarAutomaton::splice(ExpansionState* start, FaState* into, Weight g, CfgItem* reference)
{
    // A new number makes all marks of earlier splices stale at once, without a pass over the
    // states.
    ++generation_;
    struct Frame {
        ExpansionState* s;
        FaState* d;
        Weight added;
        FaArc* cursor;
        FaArc* waiting;  // the arc whose target is being copied below
    };
    bool deadBranch = false;
    std::vector<Frame> stack;
    FaState* exit = nullptr;
    ExpansionState* pending = nullptr;
    Weight pendingAdded = 0;

    // The exit weight of the pending final state, on an epsilon arc from its
    // copy (the exit so far) to `to`; the copy is no exit any more.
    auto leavePending = [&](FaState* to) {
        exit->addArcSorted(FA_EPSILON, FA_NO_TAG, wrapAdd(fsgExitWeight(pending), pendingAdded), to, *this);
        exit->setFinal(false);
    };
    // Flattening comes first because it can make s final and replaces the arc list the frame is
    // about to walk.
    auto enter = [&](ExpansionState* s, FaState* d, Weight added) {
        flattenEpsilons(s);
        if (s->isFinal()) {
            // The first final state found lends its copy as exit. Whether that can stay is settled
            // by the final states found after it and by the check at the end.
            if (exit == nullptr) {
                d->setFinal(true);
                exit = d;
                pending = s;
                pendingAdded = added;
            } else if (pending == nullptr || pending->arcs == nullptr) {
                if (s->arcs == nullptr)
                    s->copy = static_cast<ExpansionState*>(exit);
                else
                    d->addArcSorted(FA_EPSILON, FA_NO_TAG, wrapAdd(fsgExitWeight(s), added), exit, *this);
            } else if (s->arcs == nullptr) {
                leavePending(d);
                d->setFinal(true);
                exit = d;
                pending = s;
                pendingAdded = added;
            } else {
                // Both states go on after accepting, so neither copy can be the exit. A new state
                // takes that role, with an epsilon arc from each.
                FaState* n = newExpansionState();
                if (n == nullptr)
                    return false;
                n->setFinal(true);
                leavePending(n);
                d->addArcSorted(FA_EPSILON, FA_NO_TAG, wrapAdd(fsgExitWeight(s), added), n, *this);
                exit = n;
                pending = nullptr;
            }
        }
        stack.push_back({s, d, added, s->arcs, nullptr});
        return true;
    };
    auto copyArc = [&](Frame& f, FaArc* e) {
        f.d->addArcSorted(e->label, e->tag, wrapAdd(e->weight, f.added),
                          static_cast<ExpansionState*>(e->target)->copy, *this);
    };

    // The start is not marked as copied: its copy is `into`, which may hold arcs of other
    // alternatives and charges g. A loop back to the start therefore gets a fresh copy, and g
    // counts once per use of the reference.
    if (!enter(start, into, g))
        return nullptr;
    bool childReturned = false;
    while (!stack.empty()) {
        if (compilerOutOfMemory())
            return nullptr;
        Frame& f = stack.back();
        if (childReturned) {
            childReturned = false;
            // The arc is added only after its target was entered, since enter may have replaced
            // the target's copy by the common exit.
            copyArc(f, f.waiting);
            f.cursor = f.waiting->next;
            f.waiting = nullptr;
        }
        bool descended = false;
        while (f.cursor != nullptr) {
            FaArc* e = f.cursor;
            auto* t = static_cast<ExpansionState*>(e->target);
            // Each rule state is copied once per splice. Meeting it again only adds an arc to the
            // copy, which keeps joins and ends cycles.
            if (t->spliceMark != generation_) {
                ExpansionState* copy = newExpansionState();
                if (copy == nullptr)
                    return nullptr;
                t->copy = copy;
                t->spliceMark = generation_;
                // The waiting arc has to be stored before enter, since the frame reference may not
                // be used after it.
                f.waiting = e;
                if (!enter(t, copy, 0))  // may move the stack
                    return nullptr;
                descended = true;
                break;
            }
            copyArc(f, e);
            f.cursor = e->next;
        }
        if (descended)
            continue;
        // A branch that ends before any final state was found is dead.
        if (exit == nullptr && !compilerOutOfMemory() && !deadBranch) {
            reportReference(5, "Possible loop in grammar - starting at nonterminal ", reference, "", 1, false);
            deadBranch = true;
        }
        stack.pop_back();
        childReturned = true;
    }
    if (exit != nullptr && pending != nullptr &&
        (pending->arcs != nullptr || (exit == into && pendingAdded != 0))) {
        // What follows the reference must not start beside the arcs of the
        // pending state's copy, nor lose the reference's weight when the
        // rule may end where it starts.
        FaState* n = newExpansionState();
        if (n == nullptr)
            return nullptr;
        n->setFinal(true);
        leavePending(n);
        exit = n;
    }
    return compilerOutOfMemory() ? nullptr : exit;
}

// Epsilon arcs first in their order, then by label, tag and target
// creation; an arc equal to an earlier one is dropped.
void GrammarAutomaton::sortArcs()
{
    std::vector<FaArc*> arcs;
    for (FaState* s = head; s != nullptr; s = s->next) {
        if (s->arcs == nullptr || s->arcs->next == nullptr)
            continue;
        arcs.clear();
        for (FaArc* a = s->arcs; a != nullptr; a = a->next)
            arcs.push_back(a);
        std::stable_sort(arcs.begin(), arcs.end(), [](const FaArc* x, const FaArc* y) {
            const bool ex = x->label == FA_EPSILON, ey = y->label == FA_EPSILON;
            if (ex || ey)
                return ex && !ey;
            if (x->label != y->label)
                return x->label < y->label;
            if (x->tag != y->tag)
                return x->tag < y->tag;
            return x->target->id < y->target->id;
        });
        s->arcs = nullptr;
        s->arcsTail = nullptr;
        std::vector<FaArc*> dropped;
        for (FaArc* a : arcs) {
            // Sorted, so an equal labelled arc is the tail; epsilon arcs
            // keep their order and are compared with every earlier one.
            bool duplicate = false;
            if (a->label != FA_EPSILON) {
                const FaArc* b = s->arcsTail;
                duplicate = b != nullptr && b->label == a->label && b->tag == a->tag && b->target == a->target;
            } else {
                for (const FaArc* b = s->arcs; b != nullptr && !duplicate; b = b->next)
                    duplicate = b->target == a->target && b->tag == a->tag;
            }
            // Weights are not compared: of two arcs equal in label, tag and target, the one that
            // came first stays with its own weight.
            if (duplicate) {
                dropped.push_back(a);
                continue;
            }
            a->next = nullptr;
            if (s->arcsTail != nullptr)
                s->arcsTail->next = a;
            else
                s->arcs = a;
            s->arcsTail = a;
        }
        for (FaArc* a : dropped)
            a->~FaArc();
    }
}

// Moves the automaton to a fresh grammar holding just the words, externals and tags its arcs use.
// Labels below the word count are words, those from it on are externals, negative ones stay
// untouched. With 10 words, of which 3 and 7 are used, and the external label 12, the new labels
// are 0, 1 and 2.
int GrammarAutomaton::renumberLabels()
{
    auto* fresh = new (std::nothrow) CfgGrammar(grammar_, owner());
    if (fresh == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    const bool bnf = (grammar_->kindFlags & KIND_BNF) != 0;
    const int32_t words = grammar_->terminals.count();
    try {
        std::map<int32_t, int32_t> wordMap, tagMap;
        std::vector<int32_t> externOrder;
        std::unordered_map<int32_t, int32_t> externMap;
        // The first pass only collects, because new external labels start behind the new word
        // count, known only when all used words have been added.
        for (FaState* s = head; s != nullptr; s = s->next)
            for (FaArc* a = s->arcs; a != nullptr; a = a->next) {
                if (a->label >= 0 && a->label < words)
                    wordMap[a->label] = 0;
                else if (a->label >= words && externMap.emplace(a->label, int32_t(externOrder.size())).second)
                    externOrder.push_back(a->label);
                if (bnf && a->tag >= 0)
                    tagMap[a->tag] = 0;
            }
        // Words and tags keep their old relative order, as the maps are sorted; externals are
        // numbered by first use.
        for (auto& [old, index] : wordMap)
            if ((index = fresh->terminals.add(grammar_->terminals.get(old))) < 0)
                throw std::bad_alloc();
        for (auto& [old, index] : tagMap)
            if ((index = fresh->tags.add(grammar_->tags.get(old))) < 0)
                throw std::bad_alloc();
        for (int32_t label : externOrder)
            if (fresh->externals.add(grammar_->externals.get(label - words)) < 0)
                throw std::bad_alloc();
        for (int k = 0; k < grammar_->grammarStrings.count(); ++k)
            if (fresh->grammarStrings.add(grammar_->grammarStrings.get(k)) < 0)
                throw std::bad_alloc();
        const int32_t newWords = fresh->terminals.count();
        for (FaState* s = head; s != nullptr; s = s->next)
            for (FaArc* a = s->arcs; a != nullptr; a = a->next) {
                if (a->label >= 0 && a->label < words)
                    a->label = wordMap[a->label];
                else if (a->label >= words)
                    a->label = newWords + externMap[a->label];
                // Tags survive only for a BNF grammar; otherwise every arc loses its tag.
                a->tag = bnf && a->tag >= 0 ? tagMap[a->tag] : FA_NO_TAG;
            }
        // The word class label moves with its word, or is cleared when no arc carries it.
        if (wordClassLabel >= 0) {
            auto it = wordMap.find(wordClassLabel);
            wordClassLabel = it != wordMap.end() ? it->second : FA_NO_WORD_CLASS;
        }
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    setSymbols(fresh, false);
    return compilerOutOfMemory() ? CMP_OUT_OF_MEMORY : CMP_OK;
}

// Runs the whole construction for one public rule. The next public rule is handed out before
// anything can fail, so a caller can go on to it even after an error.
int GrammarAutomaton::checkAndExpand(CfgRule* publicRule, CfgRule** nextPublic)
{
    if (nextPublic != nullptr)
        *nextPublic = publicRule != nullptr ? publicRule->nextPublic : nullptr;
    if (!constructed_)
        return CMP_INVALID_GRAMMAR;
    if (publicRule == nullptr)
        return CMP_EMPTY_GRAMMAR;
    if (name.length() == 0)
        name = grammar_->ruleNameText(publicRule->name);
    CfgRuleEntry* entry = findRuleEntry(publicRule->qualifier, publicRule->name);
    if (entry == nullptr) {
        report(4, SString::fromSbcs("No start rule found for grammar ") + grammar_->grammarNameText(), 0);
        return CMP_EMPTY_GRAMMAR;
    }
    int r = CMP_OK;
    try {
        r = expandRule(entry);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        r = CMP_OUT_OF_MEMORY;
    }
    // A stop keeps its own code, while the CFA_ codes of the expansion all become
    // CMP_INVALID_GRAMMAR here.
    if (r == CMP_STOPPED)
        return r;
    if (r != CMP_OK)
        return CMP_INVALID_GRAMMAR;
    start_ = entry->start;
    renumber(nullptr, true);
    // RULE_VISITED is set when a rule is opened, so a rule without it was not reached from this
    // start rule. Rules that are anonymous, public, external or merged are not reported.
    for (CfgRule* rule = grammar_->rules; rule != nullptr; rule = nextOf(rule))
        if (!rule->has(RULE_VISITED) && rule->qualifier != QUAL_ANONYMOUS && !rule->has(RULE_PUBLIC) &&
            !rule->has(RULE_EXTERNAL) && !rule->has(RULE_MERGED)) {
            SString text = SString::fromSbcs("Nonterminal ");
            text.append(grammar_->formatReference(rule->qualifier, rule->name));
            text.appendSbcs(" is not being used in any rule");
            report(5, text, 0);
        }
    try {
        sortArcs();
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    return renumberLabels();
}
