// The grammar model: rules with alternatives of items, tags and
// translations, the string tables, the sources a grammar was read from, the
// sharing of identical anonymous rules, and the checks run after parsing
// (start rule, reference resolution, productivity). Every front end fills
// it; the expansion and the CFG image read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "grammar/src/support/arena.h"
#include "grammar/src/support/sstring.h"
#include "grammar/src/support/stringset.h"
#include "grammar/src/support/warith.h"

namespace grammar {

class GrammarLexer;
class CfgGrammar;
class CfgRule;
struct CfgSource;
struct ImageLayout;

// Base of every record kept in a singly linked list. Deleting a node
// deletes every node after it (iteratively, so long lists are safe).
struct ListNode {
    ListNode* next = nullptr;
    ListNode() = default;
    ListNode(const ListNode&) = delete;
    ListNode& operator=(const ListNode&) = delete;
    virtual ~ListNode();
};

template <class T> T* nextOf(const T* node) { return static_cast<T*>(node->next); }

// With tail the node goes last; without, it is pushed at the head.
template <class T> void listAppend(T* node, T*& head, T** tail) {
    if (tail == nullptr) {
        node->next = head;
        head = node;
        return;
    }
    node->next = nullptr;
    if (*tail != nullptr)
        (*tail)->next = node;
    else
        head = node;
    *tail = node;
}

// Directly after `after`, or at the head when after is null.
template <class T> void listInsertAfter(T* node, T*& head, T* after, T*& tail) {
    if (after == nullptr) {
        node->next = head;
        head = node;
    } else {
        node->next = after->next;
        after->next = node;
    }
    if (node->next == nullptr) tail = node;
}

// Removes node given its predecessor (null for the head).
template <class T> void listUnlink(T* node, T*& head, T* previous, T*& tail) {
    if (previous == nullptr)
        head = nextOf(node);
    else
        previous->next = node->next;
    if (tail == node) tail = previous;
    node->next = nullptr;
}

// Joins the chain first..last behind the list.
template <class T> void listAppendChain(T* first, T*& head, T*& tail, T* last) {
    if (first == nullptr) return;
    if (tail != nullptr)
        tail->next = first;
    else
        head = first;
    tail = last;
}

// Qualifiers of rules and references.
inline constexpr int32_t QUAL_LOCAL = -2;
inline constexpr int32_t QUAL_ANONYMOUS = -1;
inline constexpr int32_t NAME_ROOT = -3;

// kindFlags of a grammar.
inline constexpr int32_t KIND_THIS_TAG = 1;
inline constexpr int32_t KIND_BNF = 2;
inline constexpr int32_t KIND_SRGS = 4;
inline constexpr int32_t KIND_DTMF = 0x100;

// Rule flags.
inline constexpr int32_t RULE_PUBLIC = 1;
inline constexpr int32_t RULE_MERGED = 2;
inline constexpr int32_t RULE_EXTERNAL = 4;
inline constexpr int32_t RULE_VISITED = 8;
inline constexpr int32_t RULE_PRODUCTIVE = 0x10;
inline constexpr int32_t RULE_IMPORTED_PUBLIC = 0x20;
inline constexpr int32_t RULE_VOID = 0x40;
inline constexpr int32_t RULE_IN_PROGRESS = 0x80;

// Item kind flags.
inline constexpr int32_t ITEM_TERMINAL = 1;
inline constexpr int32_t ITEM_BRACED = 2;

inline constexpr int32_t CFG_FORMAT_VERSION = 9;

struct CfgTag : ListNode {
    int32_t text = -1;  // tags index
};

struct CfgTranslation : ListNode {
    int32_t text = -1;      // tags index
    int32_t reference = 0;  // number of a BNF translation reference, 0 none
};

struct CfgLexicon : ListNode {
    SString uri;
    SString mediaType;
};

struct CfgItem : ListNode {
    int32_t kind = 0;
    int32_t qualifier = QUAL_LOCAL;  // terminals: language attachment or -2
    int32_t name = -1;               // terminals: terminals index
    CfgRule* rule = nullptr;
    CfgGrammar* grammar = nullptr;
    CfgTag* tags = nullptr;
    CfgTag* tagsTail = nullptr;

    ~CfgItem() override;
    bool isTerminal() const { return (kind & ITEM_TERMINAL) != 0; }
    // A terminal, or a reference to an external rule.
    bool isTerminalLike() const;
    // False (out-of-memory flag set) when memory runs out.
    bool addTag(int32_t text);
    // Same kind, qualifier, name, rule and tags; null without memory.
    CfgItem* clone() const;
    // The (word, tag) pair of an arc; -1 for no tag.
    LabelPair label();
};

struct CfgAlternative : ListNode {
    Weight weight = LOG_ZERO;
    CfgRule* rule = nullptr;
    CfgItem* items = nullptr;
    CfgItem* itemsTail = nullptr;
    CfgTranslation* translations = nullptr;
    CfgTranslation* translationsTail = nullptr;

    ~CfgAlternative() override;
    // LOG_ZERO keeps the alternative's own weight.
    void attachTo(CfgRule* owner, Weight w);
    // The item joins the alternative's list, which owns it from then on.
    void appendItem(std::unique_ptr<CfgItem> item);
    bool addTranslation(int32_t text, int32_t reference);
};

class CfgRule : public ListNode {
public:
    int32_t qualifier = QUAL_LOCAL;
    int32_t name = -1;
    int32_t flags = 0;
    CfgGrammar* grammar = nullptr;
    CfgSource* source = nullptr;
    CfgAlternative* alternatives = nullptr;
    CfgAlternative* alternativesTail = nullptr;
    int32_t alternativeCount = 0;
    int32_t referenceCount = 0;
    CfgRule* nextPublic = nullptr;
    int32_t recordIndex = 0;

    ~CfgRule() override;
    void addAlternative(CfgAlternative* alternative);
    void removeAlternative(CfgAlternative* previous, CfgAlternative* alternative);
    void deleteAlternatives();
    void normaliseWeights();
    void makePublic(int importMode);
    CfgRule* chooseStartRule();
    void makeRoot();
    // 1 yes, 2 in progress, 0 no; removes unproductive alternatives.
    int isProductive();
    bool has(int32_t flag) const { return (flags & flag) != 0; }
};

struct CfgImport : ListNode {
    int32_t ruleName = -1;  // -1: all public rules
    CfgSource* source = nullptr;
};

struct CfgSource : ListNode {
    int32_t name = -1;
    SString referrer;
    int32_t mediaType = -1;
    int32_t baseUri = -1;
    bool loaded = false;
    const void* text = nullptr;
    uint32_t textLength = 0;
    std::vector<CfgRule*> rulesByName;
    CfgImport* imports = nullptr;
    CfgImport* importsTail = nullptr;
    int32_t rootRule = -1;

    ~CfgSource() override;
};

// The header part of a grammar (also the header of its CFG image).
struct GrammarSource {
    char signature[8] = {'C', 'F', 'G', 'Q', 'V', 'D', 'L', 0};
    int32_t grammarName = -1;
    int32_t sourceName = -1;
    int32_t formatVersion = CFG_FORMAT_VERSION;
    int32_t kindFlags = 0;
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    int32_t codePage = -1;
    int32_t language = -1;
    int32_t tagFormat = -1;
    int32_t baseUri = -1;
    int32_t headerTagCount = 0;
    int32_t startRuleIndex = 0;
};

// What a grammar takes from the compiler's options when it is made.
struct GrammarOptions {
    bool numericTagsOnly = false;  // tags after BNF terminals begin with a digit
    int weightMode = 0;
    const std::atomic<int>* stop = nullptr;  // polled by the grammar's lexer
};

class CfgGrammar : public GrammarSource {
public:
    // An empty grammar with the options (null: the defaults); with
    // copyFrom, takes its header values and weight mode and enters itself
    // into copyFrom's derived chain (owned by it).
    CfgGrammar(CfgGrammar* copyFrom, const GrammarOptions* options);
    virtual ~CfgGrammar();
    CfgGrammar(const CfgGrammar&) = delete;
    CfgGrammar& operator=(const CfgGrammar&) = delete;

    void* allocate(size_t size);
    SString grammarNameText() const;
    bool weightsUsed() const { return weightMode == 1 || weightMode == 2; }
    void addHeaderTag(int32_t text);
    // "<n>", "<T%d>", "<g.n>", "<g.--ROOT-->".
    SString formatReference(int32_t qualifier, int32_t name) const;
    // The text of a table entry, empty for a bad index.
    SString ruleNameText(int32_t index) const;
    SString grammarStringText(int32_t index) const;
    // Text of a source's name for the grammar's kind.
    SString sourceNameText(const CfgSource* source) const;

    // Checks (0 or a compiler result).
    int checkPublicRules();
    // The CFG image of the grammar and reading one back (cfgimage unit).
    uint32_t imageSize() const;
    int loadImage(const void* bytes, uint32_t size);

    // Reports a message through the compiler (option 7 decides printing).
    void report(const SString& message) const;

    // New records bound to this grammar; null (out-of-memory flag) without
    // memory.
    CfgRule* newRule(int32_t qualifier, int32_t name);
    CfgItem* newItem();
    CfgItem* terminal(int32_t text, int32_t language);
    CfgItem* referenceByName(int32_t qualifier, int32_t name);
    CfgItem* referenceTo(CfgRule* rule);
    // Takes the weight; attached to rule and given the item when present
    // (freed when the alternative cannot be made).
    CfgAlternative* newAlternative(std::unique_ptr<CfgItem> firstItem, CfgRule* rule, Weight w);

    CfgRule* rules = nullptr;
    CfgRule* rulesTail = nullptr;
    CfgRule* startRule = nullptr;
    CfgRule* publicRules = nullptr;
    CfgRule* publicRulesTail = nullptr;
    CfgRule* rulesAfterParse = nullptr;
    CfgTag* headerTags = nullptr;
    CfgTag* headerTagsTail = nullptr;
    Arena arena;
    StringSet grammarStrings;
    StringSet terminals;
    StringSet ruleNames;
    StringSet tags;
    StringSet externals;
    bool numericTagsOnly = false;
    int weightMode = 0;
    int32_t failedQualifier = -1, failedName = -1;
    const std::atomic<int>* stop = nullptr;  // handed to the grammar's lexer
    int32_t anonymousCounter = 0;
    std::vector<std::unique_ptr<CfgGrammar>> derived;

private:
    bool loadItems(const uint8_t* image, const ImageLayout& layout, CfgAlternative* alternative, int32_t first,
                   int32_t end, const std::vector<CfgRule*>& loaded);
};

// A grammar being built from text.
class CfgGrammarBuild : public CfgGrammar {
public:
    CfgGrammarBuild(const SString& name, int formatCode, const GrammarOptions* options);
    ~CfgGrammarBuild() override;

    CfgRule* ruleOfCurrentSource(int32_t name) const;
    CfgRule* getOrCreateRule(int32_t qualifier, int32_t name);
    CfgRule* newAnonymousRule();
    CfgRule* defineRule(CfgRule* anonymous, int32_t qualifier, int32_t name);
    void declareExternal(CfgRule* rule);
    CfgSource* findOrAddSource(int32_t name, const SString& referrer, int32_t mediaType, int32_t baseUri);
    CfgImport* addImport(int32_t grammarName, int32_t ruleName, CfgSource* importer, int32_t mediaType,
                         int32_t baseUri);
    bool addLexicon(const SString& uri, const SString& mediaType);
    CfgRule* shareRule(CfgRule* rule);
    // found = true with the shared rule, or false with the key for
    // registerShared.
    CfgRule* findRepeat(const CfgItem* item, int32_t min, int32_t max, bool* found, std::vector<int32_t>* key);
    void registerShared(CfgRule* rule, std::vector<int32_t>&& key);
    // Appends the item (or the items of the group it stands for) to the
    // alternative, created with weight w when null; null without memory
    // (the item is freed, and so is an alternative made here).
    CfgAlternative* appendItemInlining(std::unique_ptr<CfgItem> item, CfgAlternative* alternative, bool mayInline,
                                       Weight w);

    int chooseBnfStartRule();
    int resolveReferences();

    // Replaces (destroying) the lexer.
    void setLexer(GrammarLexer* lexer);
    GrammarLexer* lexer() const { return lexer_; }

    const void* text = nullptr;
    uint32_t textLength = 0;
    CfgSource* sources = nullptr;
    CfgSource* sourcesTail = nullptr;
    CfgSource* currentSource = nullptr;
    CfgLexicon* lexicons = nullptr;

private:
    void placeNamedRule(CfgRule* rule);
    bool sourceSlot(CfgSource* source, int32_t name);
    void appendItemKey(std::vector<int32_t>& key, const CfgItem* item) const;
    // Resolution of one reference from source s; 1 found, 0 not found,
    // -1 ambiguous.
    int resolveItem(CfgItem* item, const CfgSource* s);
    int resolveQualified(CfgItem* item, const CfgSource* s);
    bool importsRuleOf(const CfgSource* s, int32_t qualifier, int32_t name, bool anyEntry) const;
    CfgSource* sourceNamed(int32_t name) const;

    GrammarLexer* lexer_ = nullptr;
    std::map<std::vector<int32_t>, CfgRule*> shared_;
    std::vector<CfgRule*> nameChains_;
};

}  // namespace grammar
