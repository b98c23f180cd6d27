/*
 * Reads FSM text one line at a time and tells arcs from final states by the kinds of the tokens in
 * order. Callers repeat fsmParseLine until it returns FSM_L_END. After an error the reader may
 * stand in the middle of a line, so going on needs a reset.
 */
#include "grammar/src/frontends/fsmparser.h"

#include <cstring>

namespace grammar {

FsmParser::FsmParser(const void* text, int mode, uint32_t lengthBytes)
    : chars_(text, mode, lengthBytes), tokens_(chars_) {}

namespace {

// Copies the text because value.text points into the token reader's buffer, which the next token
// overwrites.
void copyText(FsmLine* line, const FsmTokenValue& value, int mode) {
    const uint8_t* src = static_cast<const uint8_t*>(value.text);
    size_t n = 0;
    if (src != nullptr) {
        // One zero byte may be half of an ordinary 16-bit character, so only a pair of them ends
        // the text. Both loops stop by 80 bytes and leave room for the two zeros.
        if (mode == 1) {
            while (n + 1 < FSM_TOKEN_BYTES + 1 && (src[n] != 0 || src[n + 1] != 0)) n += 2;
        } else {
            while (n < FSM_TOKEN_BYTES && src[n] != 0) ++n;
        }
        std::memcpy(line->text, src, n);
    }
    line->text[n] = 0;
    line->text[n + 1] = 0;
}

// The end of the text counts too, so the last line needs no break.
bool endsLine(int kind) { return kind == FSM_T_END || kind == FSM_T_BREAK; }

}  // namespace

int fsmParseLine(FsmParser& parser, FsmLine* line) {
    *line = FsmLine{};
    FsmTokenReader& tokens = parser.tokens();
    FsmTokenValue value;
    int kind = tokens.nextToken(&value);
    while (kind == FSM_T_BREAK) kind = tokens.nextToken(&value);
    if (kind == FSM_T_END) return FSM_L_END;
    if (kind != FSM_T_INTEGER) return FSM_L_ERROR;
    line->source = value.integer;

    kind = tokens.nextToken(&value);
    if (endsLine(kind)) return FSM_L_FINAL;
    if (kind == FSM_T_REAL) {
        // "state cost": only the end of the line may follow.
        line->weight = value.weight;
        return endsLine(tokens.nextToken(&value)) ? FSM_L_FINAL : FSM_L_ERROR;
    }
    if (kind != FSM_T_INTEGER) return FSM_L_ERROR;
    // Either a cost or a destination, which only the next token settles: "4 7" makes state 4 final
    // with cost 7, "4 7 a" is an arc to state 7.
    const int32_t second = value.integer;

    kind = tokens.nextToken(&value);
    if (endsLine(kind)) {
        line->weight = warithFromInt(second);
        return FSM_L_FINAL;
    }
    line->destination = second;
    int result = FSM_L_ERROR;
    switch (kind) {
    case FSM_T_BRACKET:
        line->bracket = value.integer;
        result = FSM_L_BRACKET;
        break;
    case FSM_T_WORD:
    case FSM_T_WORD_NUMBER:
    case FSM_T_INTEGER:
    case FSM_T_REAL:
        // A number in the label position is a word spelled by its digits.
        copyText(line, value, parser.mode());
        if (kind == FSM_T_WORD_NUMBER) line->number = value.integer;
        result = FSM_L_WORD;
        break;
    case FSM_T_SPECIAL:
    case FSM_T_SPECIAL_NUMBER:
        copyText(line, value, parser.mode());
        if (kind == FSM_T_SPECIAL_NUMBER) line->number = value.integer;
        result = FSM_L_SPECIAL;
        break;
    case FSM_T_EPSILON: result = FSM_L_EPSILON; break;
    default: return FSM_L_ERROR;
    }

    // A cost after the label must be written as a real: "0 1 a 3.0" is accepted and "0 1 a 3" is
    // an error.
    kind = tokens.nextToken(&value);
    if (kind == FSM_T_REAL) {
        line->weight = value.weight;
        kind = tokens.nextToken(&value);
    }
    return endsLine(kind) ? result : FSM_L_ERROR;
}

}  // namespace grammar
