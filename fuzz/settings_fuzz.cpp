// The settings-file parser: stanzas, entries and items from any text, then
// the queries a tool makes of them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/defsettings.h"
#include "toolkit/tool.h"
#include "toolkit/toollog.h"

using tk::DefSettings;
using tk::DefStanza;
using tk::Tool;
using tk::toolFlagBit;

namespace {

class FuzzTool : public Tool {
public:
    int defineKeys() override {
        static const char* const required[] = {"inputfiles"};
        static const char* const optional[] = {"default", "flags", "outputdir"};
        allowedFlags = toolFlagBit('q') | toolFlagBit('u');
        return setNameTables(required, 1, optional, 3);
    }
    int validate() override { return 0; }
    void usage() override {}
    void banner() override {}
};

// Runs the parse and the queries in one of the four parse modes.
void parseAndQuery(const std::vector<char>& text, bool cutComments, bool emptyValues) {
    FuzzTool tool;
    if (tool.defineKeys() != 0) return;
    DefSettings settings(&tool);
    if (settings.parseText(text.data(), text.size(), cutComments, emptyValues) != 0) return;
    settings.flags(tool.allowedFlags);
    settings.checkNames();
    for (DefStanza* s = settings.first; s != nullptr; s = s->next) {
        DefStanza* found = settings.findStanza(s->name);
        if (found == nullptr) __builtin_trap();  // every parsed stanza can be found by its name
        found->lookup("inputfiles");
        while (found->nextValue("outputdir") != nullptr) {}
        while (found->nextItem(true) != nullptr) {}
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    toolSetVerbosity(0);
    std::vector<char> text(data, data + size);  // exactly sized: no terminator to lean on
    for (int mode = 0; mode < 4; ++mode) parseAndQuery(text, mode & 1, mode & 2);
    return 0;
}
