// The working half of a module object: engine construction with the shared
// set-up, process and reset. The sentence analysis joins it later; until
// then fetched text yields no words and each output holds the queued items.
#pragma once

#include <cstdint>

#include "textanalysis/romimpl.h"

struct TextBuffer;

namespace dic {

class AnalysisEngine final : public RomImpl {
public:
    // Failures raise error 1 in the settings.
    explicit AnalysisEngine(RomSettings* settings);
    ~AnalysisEngine() override;

    int32_t process(char** out, int32_t flag) override;
    int32_t currentPosition() override;
    void reset() override;

private:
    void runSharedSetUp();
    int32_t takeOutput(char** out);
    int32_t formatEndOfInput(char** out);

    TextBuffer* output_ = nullptr;
    int32_t position_ = -1;
    bool counted_ = false;  // this engine is in the live-engine count
};

// Module-wide state shared by all engines (read under the engine Mutex).
int16_t liveEngineCount();
// The name given to the factory followed by "dic", or null while no engine lives.
const char* dictName();

}  // namespace dic
