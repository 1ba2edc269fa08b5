// FV_VerifyUser: a characteristic text against a template text at a level, with the burst
// rule that tightens the thresholds during a quick series of failures and loosens them
// during a quick series of successes. FV_VeinImgMatch goes through it as well.
#include <cstring>
#include <vector>

#include "library/text_api/text_api.h"
#include "library/text_api/text_veinlib.h"
#include "library/util/util.h"
#include "platform/clock.h"

namespace {
constexpr uint32_t kBurstPauseMs = 500;
}  // namespace

void VerifyLevelThresholds(int level, int* score, int* passedLevel) {
  // Below 10, 2*level+40 (5 gives 50); 10 to 69, 55 plus the last digit (35 gives 60); 70 to 100,
  // level-15 (80 gives 65); above 100, hundreds are the score and the last two digits the level
  // (8530 gives 85 and 30).
  if (level < 10) {
    *score = static_cast<uint8_t>(2 * level + 40);
    *passedLevel = level;
  } else if (level < 70) {
    *score = 55 + level % 10;
    *passedLevel = level;
  } else if (level <= 100) {
    *score = level - 15;
    *passedLevel = level;
  } else {
    *score = level / 100;
    *passedLevel = level % 100;
  }
}

VerifyBurst& VerifyBurstState() {
  static VerifyBurst state;
  return state;
}

BurstSettings ApplyBurstRule(VerifyBurst& s, uint32_t now, int score, int level) {
  // Unsigned subtraction keeps the gap right across a tick wrap; on the first call lastTick is 0,
  // so the gap is the tick itself.
  const uint32_t elapsed = now - s.lastTick;
  if (elapsed > kBurstPauseMs) {
    WriteDebugLog("ALG TEST RESET:%u\n", elapsed);
    s.failures = 0;
    s.successes = 0;
  }
  // Failures are checked first and override any success run; from 300 on, security rises from 2 to
  // 3.
  if (s.failures >= 300) return {100, 100, 3};
  if (s.failures >= 21) return {100, 100, 2};
  // Score drops by 2 and level by 1, each cut to a byte: 50 and 5 give 48 and 4.
  if (s.successes >= 11) return {static_cast<uint8_t>(score - 2), static_cast<uint8_t>(level - 1), 1};
  return {score, level, 1};
}

int FV_VerifyUser(const char* tpl, const char* chara, int level, char* tplOut, char* infoOut) {
  if (!tpl || !chara) return -1;
  VeinLibHandle* lib = nullptr;
  if (NQ_CreateVein(&lib, 1) != 0 || !lib) return -static_cast<int>(NQ_ERR_MEMORY);
  int score = 0, passed = 0;
  VerifyLevelThresholds(level, &score, &passed);
  NQ_SetSecurity(lib, 1);
  NQ_SetThScore(lib, score, passed);
  VerifyBurst& burst = VerifyBurstState();
  const uint32_t now = PlatTickMs();
  const BurstSettings b = ApplyBurstRule(burst, now, score, passed);
  if (b.score != score || b.level != passed || b.security != 1) {
    NQ_SetThScore(lib, b.score, b.level);
    if (b.security != 1) NQ_SetSecurity(lib, b.security);
  }
  // Stamped before the match, so the pause runs from one call's start to the next.
  burst.lastTick = now;

  int result = 0;
  const size_t tplLen = std::strlen(tpl), charaLen = std::strlen(chara);
  if (tplLen > static_cast<size_t>(kVeinLibCharaBuffer) || charaLen > static_cast<size_t>(kVeinLibCharaBuffer)) {
    result = -static_cast<int>(NQ_ERR_PARAM);  // no template could be this long
  } else {
    int r = NQ_SaveEnrollData(lib, 1, 0, reinterpret_cast<unsigned char*>(const_cast<char*>(tpl)),
                              static_cast<unsigned short>(tplLen));
    WriteDebugLog("NQ_SaveEnrollData ret:%d\n", r);
    if (r == 0) {
      int id = 1;
      r = NQ_Verify(lib, &id, reinterpret_cast<unsigned char*>(const_cast<char*>(chara)), static_cast<int>(charaLen), 0,
                    nullptr);
      WriteDebugLog("NQ_Verify ret:%d\n", r);
    }
    if (r == 0) {
      if (infoOut) FormatLibUserInfo(infoOut, lib, 1);
      std::vector<uint8_t> blob(kFvTemplateArea, 0);
      int length = 0;
      r = NQ_GetEnrollData(lib, 1, blob.data(), &length);
      if (r == 0) result = tplOut ? EncodeBase64(blob.data(), tplOut, length) : length;
    }
    if (r != 0) result = FvCode(r);
  }
  NQ_DestroyVein(lib);
  // Only a positive result counts as a success; every error, a too-long text included, counts as a
  // failure.
  if (result > 0)
    ++burst.successes;
  else
    ++burst.failures;
  return result;
}

int FV_VeinImgMatch(const char* imageA, const char* imageB, int level) {
  if (!imageA || !imageB) return -1;
  // Room for the largest characteristic's text (the 2000 bytes once taken were too few).
  std::vector<char> a(static_cast<size_t>(FvCharaBase64Size()), 0), b(static_cast<size_t>(FvCharaBase64Size()), 0);
  int r = FV_GetCharaFromImg(imageA, a.data());
  if (r <= 0) return r;
  r = FV_GetCharaFromImg(imageB, b.data());
  if (r <= 0) return r;
  std::vector<char> tpl(KESTRUM_TEMPLATE_TEXT_SIZE, 0);
  r = FV_CreateVeinTemp(a.data(), nullptr, nullptr, tpl.data(), nullptr);
  if (r <= 0) return r;
  // The first image becomes a one-characteristic template, and through FV_VerifyUser this call
  // moves the burst counters too.
  return FV_VerifyUser(tpl.data(), b.data(), level, nullptr, nullptr);
}
