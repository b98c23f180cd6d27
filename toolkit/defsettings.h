// Stanza settings files and command lines: stanzas of key=value entries and
// plain items, with the stanza "default" before the first stanza header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tk {

class Tool;

constexpr int DEF_LINE_COMMAND = 9999;     // line number of command-line entries
constexpr size_t DEF_LINE_BUFFER = 10240;  // longer lines are read in pieces
constexpr size_t DEF_NAME_FIELD = 1000;    // current stanza name, at most 999 characters

struct DefEntry {
    char* key = nullptr;
    char* value = nullptr;
    int line = 0;
    DefEntry* next = nullptr;
    DefEntry* prev = nullptr;
};

struct DefItem {
    char* text = nullptr;
    int line = 0;
    DefItem* next = nullptr;
    DefItem* prev = nullptr;
};

struct DefStanza {
    int line = 0;  // of its header; 0 for the default stanza
    int entryCount = 0;
    int itemCount = 0;
    size_t itemTextLength = 0;
    char* name = nullptr;
    DefEntry* firstEntry = nullptr;
    DefEntry* lastEntry = nullptr;
    DefEntry* entryCursor = nullptr;
    DefItem* firstItem = nullptr;
    DefItem* lastItem = nullptr;
    DefItem* itemCursor = nullptr;
    DefStanza* next = nullptr;
    DefStanza* prev = nullptr;

    // Value of the first entry whose key equals key (case-sensitive), or null.
    const char* lookup(const char* key) const;
    // Value of the next entry with the key after the entry cursor, or null.
    const char* nextValue(const char* key);
    // Next (or, backward, previous) item text; null at the end, after which
    // the walk starts over.
    const char* nextItem(bool forward);
};

class DefSettings {
public:
    explicit DefSettings(Tool* tool);
    ~DefSettings();
    DefSettings(const DefSettings&) = delete;
    DefSettings& operator=(const DefSettings&) = delete;

    // 0, 5 (syntax error, message logged) or 16 (no memory).
    int parseText(const char* text, size_t length, bool cutComments, bool allowEmptyValues);
    // First stanza of that name, case-insensitively; it becomes current.
    DefStanza* findStanza(const char* name);
    // Mask of the valid letters of the default stanza's "flags" entry.
    uint32_t flags(uint32_t allowed);
    // 0, 1 (a name in neither table, message logged) or -1 (required missing).
    int checkNames();
    // Flags, value flags, "/name:" and stanzas from a command line; 0, 5 or 16.
    int parseArgs(int argc, const char* const* argv);
    // Replaces the settings path with a heap copy; false without memory.
    bool setPath(const char* path);

    int stanzaCount = 0;
    char currentName[DEF_NAME_FIELD] = "default";
    char* path = nullptr;
    DefStanza* first = nullptr;
    DefStanza* last = nullptr;
    DefStanza* defaultStanza = nullptr;
    DefStanza* current = nullptr;
    int lastKind = 0;  // 0 stanza header, 1 entry, 2 item
    Tool* tool = nullptr;

private:
    DefStanza* makeStanza(const char* name, int line);
    void append(DefStanza* stanza);
    void prepend(DefStanza* stanza);
    DefStanza* targetStanza() const;
    void setCurrentName(const char* name, const char* tooLongFormat, int level);
    int parseLine(char* line, int lineNo, bool cutComments, bool allowEmptyValues);
    int addHeader(char* line, int lineNo);
    int addEntry(char* line, int lineNo, bool allowEmptyValues);
    int addItem(char* line, int lineNo);
    int argFlag(const char* arg, int argc, const char* const* argv, int& i);
    int argStanza(const char* arg);
    DefStanza* commandDefault(bool atHead, int& rc);
    int checkName(const char* name, int line, int& count);
};

// A settings source: no file (for the command line) or a settings file read
// in text mode.
class DefReader {
public:
    explicit DefReader(Tool* tool);
    virtual ~DefReader();
    DefReader(const DefReader&) = delete;
    DefReader& operator=(const DefReader&) = delete;

    // Copies the path and opens the file; a null path opens nothing.
    // 0, 10 (open failed, logged) or 16.
    int openFile(Tool* tool, const char* path);
    // Up to n bytes of the open file, CR LF read as LF.
    virtual size_t read(char* buffer, size_t n);
    // Reads the whole file into text (NUL-terminated; the caller frees it
    // with free) and stores its length in the tool; 0, 5 or 16. The file is
    // closed in every case.
    int readAll();

    DefSettings* settings = nullptr;
    char* path = nullptr;
    FILE* file = nullptr;
    bool isOpen = false;
    char* text = nullptr;
    uint32_t fileSize = 0;

private:
    void close();
    Tool* owner = nullptr;
};

}  // namespace tk
