// Dispatch by language variant: a conditional dispatcher runs its body
// only while `dialect` is variant 8 and otherwise succeeds doing nothing.
#pragma once

#include "rules/constants.h"
#include "rules/procedure.h"
#include "synth/runtime/ruletests.h"

namespace jp {

enum class JpCall {
    Test,    // the dispatcher fails when the body fails
    Action,  // the body's result is ignored
};

// The statements of a conditional dispatcher inside its frame; `call` runs
// the body on the dispatcher's own locals.
template <class Call> bool jpDispatchBody(ProgramInstance* pi, RuleLocals& l, JpCall kind, Call&& call) {
    plxBeginStatement(pi, 1);
    if (plxTestEqShort(pi, &jpVars(pi).dialect, JP_VARIANT_8) != 0) {
        // Alternative 1: no body for this variant; the dispatcher is done.
        return plxResume(pi, &l.skip) == 1;
    }
    plxBeginStatementNoAlt(pi, 2);
    const int status = call();
    return kind == JpCall::Action || status == PLX_DONE;
}

}  // namespace jp
