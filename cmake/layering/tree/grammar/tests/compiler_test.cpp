// A test may include any layer of its subsystem.
#include "grammar/src/compiler/compiler.h"
#include "strings_helper.h"
