/*
 * Returns process-wide compiler state to a fixed baseline through four calls, so tests do not
 * inherit earlier settings.
 */
#include "grammar/tests/support/compilertestenv.h"

#include "grammar/src/support/compilerstate.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

void compilerTestReset() {
    compilerSetStringMode(0);
    compilerClearOutOfMemory();
    compilerSetGlobalOption(7, 0);
    installFormulaLogTables();
}

}  // namespace grammar
