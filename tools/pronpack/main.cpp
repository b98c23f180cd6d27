#include "tools/pronpack/poolbuilder.h"

int main(int argc, char** argv) { return PoolBuilderMain(argc, argv); }
