// Characteristics and matches of image files: NQ_VeinBmpGetChara and NQ_VeinBmpMatch with
// its adaptive threshold. Within a second of the last failure, many failures raise the
// score sum a match needs, and three or more matches with few failures lower it.
#include <ctime>
#include <vector>

#include "core/vein_core.h"
#include "library/image/image.h"
#include "library/protocol/command_set.h"
#include "platform/paths.h"

namespace {

BmpMatchCounters g_counters;

constexpr int kCharaRoom = 2048;  // an AES-packed characteristic is 1116 bytes

// A library for one call: the caller's, or a one-user library released on return.
struct CallLibrary {
  VeinLibHandle* h = nullptr;
  bool temporary = false;
  ~CallLibrary() {
    if (temporary) NQ_DestroyVein(h);
  }
};

}  // namespace

BmpMatchCounters& VeinBmpMatchCounters() { return g_counters; }

int ChooseBmpMatchThreshold(BmpMatchCounters* c, int base, int64_t now) {
  const int64_t dt = now - c->lastFail;
  if (dt >= 2) {
    c->matches = 0;
    c->misses = 0;
    return base + 10;
  }
  if (c->misses >= 100) {
    c->matches = 0;
    return base + 20;
  }
  if (c->misses > 20) return base + 15;
  if (c->misses > 12 || c->matches < 3) return base + 10;
  return base + 5;
}

int NQ_VeinBmpGetChara(const char* name, unsigned char* chara, int width, int height) {
  if (!chara) return -NQ_ERR_PARAM;
  std::vector<uint8_t> image(kFrameBytes, 0);
  int w = width, h = height;
  const int r = LoadVeinImageFile(name, image.data(), &w, &h);
  if (r != 0) return -r;
  NQ_WriteBMP8(PlatMapPath("c:\\chara.bmp").c_str(), image.data(), w, h);
  VeinLibHandle* lib = nullptr;
  const int c = NQ_CreateVein(&lib, 1);
  if (c != 0) return -c;
  int length = 0;
  const int e = NQ_ImgVeinChara(lib, image.data(), w, h, chara, &length, nullptr);
  NQ_DestroyVein(lib);
  return e != 0 ? -e : length;
}

int NQ_VeinBmpMatch(const char* name1, const char* name2, int width, int height, int base, VeinLibHandle* lib) {
  std::vector<uint8_t> image1(kFrameBytes, 0), image2(kFrameBytes, 0);
  int w = width, h = height;
  int r = LoadVeinImageFile(name1, image1.data(), &w, &h);
  if (r != 0) return -r;
  // A size the first canvas filled in holds for the second image.
  r = LoadVeinImageFile(name2, image2.data(), &w, &h);
  if (r != 0) return -r;

  CallLibrary call;
  if (lib) {
    call.h = lib;
    NQ_DelEnrollData(lib, 1);
  } else {
    r = NQ_CreateVein(&call.h, 1);
    if (r != 0) return -r;
    call.temporary = true;
  }
  VeinCore_SetFilterParam(call.h->CoreContext, 200, 5);

  uint8_t chara1[kCharaRoom], chara2[kCharaRoom];
  int len1 = 0, len2 = 0;
  r = NQ_ImgVeinChara(call.h, image1.data(), w, h, chara1, &len1, nullptr);
  if (r == 0) r = NQ_ImgVeinChara(call.h, image2.data(), w, h, chara2, &len2, nullptr);
  if (r != 0) {
    g_counters.lastFail = static_cast<int32_t>(std::time(nullptr));
    return -r;
  }

  const int t = ChooseBmpMatchThreshold(&g_counters, base, static_cast<int64_t>(std::time(nullptr)));
  // U + V + o: the three scores the match left in the search record. They are cleared
  // first, so a match that stops before scoring never reuses an earlier call's scores.
  auto verify = [&call](uint8_t* a, int na, uint8_t* b, int nb) {
    VeinSearch& s = call.h->SearchRecord;
    s.Mode = s.CustomScore = s.CustomOverlap = 0;
    return NQ_CharaVerify(call.h, a, na, b, nb) != nullptr;
  };
  auto scoreSum = [&call] {
    const VeinSearch& s = call.h->SearchRecord;
    return int(s.Mode) + int(s.CustomScore) + int(s.CustomOverlap);
  };
  bool match = verify(chara1, len1, chara2, len2) || scoreSum() >= t;
  if (!match) match = verify(chara2, len2, chara1, len1) || scoreSum() >= t;
  if (match) {
    ++g_counters.matches;
    g_counters.misses = 0;
    return 1;
  }
  ++g_counters.misses;
  g_counters.lastFail = static_cast<int32_t>(std::time(nullptr));
  return 0;
}
