// PRONPACK: builds a pronunciation pool collection from a pbsp file and a
// phone set, little-endian under the output name and big-endian as
// NAME.BE.
#pragma once

#include <string>

#include "toolkit/tool.h"

namespace tk {
class DefSettings;
}  // namespace tk

namespace pronpack {

class PoolBuilderTool : public tk::Tool {
public:
    int defineKeys() override;
    int validate() override;
    void usage() override;
    void banner() override;

    tk::DefSettings* settings = nullptr;  // the settings file, while validating
    std::string pbspFile;
    std::string outputName;
    std::string pstFile;
    std::string language;
};

// Exit codes.
inline constexpr int POOL_EXIT_OK = 0;
inline constexpr int POOL_EXIT_PARAMETERS = 5;
inline constexpr int POOL_EXIT_SYNTAX = 9;
inline constexpr int POOL_EXIT_OPEN = 10;
inline constexpr int POOL_EXIT_OLD_SYSTEM = 13;
inline constexpr int POOL_EXIT_NO_MEMORY = 16;
inline constexpr int POOL_EXIT_WRITE = -1;

// The whole program; returns the exit code.
int PoolBuilderMain(int argc, const char* const* argv);

// Reads the pbsp and phone set, then writes both pool files; the output is
// created only once every input line has been accepted.
int buildPool(PoolBuilderTool& tool, int mode);

}  // namespace pronpack
