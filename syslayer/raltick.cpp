// The system tick count.
#include "platform/kernel.h"
#include "syslayer/ralchar.h"

uint32_t ralTickCount() { return pkGetTickCount(); }
