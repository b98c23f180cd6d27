// The vocabulary every compiler unit shares: result codes with their texts,
// source kinds, the extra argument of addSource and option numbers.
#pragma once

#include <cstdint>

namespace grammar {

enum CompilerResult : int {
    CMP_OK = 0,
    CMP_MISSING_BASEFORMS = -1,
    CMP_MISSING_EXTERNS = -2,
    CMP_INVALID_PARAMETER = -3,
    CMP_INVALID_REQUEST = -4,
    CMP_NOT_IMPLEMENTED = -6,
    CMP_MISSING_INCLUDES = -7,
    CMP_INVALID_CALL_SEQUENCE = -10,
    CMP_SOURCE_NOT_FOUND = -11,
    CMP_SYNTAX_ERROR = -21,
    CMP_EMPTY_GRAMMAR = -22,
    CMP_INVALID_GRAMMAR = -23,
    CMP_TOO_MANY_STATES = -24,
    CMP_FSG_FORMAT = -32,
    CMP_FSG_CORRUPTED = -33,
    CMP_FSG_POOLS_INCOMPATIBLE = -34,
    CMP_VOCAB_VERSION = -35,
    CMP_DUPLICATE_IDS = -38,
    CMP_DUPLICATE_EXTERN = -39,
    CMP_INVALID_ID = -40,
    CMP_UNTRANSLATABLE_BASEFORM = -43,
    CMP_BAD_SIGNATURE = -45,
    CMP_FILTER_RULE_NOT_FOUND = -48,
    CMP_OUT_OF_MEMORY = -50,
    CMP_LEVELS_NOT_CONNECTED = -52,
    CMP_XML_NOT_WELL_FORMED = -53,
    CMP_XML_NOT_VALID = -54,
    CMP_TOO_MANY_BASEFORMS = -58,
    CMP_INCOMPATIBLE_CODING = -59,
    CMP_FSM_CORRUPTED = -60,
    CMP_NO_LOG_TABLES = -62,
    CMP_STOPPED = -63,
};

// Results at or below this stay set and refuse the bracketed operations.
inline constexpr int CMP_REFUSING_LIMIT = -21;

// The constant text of a result code; "Invalid error code: " for any code
// without a text.
const char* compilerErrorText(int code);
// Number of codes that have a text.
int compilerErrorTextCount();

enum SourceKind : int32_t {
    SRC_JSGF = 2,
    SRC_JSGF_INCLUDE = 3,
    SRC_BNF = 4,
    SRC_BNF_INCLUDE = 5,
    SRC_ABNF = 8,
    SRC_ABNF_INCLUDE = 9,
    SRC_XML = 16,
    SRC_XML_INCLUDE = 17,
    SRC_CFG_IMAGE = 32,
    SRC_CFGS = 64,
    SRC_EXTERN = 128,
    SRC_FSG_IMAGE = 512,
    SRC_FSG_WITH_POOLS = 1024,
    SRC_VOCAB_IMAGE = 2048,
    SRC_VOCAB_SET = 2112,
    SRC_READY_NETWORK = 6144,
    SRC_VOCAB_SWAP = 10240,
    SRC_VOCAB_REFUSED = 18432,
    SRC_FSM_TEXT = 32768,
    SRC_FSM_NETWORK = 131072,
};

bool sourceKindIsGrammarText(int32_t kind);      // 2, 4, 8, 16
bool sourceKindIsIncludedGrammar(int32_t kind);  // 3, 5, 9, 17

// The extra argument of addSource: word 0 a tag (1 for the records that
// carry data), word 1 the data (include names, network data, a filter of
// ids or a base text, by kind).
struct CompilerSourceExtra {
    int32_t word0;
    const void* word1;
};

inline constexpr int COMPILER_OPTION_COUNT = 21;
enum CompilerOption : int {
    OPT_GENERATION_MODE = 0,
    OPT_DETECT_HOMOPHONES = 1,
    OPT_MINIMALIZATION = 2,
    OPT_PRE_MERGE = 3,
    OPT_DETERMINIZATION_GRANULARITY = 4,
    OPT_EXPAND_TO_TREE = 5,
    OPT_REPORT_MESSAGES = 7,
    OPT_CROSS_WORD_PENALTY = 8,
    OPT_VALIDATE_IDS = 9,
    OPT_SEQUENTIAL_IDS = 10,
    OPT_ENROLLMENT = 11,
    OPT_ARENA_BLOCK_SIZE = 13,
    OPT_ARENA_GROWTH = 14,
    OPT_WEIGHT_MODE = 15,
    // Not 0: the per-grammar networks carry a predecessor table.
    OPT_PREDECESSOR_TABLE = 16,
    OPT_ALTERNATIVE_VOCABULARY = 17,
    // Not 0: a node's leafeme run reuses an identical earlier run.
    OPT_RUN_SHARING = 18,
    // 0..100000, -1 taken as 10000: the leafeme network's root penalty and
    // the scale of the per-grammar networks' link weights and final costs.
    OPT_WEIGHT_SCALE = 19,
    // Leafemes per network node; -1 and 256 or more taken as 255.
    OPT_MAX_NODE_LENGTH = 20,
};

// Defaults of the options that live in an implementation (options 7, 13
// and 14 are process-wide; option 6 reads 0 until it is set).
extern const int compilerOptionDefaults[COMPILER_OPTION_COUNT];
bool compilerOptionIsGlobal(int option);

}  // namespace grammar
