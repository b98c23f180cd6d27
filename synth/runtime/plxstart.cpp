/*
 * Takes a program instance whose module states exist through start-up in a fixed order: start
 * argument, trace limits and interpreter defaults, logical files, control and stream set-up, then
 * the run-state reset. The first failing step ends the sequence with 0, and nothing already done
 * is undone. The interrupt hook doubles as the mark of a started instance, so once it is set a
 * later start is refused, even after a failed attempt.
 */
#include "synth/runtime/plxstart.h"

#include "synth/runtime/devicedriver.h"
#include "synth/runtime/lexicon.h"
#include "synth/runtime/logicalfile.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/tracestate.h"

namespace plx {

namespace {

// Start-up errors make their step fail without any text.
int silentError(ProgramInstance*, const char*, const char*, const char*, const char*) { return 0; }

struct InteractiveFile {
    const char* name;
    int mode;
};

// One mode serves both the attach and the open, so the two cannot disagree.
constexpr InteractiveFile kNullFiles[] = {{"pgmin", LF_MODE_INPUT},
                                          {"pgmout", LF_MODE_OUTPUT},
                                          {"cmdin", LF_MODE_INPUT},
                                          {"cmdout", LF_MODE_OUTPUT},
                                          {"prompt", LF_MODE_OUTPUT}};

bool setUpFiles(ProgramInstance* instance) {
    TraceState* trace = instance->trace;
    if (lfSetupInteractive(instance, instance->lfileCount + trace->extraLogicalFiles, silentError) == 0) return false;
    // Names below firstProgramFile are skipped: with firstProgramFile 5 and lfileCount 8, names 5,
    // 6 and 7 are defined.
    for (int i = instance->files->firstProgramFile; i < instance->lfileCount; ++i) {
        if (lfDefine(instance, instance->lfileNames[i]) == LF_NONE) return false;
    }
    for (const InteractiveFile& file : kNullFiles) {
        if (lfAttachBuffer(instance, lfFind(instance, file.name), "null", &devNullTemplate(), nullptr, file.mode) ==
            0) {
            return false;
        }
    }
    for (const InteractiveFile& file : kNullFiles) {
        if (lfOpen(instance, file.name, file.mode) == 0) return false;
    }
    return true;
}

}  // namespace

int plxStartProgram(ProgramInstance* instance) {
    if (instance == nullptr || instance->files == nullptr || instance->trace == nullptr ||
        instance->interp == nullptr || instance->control == nullptr) {
        return 0;
    }
    LogicalFileTable* files = instance->files;
    if (files->interruptHook != nullptr) return 0;
    // An interrupt now sets the abort flag in `interp`, which is why the null checks above must
    // come first.
    files->interruptHook = plxSetAbort;
    instance->trace->statementCount = 0;
    instance->trace->statementLimit = TRACE_STATEMENT_LIMIT;
    InterpState* interp = instance->interp;
    interp->interestMode = 0;
    interp->consistencyChecks = 1;
    interp->linkBase = instance->streamCount + 6;
    if (!setUpFiles(instance)) return 0;
    // The chain stops at the first step that returns 0, so no later step runs after a failed one.
    if (plxControlSetup(instance) == 0 || plxCreateInterest(instance) == 0 || plxResetStreamsAll(instance, 1) == 0 ||
        plxBindDescriptors(instance) == 0) {
        return 0;
    }
    return 1;
}

int plxStart(ProgramInstance* instance, int argumentCount, const char* const* arguments) {
    if (instance == nullptr || instance->trace == nullptr) return 0;
    // Started before: leave everything as it is.
    if (instance->files != nullptr && instance->files->interruptHook != nullptr) return 0;
    // The first argument is not counted: with 3 arguments the count is 2 and arguments[1] is kept.
    instance->trace->startArgumentCount = argumentCount - 1;
    instance->trace->startArgument = argumentCount >= 2 && arguments != nullptr ? arguments[1] : nullptr;
    if (plxStartProgram(instance) == 0) return 0;
    return plxResetRunState(instance) != 0 ? 1 : 0;
}

}  // namespace plx
