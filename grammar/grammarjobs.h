// A grammar job: one grammar file item of a stanza on its way into the
// compiler, with the included grammars it asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tk {
struct DefStanza;
}  // namespace tk

namespace grammar {

struct GrammarPathParts {
    std::string directory;  // up to and including the last separator
    std::string name;
    std::string extension;  // from the last '.', dot included
    bool filled = false;
};

// Source kind of an extension (case-insensitive), or -1.
int grammarFormatOf(const std::string& extension);
// Include kind of a format, or -1 when it has none.
int grammarIncludeKindOf(int format);

class GrammarJob {
public:
    GrammarJob() = default;
    ~GrammarJob();
    GrammarJob(const GrammarJob&) = delete;
    GrammarJob& operator=(const GrammarJob&) = delete;

    // Splits the item (or the include name) into its parts and takes the
    // format from the extension; 0 or 5.
    int splitName(bool include, const std::string& includeName);
    int makeDirectory();
    int makeName();
    int readId();
    // Reads the item (or the include, in the job's directory); 0, 9, 10 or 16.
    int readText(bool include, const std::string& includeName);
    int applyCwp(tk::DefStanza& stanza, int itemLine);
    int applyWeights(tk::DefStanza& stanza, int itemLine);
    void freeText();
    // Hands the text over to the caller.
    char* releaseText();

    // The grammar name in the driver's string mode (terminated).
    const void* modeName() const { return modeName_.data(); }

    int id = -1;
    char* text = nullptr;
    uint32_t size = 0;
    int translations = 0;
    std::string item;
    std::string grammarName;  // directory and name, single-byte
    std::string directory;
    GrammarPathParts mainParts;
    GrammarPathParts includeParts;
    int format = -1;

private:
    std::vector<uint8_t> modeName_;
};

}  // namespace grammar
