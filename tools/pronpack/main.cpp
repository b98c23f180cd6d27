/*
 * Hands the command line to PoolBuilderMain and exits with its result.
 */
#include "tools/pronpack/poolbuilder.h"

int main(int argc, char** argv) { return pronpack::PoolBuilderMain(argc, argv); }
