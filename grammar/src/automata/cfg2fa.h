// Expansion of a grammar's public rule into one weighted automaton: every
// rule is expanded once into its own states, a reference inside an
// alternative splices a copy of the referenced rule (its last splice takes
// the rule's own states over instead), a reference at the end jumps into it
// (right recursion becomes a loop), and any other recursion is refused.
// States a last splice took over and that stayed unchanged move on as one
// run at the next last splice, so nesting depth costs linear time.
// Alternatives with equal leading items share their states. States that
// nothing reaches any more are dropped as the expansion goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "grammar/src/automata/fabase.h"

namespace grammar {

class CfgGrammar;
class CfgRule;
struct CfgItem;
struct CfgAlternative;

// Results of the expansion besides the compiler's common codes.
inline constexpr int CFA_SELF_EMBEDDING = -27;
inline constexpr int CFA_NO_DEFINITION = -28;
inline constexpr int CFA_NO_VALID_STRING = -30;
inline constexpr int CFA_LARGE_LIST = -51;

struct CfgRuleEntry;
struct ExpansionState;

// States adopted together by a last splice whose arcs stayed as they were
// (no epsilon arcs, targets among them or the tail state that follows
// them, visited in list order from the first): the next last splice moves
// the run in one step instead of state by state. A member's id is its
// local index plus the offsets up to the root group (the root's offset is
// the run's first id); runs moved together nest under a new root.
struct IdGroup {
    IdGroup* parent = nullptr;
    int64_t offset = 0;
    // Kept by the root:
    ExpansionState* first = nullptr;
    ExpansionState* last = nullptr;
    ExpansionState* tail = nullptr;  // follows last; reached only after the whole run
    CfgRuleEntry* owner = nullptr;
    int32_t size = 0;         // ids the run spans
    int32_t shift = 0;        // added to the ids when last moved
    uint32_t spliceMark = 0;  // the splice that last moved it
    uint32_t dryMark = 0;     // while a new run is checked
    bool dead = false;        // dissolved into single states or released
};

// A state of the expansion: remembers its copy in the splice that last
// copied it.
struct ExpansionState : FaState {
    ExpansionState(FaState*& head, FaState*& tail, int32_t stateId) : FaState(head, tail, stateId) {}
    uint32_t spliceMark = 0;
    ExpansionState* copy = nullptr;
    ExpansionState* previous = nullptr;  // in the state list
    CfgRuleEntry* owner = nullptr;       // the rule whose expansion made or adopted it
    int32_t originalId = 0;              // its id before it was last adopted
    uint32_t adoptMark = 0;              // the splice that adopted it
    // Its arcs are only the copies, made when it was adopted, of arcs noted
    // where it stood before.
    bool pristine = false;
    IdGroup* group = nullptr;  // its run; id, owner and marks are then the run's
    int32_t local = 0;
    uint32_t dryMark = 0;  // while a new run is checked or a rule released
};

struct CfgRuleEntry {
    CfgRule* rule = nullptr;
    ExpansionState* start = nullptr;  // null until the rule is expanded
    ExpansionState* end = nullptr;    // null until an alternative ends with a word
    uint32_t flags = 0;
    CfgRuleEntry* next = nullptr;  // entries of the same name follow the first
    // References inside alternatives of the grammar not spliced yet, and
    // whether any alternative ends with one (its states are then shared).
    int32_t insideUses = 0;
    bool sharedUse = false;
    std::vector<ExpansionState*> own;  // the states made while it was expanded
    std::vector<IdGroup*> ownGroups;   // runs its splices moved whole
};

struct ExpansionOptions {
    // Large-list grammar (generation mode 3): the start rule is one
    // alternative of rule references, each joined to the next by a
    // word-class arc.
    bool largeList = false;
    int constructionValue = 0;  // handed on by the compiler, not read
    // Polled per expanded alternative when not null: a set flag ends the
    // expansion with -63.
    const std::atomic<int>* stop = nullptr;
};

class GrammarAutomaton : public Automaton {
public:
    // Builds the rule index; constructed() is false when a named rule's
    // name lies outside the rule-name table or memory ran out.
    GrammarAutomaton(CfgGrammar* grammar, const SString* name, const ExpansionOptions& options);
    ~GrammarAutomaton() override;

    bool constructed() const { return constructed_; }
    FaState* firstState() const override { return start_; }
    CfgGrammar* grammar() const { return grammar_; }

    // Expands one public rule and finishes the automaton; *nextPublic gets
    // the rule's successor in the public chain. 0, -22 (no entry), -23,
    // -63 (stopped) or -50 (memory while renumbering labels).
    int checkAndExpand(CfgRule* publicRule, CfgRule** nextPublic);

    // The index of "<__W_C__>" among the grammar's words (added when
    // absent), also recorded as the automaton's word-class label.
    int32_t wordClassArcLabel();

private:
    struct Level {
        int32_t end;      // last joining position
        Weight combined;  // of the joining alternatives
        FaState* state;   // reached after the shared item
    };

    struct RuleFrame;
    struct SpliceFrame;

    ExpansionState* newExpansionState();
    bool reserveIds(int32_t count);
    void addArc(FaState* from, int32_t label, int32_t tag, Weight weight, FaState* to);
    CfgRuleEntry* findRuleEntry(int32_t qualifier, int32_t name);
    CfgRuleEntry* entryOf(CfgItem* item);
    std::vector<CfgAlternative*> orderAlternatives(CfgRule* rule, bool sharing) const;
    int expandRule(CfgRuleEntry* entry);
    int openRule(CfgRuleEntry* entry, std::vector<RuleFrame>& stack);
    void closeRule(RuleFrame& frame);
    int advance(RuleFrame& frame, CfgRuleEntry** needed);
    void beginAlternative(RuleFrame& frame);
    int buildItem(RuleFrame& frame, CfgRuleEntry** needed);
    int referenceInside(RuleFrame& frame, CfgItem* item, Weight g, CfgRuleEntry** needed);
    int referenceLast(RuleFrame& frame, CfgItem* item, Weight g, CfgRuleEntry** needed);
    // adopt: the rule whose last splice this is (its own states become
    // their copies), or null.
    FaState* splice(ExpansionState* start, FaState* into, Weight g, CfgItem* reference, CfgRuleEntry* adopt);
    void flattenEpsilons(ExpansionState* s);
    void sortArcs();
    void orderArcs(const FaState* s, std::vector<FaArc*>& kept, std::vector<FaArc*>& dropped) const;
    int32_t creationOrder(const FaState* t) const;
    void sortStateArcs(FaState* s);
    void countUses();
    void noteArcs(int32_t id, const std::vector<FaArc*>& arcs);
    void releaseRule(CfgRuleEntry* entry);
    static IdGroup* rootOf(IdGroup* g);
    static int32_t idOf(const ExpansionState* s);
    static CfgRuleEntry* ownerOf(const ExpansionState* s);
    bool marked(const ExpansionState* s) const;
    ExpansionState* copyTarget(ExpansionState* s) const;
    void dissolve(IdGroup* root);
    void touch(FaState* s);
    ExpansionState* moveGroup(ExpansionState* t, const ExpansionState* start, CfgRuleEntry* adopt, const FaState* exit);
    void formGroup(FaState* exit);
    void materializeIds();
    void dropUnreachable();
    int renumberLabels();
    void reportReference(int level, const char* before, CfgItem* item, const char* after, int shown, bool setFailed);
    void reportRule(int level, const char* before, int32_t qualifier, int32_t name, const char* after, int shown,
                    bool setFailed);
    void report(int level, const SString& text, int shown) const;

    CfgGrammar* grammar_;
    ExpansionState* start_ = nullptr;
    std::vector<std::unique_ptr<CfgRuleEntry>> entries_;
    std::vector<CfgRuleEntry*> named_;
    std::unordered_map<int32_t, CfgRuleEntry*> anonymous_;
    std::unordered_map<const CfgRule*, CfgRuleEntry*> entryOfRule_;
    // Wider than a 16-bit mark so that many splices never alias a stale one.
    uint32_t generation_ = 0;
    // Ids in creation order even after states were released.
    int32_t nextId_ = 0;
    CfgRuleEntry* building_ = nullptr;  // owner of the states made now
    CfgRuleEntry* root_ = nullptr;
    bool adopting_ = false;             // the splice running takes the rule's states over
    CfgRuleEntry* embedded_ = nullptr;  // the rule in progress a failed splice ran into
    std::vector<FaArc*> orderKept_, orderDropped_;
    // Kept between splices: its depth is the longest path of a rule.
    std::vector<SpliceFrame> spliceStack_;
    struct DroppedKey {
        int32_t label, tag;
        Weight weight;
        bool operator==(const DroppedKey&) const = default;
    };
    struct DroppedKeyHash {
        size_t operator()(const DroppedKey& k) const;
    };
    // Each (label, tag, weight) of the dropped states' arcs where it first
    // stood: state id << 32 | position among its arcs.
    std::unordered_map<DroppedKey, uint64_t, DroppedKeyHash> droppedAt_;
    std::deque<IdGroup> groups_;
    ExpansionState* placedFirst_ = nullptr;  // first state the running last splice placed
    bool tracking_ = false;
    uint32_t dryMark_ = 0;
    std::vector<std::pair<ExpansionState*, FaArc*>> dryStack_;
    int depth_ = 0;
    bool constructed_ = true;
    ExpansionOptions options_;
};

// The expansion's entry point as the compiler calls it.
inline int cfg2faCheckAndExpand(GrammarAutomaton& a, CfgRule* publicRule, CfgRule** nextPublic) {
    return a.checkAndExpand(publicRule, nextPublic);
}

}  // namespace grammar
