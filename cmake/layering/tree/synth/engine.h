#pragma once
#include "synth/runtime/rules.h"
