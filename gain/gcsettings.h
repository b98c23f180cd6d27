// GAINPROF's settings file: the key table, line syntax and the final check.
#pragma once

#include <cstdint>
#include <string>

namespace gainprof {

struct GcSettings {
    std::string pcmOutputName;  // raw recording dump, empty = none
    std::string gainData;       // kept, nothing is written to it
    int32_t gainStep = 1;
    int32_t gainTime = 1000;  // ms of recording per gain
    std::string log;
    std::string outputDir;
    std::string outputName;  // without a trailing ".h"
    std::string headerName, leName, beName;
    std::string codecId, micId;
    int32_t maxGain = 100;
    int32_t minGain = 0;
    int32_t hysteresisThreshold = 200;
    int32_t userValue = 0;
    int32_t maxAbsClipLevel = 32000;
    int32_t minAbsRefLevel = 29000;
    int32_t varPct100ths = 18;

    // Which keys were given (for duplicates and the required ones).
    bool havePcmOutputName = false, haveGainData = false, haveGainTime = false, haveLog = false;
    bool haveOutputDir = false, haveOutputName = false, haveCodecId = false, haveMicId = false;
    bool haveMaxGain = false, haveMinGain = false, haveHysteresis = false, haveUserValue = false;
};

// Exit codes of the settings.
inline constexpr int GC_EXIT_KEY = 6;
inline constexpr int GC_EXIT_RANGE = 7;
inline constexpr int GC_EXIT_MISSING = 8;
inline constexpr int GC_EXIT_NO_MEMORY = 10;

// One line (line numbers from 1); 0 or the exit code after its message.
int gcParseDefLine(GcSettings& s, const std::string& line, int lineNumber);
// Every line of the text, as read in 255-character pieces; stops at the
// first failing line.
int gcParseDef(GcSettings& s, const std::string& text);
// The whole: 8 for a missing required key, else 7 for a bad step, else 0.
int gcCheckDef(const GcSettings& s);

}  // namespace gainprof
