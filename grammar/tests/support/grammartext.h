// Test helpers of the grammar model: a stable text form of a model (so that
// expected models read as text) and parsing a single-byte grammar text
// through the parser factory.
#pragma once

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "grammar/src/compiler/cfgi.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilerstate.h"

namespace grammar {

namespace grammartext {

inline std::string text(const void* modeText) {
    return modeText != nullptr ? std::string(static_cast<const char*>(modeText)) : std::string("?");
}

inline std::string sstr(const SString& s) { return s.data() != nullptr ? text(s.data()) : std::string(); }

// One line per rule that is not merged away, in list order:
//   <name> [flags] = [p] item item -> "piece"@ref | [p] ...
// Items: words as text (with :tag), references as printed references
// (braced ones inside {}), probabilities with two decimals ("-" without a
// weight).
inline std::string print(const CfgGrammar& g) {
    std::string out;
    for (const CfgRule* r = g.rules; r != nullptr; r = nextOf(r)) {
        if (r->has(RULE_MERGED)) continue;
        out += sstr(g.formatReference(r->qualifier, r->name));
        if ((r->flags & (RULE_PUBLIC | RULE_EXTERNAL | RULE_VOID)) != 0) {
            char f[16];
            std::snprintf(f, sizeof f, " [%x]", unsigned(r->flags & (RULE_PUBLIC | RULE_EXTERNAL | RULE_VOID)));
            out += f;
        }
        out += " =";
        bool first = true;
        for (const CfgAlternative* a = r->alternatives; a != nullptr; a = nextOf(a)) {
            out += first ? " " : " | ";
            first = false;
            if (a->weight == LOG_ZERO) {
                out += "[-]";
            } else {
                char w[24];
                std::snprintf(w, sizeof w, "[%.2f]", std::pow(10.0, double(a->weight) / 1e8));
                out += w;
            }
            for (const CfgItem* i = a->items; i != nullptr; i = nextOf(i)) {
                out += " ";
                std::string item;
                if (i->isTerminal())
                    item = text(g.terminals.get(i->name));
                else if (i->rule != nullptr)
                    item = sstr(g.formatReference(i->rule->qualifier, i->rule->name));
                else
                    item = sstr(g.formatReference(i->qualifier, i->name));
                if ((i->kind & ITEM_BRACED) != 0) item = "{" + item + "}";
                for (const CfgTag* t = i->tags; t != nullptr; t = nextOf(t)) item += ":" + text(g.tags.get(t->text));
                out += item;
            }
            if (a->translations != nullptr) {
                out += " ->";
                for (const CfgTranslation* t = a->translations; t != nullptr; t = nextOf(t))
                    out += " \"" + text(g.tags.get(t->text)) + "\"@" + std::to_string(t->reference);
            }
        }
        out += "\n";
    }
    return out;
}

struct Parsed {
    std::unique_ptr<CfgGrammarBuild> grammar;
    std::string source;  // the text the lexer reads
    int result = 0;
    std::string message;
    int line = 0, column = 0;
};

// Parses single-byte text as the main grammar "g" of the given format.
inline std::unique_ptr<Parsed> parse(const std::string& source, int format = FORMAT_BNF, bool numericTags = false,
                                     const GrammarOptions* options = nullptr) {
    compilerSetStringMode(0);
    auto p = std::make_unique<Parsed>();
    p->source = source;
    p->grammar = std::make_unique<CfgGrammarBuild>(SString::fromSbcs("g"), format, options);
    CfgGrammarBuild* g = p->grammar.get();
    g->numericTagsOnly = numericTags;
    g->text = p->source.c_str();
    g->textLength = uint32_t(p->source.size());
    CfgSource* s = g->findOrAddSource(g->sourceName, SString(), -1, -1);
    s->loaded = true;
    s->text = g->text;
    s->textLength = g->textLength;
    g->currentSource = s;
    std::unique_ptr<ParserBase> parser;
    int code = format;
    p->result = createGrammarParser(&parser, &code, 0, 0, g, SString::fromSbcs("g"), s, nullptr);
    if (p->result != 0) return p;
    p->result = parser->parse();
    SString message;
    parser->getResult(&message);
    p->message = sstr(message);
    parser->errorPosition(&p->line, &p->column, nullptr);
    g->rulesAfterParse = g->rules;
    return p;
}

// The checks in their order for a BNF main grammar; the first failure.
inline int check(CfgGrammarBuild& g) {
    int r = g.chooseBnfStartRule();
    if (r == 0) r = g.resolveReferences();
    if (r == 0) r = g.checkPublicRules();
    return r;
}

}  // namespace grammartext

}  // namespace grammar
