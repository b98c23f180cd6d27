// The working half of a module object: engine construction with the shared
// set-up, and process, which hands out the tagged romaji text of the input
// sentence by sentence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "textanalysis/prosodybuilder.h"
#include "textanalysis/romajiformat.h"
#include "textanalysis/romimpl.h"

namespace dic {

class SentenceAnalyser;

class AnalysisEngine final : public RomImpl {
public:
    // Failures raise error 1 in the settings.
    explicit AnalysisEngine(RomSettings* settings);
    ~AnalysisEngine() override;

    int32_t process(char** out, int32_t flag) override;
    int32_t currentPosition() override;
    void reset() override;

    // The number of the last spell-out command examined.
    int32_t spellOutMode() const { return spellOut_; }

private:
    void runSharedSetUp();
    int32_t run(char** out, int32_t flag);
    // Fetches input and starts or continues the analysis; 1 to go on, else a status.
    int32_t start(char** out, int32_t* flag);
    // Prosody and output of the ready sentence; 1 when its output was empty.
    int32_t writeSentence(char** out);
    int32_t takeOutput(char** out);
    int32_t formatEndOfInput(char** out);
    FormatContext formatContext();

    TextBuffer* output_ = nullptr;
    std::unique_ptr<SentenceAnalyser> analyser_;
    std::unique_ptr<ProsodyBuilder> prosody_;
    std::vector<ProsodyPhrase> phrases_;
    std::string formatWork_;  // the formatter's text of a group, its memory kept
    bool moreText_ = false;
    bool newText_ = true;
    int32_t lastPosition_ = -1;
    // Characters read into outputs that had no word (a sentence of symbols
    // only): the next word's count covers them, so that the counts still add
    // up to the text.
    int32_t uncounted_ = 0;
    int32_t spellOut_ = 0;
    bool counted_ = false;  // this engine is in the live-engine count
};

// Module-wide state shared by all engines (read under the engine Mutex).
int16_t liveEngineCount();
// The name given to the factory followed by "dic", or null while no engine lives.
const char* dictName();

}  // namespace dic
