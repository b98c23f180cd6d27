/*
 * Maps compiler result codes to constant texts and classifies source kinds and options. The texts
 * come from a linear search by code, so gaps in the numbering and the order of the rows do not
 * matter. The option defaults work the other way: the position in the array is the option number.
 * All of it is constant data, so returned texts stay valid and need no freeing.
 */
#include "grammar/src/support/compilercodes.h"

namespace grammar {

namespace {

struct CodeText {
    int code;
    const char* text;
};

// Keep each code to one row, since the search stops at the first match.
const CodeText kTexts[] = {
    {0, "OK"},
    {-1, "Missing baseforms"},
    {-2, "Missing externs"},
    {-3, "Invalid parameter"},
    {-4, "Invalid request"},
    {-6, "Not implemented"},
    {-7, "Missing includes"},
    {-10, "Invalid call sequence"},
    {-11, "Source not found"},
    {-12, "Parse rejected"},
    {-13, "Parse Accepting"},
    {-14, "Parse Accepting Final"},
    {-15, "Parse in Prefix"},
    {-16, "Parsed sentence is too long"},
    {-21, "Syntax error"},
    {-22, "Empty grammar"},
    {-23, "Invalid grammar"},
    {-24, "Too many states in grammar"},
    {-25, "Too many words in grammar"},
    {-26, "Too many annotations in grammar"},
    {-27, "Self embedding non terminal definition"},
    {-28, "Missing non terminal declaration"},
    {-29, "External non terminal declared"},
    {-30, "Empty non terminal"},
    {-31, "Loop in grammar"},
    {-32, "FSG format not supported"},
    {-33, "FSG corrupted"},
    {-34, "FSGwPool incompatible"},
    {-38, "Duplicate vocab ids"},
    {-39, "Duplicate extern"},
    {-40, "Invalid Id of grammar/extern/root rule"},
    {-41, "Fast match tree cannot be created because grammar contains loop (right recursion or \"+\")"},
    {-42, "Fast match tree cannot be created because its size is over the limit"},
    {-43, "Phonetic baseform could not be translated to leafemic"},
    {-44, "No rule defined as root"},
    {-45, "Source added by AddSource (e.g. CfgiSet) doesn't have valid signature"},
    {-48, "Public rule specified in filter not found"},
    {-49, "Ambiguous rule reference"},
    {-50, "Not enough memory"},
    {-52, "Straps selecting DM from Multiple large list FM did not generated conected graph"},
    {-53, "XML grammar syntax is not well formed XML document"},
    {-54, "XML grammar is not valid as requested by its DTD"},
    {-55, "Invalid or unknown encoding"},
    {-56, "Too many non terminals"},
    {-57, "Too many system symbols"},
    {-58, "Too many baseforms"},
    {-59, "Incompatible string coding in loaded source"},
    {-60, "Input FSM format corrupted"},
    {-61, "Lexeme vocab builder unknown error"},
    {-62, "No log tables found"},
    {-63, "Compilation was stopped by a user request"},
    {-101, "Buffer overflow"},
    {-102, "Invalid format"},
    {-103, "Invalid version"},
    {-104, "Corrupted format"},
    {-105, "Bad annotation"},
};

}  // namespace

const char* compilerErrorText(int code) {
    for (const CodeText& t : kTexts)
        if (t.code == code) return t.text;
    // Reached for a number such as -5 that has no row. The result is therefore not null, but the
    // code itself is not in the text; a caller that wants it shown has to add it.
    return "Invalid error code: ";
}

// Taken from the array itself, so it follows added rows; the row for 0 is counted too.
int compilerErrorTextCount() { return int(sizeof kTexts / sizeof kTexts[0]); }

// Compares whole values instead of testing bits, so a combination such as 6 is not a grammar text.
bool sourceKindIsGrammarText(int32_t kind) { return kind == 2 || kind == 4 || kind == 8 || kind == 16; }

// Each of these is a grammar text kind plus one, for example 2 and 3.
bool sourceKindIsIncludedGrammar(int32_t kind) { return kind == 3 || kind == 5 || kind == 9 || kind == 17; }

// Inserting or removing a row shifts the defaults of all later options. Rows 7, 13 and 14 hold the
// places of options whose live values are kept in compilerstate.cpp. A row missing at the end
// would silently read as 0.
const int compilerOptionDefaults[COMPILER_OPTION_COUNT] = {
    0,   // 0 generation mode
    1,   // 1 DetectHomophones
    1,   // 2 Minimalization
    2,   // 3 pre-merge
    3,   // 4 ImageDeterminizationGranularity
    0,   // 5 Expand2Tree
    0,   // 6 kept only
    0,   // 7 report messages (process-wide)
    -1,  // 8 cross-word penalty
    0,   // 9 validate ids
    0,   // 10 sequential ids
    0,   // 11 enrollment
    0,   // 12 kept only
    -1,  // 13 arena block size (process-wide)
    -1,  // 14 arena growth (process-wide)
    0,   // 15 weight mode
    0,   // 16 predecessor table
    0,   // 17 alternative vocabulary build
    1,   // 18 run sharing
    -1,  // 19 weight scale
    -1,  // 20 maximum node length
};

// Names the same three options that compilerGlobalOption and compilerSetGlobalOption handle; a
// further process-wide option has to be added in all three places.
bool compilerOptionIsGlobal(int option) {
    return option == OPT_REPORT_MESSAGES || option == OPT_ARENA_BLOCK_SIZE || option == OPT_ARENA_GROWTH;
}

}  // namespace grammar
