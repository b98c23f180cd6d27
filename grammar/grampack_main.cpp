// GRAMPACK: builds vocabulary sets from grammar files.
#include "grammar/grampack.h"

int main(int argc, char** argv) { return grammar::grampackMain(argc, argv); }
