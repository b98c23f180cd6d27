// Found relative to the including file.
#pragma once
#include "../src/support/strings.h"
