#include "synth/engineops.h"

#include <algorithm>
#include <cstring>

#include "synth/engineexternals.h"
#include "synth/enginestate.h"
#include "synth/klatt/audiocontext.h"
#include "synth/runtime/logicalfile.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstart.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/rules.h"
#include "synth/textbuffer.h"

namespace synth {

using klatt::FrameInterp;
using plx::LF_NONE;
using plx::PLX_DONE;
using plx::ProgramInstance;

namespace {

constexpr const char* kNoErrorText = "Unable to get error message from Tonquell.";

int finish(const EngineState* engine) { return engine->status.load() != ULQ_STATUS_OK ? 1 : 0; }

// Rule entries need the control stack, node pool, files and text pairs that
// only a successful start-up makes and freeResources or terminate removes.
bool canRunRules(const EngineState* engine) { return engine->started != 0 && engine->freed == 0; }

int addTextWith(ProgramInstance* pi, const char* text, int (*entry)(ProgramInstance*), bool skipEntryOnNoMemory) {
    EngineState* engine = pi->engine;
    int32_t idle = 0;
    if (!engine->busy.compare_exchange_strong(idle, 1)) {
        engine->status = ULQ_STATUS_BUSY;
        return 1;
    }
    bool runEntry = true;
    if (engine->textPair == nullptr) {
        engine->status = ULQ_STATUS_NO_TEXT_PAIR;
        runEntry = false;
    } else if (tpairPutInput(engine->textPair, text != nullptr ? text : "") == 0) {
        engine->status = ULQ_STATUS_NO_MEMORY;
        runEntry = !skipEntryOnNoMemory;
    }
    if (runEntry && canRunRules(engine)) {
        if (plxRunEntry(pi, entry) != PLX_DONE || plxAbortPending(pi)) engine->status = ULQ_STATUS_RULE_FAILED;
    }
    engine->busy = 0;
    return finish(engine);
}

int readPair(ProgramInstance* pi, TextBufferPair* pair, char* buf, int32_t size, int32_t* len) {
    // Nowhere to put the listing: the read fails and the listing stays.
    if (pair != nullptr && (buf == nullptr || len == nullptr)) return 1;
    if (pair != nullptr && tpairTakeOutput(pair, buf, std::max(size, 0), len) == 0) {
        pi->engine->status = ULQ_STATUS_NO_MEMORY;
    }
    return finish(pi->engine);
}

}  // namespace

void engBeginOp(ProgramInstance* pi) {
    pi->engine->status = ULQ_STATUS_OK;
    plxClearAbort(pi);
}

int engInitialize(ProgramInstance* pi) {
    engBeginOp(pi);
    EngineState* engine = pi->engine;
    if (engine->initialised) {
        engine->status = ULQ_STATUS_INIT_FAILED;
        return finish(engine);
    }
    engine->initialised = 1;
    if (plxStart(pi, 0, nullptr) <= 0) {
        engine->status = ULQ_STATUS_INIT_FAILED;
    } else {
        engine->started = 1;
        if (openEngineFiles(pi) != 0) {
            engine->status = ULQ_STATUS_INIT_FAILED;
        } else if (plxRunEntry(pi, init_entry) != PLX_DONE) {
            engine->status = ULQ_STATUS_RULE_FAILED;
        }
    }
    return finish(engine);
}

int engTerminate(ProgramInstance* pi) {
    engBeginOp(pi);
    EngineState* engine = pi->engine;
    if (engine->terminated) {
        engine->status = ULQ_STATUS_TERMINATED;
        return finish(engine);
    }
    engine->terminated = 1;
    if (canRunRules(engine)) {
        if (plxRunEntry(pi, terminate_entry) != PLX_DONE) engine->status = ULQ_STATUS_RULE_FAILED;
        // The terminate rule frees the text pairs, which the engine files
        // still name: no entry may read them from now on.
        engine->freed = 1;
    }
    return finish(engine);
}

int engAddText(ProgramInstance* pi, const char* text) { return addTextWith(pi, text, add_text_entry, false); }

int engAddTextFlush(ProgramInstance* pi, const char* text) {
    const int result = addTextWith(pi, text, add_text_flush_entry, true);
    drainIndexMarks(*pi->audio);
    return result;
}

int engReset(ProgramInstance* pi) {
    engBeginOp(pi);
    EngineState* engine = pi->engine;
    if (canRunRules(engine)) {
        plxResetVars(pi);
        clearIndexMarks(*pi->audio);
        drainIndexMarks(*pi->audio);
        if (plxResetStreamsAll(pi, 1) == 0 || plxResetRunState(pi) == 0) return 1;
        const uint8_t wordsin = lfFind(pi, "wordsin");
        if (wordsin != LF_NONE) lfClearLine(pi, wordsin);
        audioStop(*pi->audio);
        if (plxRunEntry(pi, init_entry) != PLX_DONE) engine->status = ULQ_STATUS_RULE_FAILED;
    }
    engine->busy = 0;
    engine->stopped = 0;
    return finish(engine);
}

int engReadPhonetic(ProgramInstance* pi, char* buf, int32_t size, int32_t* len) {
    return readPair(pi, pi->engine->textPair, buf, size, len);
}

int engReadConcat(ProgramInstance* pi, char* buf, int32_t size, int32_t* len) {
    return readPair(pi, pi->engine->concatPair, buf, size, len);
}

int engReadError(ProgramInstance* pi, char* buf, int32_t size, int32_t* len) {
    EngineState* engine = pi->engine;
    if (engine->textPair == nullptr) return 0;
    if (buf == nullptr || (engine->errorPair != nullptr && len == nullptr)) return 1;
    const int32_t n = std::max(size, 0);
    if (engine->errorPair == nullptr) {
        const size_t count = std::min(std::strlen(kNoErrorText), static_cast<size_t>(n));
        std::memcpy(buf, kNoErrorText, count);
        buf[count] = '\0';
        return 1;
    }
    tpairTakeOutput(engine->errorPair, buf, n, len);
    return 0;
}

int engStop(ProgramInstance* pi, int32_t on) {
    EngineState* engine = pi->engine;
    engine->stopped = on;
    lfSetStopRequest(pi, on);
    if (on != 0) {
        plxSetAbort(pi);
        // While an operation runs on another thread, the flags above are all a stop
        // may touch: that operation polls them and winds its synthesis down itself.
        if (engine->busy.load() == 0) audioStop(*pi->audio);
        return finish(engine);
    }
    // Nor may stop(0) reset under a running operation (the streams and run
    // state its rules are using): the reset waits for a stop or reset after
    // that operation has returned.
    if (engine->busy.load() != 0) return finish(engine);
    return engReset(pi);
}

int engClearPending(ProgramInstance* pi) {
    EngineState* engine = pi->engine;
    if (engine->busy.load()) {
        engine->status = ULQ_STATUS_BUSY;
        return 1;
    }
    if (engine->textPair != nullptr && tpairPutInput(engine->textPair, "") == 0) {
        engine->status = ULQ_STATUS_NO_MEMORY;
    } else if (canRunRules(engine) && plxRunEntry(pi, clear_pending_entry) != PLX_DONE) {
        engine->status = ULQ_STATUS_RULE_FAILED;
    }
    return finish(engine);
}

int engAbort(ProgramInstance* pi) {
    pi->engine->status = ULQ_STATUS_ABORTED;
    plxSetAbort(pi);
    return 0;
}

int engIsBusy(ProgramInstance* pi) { return pi->engine->busy.load() != 0 || audioBusy(*pi->audio) != 0 ? 1 : 0; }

int engSetOutputFile(ProgramInstance* pi, const char* name) {
    return audioSetOutputFile(*pi->audio, name) != 0 ? 0 : 1;
}

int engSetAudioCallback(ProgramInstance* pi, UlqAudioFn fn, void* user) {
    return audioSetCallback(*pi->audio, fn, user) != 0 ? 0 : 1;
}

int engInsertIndex(ProgramInstance* pi, int32_t value) { return insertIndexMark(*pi->audio, value) != 0 ? 0 : 1; }

int engFreeResources(ProgramInstance* pi) {
    audioStop(*pi->audio);
    engineFreeTextPairs(pi->engine);
    plxFreeControlBuffers(pi);
    plxFreeValueStack(pi);
    plxFreeInterest(pi);
    lfFreeAll(pi);
    pi->audio->interp = FrameInterp{};
    pi->engine->freed = 1;
    return 0;
}

}  // namespace synth
