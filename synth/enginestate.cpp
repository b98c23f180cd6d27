#include "synth/enginestate.h"

#include <new>

#include "synth/runtime/plxstate.h"
#include "synth/textbuffer.h"

namespace synth {

using plx::devEngineOutputTemplate;
using plx::devEngineTemplate;
using plx::PlxEngineStateHooks;
using plx::plxSetEngineStateHooks;

EngineState* engineStateCreate() {
    auto* state = new (std::nothrow) EngineState{};
    if (state == nullptr) return nullptr;
    state->textDevice = devEngineTemplate();
    state->outputDevice = devEngineOutputTemplate();
    return state;
}

void engineFreeTextPairs(EngineState* state) {
    if (state == nullptr) return;
    state->textPair = tpairFree(state->textPair);
    state->errorPair = tpairFree(state->errorPair);
    state->concatPair = tpairFree(state->concatPair);
}

void engineStateFree(EngineState* state) {
    if (state == nullptr) return;
    engineFreeTextPairs(state);
    delete state;
}

void engineStateRegister() {
    static constexpr PlxEngineStateHooks kHooks = {engineStateCreate, engineStateFree};
    plxSetEngineStateHooks(&kHooks);
}

}  // namespace synth
