/* The host header compiled as C: a C host sees the same table layout. */
#include "synth/ulqjajp.h"

int ulqCEngineSlots(void) { return (int)(sizeof(UlqEngineTable) / sizeof(void (*)(void))); }
int ulqCModuleSlots(void) { return (int)(sizeof(UlqModuleTable) / sizeof(void (*)(void))); }
