// A bottom layer that reaches up to the compiler: one upward include.
#pragma once
#include "grammar/src/compiler/compiler.h"
#include <vector>
#include "not/in/the/tree.h"
