// Procedures of the phases that are not built yet. Each enters its frame
// and fails, so that callers take their failure paths: the back end builds
// words, phones and syllables, and the prosody chain behind them stops.
#include "rules/procedure.h"
#include "rules/procedures.h"

namespace jp {

namespace {

int notBuilt(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [](RuleLocals&) { return false; });
}

// The back end's segment targets and pause runs: they succeed doing
// nothing, so that the prosody chain runs through every syllable.
int succeedEmpty(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [](RuleLocals&) { return true; });
}

}  // namespace

int assign_segment_targets(ProgramInstance* pi) { return succeedEmpty(pi); }
int emit_phrase_parameters(ProgramInstance* pi, TypedSlot*) { return succeedEmpty(pi); }

int segment_extra(ProgramInstance* pi) { return notBuilt(pi); }
int consonant_targets(ProgramInstance* pi) { return notBuilt(pi); }
int vowel_targets(ProgramInstance* pi) { return notBuilt(pi); }
int vowel_a_rule(ProgramInstance* pi, TypedSlot*) { return notBuilt(pi); }

}  // namespace jp
