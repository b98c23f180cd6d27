// Expansion of a grammar's public rule into one weighted automaton: every
// rule is expanded once into its own states, a reference inside an
// alternative splices a copy of the referenced rule, a reference at the end
// jumps into it (right recursion becomes a loop), and any other recursion is
// refused. Alternatives with equal leading items share their states.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "grammar/src/fabase.h"

class CfgGrammar;
class CfgRule;
struct CfgItem;
struct CfgAlternative;

// Results of the expansion besides the compiler's common codes.
inline constexpr int CFA_SELF_EMBEDDING = -27;
inline constexpr int CFA_NO_DEFINITION = -28;
inline constexpr int CFA_NO_VALID_STRING = -30;
inline constexpr int CFA_LARGE_LIST = -51;

// A state of the expansion: remembers its copy in the splice that last
// copied it.
struct ExpansionState : FaState {
    ExpansionState(FaState*& head, FaState*& tail, int32_t stateId) : FaState(head, tail, stateId) {}
    uint32_t spliceMark = 0;
    ExpansionState* copy = nullptr;
};

struct CfgRuleEntry {
    CfgRule* rule = nullptr;
    ExpansionState* start = nullptr;  // null until the rule is expanded
    ExpansionState* end = nullptr;    // null until an alternative ends with a word
    uint32_t flags = 0;
    CfgRuleEntry* next = nullptr;     // entries of the same name follow the first
};

class GrammarAutomaton : public Automaton {
public:
    // Builds the rule index; constructed() is false when a named rule's
    // name lies outside the rule-name table or memory ran out.
    GrammarAutomaton(CfgGrammar* grammar, const SString* name, bool expansionFlag, int constructionValue,
                     CompilerImp* compiler);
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

    ExpansionState* newExpansionState();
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
    FaState* splice(ExpansionState* start, FaState* into, Weight g, CfgItem* reference);
    void flattenEpsilons(ExpansionState* s);
    void sortArcs();
    int renumberLabels();
    void reportReference(int level, const char* before, CfgItem* item, const char* after, int shown,
                         bool setFailed);
    void report(int level, const SString& text, int shown) const;

    CfgGrammar* grammar_;
    ExpansionState* start_ = nullptr;
    std::vector<std::unique_ptr<CfgRuleEntry>> entries_;
    std::vector<CfgRuleEntry*> named_;
    std::vector<CfgRuleEntry*> anonymous_;
    std::unordered_map<const CfgRule*, CfgRuleEntry*> entryOfRule_;
    // Wider than a 16-bit mark so that many splices never alias a stale one.
    uint32_t generation_ = 0;
    int depth_ = 0;
    bool expansionFlag_;
    bool constructed_ = true;
    int constructionValue_;
};

// The expansion's entry point as the compiler calls it.
inline int cfg2faCheckAndExpand(GrammarAutomaton& a, CfgRule* publicRule, CfgRule** nextPublic)
{
    return a.checkAndExpand(publicRule, nextPublic);
}
