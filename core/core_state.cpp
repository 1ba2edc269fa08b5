// Process-wide state of the vein core. One copy per process, unguarded: callers serialise
// every vein-core call.
#include "core/vein_core.h"

VeinCoreContext DefaultContext;  // zero-filled, never initialised
uint8_t MaxRegCap = kVeinMaxReg;

static uint8_t g_colourMode = 0;

uint8_t IsColourMode() { return g_colourMode; }
void SetColourMode() { g_colourMode = 1; }
