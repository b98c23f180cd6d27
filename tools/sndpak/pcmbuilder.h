// SNDPAK: converts 16-bit mono WAV recordings into raw PCM records,
// NAME_pcm.LE as stored and NAME_pcm.BE with every byte pair swapped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/tool.h"

namespace tk {
class DefSettings;
}  // namespace tk

namespace sndpak {

class PcmBuilderTool : public tk::Tool {
public:
    int defineKeys() override;
    int validate() override;
    void usage() override;
    void banner() override;

    tk::DefSettings* settings = nullptr;  // the settings file, while validating
    std::vector<std::string> inputs;      // the input list, in order
    std::string outputDir;                // empty: the current directory
};

inline constexpr int PCM_EXIT_OK = 0;
inline constexpr int PCM_EXIT_PARAMETERS = 5;
inline constexpr int PCM_EXIT_FORMAT = 9;
inline constexpr int PCM_EXIT_OPEN = 10;
inline constexpr int PCM_EXIT_OLD_SYSTEM = 13;
inline constexpr int PCM_EXIT_NO_MEMORY = 16;

inline constexpr size_t PCM_ARG_MAX = 999;   // longer arguments are cut
inline constexpr size_t PCM_PATH_MAX = 254;  // output directory and name together

// The whole program; returns the exit code.
int PcmBuilderMain(int argc, const char* const* argv);

// The command line: flags, plain arguments and the settings file among them.
struct PcmArgs {
    std::vector<std::string> plain;
    std::string settingsPath;  // empty: none
    bool bad = false;          // an unknown flag
};
PcmArgs pcmParseArgs(PcmBuilderTool& tool, int argc, const char* const* argv);

// Splits a "+" list; an empty piece is kept so that it fails the checks.
std::vector<std::string> pcmSplitList(const std::string& list);

// Every name needs an extension; on the command line every extension must
// equal the first one's cut to three characters. 0 or 5.
int pcmCheckFileList(const std::vector<std::string>& names, bool compareExtensions);

// The record name: directory, the input's base name without its extension
// (cut at its last '.'), and the suffix.
std::string pcmOutputName(const std::string& dir, const std::string& input, const char* suffix);

// Converts one WAV file; 0 or the exit code.
int convertWav(const PcmBuilderTool& tool, const std::string& input);

// Checks a format chunk of at least 16 bytes; 0 or 9 (message logged).
int checkWaveFormat(const std::string& name, const uint8_t* format);

}  // namespace sndpak
