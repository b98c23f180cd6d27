// Choosing a front end for a grammar text: format detection from the first
// words and the parser factory.
#pragma once

#include <memory>

#include "grammar/src/frontends/parserbase.h"

namespace grammar {

class XmlParserService;

// Format codes; the code plus one forces import mode.
inline constexpr int FORMAT_DETECT = -1;
inline constexpr int FORMAT_JSGF = 2;
inline constexpr int FORMAT_BNF = 4;
inline constexpr int FORMAT_ABNF = 8;
inline constexpr int FORMAT_XML = 16;

// The format code from the first words of a zero-terminated text of the
// string mode; -1 when none fits.
int detectGrammarFormat(int stringMode, const void* text);

// Creates the lexer (stored as the grammar's, replacing the previous one)
// and the parser for formatCode; a detected code is written back. 0, -6
// (no front end for the format), -32 (unknown format) or -50.
int createGrammarParser(std::unique_ptr<ParserBase>* parser, int* formatCode, int importMode, int stringMode,
                        CfgGrammarBuild* grammar, const SString& name, CfgSource* source, XmlParserService* xmlAdapter);

}  // namespace grammar
