/*
 * Hands the command line to binShowMain and exits with its code.
 */
#include "tools/binshow/binshow.h"

int main(int argc, char** argv) { return binshow::binShowMain(argc, argv); }
