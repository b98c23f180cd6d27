// GAINPROF: measures how the recording level follows the input gain and
// writes the gain map.
#include "gain/gcmessage.h"
#include "gain/gcrun.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using gainprof::GC_EXIT_OK;
using gainprof::GC_EXIT_USAGE;
using gainprof::GC_TOOL_NAME;
using gainprof::gcMessage;
using gainprof::gcRun;

int main(int argc, char** argv) {
    gcMessage("Gain characterization program - creates EALMixMap struct instance header file\n\n\n");
    int rc;
    if (argc == 2 && std::strcmp(argv[1], "/?") != 0) {
        rc = gcRun(argv[1]);
    } else {
        gcMessage("GAINPROF usage:\n");
        gcMessage("%s DefFile\n", GC_TOOL_NAME);
        gcMessage("\n");
        gcMessage("where:\n");
        gcMessage("\tDefFile = Definition file for settings.\n");
        rc = argc == 2 ? GC_EXIT_OK : GC_EXIT_USAGE;
    }
    // Audio failures leave the layers' threads running: end without
    // running static destructors under them.
    std::fflush(nullptr);
    std::_Exit(rc);
}
