// Parsing of stanza settings texts and command lines into DefSettings.
#include "toolkit/defsettings.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "syslayer/ralchar.h"
#include "toolkit/tool.h"
#include "toolkit/toolfiles.h"
#include "toolkit/toollog.h"

namespace tk {

namespace {

constexpr const char* kDefaultName = "default";
constexpr const char* kItemSeparators = "\t\n=";

// Links node at the tail of a first/last list.
template <typename Node> void linkLast(Node*& first, Node*& last, Node* node) {
    // node->next is not touched here, so it must still be null, as it is in a newly made node.
    node->prev = last;
    if (last)
        last->next = node;
    else
        first = node;
    last = node;
}

// Frees the stanza with its entries, items and strings but does not unlink it; the caller must
// have read stanza->next beforehand.
void freeStanza(DefStanza* stanza) {
    for (DefEntry* e = stanza->firstEntry; e != nullptr;) {
        DefEntry* next = e->next;
        std::free(e->key);
        std::free(e->value);
        delete e;
        e = next;
    }
    for (DefItem* it = stanza->firstItem; it != nullptr;) {
        DefItem* next = it->next;
        std::free(it->text);
        delete it;
        it = next;
    }
    std::free(stanza->name);
    delete stanza;
}

// Appends an entry; 0, or 16 without memory (message logged).
int addEntryTo(DefStanza* stanza, const char* key, const char* value, int line) {
    char* k = toolStrDup(key);
    if (k == nullptr) {
        toolLog(1, "Could not allocate memory for keyname");
        return 16;
    }
    char* v = toolStrDup(value);
    if (v == nullptr) {
        std::free(k);
        toolLog(1, "Could not allocate memory for value");
        return 16;
    }
    auto* entry = new (std::nothrow) DefEntry;
    if (entry == nullptr) {
        std::free(k);
        std::free(v);
        return 16;
    }
    // From here the entry owns both copies, and freeStanza releases them with free.
    entry->key = k;
    entry->value = v;
    entry->line = line;
    linkLast(stanza->firstEntry, stanza->lastEntry, entry);
    ++stanza->entryCount;
    return 0;
}

// Takes a length because text need not end after the item; the copy gets its own terminator, which
// itemTextLength does not count.
int addItemTo(DefStanza* stanza, const char* text, size_t length, int line) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    // A failed copy leaves item null too, so the one test below covers both allocations; free
    // accepts the null copy.
    auto* item = copy ? new (std::nothrow) DefItem : nullptr;
    if (item == nullptr) {
        std::free(copy);
        toolLog(1, "Could not allocate memory for item");
        return 16;
    }
    std::memcpy(copy, text, length);
    copy[length] = 0;
    item->text = copy;
    item->line = line;
    linkLast(stanza->firstItem, stanza->lastItem, item);
    ++stanza->itemCount;
    stanza->itemTextLength += length;
    return 0;
}

bool isAsciiLetter(char c) {
    // Setting bit 0x20 folds upper case onto lower case: 'Q' (0x51) becomes 'q' (0x71). The
    // neighbours stay outside the range: '@' becomes 0x60, just below 'a', and '[' becomes 0x7B,
    // just above 'z'.
    char lower = static_cast<char>(c | 0x20);
    return lower >= 'a' && lower <= 'z';
}

// Lines with these are exempt from the illegal-character rule.
bool isExemptLine(const char* line) {
    // "inputfiles" counts only at the start of the line, while the other two words match anywhere
    // and in this exact case.
    return ralStrNICmp(RAL_MODE_SBCS, line, "inputfiles", 10) == 0 || std::strstr(line, "DM") != nullptr ||
           std::strstr(line, "Description") != nullptr;
}

}  // namespace

const char* DefStanza::lookup(const char* key) const {
    if (key == nullptr) return nullptr;
    for (const DefEntry* e = firstEntry; e != nullptr; e = e->next)
        if (std::strcmp(e->key, key) == 0) return e->value;
    return nullptr;
}

const char* DefStanza::nextValue(const char* key) {
    if (key == nullptr) return nullptr;
    // The cursor moves over every entry examined, not just the matches, and is shared by all keys:
    // asking for another key goes on from there and misses earlier entries. At the end it rests on
    // the last entry, so further calls return null instead of starting over.
    for (DefEntry* e = entryCursor ? entryCursor->next : firstEntry; e != nullptr; e = e->next) {
        entryCursor = e;
        if (std::strcmp(e->key, key) == 0) return e->value;
    }
    return nullptr;
}

const char* DefStanza::nextItem(bool forward) {
    // A null cursor stands for both ends of the list: forward it leads to the first item, backward
    // to the last. Both directions share it, so turning round in mid-walk returns the neighbour of
    // the item returned last.
    if (forward)
        itemCursor = itemCursor ? itemCursor->next : firstItem;
    else
        itemCursor = itemCursor ? itemCursor->prev : lastItem;
    return itemCursor ? itemCursor->text : nullptr;
}

DefSettings::DefSettings(Tool* owner) : tool(owner) {}

DefSettings::~DefSettings() {
    std::free(path);
    for (DefStanza* s = first; s != nullptr;) {
        DefStanza* next = s->next;
        freeStanza(s);
        s = next;
    }
}

bool DefSettings::setPath(const char* newPath) {
    char* copy = nullptr;
    // The copy is made before the old path is freed, so a failure keeps the old path and newPath
    // may even point into it. A null newPath clears the path.
    if (newPath != nullptr && (copy = toolStrDup(newPath)) == nullptr) return false;
    std::free(path);
    path = copy;
    return true;
}

// The stanza comes back unlinked. It belongs to the settings, and is freed by their destructor,
// only after append or prepend.
DefStanza* DefSettings::makeStanza(const char* name, int line) {
    char* copy = toolStrDup(name);
    if (copy == nullptr) {
        toolLog(1, "Could not allocate memory for stanzaname");
        return nullptr;
    }
    auto* stanza = new (std::nothrow) DefStanza;
    if (stanza == nullptr) {
        std::free(copy);
        return nullptr;
    }
    stanza->name = copy;
    stanza->line = line;
    return stanza;
}

void DefSettings::append(DefStanza* stanza) {
    linkLast(first, last, stanza);
    ++stanzaCount;
}

void DefSettings::prepend(DefStanza* stanza) {
    stanza->next = first;
    if (first)
        first->prev = stanza;
    else
        last = stanza;
    first = stanza;
    ++stanzaCount;
}

// Decides by the current name, compared exactly, and not by the current pointer, which only
// parseText and findStanza move. Otherwise the target is the stanza appended last, so a new header
// must be appended before its lines arrive.
DefStanza* DefSettings::targetStanza() const {
    return std::strcmp(currentName, kDefaultName) == 0 ? defaultStanza : last;
}

// Only currentName is shortened, to 999 characters; the stanza keeps its full name. The format
// must take exactly one string.
void DefSettings::setCurrentName(const char* name, const char* tooLongFormat, int level) {
    size_t n = std::strlen(name);
    if (n >= DEF_NAME_FIELD) {
        toolLog(level, tooLongFormat, name);
        n = DEF_NAME_FIELD - 1;
    }
    std::memcpy(currentName, name, n);
    currentName[n] = 0;
}

int DefSettings::parseText(const char* text, size_t length, bool cutComments, bool allowEmptyValues) {
    // The default stanza exists before the first line is read, so lines ahead of any header have a
    // target, and a null text still leaves one empty stanza. After an error, the stanzas parsed so
    // far stay linked.
    DefStanza* stanza = makeStanza(kDefaultName, 0);
    if (stanza == nullptr) return 16;
    append(stanza);
    defaultStanza = current = stanza;
    setCurrentName(kDefaultName, "%s", 1);
    if (text == nullptr) return 0;
    char* line = static_cast<char*>(std::malloc(DEF_LINE_BUFFER));
    if (line == nullptr) return 16;
    const char* cursor = text;
    int rc = 0;
    // lineNo counts reads, so each piece of a line longer than the buffer gets a number of its own
    // and later numbers run ahead of the file.
    for (int lineNo = 1; rc == 0 && toolReadLine(line, DEF_LINE_BUFFER, &cursor, text + length); ++lineNo)
        rc = parseLine(line, lineNo, cutComments, allowEmptyValues);
    std::free(line);
    return rc;
}

int DefSettings::parseLine(char* line, int lineNo, bool cutComments, bool allowEmptyValues) {
    // An entry needs more than three characters as read (line feed and
    // comment included), so "a=1" followed by a line feed is an entry and a
    // last line "a=b" without one is an item.
    size_t lengthAsRead = std::strlen(line);
    // Tested before trimming and whatever cutComments says; a '#' further along the line is cut
    // only with cutComments.
    if (line[0] == '#') return 0;
    if (cutComments) toolCutAt(line, '#');
    int illegal = toolTrim(line, cutComments);
    if (illegal != 0 && !isExemptLine(line)) {
        toolLog(1, "Illegal character [%c] on line [%d]", illegal, lineNo);
        return 5;
    }
    size_t len = std::strlen(line);
    if (len == 0) return 0;
    bool hasEquals = std::strchr(line, '=') != nullptr;
    // A header ends in ':' and has no '=' anywhere: "x=y:" goes on as an entry and "a:b" as an
    // item.
    if (std::strchr(line, ':') != nullptr && !hasEquals && line[len - 1] == ':') return addHeader(line, lineNo);
    if (hasEquals && lengthAsRead > 3) return addEntry(line, lineNo, allowEmptyValues);
    return addItem(line, lineNo);
}

int DefSettings::addHeader(char* line, int lineNo) {
    // parseLine has checked that the last character is the colon, so the line is not empty here.
    line[std::strlen(line) - 1] = 0;
    DefStanza* stanza = makeStanza(line, lineNo);
    if (stanza == nullptr) return 16;
    append(stanza);
    setCurrentName(line, "Stanza name %s too large", 1);
    lastKind = 0;
    return 0;
}

int DefSettings::addEntry(char* line, int lineNo, bool allowEmptyValues) {
    // The first '=' splits the line, so "a=b=c" has the key "a" and the value "b=c".
    char* equals = std::strchr(line, '=');
    *equals = 0;
    char* key = line;
    toolTrim(key, false);
    if (*key == 0) {
        toolLog(1, "empty key on line [%d]", lineNo);
        return 5;
    }
    char* value = equals + 1;
    if (*value != 0) {
        toolTrim(value, false);
        toolCutAt(value, ';');
    }
    // Tested after the cut at ';', so a value made up of nothing but such a remark counts as
    // empty.
    if (*value == 0 && !allowEmptyValues) {
        toolLog(1, "empty value error on line [%d]", lineNo);
        return 5;
    }
    int rc = addEntryTo(targetStanza(), key, value, lineNo);
    if (rc == 0) lastKind = 1;
    return rc;
}

int DefSettings::addItem(char* line, int lineNo) {
    // Leading separators are skipped and the text up to the next one is kept; the rest of the line
    // is dropped. A final "a=b" without line feed thus becomes the item "a". Blanks do not
    // separate, so an item may contain them.
    const char* start = line + std::strspn(line, kItemSeparators);
    size_t length = std::strcspn(start, kItemSeparators);
    if (length == 0) {
        toolLog(1, "empty key on line [%d]", lineNo);
        return 5;
    }
    int rc = addItemTo(targetStanza(), start, length, lineNo);
    if (rc == 0) lastKind = 2;
    return rc;
}

DefStanza* DefSettings::findStanza(const char* name) {
    if (name == nullptr) return nullptr;
    for (DefStanza* s = first; s != nullptr; s = s->next)
        if (ralStrICmp(RAL_MODE_SBCS, s->name, name) == 0) {
            // A failed search leaves current as it was.
            current = s;
            return s;
        }
    return nullptr;
}

uint32_t DefSettings::flags(uint32_t allowed) {
    // The key must be spelled exactly "flags"; without a default stanza or such an entry the mask
    // is 0.
    const char* letters = defaultStanza ? defaultStanza->lookup("flags") : nullptr;
    if (letters == nullptr) return 0;
    constexpr uint32_t kQuiet = uint32_t{1} << ('q' - 'a');
    uint32_t result = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(letters); *p; ++p) {
        // Modulo 32, so an upper-case letter selects its lower-case bit.
        uint32_t bit = uint32_t{1} << ((*p - unsigned{'a'}) & 31u);
        if (allowed & bit) {
            result |= bit;
            if (result & kQuiet) toolSetVerbosity(TOOL_QUIET_VERBOSITY);
        } else {
            toolLog(2, "Flag [%c] is invalid", *p);
        }
    }
    return result;
}

int DefSettings::checkName(const char* name, int line, int& count) {
    // Only required names raise the count that checkNames compares with the tool's table; optional
    // ones pass uncounted.
    if (tool->isRequiredName(name)) {
        ++count;
        return 0;
    }
    if (tool->isOptionalName(name)) return 0;
    if (path != nullptr)
        toolLog(1, "Invalid value [%s] in file [%s] on line [%d]", name, path, line);
    else
        toolLog(1, "Invalid value [%s] in DEF file on line [%d]", name, line);
    return 1;
}

int DefSettings::checkNames() {
    if (tool == nullptr) return 0;
    int count = 0;
    for (const DefStanza* s = first; s != nullptr; s = s->next) {
        // Stanza names and entry keys are checked against the same tables, the default stanza's
        // name included; items are not checked. The first unknown name ends the check.
        if (checkName(s->name, s->line, count) != 0) return 1;
        for (const DefEntry* e = s->firstEntry; e != nullptr; e = e->next)
            if (checkName(e->key, e->line, count) != 0) return 1;
    }
    return count != tool->requiredCount ? -1 : 0;
}

// Creates the default stanza on first need, so atHead matters only for the call that creates it. A
// null result comes with rc 16.
DefStanza* DefSettings::commandDefault(bool atHead, int& rc) {
    rc = 0;
    if (defaultStanza != nullptr) return defaultStanza;
    DefStanza* stanza = makeStanza(kDefaultName, 0);
    if (stanza == nullptr) {
        rc = 16;
        return nullptr;
    }
    if (atHead)
        prepend(stanza);
    else
        append(stanza);
    defaultStanza = stanza;
    return stanza;
}

int DefSettings::argFlag(const char* arg, int argc, const char* const* argv, int& i) {
    char letter = static_cast<char>(arg[1] | 0x20);
    uint32_t bit = toolFlagBit(letter);
    uint32_t allowed = tool ? tool->allowedFlags : 0;
    uint32_t takesValue = tool ? tool->valueFlags : 0;
    if (!(allowed & bit) && !(takesValue & bit)) return 5;
    if (allowed & bit) {
        // tool cannot be null here, since allowed is 0 without one.
        tool->givenFlags |= bit;
        if (letter == 'q') toolSetVerbosity(TOOL_QUIET_VERBOSITY);
    }
    if (!(takesValue & bit)) return 0;
    // A letter may be in both masks; it is then recorded as a flag and takes a value as well. The
    // value is the next argument whatever it looks like, even one starting with '-'.
    if (i + 1 >= argc || argv[i + 1] == nullptr) return 5;
    // i is the caller's loop index; advancing it keeps parseArgs from reading the value as an
    // argument of its own.
    const char* value = argv[++i];
    int rc;
    DefStanza* stanza = commandDefault(true, rc);
    if (stanza == nullptr) return rc;
    // Keyed "/" plus the lower-case letter, whichever form was typed.
    const char key[3] = {'/', letter, 0};
    return addEntryTo(stanza, key, value, DEF_LINE_COMMAND);
}

int DefSettings::argStanza(const char* arg) {
    DefStanza* stanza = makeStanza(arg, DEF_LINE_COMMAND);
    if (stanza == nullptr) return 16;
    append(stanza);
    setCurrentName(arg, "Argument %s too large", 2);
    const char* dot = std::strrchr(arg, '.');
    // At least five characters means something must precede ".def": "x.def" sets the path, ".def"
    // alone does not. With several such arguments the last one wins.
    if (std::strlen(arg) >= 5 && dot != nullptr && ralStrICmp(RAL_MODE_SBCS, dot, ".def") == 0 && !setPath(arg)) {
        toolLog(1, "MEMORY ALLOCATION ERROR");
        return 16;
    }
    return 0;
}

int DefSettings::parseArgs(int argc, const char* const* argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) return 5;
    // Only the first argument is tested for '?'; further along, "/?" is taken as a stanza name.
    if ((argv[1][0] == '/' || argv[1][0] == '-') && argv[1][1] == '?') return 5;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr) continue;
        int rc;
        // Exactly two characters make a flag, so "-ab" becomes a stanza. arg[2] is read only once
        // arg[1] is known to be a letter, which keeps the test inside a lone "-".
        if ((arg[0] == '/' || arg[0] == '-') && isAsciiLetter(arg[1]) && arg[2] == 0) {
            rc = argFlag(arg, argc, argv, i);
        } else if (ralStrNICmp(RAL_MODE_SBCS, arg, "/name:", 6) == 0) {
            DefStanza* stanza = commandDefault(false, rc);
            // arg + 6 skips "/name:"; nothing after the colon stores an empty value.
            if (stanza != nullptr) rc = addEntryTo(stanza, "outputname", arg + 6, DEF_LINE_COMMAND);
        } else {
            rc = argStanza(arg);
        }
        // The first error ends the walk, but stanzas and entries already added remain.
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace tk
