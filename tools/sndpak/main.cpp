/*
 * Passes the command line to PcmBuilderMain and exits with its result.
 */
#include "tools/sndpak/pcmbuilder.h"

int main(int argc, char** argv) { return sndpak::PcmBuilderMain(argc, argv); }
