/*
 * Fills rule variables at start-up: the voice tables, the voice constants and three defaults that
 * are written twice. init_rule_constants drives the order, and its last step reaches
 * dialect_defaults through a wrapper that overwrites the first defaults. The bodies run as lambdas
 * under jpRule and write the shared variables that jpVars returns.
 */
#include "rules/constants.h"

#include "rules/procedure.h"
#include "rules/procedures.h"

namespace jp {

int init_rule_constants(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatementNoAlt(pi, 1);
        init_voice_tables(pi);
        plxBeginStatementNoAlt(pi, 3);
        jpSetShort(pi, &v.sentence_end_pause, JP_SENTENCE_END_PAUSE_FIRST);
        jpSetShort(pi, &v.default_pause, JP_DEFAULT_PAUSE_FIRST);
        jpSetShort(pi, &v.phonetic_input_mode, JP_PHONETIC_INPUT_MODE_FIRST);
        plxBeginStatementNoAlt(pi, 4);
        // Has to follow the three writes above because it replaces them: the pauses go from 400 to
        // 700 and from 150 to 300, the input mode from 2 to 1.
        apply_default_settings(pi);
        return true;
    });
}

int init_voice_tables(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatementNoAlt(pi, 1);
        // Stops at JP_TABLE_VOICES, not JP_VOICE_COUNT, since the ninth row of kJpVoices has no
        // rule variable.
        for (int voice = 0; voice < JP_TABLE_VOICES; ++voice) {
            for (int column = 0; column < JP_VOICE_VALUES; ++column) {
                jpSetShort(pi, &v.voices[voice][column], kJpVoices[voice][column]);
            }
        }
        plxBeginStatementNoAlt(pi, 2);
        set_voice_constants(pi);
        return true;
    });
}

int set_voice_constants(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatementNoAlt(pi, 1);
        // Index 0 is set 1: its 65, 30, 46, 92 repeat columns b, f, s, v of voice 1, so change
        // both tables together.
        for (int set = 0; set < JP_VOICE_CONSTANT_SETS; ++set) {
            for (int i = 0; i < JP_VOICE_CONSTANT_VALUES; ++i) {
                jpSetShort(pi, &v.voice_constants[set][i], kJpVoiceConstants[set][i]);
            }
        }
        return true;
    });
}

int set_dialect_variant8(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        jpSetShort(pi, &jpVars(pi).dialect, JP_VARIANT_8);
        return true;
    });
}

int dialect_defaults(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatementNoAlt(pi, 1);
        jpSetShort(pi, &v.sentence_end_pause, JP_SENTENCE_END_PAUSE);
        jpSetShort(pi, &v.default_pause, JP_DEFAULT_PAUSE);
        jpSetShort(pi, &v.phonetic_input_mode, JP_PHONETIC_INPUT_MODE);
        return true;
    });
}

int empty_hook(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [](RuleLocals&) { return true; });
}

}  // namespace jp
