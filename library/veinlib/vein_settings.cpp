// Settings of a PC vein library: search window, security level, thresholds, and the
// candidate list of the last search.
#include "library/util/util.h"
#include "library/veinlib/veinlib.h"

int NQ_SetExOffset(VeinLibHandle* h, int width, int height, int step) {
  if (!h) return -1;
  if (width < 0 || width > 68 || height < 0 || height > 36 || step < 0 || step > 4) return NQ_ERR_PARAM;
  if (step > 0 && (width / step) * (height / step) > 117) return NQ_ERR_PARAM;
  VeinCore_SetExOffset(h->CoreContext, static_cast<uint8_t>(width), static_cast<uint8_t>(height),
                       static_cast<uint8_t>(step));
  return 0;
}

int NQ_GetUserList(VeinLibHandle* h, int* out8) {
  if (!h) return 0;
  uint16_t ids[kVeinMaxCandidates] = {};
  const uint16_t n = VeinCore_GetUserList(h->CoreContext, ids);
  if (out8)
    for (int i = 0; i < n && i < kVeinMaxCandidates; ++i) out8[i] = ids[i];
  return n;
}

// Levels 1..5 of the library are the core's 0..4; 0 counts as 1, above 5 as 5.
int NQ_SetSecurity(VeinLibHandle* h, int level) {
  if (!h) return NQ_ERR_PARAM;
  int l = level & 0xFF;
  WriteDebugLog("NQ_SetSecurity %d\n", l);
  if (l > 5) l = 5;
  if (l == 0) l = 1;
  return VeinCore_SetSecurity(h->CoreContext, static_cast<uint8_t>(l - 1)) != 0 ? NQ_ERR_FAIL : 0;
}

// Score and level 100 (or 0) bring back the core's default thresholds.
int NQ_SetThScore(VeinLibHandle* h, int score, int level) {
  if (!h) return NQ_ERR_PARAM;
  h->ThresholdScore = score & 0xFF;
  h->SecurityLevel = level & 0xFF;
  WriteDebugLog("NQ_SetThScore:%d,%d\n", h->ThresholdScore, h->SecurityLevel);
  VeinCore_SetThScore(h->CoreContext, static_cast<uint32_t>(h->ThresholdScore),
                      static_cast<uint32_t>(h->SecurityLevel), 28, 120);
  return 0;
}
