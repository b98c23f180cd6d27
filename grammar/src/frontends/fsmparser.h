// Lines of FSM text: arcs "src dst label [cost]" and final states
// "state [cost]" / "state n".
#pragma once

#include <cstdint>

#include "grammar/src/frontends/fsmlexer.h"
#include "grammar/src/support/warith.h"

namespace grammar {

// Results of fsmParseLine.
enum FsmLineResult : int {
    FSM_L_ERROR = 0,
    FSM_L_END = 1,
    FSM_L_FINAL = 2,
    FSM_L_BRACKET = 3,
    FSM_L_WORD = 4,
    FSM_L_SPECIAL = 5,
    FSM_L_EPSILON = 6,
};

inline constexpr int FSM_TEXT_BYTES = FSM_TOKEN_BYTES + 2;

struct FsmLine {
    int32_t source = -1;
    int32_t destination = -1;
    Weight weight = 0;
    int32_t bracket = -1;
    int32_t word = -1;
    uint8_t text[FSM_TEXT_BYTES] = {};  // the label's text, zero-ended in the string mode
    int32_t number = -1;                // the parenthesis number
};

class FsmParser {
public:
    FsmParser(const void* text, int mode, uint32_t lengthBytes);
    FsmParser(const FsmParser&) = delete;
    FsmParser& operator=(const FsmParser&) = delete;

    FsmTokenReader& tokens() { return tokens_; }
    FsmCharReader& chars() { return chars_; }
    int mode() const { return chars_.mode(); }

private:
    FsmCharReader chars_;
    FsmTokenReader tokens_;
};

// Parses the next line into *line (reset first).
int fsmParseLine(FsmParser& parser, FsmLine* line);

}  // namespace grammar
