// The host vein library through the text API: library handles in the handle table,
// characteristics and templates as Base64 (or hex) texts, user data as user texts with a
// free "EX_INFO:" part. Calls without a handle work in a temporary one-user library.
#pragma once
#include <cstdint>

#include "library/kestrum_api.h"
#include "library/veinlib/veinlib.h"

constexpr int kFvTemplateArea = 40960;  // exported templates
constexpr int kFvCharaTextMax = 3000;   // characteristic texts FV_CharaMatch takes
constexpr int kFvExInfoMax = 88;        // UserExtraData
constexpr int kFvUserInfoTextSize = KESTRUM_USER_INFO_TEXT_SIZE;

// Stores a user text into a library user: its "EX_INFO:" part (at most 88 bytes) into the
// user's extra data and every field of the parsed text into the user record. -1 for a null
// or empty text, else minus NQ_SetUserInfo's code (0 when stored).
int SetLibUserInfo(VeinLibHandle* lib, const char* text, int userId);
// Writes the user info text of a library user into out (kFvUserInfoTextSize bytes, always
// terminated there). The text length, or minus NQ_GetUserInfo's code when it failed (the
// text then shows zero fields); -1 for a null output.
int FormatLibUserInfo(char* out, VeinLibHandle* lib, int userId);
// Tries one characteristic against every user of lib: 1 matched, 0 not.
int MatchCharaPiece(uint8_t* chara, int length, VeinLibHandle* lib);

// The level of FV_VerifyUser as a threshold score and the level passed on.
void VerifyLevelThresholds(int level, int* score, int* passedLevel);
// The burst counters of FV_VerifyUser, process-wide.
struct VerifyBurst {
  int failures = 0;
  int successes = 0;
  uint32_t lastTick = 0;
};
VerifyBurst& VerifyBurstState();
// What the burst rule makes of a call at tick now with the mapped score and level: the
// thresholds and security to set (security 1 when the mapped ones stand). Resets the
// counters after a pause of more than 500 ms.
struct BurstSettings {
  int score;
  int level;
  int security;
};
BurstSettings ApplyBurstRule(VerifyBurst& state, uint32_t now, int score, int level);

// One UTF-16 code unit in the system's code page (GBK): 1 or 2 bytes into out, '?' for a
// unit it cannot show; 0 for the unit 0.
int WideToAnsi(uint16_t unit, char* out2);
