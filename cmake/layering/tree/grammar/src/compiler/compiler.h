// The top of a small tree for the layering check's own test.
#pragma once
#include "grammar/src/support/strings.h"
