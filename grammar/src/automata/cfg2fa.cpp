#include "grammar/src/automata/cfg2fa.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "grammar/src/automata/fa2fsg.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerreport.h"
#include "grammar/src/support/compilerstate.h"

namespace grammar {

namespace {

constexpr size_t kMaxKeyCodes = 100;
constexpr size_t kKeyBudgetPerAlternative = 25;
constexpr size_t kMaxLevels = 100;

uint32_t itemCode(const CfgItem* item) {
    if (item->isTerminalLike()) return uint32_t(item->name);
    if (item->qualifier == QUAL_ANONYMOUS) return 0x40000000u | uint32_t(item->name);
    return 0x80000000u | uint32_t(item->name);
}

int32_t firstTag(const CfgItem* item) { return item->tags != nullptr ? item->tags->text : -1; }

bool sameItem(const CfgItem* a, const CfgItem* b) {
    return a->kind == b->kind && a->qualifier == b->qualifier && a->name == b->name && firstTag(a) == firstTag(b);
}

// Keys compare as byte strings of little-endian codes over the shorter
// length, then the shorter first.
bool keyLess(const std::vector<uint32_t>& x, const std::vector<uint32_t>& y) {
    const size_t n = std::min(x.size(), y.size());
    for (size_t k = 0; k < n; ++k) {
        if (x[k] == y[k]) continue;
        for (int b = 0; b < 4; ++b) {
            const uint32_t bx = (x[k] >> (8 * b)) & 0xFF, by = (y[k] >> (8 * b)) & 0xFF;
            if (bx != by) return bx < by;
        }
    }
    return x.size() < y.size();
}

CfgItem* itemAt(CfgAlternative* alternative, size_t depth) {
    CfgItem* item = alternative->items;
    for (size_t k = 0; k < depth && item != nullptr; ++k) item = nextOf(item);
    return item;
}

std::vector<FaArc*> arcList(const FaState* s) {
    std::vector<FaArc*> arcs;
    for (FaArc* a = s->arcs; a != nullptr; a = a->next) arcs.push_back(a);
    return arcs;
}

Weight combine(Weight x, Weight y, int weightMode) {
    if (weightMode == 2) return std::max(x, y);
    warithLogAdd(&x, y);
    return x;
}

}  // namespace

// A state of a splice being copied: its copy, the weight added on its
// arcs and the next arc to copy.
struct GrammarAutomaton::SpliceFrame {
    FaState* d;
    Weight added;
    FaArc* cursor;
    FaArc* waiting;  // the arc whose target is being copied below
    bool detached;   // the arcs are an adopted state's own, relinked as their copies
};

GrammarAutomaton::GrammarAutomaton(CfgGrammar* grammar, const SString* automatonName, const ExpansionOptions& options)
    : Automaton(grammar, automatonName), grammar_(grammar), options_(options) {
    limitStates(compilerStateBudget());
    try {
        named_.assign(size_t(grammar->ruleNames.count()), nullptr);
        for (CfgRule* r = grammar->rules; r != nullptr; r = nextOf(r)) {
            entries_.push_back(std::make_unique<CfgRuleEntry>());
            CfgRuleEntry* e = entries_.back().get();
            e->rule = r;
            entryOfRule_[r] = e;
            if (r->qualifier == QUAL_ANONYMOUS) {
                // Keyed by number: a loaded image may carry any number below
                // its counter, so the counter cannot size a table.
                if (r->name >= 0) anonymous_.insert_or_assign(r->name, e);
                continue;
            }
            // A name outside the table means an inconsistent grammar: the
            // builder refuses it instead of ending the process.
            if (r->name < 0 || size_t(r->name) >= named_.size()) {
                constructed_ = false;
                return;
            }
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

void GrammarAutomaton::report(int level, const SString& text, int shown) const {
    compilerReport(nullptr, level, compilerReportText(text), "src/cfg2fa", 0, shown);
}

void GrammarAutomaton::reportReference(int level, const char* before, CfgItem* item, const char* after, int shown,
                                       bool setFailed) {
    const int32_t q = item->rule != nullptr ? item->rule->qualifier : item->qualifier;
    const int32_t n = item->rule != nullptr ? item->rule->name : item->name;
    reportRule(level, before, q, n, after, shown, setFailed);
}

void GrammarAutomaton::reportRule(int level, const char* before, int32_t q, int32_t n, const char* after, int shown,
                                  bool setFailed) {
    SString text = SString::fromSbcs(before);
    text.append(grammar_->formatReference(q, n));
    text.appendSbcs(after);
    report(level, text, shown);
    if (setFailed) {
        grammar_->failedQualifier = q;
        grammar_->failedName = n;
    }
}

// Every arc the expansion adds but the copies of a splice: the state's arcs
// are no longer only copies of arcs noted before.
void GrammarAutomaton::addArc(FaState* from, int32_t label, int32_t tag, Weight weight, FaState* to) {
    touch(from);
    from->addArcSorted(label, tag, weight, to, *this);
    static_cast<ExpansionState*>(from)->pristine = false;
}

// Ids give the creation order and only grow: a splice that moves a run
// takes as many new ones as the run spans, so a long chain of rules each
// splicing the next runs out of them long before the state budget.
bool GrammarAutomaton::reserveIds(int32_t count) {
    if (nextId_ <= INT32_MAX - count) return true;
    spendBudget();
    return false;
}

ExpansionState* GrammarAutomaton::newExpansionState() {
    auto* last = static_cast<ExpansionState*>(tail);
    if (!reserveIds(1)) return nullptr;
    ExpansionState* s = make<ExpansionState>(nextId_);
    if (s == nullptr) return nullptr;
    ++nextId_;
    if (tracking_ && placedFirst_ == nullptr) placedFirst_ = s;
    s->previous = last;
    s->originalId = s->id;
    s->owner = building_;
    if (building_ != nullptr) building_->own.push_back(s);
    return s;
}

int32_t GrammarAutomaton::wordClassArcLabel() {
    const int index = grammar_->terminals.add(SString::fromSbcs("<__W_C__>"));
    if (index < 0) compilerSetOutOfMemory();
    wordClassLabel = index < 0 ? FA_NO_WORD_CLASS : index;
    return wordClassLabel;
}

CfgRuleEntry* GrammarAutomaton::findRuleEntry(int32_t qualifier, int32_t name) {
    if (qualifier == QUAL_ANONYMOUS) {
        const auto found = anonymous_.find(name);
        return found != anonymous_.end() ? found->second : nullptr;
    }
    if (name < 0 || size_t(name) >= named_.size()) return nullptr;
    for (CfgRuleEntry* e = named_[size_t(name)]; e != nullptr && e->rule->name == name; e = e->next)
        if (e->rule->qualifier == qualifier) return e;
    return nullptr;
}

CfgRuleEntry* GrammarAutomaton::entryOf(CfgItem* item) {
    CfgRuleEntry* e = nullptr;
    if (item->rule != nullptr) {
        auto it = entryOfRule_.find(item->rule);
        e = it != entryOfRule_.end() ? it->second : nullptr;
    } else {
        e = findRuleEntry(item->qualifier, item->name);
    }
    if (e == nullptr) reportReference(4, "No definition for ", item, " rule reference found", 1, true);
    return e;
}

std::vector<CfgAlternative*> GrammarAutomaton::orderAlternatives(CfgRule* rule, bool sharing) const {
    std::vector<CfgAlternative*> order;
    for (CfgAlternative* a = rule->alternatives; a != nullptr; a = nextOf(a)) order.push_back(a);
    if (!sharing) return order;
    std::vector<std::vector<uint32_t>> keys(order.size());
    size_t budget = kKeyBudgetPerAlternative * order.size();
    for (size_t k = 0; k < order.size(); ++k)
        for (CfgItem* i = order[k]->items; i != nullptr && i->next != nullptr; i = nextOf(i)) {
            if (keys[k].size() >= kMaxKeyCodes || budget == 0) break;
            keys[k].push_back(itemCode(i));
            --budget;
        }
    std::vector<size_t> index(order.size());
    for (size_t k = 0; k < index.size(); ++k) index[k] = k;
    std::stable_sort(index.begin(), index.end(), [&](size_t x, size_t y) { return keyLess(keys[x], keys[y]); });
    std::vector<CfgAlternative*> sorted;
    for (size_t k : index) sorted.push_back(order[k]);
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
    Weight weightAt(size_t j, Weight own) const {
        const size_t l = shared();
        if (j < l) return j == 0 ? combinedAt(0) : wrapSub(combinedAt(j), combinedAt(j - 1));
        if (j == l) return l == 0 ? own : wrapSub(own, combinedAt(l - 1));
        return 0;
    }
};

int GrammarAutomaton::openRule(CfgRuleEntry* entry, std::vector<RuleFrame>& stack) {
    CfgRule* rule = entry->rule;
    building_ = entry;
    entry->start = newExpansionState();
    if (entry->start == nullptr) return CMP_OUT_OF_MEMORY;
    entry->end = nullptr;
    rule->flags |= RULE_IN_PROGRESS | RULE_VISITED;
    ++depth_;
    stack.emplace_back();
    RuleFrame& f = stack.back();
    f.entry = entry;
    f.largeList = options_.largeList && depth_ == 1;
    int alternatives = 0;
    for (CfgAlternative* a = rule->alternatives; a != nullptr; a = nextOf(a)) ++alternatives;
    if (f.largeList && alternatives > 1) {
        report(4, SString::fromSbcs("Multiple large list grammar can have only one alternative in start rule"), 1);
        return CFA_LARGE_LIST;
    }
    f.sharing = alternatives > 2;
    f.order = orderAlternatives(rule, f.sharing);
    return CMP_OK;
}

void GrammarAutomaton::closeRule(RuleFrame& f) {
    f.entry->rule->flags &= ~RULE_IN_PROGRESS;
    --depth_;
}

// Rules are expanded depth first with an explicit stack: a reference to a
// rule not expanded yet suspends the alternative until that rule is done.
int GrammarAutomaton::expandRule(CfgRuleEntry* entry) {
    std::vector<RuleFrame> stack;
    int r = openRule(entry, stack);
    while (r == CMP_OK && !stack.empty()) {
        CfgRuleEntry* needed = nullptr;
        building_ = stack.back().entry;
        r = advance(stack.back(), &needed);
        if (r != CMP_OK) break;
        if (needed != nullptr) {
            r = openRule(needed, stack);
            continue;
        }
        closeRule(stack.back());
        stack.pop_back();
        if (!stack.empty()) stack.back().resumed = true;
    }
    while (!stack.empty()) {
        closeRule(stack.back());
        stack.pop_back();
    }
    building_ = nullptr;
    return r;
}

// Builds the frame's alternatives until it is done (0, *needed null), an
// item needs another rule expanded first (0, *needed set) or a failure.
int GrammarAutomaton::advance(RuleFrame& f, CfgRuleEntry** needed) {
    for (;;) {
        if (!f.building) {
            if (f.position >= f.order.size()) return CMP_OK;
            if (options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed) != 0) return CMP_STOPPED;
            beginAlternative(f);
            if (f.item == nullptr) {
                touch(f.current);
                f.current->setFinal(true);
                ++f.position;
                continue;
            }
            f.building = true;
        }
        while (f.item != nullptr) {
            if (f.depth < f.inherited) {
                f.item = nextOf(f.item);
                ++f.depth;
                continue;
            }
            if (const int r = buildItem(f, needed); r != CMP_OK || *needed != nullptr) return r;
        }
        f.building = false;
        ++f.position;
    }
}

// Sets up the alternative at the frame's position: it continues from the
// deepest level that still covers it and opens further shared levels.
void GrammarAutomaton::beginAlternative(RuleFrame& f) {
    const size_t p = f.position;
    CfgAlternative* alt = f.order[p];
    while (!f.levels.empty() && f.levels.back().end < int32_t(p)) f.levels.pop_back();
    f.inherited = f.levels.size();
    f.current = f.inherited > 0 ? f.levels.back().state : f.entry->start;
    f.opened.clear();
    if (f.sharing) {
        int32_t rangeEnd = f.inherited > 0 ? f.levels.back().end : int32_t(f.order.size()) - 1;
        for (size_t depth = f.inherited; depth < kMaxLevels; ++depth) {
            CfgItem* x = itemAt(alt, depth);
            if (x == nullptr || x->next == nullptr) break;
            CfgItem* after = nextOf(x);
            if (!(after->isTerminalLike() || after->next != nullptr)) break;
            int32_t last = -1;
            Weight combined = alt->weight;
            for (int32_t q = int32_t(p) + 1; q <= rangeEnd; ++q) {
                CfgItem* y = itemAt(f.order[size_t(q)], depth);
                if (y == nullptr || y->next == nullptr || !sameItem(x, y)) break;
                last = q;
                combined = combine(combined, f.order[size_t(q)]->weight, grammar_->weightMode);
            }
            if (last < 0) break;
            f.opened.push_back({last, combined, nullptr});
            rangeEnd = last;
        }
    }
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
int GrammarAutomaton::buildItem(RuleFrame& f, CfgRuleEntry** needed) {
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
        if (e->end == nullptr) {
            e->end = newExpansionState();
            if (e->end == nullptr) return CMP_OUT_OF_MEMORY;
            e->end->setFinal(true);
        }
        const LabelPair l = item->label();
        addArc(f.current, l.label, l.tag, g, e->end);
        r = compilerOutOfMemory() ? CMP_OUT_OF_MEMORY : CMP_OK;
    } else if (last) {
        r = referenceLast(f, item, g, needed);
    } else if (item->isTerminalLike()) {
        FaState* next = newExpansionState();
        if (next == nullptr) return CMP_OUT_OF_MEMORY;
        const LabelPair l = item->label();
        addArc(f.current, l.label, l.tag, g, next);
        if (compilerOutOfMemory()) return CMP_OUT_OF_MEMORY;
        f.previousFrom = f.current;
        f.previousAdded = true;
        f.current = next;
    } else {
        r = referenceInside(f, item, g, needed);
        if (r == CMP_OK && *needed == nullptr) {
            f.previousFrom = nullptr;
            f.previousAdded = false;
        }
    }
    if (r != CMP_OK || *needed != nullptr) return r;
    f.resumed = false;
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

int GrammarAutomaton::referenceInside(RuleFrame& f, CfgItem* item, Weight g, CfgRuleEntry** needed) {
    CfgRuleEntry* rule = entryOf(item);
    if (rule == nullptr) return CFA_NO_DEFINITION;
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
    // The rule's last splice takes its states over instead of copying them.
    const bool lastUse = rule->insideUses == 1 && !rule->sharedUse && rule != root_;
    FaState* exit = splice(rule->start, from, g, item, lastUse ? rule : nullptr);
    if (exit == nullptr) {
        adopting_ = false;
        tracking_ = false;
        CfgRuleEntry* embedded = std::exchange(embedded_, nullptr);
        if (compilerOutOfMemory()) return CMP_OUT_OF_MEMORY;
        if (embedded != nullptr) {
            reportRule(4, "Self-embedding rule ", embedded->rule->qualifier, embedded->rule->name,
                       " - This is not regular grammar\n", 1, true);
            return CFA_SELF_EMBEDDING;
        }
        reportReference(4, "Loop in grammar ? - Rule for ", item, " does not generate any valid string", 1, true);
        return CFA_NO_VALID_STRING;
    }
    touch(exit);
    touch(from);
    if (!(exit == from && fromWasFinal)) exit->setFinal(false);
    // Finality from earlier alternatives survives the splice (it may have
    // moved the exit away from `from`).
    if (fromWasFinal || (from == f.deepest && f.deepestWasFinal)) from->setFinal(true);
    f.current = exit;
    if (--rule->insideUses == 0 && !rule->sharedUse && rule != root_) releaseRule(rule);
    adopting_ = false;
    if (lastUse) formGroup(exit);
    tracking_ = false;
    if (f.largeList) {
        FaState* next = newExpansionState();
        if (next == nullptr) return CMP_OUT_OF_MEMORY;
        next->flags |= FA_SHARED;
        addArc(exit, wordClassArcLabel(), FA_NO_TAG, 0, next);
        if (compilerOutOfMemory()) return CMP_OUT_OF_MEMORY;
        f.current = next;
    }
    return CMP_OK;
}

int GrammarAutomaton::referenceLast(RuleFrame& f, CfgItem* item, Weight g, CfgRuleEntry** needed) {
    CfgRuleEntry* rule = entryOf(item);
    if (rule == nullptr) return CFA_NO_DEFINITION;
    const bool inProgress = rule->rule->has(RULE_IN_PROGRESS);
    if (rule->start == nullptr) {
        *needed = rule;
        return CMP_OK;
    }
    if (!f.resumed) {
        if (inProgress) flags |= FA_CYCLIC;
        if (f.largeList) return CFA_LARGE_LIST;
    }
    FaState* current = f.current;
    touch(current);
    if (f.previousFrom != nullptr) touch(f.previousFrom);
    if (f.previousAdded && f.previousFrom != nullptr && f.previousFrom->retargetLastArc(current, rule->start) == 1) {
        current->flags |= FA_DELETED;
        return CMP_OK;
    }
    if (inProgress) {
        addArc(current, FA_EPSILON, FA_NO_TAG, g, rule->start);
    } else {
        if (rule->start->isFinal()) current->setFinal(true);
        std::vector<FaArc*> arcs;
        for (FaArc* a = rule->start->arcs; a != nullptr; a = a->next) arcs.push_back(a);
        for (FaArc* a : arcs) addArc(current, a->label, a->tag, wrapAdd(g, a->weight), a->target);
    }
    return compilerOutOfMemory() ? CMP_OUT_OF_MEMORY : CMP_OK;
}

// A state whose arcs are all epsilon arcs takes over what they lead to.
// Each target is taken over once, so epsilon cycles end.
void GrammarAutomaton::flattenEpsilons(ExpansionState* s) {
    if (s->arcs == nullptr) return;
    for (const FaArc* a = s->arcs; a != nullptr; a = a->next)
        if (a->label != FA_EPSILON) return;
    std::vector<std::pair<ExpansionState*, Weight>> queue;
    while (s->arcs != nullptr) {
        queue.push_back({static_cast<ExpansionState*>(s->arcs->target), s->arcs->weight});
        s->removeArc(s->arcs, nullptr);
    }
    std::unordered_set<const FaState*> taken{s};
    for (size_t k = 0; k < queue.size(); ++k) {
        auto [t, w] = queue[k];
        // A rule still being built is left for the splice to find.
        const CfgRuleEntry* owner = ownerOf(t);
        if (marked(t) || (owner != nullptr && owner->rule->has(RULE_IN_PROGRESS))) {
            addArc(s, FA_EPSILON, FA_NO_TAG, w, t);
            continue;
        }
        if (!taken.insert(t).second) continue;
        if (t->isFinal()) s->setFinal(true);
        for (const FaArc* a = t->arcs; a != nullptr; a = a->next) {
            if (a->label == FA_EPSILON)
                queue.push_back({static_cast<ExpansionState*>(a->target), wrapAdd(w, a->weight)});
            else
                addArc(s, a->label, a->tag, wrapAdd(w, a->weight), a->target);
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
FaState* GrammarAutomaton::splice(ExpansionState* start, FaState* into, Weight g, CfgItem* reference,
                                  CfgRuleEntry* adopt) {
    ++generation_;
    adopting_ = adopt != nullptr;
    tracking_ = adopting_;
    placedFirst_ = nullptr;
    touch(into);
    // What the splice reads of a rule state: its arcs, finality and exit
    // weight, taken before an adopted state is rebuilt as its own copy.
    struct Source {
        FaArc* arcs;
        bool final;
        Weight exitWeight;
        bool detached;  // arcs taken off an adopted state, relinked as their copies
    };
    using Frame = SpliceFrame;
    bool deadBranch = false;
    std::vector<Frame>& stack = spliceStack_;
    stack.clear();
    FaState* exit = nullptr;
    bool pending = false;  // the rule state whose copy is the exit
    bool pendingHasArcs = false;
    Weight pendingExit = 0, pendingAdded = 0;
    auto recycleList = [&](FaArc* a) {
        for (; a != nullptr;) {
            FaArc* next = a->next;
            a->~FaArc();
            recycleArc(a, sizeof(FaArc));
            a = next;
        }
    };
    // On failure: the detached arcs not relinked yet.
    auto recycleDetached = [&] {
        for (const Frame& f : stack)
            if (f.detached) recycleList(f.waiting != nullptr ? f.waiting : f.cursor);
    };

    // The exit weight of the pending final state, on an epsilon arc from its
    // copy (the exit so far) to `to`; the copy is no exit any more.
    auto leavePending = [&](FaState* to) {
        addArc(exit, FA_EPSILON, FA_NO_TAG, wrapAdd(pendingExit, pendingAdded), to);
        exit->setFinal(false);
    };
    auto setPending = [&](const Source& src, Weight added) {
        pending = true;
        pendingHasArcs = src.arcs != nullptr;
        pendingExit = src.exitWeight;
        pendingAdded = added;
    };
    auto read = [&](ExpansionState* s, bool adopted) {
        flattenEpsilons(s);
        Source src{s->arcs, s->isFinal(), s->isFinal() ? fsgExitWeight(s) : 0, adopted};
        if (adopted) {
            // Its arcs stay behind where it stood (unless they are the
            // copies of arcs that stood there before); it starts again as a
            // copy.
            if (!s->pristine) {
                orderArcs(s, orderKept_, orderDropped_);
                noteArcs(s->originalId, orderKept_);
            }
            s->arcs = s->arcsTail = nullptr;
            s->flags = 0;
            s->pristine = true;
        }
        return src;
    };
    auto enter = [&](const Source& s, ExpansionState* rule, FaState* d, Weight added) {
        if (s.final) {
            if (exit == nullptr) {
                d->setFinal(true);
                exit = d;
                setPending(s, added);
            } else if (!pending || !pendingHasArcs) {
                if (s.arcs == nullptr)
                    rule->copy = static_cast<ExpansionState*>(exit);
                else
                    addArc(d, FA_EPSILON, FA_NO_TAG, wrapAdd(s.exitWeight, added), exit);
            } else if (s.arcs == nullptr) {
                leavePending(d);
                d->setFinal(true);
                exit = d;
                setPending(s, added);
            } else {
                FaState* n = newExpansionState();
                if (n == nullptr) {
                    if (s.detached) recycleList(s.arcs);
                    return false;
                }
                n->setFinal(true);
                leavePending(n);
                addArc(d, FA_EPSILON, FA_NO_TAG, wrapAdd(s.exitWeight, added), n);
                exit = n;
                pending = false;
            }
        }
        stack.push_back({d, added, s.arcs, nullptr, s.detached});
        return true;
    };
    // Returns the arc after e in the source list. A detached arc is itself
    // the copy: no allocation, and the same place as a fresh arc.
    auto copyArc = [&](Frame& f, FaArc* e) {
        FaArc* after = e->next;
        auto* to = copyTarget(static_cast<ExpansionState*>(e->target));
        if (f.detached) {
            e->weight = wrapAdd(e->weight, f.added);
            e->target = to;
            f.d->linkArcSorted(e);
        } else {
            f.d->addArcSorted(e->label, e->tag, wrapAdd(e->weight, f.added), to, *this);
        }
        return after;
    };

    // The copy a rule state gets: on the rule's last splice one of its own
    // states is itself the copy, moved to the end of the list with the id a
    // new state gets (states of rules it shares are copied).
    auto copyOf = [&](ExpansionState* t) -> ExpansionState* {
        if (adopt == nullptr || t == start || ownerOf(t) != adopt) return newExpansionState();
        if (!reserveIds(1)) return nullptr;
        if (t->group != nullptr) dissolve(rootOf(t->group));
        auto* after = static_cast<ExpansionState*>(t->next);
        if (after != nullptr) {
            (t->previous != nullptr ? t->previous->next : head) = after;
            after->previous = t->previous;
            t->next = nullptr;
            t->previous = static_cast<ExpansionState*>(tail);
            tail->next = t;
            tail = t;
        }
        t->originalId = t->id;
        t->adoptMark = generation_;
        t->id = nextId_++;
        t->owner = building_;
        if (building_ != nullptr) building_->own.push_back(t);
        if (tracking_ && placedFirst_ == nullptr) placedFirst_ = t;
        return t;
    };

    if (!enter(read(start, false), start, into, g)) return nullptr;
    bool childReturned = false;
    while (!stack.empty()) {
        if (compilerOutOfMemory()) {
            recycleDetached();
            return nullptr;
        }
        Frame& f = stack.back();
        if (childReturned) {
            childReturned = false;
            f.cursor = copyArc(f, f.waiting);
            f.waiting = nullptr;
        }
        bool descended = false;
        while (f.cursor != nullptr) {
            FaArc* e = f.cursor;
            auto* t = static_cast<ExpansionState*>(e->target);
            if (!marked(t)) {
                // The rule leads into a rule still being built, which would
                // be copied unfinished: that rule embeds itself.
                if (CfgRuleEntry* owner = ownerOf(t); owner != nullptr && owner->rule->has(RULE_IN_PROGRESS)) {
                    embedded_ = owner;
                    recycleDetached();
                    return nullptr;
                }
                // A run moved whole: the walk goes on at its tail.
                if (adopt != nullptr && t->group != nullptr)
                    if (ExpansionState* after = moveGroup(t, start, adopt, exit)) t = after;
                ExpansionState* copy = copyOf(t);
                if (copy == nullptr) {
                    recycleDetached();
                    return nullptr;
                }
                t->copy = copy;
                t->spliceMark = generation_;
                f.waiting = e;
                const Source src = read(t, copy == t);
                if (!enter(src, t, copy, 0)) {  // may move the stack
                    recycleDetached();
                    return nullptr;
                }
                descended = true;
                break;
            }
            f.cursor = copyArc(f, e);
        }
        if (descended) continue;
        // A branch that ends before any final state was found is dead.
        if (exit == nullptr && !compilerOutOfMemory() && !deadBranch) {
            reportReference(5, "Possible loop in grammar - starting at nonterminal ", reference, "", 1, false);
            deadBranch = true;
        }
        stack.pop_back();
        childReturned = true;
    }
    if (exit != nullptr && pending && (pendingHasArcs || (exit == into && pendingAdded != 0))) {
        // What follows the reference must not start beside the arcs of the
        // pending state's copy, nor lose the reference's weight when the
        // rule may end where it starts.
        FaState* n = newExpansionState();
        if (n == nullptr) return nullptr;
        n->setFinal(true);
        leavePending(n);
        exit = n;
    }
    return compilerOutOfMemory() ? nullptr : exit;
}

// Epsilon arcs first in their order, then by label, tag and target
// creation; an arc equal to an earlier one is dropped.
void GrammarAutomaton::orderArcs(const FaState* s, std::vector<FaArc*>& kept, std::vector<FaArc*>& dropped) const {
    kept.clear();
    dropped.clear();
    for (FaArc* a = s->arcs; a != nullptr; a = a->next) kept.push_back(a);
    if (kept.size() < 2) return;
    const auto before = [this](const FaArc* x, const FaArc* y) {
        const bool ex = x->label == FA_EPSILON, ey = y->label == FA_EPSILON;
        if (ex || ey) return ex && !ey;
        if (x->label != y->label) return x->label < y->label;
        if (x->tag != y->tag) return x->tag < y->tag;
        return creationOrder(x->target) < creationOrder(y->target);
    };
    if (kept.size() <= 16) {
        // Stable insertion without the merge buffer of a general sort.
        for (size_t i = 1; i < kept.size(); ++i)
            for (size_t k = i; k > 0 && before(kept[k], kept[k - 1]); --k) std::swap(kept[k], kept[k - 1]);
    } else {
        std::stable_sort(kept.begin(), kept.end(), before);
    }
    size_t n = 0;
    for (FaArc* a : kept) {
        // Sorted, so an equal labelled arc is the last kept; epsilon arcs
        // keep their order and are compared with every earlier one.
        bool duplicate = false;
        if (a->label != FA_EPSILON) {
            const FaArc* b = n > 0 ? kept[n - 1] : nullptr;
            duplicate = b != nullptr && b->label == a->label && b->tag == a->tag && b->target == a->target;
        } else {
            for (size_t k = 0; k < n && !duplicate; ++k)
                duplicate = kept[k]->target == a->target && kept[k]->tag == a->tag;
        }
        if (duplicate)
            dropped.push_back(a);
        else
            kept[n++] = a;
    }
    kept.resize(n);
}

// Where the state stood when created: a state adopted by the splice now
// running orders by the id it had before.
int32_t GrammarAutomaton::creationOrder(const FaState* t) const {
    const auto* e = static_cast<const ExpansionState*>(t);
    if (e->group != nullptr) {
        const IdGroup* r = rootOf(e->group);
        return adopting_ && r->spliceMark == generation_ ? idOf(e) - r->shift : idOf(e);
    }
    return adopting_ && e->adoptMark == generation_ ? e->originalId : e->id;
}

void GrammarAutomaton::sortStateArcs(FaState* s) {
    if (s->arcs == nullptr || s->arcs->next == nullptr) return;
    orderArcs(s, orderKept_, orderDropped_);
    s->arcs = nullptr;
    s->arcsTail = nullptr;
    for (FaArc* a : orderKept_) {
        a->next = nullptr;
        if (s->arcsTail != nullptr)
            s->arcsTail->next = a;
        else
            s->arcs = a;
        s->arcsTail = a;
    }
    for (FaArc* a : orderDropped_) a->~FaArc();
}

void GrammarAutomaton::sortArcs() {
    for (FaState* s = head; s != nullptr; s = s->next) sortStateArcs(s);
}

size_t GrammarAutomaton::DroppedKeyHash::operator()(const DroppedKey& k) const {
    return std::hash<uint64_t>()((uint64_t(uint32_t(k.label)) << 32 | uint32_t(k.tag)) ^
                                 (uint64_t(uint32_t(k.weight)) * 0x9E3779B97F4A7C15ull));
}

// How often each rule is referenced inside alternatives, over every rule of
// the grammar (a rule never expanded only keeps its referents alive).
void GrammarAutomaton::countUses() {
    for (CfgRule* r = grammar_->rules; r != nullptr; r = nextOf(r))
        for (CfgAlternative* alt = r->alternatives; alt != nullptr; alt = nextOf(alt))
            for (CfgItem* item = alt->items; item != nullptr; item = nextOf(item)) {
                if (item->isTerminalLike()) continue;
                CfgRuleEntry* e = nullptr;
                if (item->rule != nullptr) {
                    const auto it = entryOfRule_.find(item->rule);
                    e = it != entryOfRule_.end() ? it->second : nullptr;
                } else {
                    e = findRuleEntry(item->qualifier, item->name);
                }
                if (e == nullptr) continue;
                if (item->next == nullptr)
                    e->sharedUse = true;
                else
                    ++e->insideUses;
            }
}

// The arcs of a dropped state (id as created, arcs in their final order):
// each (label, tag, weight) keeps the earliest place it had.
void GrammarAutomaton::noteArcs(int32_t id, const std::vector<FaArc*>& arcs) {
    for (size_t k = 0; k < arcs.size(); ++k) {
        const FaArc* a = arcs[k];
        const uint64_t at = uint64_t(uint32_t(id)) << 32 | uint32_t(k);
        const auto [it, added] = droppedAt_.emplace(DroppedKey{a->label, a->tag, a->weight}, at);
        if (!added && at < it->second) it->second = at;
    }
}

// After its last splice nothing reaches a rule's own states any more (its
// copies hold what they had): they are dropped and their memory reused.
void GrammarAutomaton::releaseRule(CfgRuleEntry* entry) {
    std::vector<ExpansionState*> gone;
    const uint32_t listed = (dryMark_ += 2);
    const auto take = [&](ExpansionState* s) {
        if (s->dryMark == listed) return;
        s->dryMark = listed;
        gone.push_back(s);
    };
    for (ExpansionState* s : entry->own)
        if (ownerOf(s) == entry) take(s);  // else adopted by the splice as its own copy
    std::vector<IdGroup*> runs;
    for (IdGroup* g : entry->ownGroups) {
        IdGroup* r = rootOf(g);
        if (r->dead || r->owner != entry) continue;
        runs.push_back(r);
        for (auto* s = g->first;; s = static_cast<ExpansionState*>(s->next)) {
            take(s);
            if (s == g->last) break;
        }
    }
    for (ExpansionState* s : gone) {
        sortStateArcs(s);
        noteArcs(idOf(s), arcList(s));
    }
    for (IdGroup* r : runs) r->dead = true;
    for (ExpansionState* s : gone) {
        auto* after = static_cast<ExpansionState*>(s->next);
        (s->previous != nullptr ? s->previous->next : head) = after;
        if (after != nullptr)
            after->previous = s->previous;
        else
            tail = s->previous;
        for (FaArc* a = s->arcs; a != nullptr;) {
            FaArc* next = a->next;
            a->~FaArc();
            recycleArc(a, sizeof(FaArc));
            a = next;
        }
        s->arcs = s->arcsTail = nullptr;
        s->~ExpansionState();
        recycleState(s, sizeof(ExpansionState));
    }
    std::vector<ExpansionState*>().swap(entry->own);
    std::vector<IdGroup*>().swap(entry->ownGroups);
    entry->start = entry->end = nullptr;
}

IdGroup* GrammarAutomaton::rootOf(IdGroup* g) {
    IdGroup* r = g;
    int64_t sum = 0;
    while (r->parent != nullptr) {
        sum += r->offset;
        r = r->parent;
    }
    // Path compression: every group on the way hangs from the root with
    // the offsets up to it summed.
    for (IdGroup* n = g; n->parent != nullptr && n->parent != r;) {
        IdGroup* up = n->parent;
        const int64_t own = n->offset;
        n->offset = sum;
        n->parent = r;
        sum -= own;
        n = up;
    }
    return r;
}

int32_t GrammarAutomaton::idOf(const ExpansionState* s) {
    if (s->group == nullptr) return s->id;
    const IdGroup* r = rootOf(s->group);
    return int32_t(s->local + (s->group != r ? s->group->offset : 0) + r->offset);
}

CfgRuleEntry* GrammarAutomaton::ownerOf(const ExpansionState* s) {
    return s->group != nullptr ? rootOf(s->group)->owner : s->owner;
}

bool GrammarAutomaton::marked(const ExpansionState* s) const {
    return s->spliceMark == generation_ || (s->group != nullptr && rootOf(s->group)->spliceMark == generation_);
}

// The copy of a state the running splice reached: a state of a run it
// moved whole is its own copy.
ExpansionState* GrammarAutomaton::copyTarget(ExpansionState* s) const {
    if (s->spliceMark != generation_ && s->group != nullptr && rootOf(s->group)->spliceMark == generation_) return s;
    return s->copy;
}

// The run's states become single states again, with what the run kept
// for them.
void GrammarAutomaton::dissolve(IdGroup* root) {
    for (auto* s = root->first;; s = static_cast<ExpansionState*>(s->next)) {
        s->id = idOf(s);
        s->owner = root->owner;
        if (root->spliceMark == generation_) {
            s->spliceMark = generation_;
            s->copy = s;
            s->adoptMark = generation_;
            s->originalId = s->id - root->shift;
        }
        if (root->owner != nullptr) root->owner->own.push_back(s);
        const bool end = s == root->last;
        s->group = nullptr;
        if (end) break;
    }
    root->dead = true;
}

// Anything changing a state outside a splice's copying: a run keeps its
// states unchanged.
void GrammarAutomaton::touch(FaState* s) {
    auto* e = static_cast<ExpansionState*>(s);
    if (e != nullptr && e->group != nullptr) dissolve(rootOf(e->group));
}

// The last splice of adopt reaches t, the first state of a run: when the
// walk would adopt the run state by state in list order and then reach its
// tail (adopted as its own copy), the run moves to the end of the list in
// one step and the tail is returned to go on with; else null.
ExpansionState* GrammarAutomaton::moveGroup(ExpansionState* t, const ExpansionState* start, CfgRuleEntry* adopt,
                                            const FaState* exit) {
    IdGroup* r = rootOf(t->group);
    ExpansionState* after = r->tail;
    if (r->dead || r->first != t || r->owner != adopt || after == start || after->group != nullptr ||
        after->owner != adopt || r->last->next != after || after->spliceMark == generation_ || !reserveIds(r->size))
        return nullptr;
    // A final tail without word arcs might turn into the exit's stand-in.
    if (exit != nullptr) {
        bool word = false;
        for (const FaArc* a = after->arcs; a != nullptr && !word; a = a->next) word = a->label != FA_EPSILON;
        if (!word) return nullptr;
    }
    ExpansionState* before = t->previous;
    (before != nullptr ? before->next : head) = after;
    after->previous = before;
    auto* last = static_cast<ExpansionState*>(tail);
    last->next = t;
    t->previous = last;
    r->last->next = nullptr;
    tail = r->last;
    const int32_t shift = nextId_ - idOf(t);
    r->offset += shift;
    nextId_ += r->size;
    r->shift = shift;
    r->spliceMark = generation_;
    r->owner = building_;
    if (building_ != nullptr) building_->ownGroups.push_back(r);
    if (tracking_ && placedFirst_ == nullptr) placedFirst_ = t;
    return after;
}

// After a last splice: the states it placed but the exit become one run
// when the next last splice may move them whole (see IdGroup).
void GrammarAutomaton::formGroup(FaState* exitState) {
    auto* exit = static_cast<ExpansionState*>(exitState);
    ExpansionState* first = placedFirst_;
    placedFirst_ = nullptr;
    tracking_ = false;
    // The exit must be placed by the splice too, after the first state.
    if (first == nullptr || first == exit || exit->group != nullptr || idOf(exit) < idOf(first)) return;
    const uint32_t inRun = (dryMark_ += 2), seen = inRun + 1;
    const auto next = [](const ExpansionState* s) { return static_cast<ExpansionState*>(s->next); };
    for (ExpansionState* s = first; s != exit;) {
        if (s->group != nullptr) {
            IdGroup* r = rootOf(s->group);
            if (r->dead || r->first != s || r->spliceMark != generation_ || r->tail != next(r->last)) return;
            r->dryMark = inRun;
            s = next(r->last);
            continue;
        }
        if (s->spliceMark != generation_ || s->copy != s || s->adoptMark != generation_ || !s->pristine ||
            s->flags != 0 || s->owner != building_)
            return;
        // Relinking must keep the order: no epsilon arc, and every arc after
        // the first ordering above it.
        for (const FaArc* a = s->arcs; a != nullptr; a = a->next) {
            if (a->label == FA_EPSILON) return;
            if (a != s->arcs && !(a->label > s->arcs->label || (a->label == s->arcs->label && a->tag > s->arcs->tag)))
                return;
        }
        s->dryMark = inRun;
        s = next(s);
    }
    // The walk a later splice makes from the first state: every state once,
    // in list order, the exit only after all of them.
    ExpansionState* expected = first;
    bool exitSeen = false;
    auto& stack = dryStack_;
    stack.clear();
    const auto visit = [&](ExpansionState* u) {
        for (;;) {
            if (u == exit) {
                if (!exitSeen && expected != exit) return false;
                exitSeen = true;
                return true;
            }
            if (u->group != nullptr) {
                IdGroup* r = rootOf(u->group);
                if (r->dryMark == seen) return true;
                if (r->dryMark != inRun || u != r->first || u != expected) return false;
                r->dryMark = seen;
                expected = next(r->last);
                u = r->tail;  // reached next unless seen already
                continue;
            }
            if (u->dryMark == seen) return true;
            if (u->dryMark != inRun || u != expected) return false;
            u->dryMark = seen;
            expected = next(u);
            stack.push_back({u, u->arcs});
            return true;
        }
    };
    if (!visit(first)) return;
    while (!stack.empty()) {
        FaArc* a = stack.back().second;
        if (a == nullptr) {
            stack.pop_back();
            continue;
        }
        stack.back().second = a->next;
        if (!visit(static_cast<ExpansionState*>(a->target))) return;
    }
    if (expected != exit || !exitSeen) return;
    groups_.emplace_back();
    IdGroup* g = &groups_.back();
    const int32_t base = idOf(first);
    g->offset = base;
    g->first = first;
    g->last = exit->previous;
    g->tail = exit;
    g->owner = building_;
    for (ExpansionState* s = first; s != exit;) {
        if (s->group != nullptr) {
            IdGroup* r = rootOf(s->group);
            s = next(r->last);
            r->parent = g;
            r->offset -= base;
            continue;
        }
        s->group = g;
        s->local = s->id - base;
        s = next(s);
    }
    g->size = idOf(g->last) - base + 1;
}

// Before the states are dropped and renumbered: every state its own id.
void GrammarAutomaton::materializeIds() {
    for (FaState* s = head; s != nullptr; s = s->next) {
        auto* e = static_cast<ExpansionState*>(s);
        if (e->group == nullptr) continue;
        e->id = idOf(e);
        e->owner = ownerOf(e);
    }
    for (FaState* s = head; s != nullptr; s = s->next) static_cast<ExpansionState*>(s)->group = nullptr;
    groups_.clear();
}

// The states that only the expansion reached (rules' own states whose
// copies hold what they had) are dropped. Their arcs count only where a
// (label, tag, weight) first appears: one arc of each stays in the dropped
// states' place, so the labels and the merge's symbols are numbered as over
// the whole list. Runs on the ids of creation, before the renumbering.
void GrammarAutomaton::dropUnreachable() {
    // Reached states carry a fresh splice mark: ids grow with every adoption,
    // so a table indexed by id would outgrow the automaton.
    const uint32_t reached = ++generation_;
    const auto isReached = [reached](const FaState* s) {
        return static_cast<const ExpansionState*>(s)->spliceMark == reached;
    };
    std::vector<ExpansionState*> stack;
    if (start_ != nullptr) {
        start_->spliceMark = reached;
        stack.push_back(start_);
    }
    while (!stack.empty()) {
        const ExpansionState* s = stack.back();
        stack.pop_back();
        for (const FaArc* a = s->arcs; a != nullptr; a = a->next) {
            auto* t = static_cast<ExpansionState*>(a->target);
            if (t->spliceMark != reached) {
                t->spliceMark = reached;
                stack.push_back(t);
            }
        }
    }
    // Deleted states go with the renumbering. All arcs are noted before any
    // state goes, as they may lead to one another.
    const auto dropped = [&](const FaState* s) { return !isReached(s) && !s->has(FA_DELETED); };
    for (FaState* s = head; s != nullptr; s = s->next)
        if (dropped(s)) {
            sortStateArcs(s);
            noteArcs(s->id, arcList(s));
        }
    FaState* previous = nullptr;
    for (FaState* s = head; s != nullptr;) {
        FaState* after = s->next;
        if (!dropped(s)) {
            previous = s;
            s = after;
            continue;
        }
        (previous == nullptr ? head : previous->next) = after;
        if (tail == s) tail = previous;
        s->~FaState();
        s = after;
    }
    std::vector<std::pair<uint64_t, DroppedKey>> order;
    order.reserve(droppedAt_.size());
    for (const auto& [key, at] : droppedAt_) order.push_back({at, key});
    std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    droppedAt_.clear();
    droppedArcs.clear();
    const FaState* s = head;
    for (const auto& [at, key] : order) {
        const int32_t id = int32_t(at >> 32);
        while (s != nullptr && (s->id < id || s->has(FA_DELETED))) s = s->next;
        droppedArcs.push_back({s, key.label, key.tag, key.weight});
    }
}

int GrammarAutomaton::renumberLabels() {
    auto* fresh = grammarNew<CfgGrammar>(grammar_, nullptr);
    if (fresh == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    const bool bnf = (grammar_->kindFlags & KIND_BNF) != 0;
    const int32_t words = grammar_->terminals.count();
    const int32_t tags = grammar_->tags.count();
    try {
        // Old index to new, -1 while unused.
        std::vector<int32_t> wordMap(size_t(std::max(words, 0)), -1), tagMap(size_t(std::max(tags, 0)), -1);
        std::vector<int32_t> externOrder;
        std::unordered_map<int32_t, int32_t> externMap;
        auto note = [&](int32_t label, int32_t tag) {
            if (label >= 0 && label < words)
                wordMap[size_t(label)] = 0;
            else if (label >= words && externMap.emplace(label, int32_t(externOrder.size())).second)
                externOrder.push_back(label);
            if (bnf && tag >= 0 && tag < tags) tagMap[size_t(tag)] = 0;
        };
        size_t dropped = 0;
        for (FaState* s = head; s != nullptr; s = s->next) {
            for (; dropped < droppedArcs.size() && droppedArcs[dropped].before == s; ++dropped)
                note(droppedArcs[dropped].label, droppedArcs[dropped].tag);
            for (FaArc* a = s->arcs; a != nullptr; a = a->next) note(a->label, a->tag);
        }
        for (; dropped < droppedArcs.size(); ++dropped) note(droppedArcs[dropped].label, droppedArcs[dropped].tag);
        for (int32_t old = 0; old < words; ++old)
            if (wordMap[size_t(old)] >= 0 &&
                (wordMap[size_t(old)] = fresh->terminals.add(grammar_->terminals.get(old))) < 0)
                throw std::bad_alloc();
        for (int32_t old = 0; old < tags; ++old)
            if (tagMap[size_t(old)] >= 0 && (tagMap[size_t(old)] = fresh->tags.add(grammar_->tags.get(old))) < 0)
                throw std::bad_alloc();
        for (int32_t label : externOrder)
            if (fresh->externals.add(grammar_->externals.get(label - words)) < 0) throw std::bad_alloc();
        for (int k = 0; k < grammar_->grammarStrings.count(); ++k)
            if (fresh->grammarStrings.add(grammar_->grammarStrings.get(k)) < 0) throw std::bad_alloc();
        const int32_t newWords = fresh->terminals.count();
        auto relabel = [&](int32_t& label, int32_t& tag) {
            if (label >= 0 && label < words)
                label = wordMap[size_t(label)];
            else if (label >= words)
                label = newWords + externMap[label];
            tag = bnf && tag >= 0 && tag < tags ? tagMap[size_t(tag)] : FA_NO_TAG;
        };
        for (FaState* s = head; s != nullptr; s = s->next)
            for (FaArc* a = s->arcs; a != nullptr; a = a->next) relabel(a->label, a->tag);
        for (FaDroppedArc& d : droppedArcs) relabel(d.label, d.tag);
        if (wordClassLabel >= 0) {
            const int32_t mapped = wordClassLabel < words ? wordMap[size_t(wordClassLabel)] : -1;
            wordClassLabel = mapped >= 0 ? mapped : FA_NO_WORD_CLASS;
        }
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    setSymbols(fresh, false);
    return compilerOutOfMemory() ? CMP_OUT_OF_MEMORY : CMP_OK;
}

int GrammarAutomaton::checkAndExpand(CfgRule* publicRule, CfgRule** nextPublic) {
    if (nextPublic != nullptr) *nextPublic = publicRule != nullptr ? publicRule->nextPublic : nullptr;
    if (!constructed_) return CMP_INVALID_GRAMMAR;
    if (publicRule == nullptr) return CMP_EMPTY_GRAMMAR;
    if (name.length() == 0) name = grammar_->ruleNameText(publicRule->name);
    CfgRuleEntry* entry = findRuleEntry(publicRule->qualifier, publicRule->name);
    if (entry == nullptr) {
        report(4, SString::fromSbcs("No start rule found for grammar ") + grammar_->grammarNameText(), 0);
        return CMP_EMPTY_GRAMMAR;
    }
    int r = CMP_OK;
    root_ = entry;
    try {
        countUses();
        r = expandRule(entry);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        r = CMP_OUT_OF_MEMORY;
    }
    materializeIds();
    if (r == CMP_STOPPED) return r;
    if (r != CMP_OK) return CMP_INVALID_GRAMMAR;
    start_ = entry->start;
    try {
        dropUnreachable();
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    renumber(nullptr, true);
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

}  // namespace grammar
