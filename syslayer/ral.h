// All of the run-time layer.
#pragma once

#include "syslayer/ralchar.h"
#include "syslayer/ralcodepage.h"
#include "syslayer/ralrc.h"
#include "syslayer/ralsem.h"
#include "syslayer/raltask.h"
#include "syslayer/raltrace.h"
