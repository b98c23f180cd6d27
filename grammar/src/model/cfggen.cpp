/*
 * Builds, resolves and checks the in-memory grammar: a list of rules that own alternatives, which
 * own items, tags and translations. While text is read, bodies collect in anonymous rules, which
 * are then merged into named rules, shared with an equal earlier rule or inlined into the
 * alternative that refers to them. References made by name stay open until resolveReferences links
 * them to rules, and the productivity check follows those links, so it belongs after that step.
 * Running out of memory shows as a null or false result together with the compiler-wide
 * out-of-memory state.
 */
#include "grammar/src/model/cfggen.h"

#include <cstdio>
#include <new>

#include "grammar/src/model/grammarlexer.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerreport.h"
#include "grammar/src/support/compilerstate.h"

namespace grammar {

namespace {

// Records the failure in the compiler state at the point of allocation, so callers only have to
// pass the null on.
template <class T> T* make() {
    T* p = grammarNew<T>();
    if (p == nullptr) compilerSetOutOfMemory();
    return p;
}

// Keys longer than this (in the estimate below) are not shared.
constexpr int kMaxShareKey = 500;

}  // namespace

// Deleting a node frees everything linked behind it. Each follower is cut off before its own
// delete, so its destructor finds no next and the depth of calls stays constant however long the
// list is. A node that should go alone must be unlinked first.
ListNode::~ListNode() {
    ListNode* n = next;
    next = nullptr;
    while (n != nullptr) {
        ListNode* after = n->next;
        n->next = nullptr;
        delete n;
        n = after;
    }
}

// ---- items, alternatives, rules, sources -------------------------------

CfgItem::~CfgItem() { delete tags; }

// A reference to an external rule counts as a terminal, because its body lies outside this
// grammar.
bool CfgItem::isTerminalLike() const { return isTerminal() || (rule != nullptr && rule->has(RULE_EXTERNAL)); }

bool CfgItem::addTag(int32_t text) {
    auto* t = make<CfgTag>();
    if (t == nullptr) return false;
    t->text = text;
    listAppend(t, tags, &tagsTail);
    if (grammar != nullptr) {
        const SString s = SString::fromMode(grammar->tags.get(text));
        // One tag that contains "this." marks the whole grammar, and nothing here clears the mark
        // again.
        if (s.find(SString::fromSbcs("this.")) >= 0) grammar->kindFlags |= KIND_THIS_TAG;
    }
    return true;
}

// Copies the item with its tags but not its list position. The copy counts as a further reference
// to the rule, and a failure to copy a tag gives null rather than an item that lacks some of its
// tags.
CfgItem* CfgItem::clone() const {
    auto* c = make<CfgItem>();
    if (c == nullptr) return nullptr;
    c->kind = kind;
    c->qualifier = qualifier;
    c->name = name;
    c->rule = rule;
    c->grammar = grammar;
    if (rule != nullptr) ++rule->referenceCount;
    for (const CfgTag* t = tags; t != nullptr; t = nextOf(t))
        if (!c->addTag(t->text)) {
            delete c;
            return nullptr;
        }
    return c;
}

// Gives the item's label as a pair of name and tag, with -1 for no tag. Only BNF grammars put a
// tag in the label, and then only the first one of the item.
LabelPair CfgItem::label() {
    if (grammar != nullptr && (grammar->kindFlags & KIND_BNF) != 0) {
        if (!isTerminal() && rule != nullptr && rule->has(RULE_EXTERNAL)) {
            const int index = grammar->externals.add(grammar->ruleNames.get(rule->name));
            // External rules are numbered behind the terminals: with 10 terminals, external index
            // 2 gives 12. The number uses the terminal count at the time of the call, so terminals
            // added later would shift it.
            return {grammar->terminals.count() + index, -1};
        }
        if (tags != nullptr) return {name, tags->text};
    }
    return {name, -1};
}

CfgAlternative::~CfgAlternative() {
    delete items;
    delete translations;
}

void CfgAlternative::attachTo(CfgRule* owner, Weight w) {
    // LOG_ZERO stands for no weight given, and the alternative then keeps the weight it has.
    if (w != LOG_ZERO) weight = w;
    owner->addAlternative(this);
}

void CfgAlternative::appendItem(std::unique_ptr<CfgItem> item) { listAppend(item.release(), items, &itemsTail); }

bool CfgAlternative::addTranslation(int32_t text, int32_t reference) {
    auto* t = make<CfgTranslation>();
    if (t == nullptr) return false;
    t->text = text;
    t->reference = reference;
    listAppend(t, translations, &translationsTail);
    return true;
}

CfgRule::~CfgRule() { delete alternatives; }

// Passes ownership to the rule, whose destructor frees the chain. The back pointer, the list and
// the count have to change together, since inlining and sharing decide by alternativeCount.
void CfgRule::addAlternative(CfgAlternative* alternative) {
    alternative->rule = this;
    listAppend(alternative, alternatives, &alternativesTail);
    ++alternativeCount;
}

// previous must be the node before alternative, or null at the head. The unlink comes before the
// delete because a node's destructor frees whatever is still linked behind it.
void CfgRule::removeAlternative(CfgAlternative* previous, CfgAlternative* alternative) {
    listUnlink(alternative, alternatives, previous, alternativesTail);
    delete alternative;
    --alternativeCount;
}

void CfgRule::deleteAlternatives() {
    delete alternatives;
    // The rule lives on after this, so both pointers are cleared; a later append would otherwise
    // write through the freed tail.
    alternatives = alternativesTail = nullptr;
    alternativeCount = 0;
}

// Weights are logarithms, so dividing by the sum is a subtraction. Two alternatives of equal
// weight both end at the logarithm of one half.
void CfgRule::normaliseWeights() {
    Weight sum = LOG_ZERO;
    for (const CfgAlternative* a = alternatives; a != nullptr; a = nextOf(a)) {
        if (a->weight == LOG_ZERO) continue;
        // LOG_ZERO in sum also means that no weight has been seen yet, so the first weight is
        // taken over as it is.
        if (sum == LOG_ZERO)
            sum = a->weight;
        else
            warithLogAdd(&sum, a->weight);
    }
    if (sum == LOG_ZERO) return;
    // An alternative without a weight stays without one.
    for (CfgAlternative* a = alternatives; a != nullptr; a = nextOf(a))
        if (a->weight != LOG_ZERO) a->weight = wrapSub(a->weight, sum);
}

// An already chosen start rule is kept. Otherwise the search runs from this rule to the end of the
// list, not from the head, and takes the first named rule that is neither external nor merged; the
// result is null when there is none.
CfgRule* CfgRule::chooseStartRule() {
    if (grammar->startRule == nullptr)
        for (CfgRule* r = this; r != nullptr; r = nextOf(r))
            if (r->qualifier != QUAL_ANONYMOUS && !r->has(RULE_EXTERNAL) && !r->has(RULE_MERGED)) {
                grammar->startRule = r;
                break;
            }
    return grammar->startRule;
}

void CfgRule::makePublic(int importMode) {
    // A public rule of an imported grammar is only marked: it neither enters the public list nor
    // becomes the start rule, but references from importing sources can find it by the mark.
    if (importMode != 0) {
        flags |= RULE_IMPORTED_PUBLIC;
        return;
    }
    chooseStartRule();
    // The flag guards the list: linking a rule a second time would clear its nextPublic, or make
    // the tail point to itself.
    if (!has(RULE_PUBLIC)) {
        nextPublic = nullptr;
        if (grammar->publicRulesTail != nullptr)
            grammar->publicRulesTail->nextPublic = this;
        else
            grammar->publicRules = this;
        grammar->publicRulesTail = this;
    }
    flags |= RULE_PUBLIC;
}

// Makes this the start rule and moves it to the head of the list. As checkPublicRules walks from
// the start rule to the end, the other rules all come within its reach.
void CfgRule::makeRoot() {
    grammar->startRule = this;
    CfgRule* previous = nullptr;
    for (CfgRule* r = grammar->rules; r != nullptr && r != this; r = nextOf(r)) previous = r;
    listUnlink(this, grammar->rules, previous, grammar->rulesTail);
    listInsertAfter<CfgRule>(this, grammar->rules, nullptr, grammar->rulesTail);
}

// Returns 0 when the rule generates nothing, 1 when it does, and 2 when it is already being
// walked. The walk also prunes: an alternative that refers to a rule with result 0 is deleted, and
// a rule counts as productive if an alternative is left at the end.
int CfgRule::isProductive() {
    // Depth-first over rule references with an explicit stack, so that long
    // reference chains cannot exhaust the call stack.
    auto enter = [](CfgRule* r) -> int {
        r->flags |= RULE_VISITED;
        if (r->has(RULE_PRODUCTIVE) || r->has(RULE_EXTERNAL)) return 1;
        // A recursive reference arrives here. The caller treats 2 like 1 and moves past the item,
        // which is what ends the walk on cycles.
        if (r->has(RULE_IN_PROGRESS)) return 2;
        if (r->has(RULE_VOID)) return 0;
        r->flags |= RULE_IN_PROGRESS;
        // A negative result tells the caller to push a frame for the rule and find the answer by
        // walking it.
        return -1;
    };
    struct Frame {
        CfgRule* rule;
        CfgAlternative* previous;
        CfgAlternative* alternative;
        CfgItem* item;
    };
    int result = enter(this);
    if (result >= 0) return result;
    std::vector<Frame> stack;
    stack.push_back({this, nullptr, alternatives, alternatives != nullptr ? alternatives->items : nullptr});
    int child = -1;  // result of the reference at the top frame's item
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (child >= 0) {
            const int r = child;
            child = -1;
            // With A having the alternatives x <B> and y, and B void, the first one is deleted,
            // previous stays null and the walk goes on at y; A then ends productive with one
            // alternative. The successor is read before the removal frees the node.
            if (r == 0) {
                CfgAlternative* after = nextOf(f.alternative);
                f.rule->removeAlternative(f.previous, f.alternative);
                f.alternative = after;
                f.item = after != nullptr ? after->items : nullptr;
                continue;
            }
            f.item = nextOf(f.item);
        }
        if (f.alternative == nullptr) {
            CfgRule* r = f.rule;
            r->flags &= ~RULE_IN_PROGRESS;
            if (r->alternatives != nullptr) {
                r->flags |= RULE_PRODUCTIVE;
                child = 1;
            } else {
                // Anonymous rules fail without a message. The result still passes up to the rule
                // that refers to them, which reports if it is named and loses its last
                // alternative.
                if (r->qualifier != QUAL_ANONYMOUS)
                    r->grammar->report(SString::fromSbcs("Nonterminal ") +
                                       r->grammar->formatReference(r->qualifier, r->name) +
                                       " does not generate any valid phrase");
                child = 0;
            }
            stack.pop_back();
            continue;
        }
        if (f.item == nullptr) {
            f.previous = f.alternative;
            f.alternative = nextOf(f.alternative);
            f.item = f.alternative != nullptr ? f.alternative->items : nullptr;
            continue;
        }
        // A reference that has no rule yet is passed over like a terminal, so an unresolved name
        // does not make its alternative fail.
        if (f.item->isTerminal() || f.item->rule == nullptr) {
            f.item = nextOf(f.item);
            continue;
        }
        CfgRule* target = f.item->rule;
        child = enter(target);
        // The push may move the frames, so f must not be used after it; the next pass fetches the
        // top again. A result of 0 or more is handled by that pass at the current item.
        if (child < 0)
            stack.push_back({target, nullptr, target->alternatives,
                             target->alternatives != nullptr ? target->alternatives->items : nullptr});
    }
    // The last frame to be popped is that of this rule, so child holds its own result.
    return child;
}

CfgSource::~CfgSource() { delete imports; }

// ---- the grammar ---------------------------------------------------------

CfgGrammar::CfgGrammar(CfgGrammar* copyFrom, const GrammarOptions* options)
    : arena(compilerGlobalOption(OPT_ARENA_BLOCK_SIZE) > 0 ? compilerGlobalOption(OPT_ARENA_BLOCK_SIZE) : -1,
            compilerGlobalOption(OPT_ARENA_GROWTH) > 0 ? compilerGlobalOption(OPT_ARENA_GROWTH) : -1) {
    if (arena.blocks() == nullptr) compilerSetOutOfMemory();  // the first block could not be made
    if (options != nullptr) {
        numericTagsOnly = options->numericTagsOnly;
        weightMode = options->weightMode;
        stop = options->stop;
    }
    if (copyFrom != nullptr) {
        // The weight mode is set a second time here, so a derived grammar follows its source and
        // not the options. numericTagsOnly and stop are not taken from the source.
        weightMode = copyFrom->weightMode;
        grammarName = copyFrom->grammarName;
        sourceName = copyFrom->sourceName;
        kindFlags = copyFrom->kindFlags;
        versionMajor = copyFrom->versionMajor;
        versionMinor = copyFrom->versionMinor;
        codePage = copyFrom->codePage;
        language = copyFrom->language;
        tagFormat = copyFrom->tagFormat;
        copyFrom->derived.emplace_back(this);
    }
}

CfgGrammar::~CfgGrammar() {
    delete rules;
    delete headerTags;
}

void* CfgGrammar::allocate(size_t size) {
    void* p = arena.allocate(size);
    if (p == nullptr) compilerSetOutOfMemory();
    return p;
}

SString CfgGrammar::grammarNameText() const { return grammarStringText(grammarName); }

// Has no result: a failed allocation shows only in the compiler's out-of-memory state.
void CfgGrammar::addHeaderTag(int32_t text) {
    auto* t = make<CfgTag>();
    if (t == nullptr) return;
    t->text = text;
    listAppend(t, headerTags, &headerTagsTail);
    ++headerTagCount;
}

SString CfgGrammar::ruleNameText(int32_t index) const { return SString::fromMode(ruleNames.get(index)); }

SString CfgGrammar::grammarStringText(int32_t index) const { return SString::fromMode(grammarStrings.get(index)); }

SString CfgGrammar::sourceNameText(const CfgSource* source) const {
    if (source == nullptr) return SString();
    // The index of a source name belongs to grammarStrings in BNF grammars and to ruleNames in the
    // others; the wrong table would give an unrelated text.
    return (kindFlags & KIND_BNF) != 0 ? grammarStringText(source->name) : ruleNameText(source->name);
}

// Writes a reference for messages: <T12> for an anonymous rule, <name> for a local one and
// <source.name> for a qualified one. The anonymous case comes first because its name is a counter
// and not an index into ruleNames.
SString CfgGrammar::formatReference(int32_t qualifier, int32_t name) const {
    if (qualifier == QUAL_ANONYMOUS) {
        // The longest text, <T-2147483648>, takes 14 characters and the closing zero.
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "<T%d>", name);
        return SString::fromSbcs(buffer);
    }
    if (qualifier == QUAL_LOCAL || qualifier < 0)
        return name == -1 ? SString::fromSbcs("< >") : SString::fromSbcs("<") + ruleNameText(name) + ">";
    const SString rule = name == NAME_ROOT ? SString::fromSbcs("--ROOT--") : ruleNameText(name);
    return SString::fromSbcs("<") + ruleNameText(qualifier) + "." + rule + ">";
}

void CfgGrammar::report(const SString& message) const {
    compilerReport(nullptr, 0, compilerReportText(message), __FILE__, __LINE__, 1);
}

// The rule is not linked into the grammar's list yet; the caller places it, named rules in order
// and anonymous ones at the end.
CfgRule* CfgGrammar::newRule(int32_t qualifier, int32_t name) {
    auto* r = make<CfgRule>();
    if (r == nullptr) return nullptr;
    r->qualifier = qualifier;
    r->name = name;
    r->grammar = this;
    return r;
}

CfgItem* CfgGrammar::newItem() {
    auto* item = make<CfgItem>();
    if (item != nullptr) item->grammar = this;
    return item;
}

CfgItem* CfgGrammar::terminal(int32_t text, int32_t languageIndex) {
    CfgItem* item = newItem();
    if (item != nullptr) {
        item->kind = ITEM_TERMINAL;
        // A terminal has no source to name, so qualifier carries the language index instead.
        item->qualifier = languageIndex;
        item->name = text;
    }
    return item;
}

// Makes a reference whose rule need not exist yet. resolveReferences fills in the link later and
// does not raise the rule's referenceCount.
CfgItem* CfgGrammar::referenceByName(int32_t qualifier, int32_t name) {
    CfgItem* item = newItem();
    if (item != nullptr) {
        item->qualifier = qualifier;
        item->name = name;
    }
    return item;
}

// Makes a reference that is linked at once and counted. appendItemInlining relies on this count to
// see that no second item refers to an anonymous rule.
CfgItem* CfgGrammar::referenceTo(CfgRule* rule) {
    CfgItem* item = referenceByName(rule->qualifier, rule->name);
    if (item != nullptr) {
        item->rule = rule;
        ++rule->referenceCount;
    }
    return item;
}

// Without a rule the new alternative belongs to the caller. If it cannot be made, firstItem is
// freed with its unique_ptr.
CfgAlternative* CfgGrammar::newAlternative(std::unique_ptr<CfgItem> firstItem, CfgRule* rule, Weight w) {
    auto* a = make<CfgAlternative>();
    if (a == nullptr) return nullptr;
    a->weight = w;
    if (rule != nullptr) rule->addAlternative(a);
    if (firstItem != nullptr) a->appendItem(std::move(firstItem));
    return a;
}

// Walks the rule list from the start rule to its end, not the list of public rules. It does not
// stop at the first failure, so each failing rule is reported, and failedQualifier and failedName
// keep the last one. Through isProductive the check also removes dead alternatives.
int CfgGrammar::checkPublicRules() {
    if (startRule == nullptr) return CMP_EMPTY_GRAMMAR;
    bool failed = false;
    for (CfgRule* r = startRule; r != nullptr; r = nextOf(r)) {
        // Rules merged away carry no alternatives of their own and void
        // rules match nothing by design; neither fails the grammar.
        if (r->has(RULE_MERGED) || r->has(RULE_VOID)) continue;
        if (r->isProductive() == 0) {
            failedQualifier = r->qualifier;
            failedName = r->name;
            report(SString::fromSbcs("Public nonterminal ") + formatReference(r->qualifier, r->name) +
                   " does not generate any sentence");
            failed = true;
        }
    }
    return failed ? CMP_EMPTY_GRAMMAR : CMP_OK;
}

// ---- building from text ------------------------------------------------

CfgGrammarBuild::CfgGrammarBuild(const SString& name, int formatCode, const GrammarOptions* options)
    : CfgGrammar(nullptr, options) {
    // A format code in neither group leaves both flags clear, and resolveQualified treats such a
    // grammar as JSGF.
    if (formatCode == 4 || formatCode == 5)
        kindFlags |= KIND_BNF;
    else if (formatCode == 8 || formatCode == 9 || formatCode == 16 || formatCode == 17 || formatCode == 24)
        kindFlags |= KIND_SRGS;
    sourceName = (formatCode == 4) ? grammarStrings.add(name) : ruleNames.add(name);
}

// Runs before the base destructor, which frees the rules. Their source pointers dangle in between,
// which does no harm as long as the destructors of rules, alternatives and items do not follow
// them.
CfgGrammarBuild::~CfgGrammarBuild() {
    delete lexer_;
    delete sources;
    delete lexicons;
}

// Takes ownership of the lexer and frees the former one.
void CfgGrammarBuild::setLexer(GrammarLexer* lexer) {
    delete lexer_;
    lexer_ = lexer;
}

CfgRule* CfgGrammarBuild::ruleOfCurrentSource(int32_t name) const {
    if (currentSource == nullptr || name < 0 || size_t(name) >= currentSource->rulesByName.size()) return nullptr;
    return currentSource->rulesByName[size_t(name)];
}

// Makes rulesByName long enough to be indexed by name. It grows to twice the number of known
// names, so with 40 names it gets 80 slots and the next 40 names need no further resize.
bool CfgGrammarBuild::sourceSlot(CfgSource* source, int32_t name) {
    if (size_t(name) < source->rulesByName.size()) return true;
    size_t size = size_t(ruleNames.count()) * 2;
    if (size <= size_t(name)) size = size_t(name) + 1;
    try {
        source->rulesByName.resize(size, nullptr);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return false;
    }
    return true;
}

void CfgGrammarBuild::placeNamedRule(CfgRule* rule) {
    CfgSource* s = currentSource;
    // Goes behind the rule with the nearest lower name index in the same source: with 3 and 7
    // present, 5 is placed after 3.
    if (s != nullptr)
        for (int32_t n = rule->name - 1; n >= 0; --n)
            if (size_t(n) < s->rulesByName.size() && s->rulesByName[size_t(n)] != nullptr) {
                listInsertAfter(static_cast<CfgRule*>(rule), rules, s->rulesByName[size_t(n)], rulesTail);
                return;
            }
    CfgRule* after = nullptr;
    for (CfgRule* r = rules; r != nullptr; r = nextOf(r)) {
        // For the first rule of a source, or one lower than all its others, the list is searched
        // by qualifier and then name. Stopping at an anonymous rule keeps named rules ahead of the
        // anonymous ones, and a null after puts the rule at the front.
        if (r->qualifier == QUAL_ANONYMOUS || r->qualifier > rule->qualifier ||
            (r->qualifier == rule->qualifier && r->name >= rule->name))
            break;
        after = r;
    }
    listInsertAfter(rule, rules, after, rulesTail);
}

// Looks up by name within the current source alone; the qualifier matters only when a rule is
// created. The slot is made before the rule, so a failed resize leaves no rule behind. Without a
// current source nothing can be found, and each call makes a new rule.
CfgRule* CfgGrammarBuild::getOrCreateRule(int32_t qualifier, int32_t name) {
    if (CfgRule* r = ruleOfCurrentSource(name)) return r;
    if (name < 0 || (currentSource != nullptr && !sourceSlot(currentSource, name))) return nullptr;
    CfgRule* r = newRule(qualifier, name);
    if (r == nullptr) return nullptr;
    r->source = currentSource;
    placeNamedRule(r);
    if (currentSource != nullptr) currentSource->rulesByName[size_t(name)] = r;
    return r;
}

CfgRule* CfgGrammarBuild::newAnonymousRule() {
    CfgRule* r = newRule(QUAL_ANONYMOUS, anonymousCounter);
    if (r == nullptr) return nullptr;
    // Counted only after the rule exists, so a failed allocation uses up no number.
    ++anonymousCounter;
    r->source = currentSource;
    listAppend(r, rules, &rulesTail);
    return r;
}

// Moves the alternatives of a finished anonymous rule to the named one, behind those it already
// has, so a second definition of a name extends the first. A null result leaves the anonymous rule
// as it was.
CfgRule* CfgGrammarBuild::defineRule(CfgRule* anonymous, int32_t qualifier, int32_t name) {
    CfgRule* r = getOrCreateRule(qualifier, name);
    if (r == nullptr) return nullptr;
    if (r->has(RULE_EXTERNAL))
        report(SString::fromSbcs("External nonterminal ") + formatReference(r->qualifier, r->name) +
               " is also defined");
    for (CfgAlternative* a = anonymous->alternatives; a != nullptr; a = nextOf(a)) a->rule = r;
    listAppendChain(anonymous->alternatives, r->alternatives, r->alternativesTail, anonymous->alternativesTail);
    r->alternativeCount += anonymous->alternativeCount;
    // The nodes now belong to r. Clearing the old pointers keeps the anonymous rule's destructor
    // from freeing them a second time.
    anonymous->alternatives = anonymous->alternativesTail = nullptr;
    anonymous->alternativeCount = 0;
    // The emptied rule stays in the list; the mark makes the start rule choice and
    // checkPublicRules pass over it.
    anonymous->flags |= RULE_MERGED;
    return r;
}

// A rule that has a body keeps it and is only reported, but from now on it counts as productive
// without being walked. Repeating the declaration does not repeat the message.
void CfgGrammarBuild::declareExternal(CfgRule* rule) {
    if (!rule->has(RULE_EXTERNAL) && rule->alternatives != nullptr)
        report(SString::fromSbcs("Terminal ") + formatReference(rule->qualifier, rule->name) +
               " that is defined is also declared as external");
    rule->flags |= RULE_EXTERNAL;
}

CfgSource* CfgGrammarBuild::findOrAddSource(int32_t name, const SString& referrer, int32_t mediaType, int32_t baseUri) {
    // The name alone identifies a source, so on a second mention the referrer, media type and base
    // URI of the first one stay.
    for (CfgSource* s = sources; s != nullptr; s = nextOf(s))
        if (s->name == name) return s;
    auto* s = make<CfgSource>();
    if (s == nullptr) return nullptr;
    s->name = name;
    s->referrer = referrer;
    s->mediaType = mediaType;
    s->baseUri = baseUri;
    listAppend(s, sources, &sourcesTail);
    return s;
}

// A ruleName of -1 imports the whole source. Importing the same rule of the same source again
// returns the existing entry. The importer must not be null, because its import list is changed.
CfgImport* CfgGrammarBuild::addImport(int32_t importedName, int32_t ruleName, CfgSource* importer, int32_t mediaType,
                                      int32_t baseUri) {
    CfgSource* s = findOrAddSource(importedName, sourceNameText(importer), mediaType, baseUri);
    if (s == nullptr) return nullptr;
    for (CfgImport* i = importer->imports; i != nullptr; i = nextOf(i))
        if (i->ruleName == ruleName && i->source == s) return i;
    auto* entry = make<CfgImport>();
    if (entry == nullptr) return nullptr;
    entry->ruleName = ruleName;
    entry->source = s;
    listAppend(entry, importer->imports, &importer->importsTail);
    return entry;
}

bool CfgGrammarBuild::addLexicon(const SString& uri, const SString& mediaType) {
    auto* l = make<CfgLexicon>();
    if (l == nullptr) return false;
    l->uri = uri;
    l->mediaType = mediaType;
    listAppend<CfgLexicon>(l, lexicons, nullptr);
    return true;
}

// Appends a number for the sort of item and then its indexes, so that items of different sorts do
// not give equal keys by chance. A local reference to name 7 with tag 3 gives 2 7 5 3.
void CfgGrammarBuild::appendItemKey(std::vector<int32_t>& key, const CfgItem* item) const {
    if (item->isTerminalLike()) {
        key.push_back(1);
        key.push_back(item->name);
    } else if (item->qualifier == QUAL_ANONYMOUS) {
        key.push_back(4);
        key.push_back(item->name);
    } else if (item->qualifier == QUAL_LOCAL) {
        key.push_back(2);
        key.push_back(item->name);
    } else {
        key.push_back(3);
        key.push_back(item->qualifier);
        key.push_back(item->name);
    }
    // Every tag is part of the key, so that sharing never drops one.
    for (const CfgTag* t = item->tags; t != nullptr; t = nextOf(t)) {
        key.push_back(5);
        key.push_back(t->text);
    }
}

// Replaces the rule by an earlier one with equal content, if there is one. The caller must go on
// with the returned rule, as its own has then been emptied and marked as merged. Call it once per
// rule: a second call would find the rule's own entry and empty it.
CfgRule* CfgGrammarBuild::shareRule(CfgRule* rule) {
    int items = 0, tagged = 0;
    for (const CfgAlternative* a = rule->alternatives; a != nullptr; a = nextOf(a))
        for (const CfgItem* i = a->items; i != nullptr; i = nextOf(i)) {
            ++items;
            if (i->tags != nullptr) ++tagged;
        }
    // Two alternatives with six items in all, one of them tagged, are estimated at 2 + 30 + 5 + 8
    // = 45 and pass; above 500 the rule is returned unshared.
    if (rule->alternativeCount + 5 * items + 5 * tagged + 8 > kMaxShareKey) return rule;
    std::vector<int32_t> key;
    try {
        for (const CfgAlternative* a = rule->alternatives; a != nullptr; a = nextOf(a)) {
            const bool weighted = rule->alternativeCount > 1 && weightsUsed();
            // Clearing the low 14 bits lets almost equal weights match: 0x12345 and 0x10001 both
            // become 0x10000. A single alternative gives 1 whatever its weight.
            key.push_back(weighted ? int32_t(uint32_t(a->weight) & ~uint32_t(0x3FFF)) : 1);
            int count = 0;
            for (const CfgItem* i = a->items; i != nullptr; i = nextOf(i)) ++count;
            key.push_back(count);  // keeps alternative boundaries unambiguous
            for (const CfgItem* i = a->items; i != nullptr; i = nextOf(i)) appendItemKey(key, i);
            // Translations are part of the key, so that none is lost.
            for (const CfgTranslation* t = a->translations; t != nullptr; t = nextOf(t)) {
                key.push_back(6);
                key.push_back(t->text);
                key.push_back(t->reference);
            }
        }
        auto found = shared_.find(key);
        if (found != shared_.end()) {
            rule->flags |= RULE_MERGED;
            rule->deleteAlternatives();
            return found->second;
        }
        shared_.emplace(std::move(key), rule);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
    }
    return rule;
}

// Looks for a rule already built for this item and repeat range. When there is none, the caller
// builds it and passes the key left in *key to registerShared. A null result with *found false can
// also mean that memory ran out.
CfgRule* CfgGrammarBuild::findRepeat(const CfgItem* item, int32_t min, int32_t max, bool* found,
                                     std::vector<int32_t>* key) {
    *found = false;
    key->clear();
    try {
        // Keys from shareRule begin with 1 or a multiple of 0x4000, so a leading 10 keeps the two
        // kinds apart in the same table. Local name 7 repeated 1 to 3 times gives 10 2 7 1 3.
        key->push_back(10);
        appendItemKey(*key, item);
        key->push_back(min);
        key->push_back(max);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return nullptr;
    }
    auto it = shared_.find(*key);
    if (it == shared_.end()) return nullptr;
    *found = true;
    return it->second;
}

void CfgGrammarBuild::registerShared(CfgRule* rule, std::vector<int32_t>&& key) {
    try {
        shared_.emplace(std::move(key), rule);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
    }
    // Leaves the caller's key empty whether or not the insertion has taken its content.
    key.clear();
}

// Appends the item, or the content of its anonymous rule in its place: x followed by <T4>, where
// T4 is a b, becomes x a b. Null means out of memory; an alternative passed in then stays with the
// caller, including any clones already added. The weight is used only for an alternative created
// here.
CfgAlternative* CfgGrammarBuild::appendItemInlining(std::unique_ptr<CfgItem> item, CfgAlternative* alternative,
                                                    bool mayInline, Weight w) {
    CfgRule* g = item->rule;
    const CfgAlternative* a = g != nullptr ? g->alternatives : nullptr;
    // Only an untagged, sole reference to an anonymous rule with one alternative is replaced. A
    // braced item must stand for a single item, since the mark can move to one clone but cannot
    // enclose several. Translations of the rule are taken over only by an alternative created
    // here.
    const bool inline_ = mayInline && !item->isTerminal() && item->tags == nullptr && g != nullptr &&
                         !g->has(RULE_VOID) && g->qualifier == QUAL_ANONYMOUS && g->referenceCount == 1 &&
                         g->alternativeCount == 1 && a->items != nullptr &&
                         (alternative == nullptr || a->translations == nullptr) &&
                         (a->items->next == nullptr || (item->kind & ITEM_BRACED) == 0);
    const bool created = alternative == nullptr;  // then ours to free on failure
    if (created) {
        alternative = newAlternative(nullptr, nullptr, w);
        if (alternative == nullptr) return nullptr;
    }
    if (!inline_) {
        alternative->appendItem(std::move(item));
        return alternative;
    }
    bool first = true;
    for (const CfgItem* i = a->items; i != nullptr; i = nextOf(i)) {
        std::unique_ptr<CfgItem> c(i->clone());
        if (c == nullptr) {
            if (created) delete alternative;  // with the clones appended so far
            return nullptr;
        }
        if (first) c->kind |= item->kind & ITEM_BRACED;
        first = false;
        alternative->appendItem(std::move(c));
    }
    CfgAlternative* source = g->alternatives;
    listAppendChain(source->translations, alternative->translations, alternative->translationsTail,
                    source->translationsTail);
    // Unlike the items, which were cloned, the translations have moved, so the old rule must let
    // go of them or they would be freed twice.
    source->translations = source->translationsTail = nullptr;
    return alternative;
}

// ---- checks ----------------------------------------------------------------

int CfgGrammarBuild::chooseBnfStartRule() {
    if (rules == nullptr) return CMP_EMPTY_GRAMMAR;
    if (startRule != nullptr) return CMP_OK;
    if (rulesAfterParse == nullptr) return -44;
    // May find no suitable rule and leave startRule null. The result is still CMP_OK, and
    // checkPublicRules then answers CMP_EMPTY_GRAMMAR.
    rulesAfterParse->chooseStartRule();
    return CMP_OK;
}

CfgSource* CfgGrammarBuild::sourceNamed(int32_t name) const {
    for (CfgSource* s = sources; s != nullptr; s = nextOf(s))
        if (s->name == name) return s;
    return nullptr;
}

// An import entry with ruleName -1 covers all names of its source. With anyEntry, used for root
// references, an import of any rule from that source is enough.
bool CfgGrammarBuild::importsRuleOf(const CfgSource* s, int32_t qualifier, int32_t name, bool anyEntry) const {
    if (s == nullptr) return false;
    for (const CfgImport* i = s->imports; i != nullptr; i = nextOf(i))
        if (i->source->name == qualifier && (anyEntry || i->ruleName == -1 || i->ruleName == name)) return true;
    return false;
}

// Links a reference that names its source. Returns 1 when linked, 0 when nothing fits and -1 when
// several rules do; the last is reported here, while resolveReferences reports the 0.
int CfgGrammarBuild::resolveQualified(CfgItem* item, const CfgSource* s) {
    const SString qualifierText = ruleNameText(item->qualifier);
    const bool jsgf = (kindFlags & (KIND_BNF | KIND_SRGS)) == 0;
    // In JSGF a qualifier without a dot may be the last part of a longer source name: numbers
    // matches lib.numbers but not binnumbers, because the dot is part of the suffix.
    const bool suffix = jsgf && qualifierText.find('.') < 0;
    const SString dottedSuffix = SString::fromSbcs(".") + qualifierText;
    int32_t searched = item->name;
    const bool rootSearch = item->name == NAME_ROOT;
    if (rootSearch) {
        const CfgSource* target = sourceNamed(item->qualifier);
        if (target == nullptr || target->rootRule == -1) {
            report(SString::fromSbcs("Rule reference to undefined root: ") +
                   formatReference(item->qualifier, item->name));
            return 0;
        }
        // A root reference is searched under the name of the source's root rule, which need not be
        // public.
        searched = target->rootRule;
    }
    if (searched < 0 || size_t(searched) >= nameChains_.size() || nameChains_[size_t(searched)] == nullptr) return 0;
    CfgRule* firstFound = nullptr;
    for (CfgRule* r = nameChains_[size_t(searched)]; r != nullptr && r->name == searched; r = nextOf(r)) {
        if (r->qualifier == QUAL_ANONYMOUS) break;
        if (!rootSearch && !r->has(RULE_PUBLIC) && !r->has(RULE_IMPORTED_PUBLIC)) continue;
        const bool matches = suffix ? (r->qualifier >= 0 && ruleNameText(r->qualifier).endsWith(dottedSuffix.data()))
                                    : r->qualifier == item->qualifier;
        if (!matches || !importsRuleOf(s, r->qualifier, searched, rootSearch)) continue;
        // An exact match settles the search. A suffix match goes on through the chain, because
        // a.numbers and b.numbers may both fit.
        if (!suffix) {
            firstFound = r;
            break;
        }
        if (firstFound != nullptr) {
            report(SString::fromSbcs("Rule reference ") + formatReference(item->qualifier, item->name) +
                   " is ambiguous defined, found in: " + ruleNameText(firstFound->qualifier) + " and " +
                   ruleNameText(r->qualifier));
            return -1;
        }
        firstFound = r;
    }
    if (firstFound == nullptr) return 0;
    item->rule = firstFound;
    // Qualifier and name are rewritten to those of the rule found, so a shortened source name or
    // NAME_ROOT does not remain in the item.
    item->qualifier = firstFound->qualifier;
    item->name = firstFound->name;
    return 1;
}

int CfgGrammarBuild::resolveItem(CfgItem* item, const CfgSource* s) {
    if (item->qualifier >= 0) return resolveQualified(item, s);
    const int32_t n = item->name;
    if (n < 0 || size_t(n) >= nameChains_.size() || nameChains_[size_t(n)] == nullptr) return 0;
    const int32_t own = s != nullptr ? s->name : -2;
    CfgRule* head = nameChains_[size_t(n)];
    // Rules of the own source win over imported ones and need not be public; imports are looked at
    // only when this pass finds nothing.
    for (CfgRule* r = head; r != nullptr && r->name == n && r->qualifier != QUAL_ANONYMOUS; r = nextOf(r))
        if (r->qualifier == QUAL_LOCAL || r->qualifier == own) {
            item->rule = r;
            item->qualifier = r->qualifier;
            return 1;
        }
    CfgRule* found = nullptr;
    const CfgImport* foundVia = nullptr;
    for (CfgRule* r = head; r != nullptr && r->name == n && r->qualifier != QUAL_ANONYMOUS; r = nextOf(r)) {
        if (!r->has(RULE_PUBLIC) && !r->has(RULE_IMPORTED_PUBLIC)) continue;
        const CfgImport* via = nullptr;
        for (const CfgImport* i = s != nullptr ? s->imports : nullptr; i != nullptr && via == nullptr; i = nextOf(i))
            if (i->source->name == r->qualifier && (i->ruleName == -1 || i->ruleName == n)) via = i;
        if (via == nullptr) continue;
        // A second importable rule of the same name makes the reference ambiguous, whatever the
        // order of the imports.
        if (found != nullptr) {
            report(SString::fromSbcs("Rule reference ") + formatReference(item->qualifier, item->name) +
                   " is ambiguous, found in: " + sourceNameText(foundVia->source) + "<" + foundVia->source->referrer +
                   " and " + sourceNameText(via->source) + "<" + via->source->referrer);
            return -1;
        }
        found = r;
        foundVia = via;
    }
    if (found == nullptr) return 0;
    item->rule = found;
    item->qualifier = found->qualifier;
    item->name = found->name;
    return 1;
}

// Links the references made by name and returns -28 if some are undefined, else -49 if some are
// ambiguous. The rule list is first regrouped so that rules of one name stand together, which lets
// the resolvers stop at the first different name instead of reading the whole list.
int CfgGrammarBuild::resolveReferences() {
    try {
        nameChains_.assign(size_t(ruleNames.count()), nullptr);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    // Regroup: rules of one name follow their chain head; anonymous last.
    CfgRule* anonymous = nullptr;
    CfgRule* anonymousTail = nullptr;
    CfgRule* r = rules;
    rules = rulesTail = nullptr;
    while (r != nullptr) {
        CfgRule* after = nextOf(r);
        r->next = nullptr;
        if (r->qualifier == QUAL_ANONYMOUS || r->name < 0 || size_t(r->name) >= nameChains_.size()) {
            listAppend(r, anonymous, &anonymousTail);
        } else if (CfgRule* head = nameChains_[size_t(r->name)]) {
            // Later rules go directly behind the head, so A, B, C of one name end up as A, C, B.
            listInsertAfter(r, rules, head, rulesTail);
        } else {
            nameChains_[size_t(r->name)] = r;
            listAppend(r, rules, &rulesTail);
        }
        r = after;
    }
    // Joining the anonymous rules at the end keeps them from splitting a group of equal names.
    listAppendChain(anonymous, rules, rulesTail, anonymousTail);

    int missing = 0, ambiguous = 0;
    for (CfgRule* rule = rules; rule != nullptr; rule = nextOf(rule))
        for (CfgAlternative* a = rule->alternatives; a != nullptr; a = nextOf(a))
            for (CfgItem* i = a->items; i != nullptr; i = nextOf(i)) {
                // References linked when they were made, such as those to anonymous rules, are
                // left alone.
                if (i->isTerminal() || i->rule != nullptr) continue;
                const int found = resolveItem(i, rule->source);
                if (found < 0) {
                    ++ambiguous;
                } else if (found == 0) {
                    ++missing;
                    report(SString::fromSbcs("Nonterminal ") + formatReference(i->qualifier, i->name) + " in " +
                           sourceNameText(rule->source) + " is not defined\n");
                }
            }
    // The chain heads serve this pass only, so the table is emptied and its memory offered back.
    nameChains_.clear();
    nameChains_.shrink_to_fit();
    if (compilerOutOfMemory()) return CMP_OUT_OF_MEMORY;
    return missing > 0 ? -28 : ambiguous > 0 ? -49 : CMP_OK;
}

}  // namespace grammar
