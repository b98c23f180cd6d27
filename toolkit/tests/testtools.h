// A minimal tool for the framework tests: the masks and tables are set by
// each test.
#pragma once

#include <string>

#include "toolkit/defsettings.h"
#include "toolkit/tool.h"

namespace tktest {

class PlainTool : public tk::Tool {
public:
    int defineKeys() override { return 0; }
    int validate() override { return 0; }
    void usage() override {}
    void banner() override {}
};

// "name@line(key=value@line;'item'@line;)" for every stanza, in list order.
inline std::string dump(const tk::DefSettings& s) {
    std::string out;
    for (const tk::DefStanza* st = s.first; st != nullptr; st = st->next) {
        if (!out.empty()) out += " ";
        out += std::string(st->name) + "@" + std::to_string(st->line) + "(";
        for (const tk::DefEntry* e = st->firstEntry; e; e = e->next)
            out += std::string(e->key) + "=" + e->value + "@" + std::to_string(e->line) + ";";
        for (const tk::DefItem* i = st->firstItem; i; i = i->next)
            out += "'" + std::string(i->text) + "'@" + std::to_string(i->line) + ";";
        out += ")";
    }
    return out;
}

}  // namespace tktest
