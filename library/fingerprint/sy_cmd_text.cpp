// A fingerprint module's instructions named by text ("PS_SEARCH:1,0,100"), run with the
// package routines and turned into a result, a text or a file (FP_SynoCmd of the text API).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "library/fingerprint/sy_package.h"
#include "library/image/image.h"
#include "library/protocol/transport.h"
#include "library/util/util.h"

namespace {
constexpr int kReplyTimeout = 1000;
constexpr int kCharArea = 4096;         // characteristic area of PS_UPCHAR and PS_DOWNCHAR
constexpr int kImageWidth = 256;
constexpr int kImageHeight = 288;
constexpr int kImageBytes = kImageWidth * kImageHeight;  // 73728: 8-bit pixels
constexpr int kPackedImageBytes = kImageBytes / 2;       // 36864: two 4-bit pixels a byte
constexpr int kNotepadBytes = 32;
constexpr int kSysParaBytes = 16;
constexpr int kAnswerBytes = 32;        // most a plain answer hands back (chip number, ...)
constexpr int kIndexTableBytes = 32;
constexpr int kInfoPageBytes = 512;
constexpr int kSendPackageMax = 36;
constexpr int kErrParam = -5;           // a parameter missing or outside its field
constexpr int kNoName = -16;

// The module password: "3C5A619E" unless KESTRUM_FP_PASSWORD (eight hex digits) says
// otherwise, or SY_SetModulePassword changed it.
uint32_t& ModulePassword() {
  static uint32_t pwd = [] {
    const char* env = std::getenv("KESTRUM_FP_PASSWORD");
    if (env && std::strlen(env) == 8 && IsHexText(env)) return static_cast<uint32_t>(std::strtoul(env, nullptr, 16));
    return 0x3C5A619Eu;
  }();
  return pwd;
}

// What one command of the table gets to work with.
struct Call {
  DeviceHandle* h;
  const char* text;  // the whole command text
  const char* at;    // where its name stands
  const char* name;
  char* buf;
};

// Up to n numbers behind the name; those not given keep the defaults in v. False when a
// number does not fit its field [lo[i], hi[i]].
bool Params(const Call& c, int n, long long* v, const long long* lo, const long long* hi) {
  long long got[4];
  int k = SY_ReadTextNumbers(c.at + std::strlen(c.name), n, got);
  for (int i = 0; i < k; ++i) {
    if (got[i] < lo[i] || got[i] > hi[i]) return false;
    v[i] = got[i];
  }
  return true;
}

void Put16(uint8_t* p, long long v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
int Get16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// Routine failures pass unchanged, a module code c becomes -c.
int Result(int r) { return r > 0 ? -r : r; }

// A plain command whose answer is not looked at.
int Plain(const Call& c, const uint8_t* content, int n) {
  return Result(SY_Command(c.h, content, n, nullptr, kReplyTimeout));
}

// A plain command whose result bytes go to buf. The answer lands in a package area first,
// and buf receives at most `room` bytes of it: a module cannot write past what the command's
// answer is.
int PlainInto(const Call& c, const uint8_t* content, int n, int room) {
  uint8_t answer[SY_AREA_SIZE] = {0};
  int r = SY_Command(c.h, content, n, answer, kReplyTimeout);
  if (r == 0 && c.buf) std::memcpy(c.buf, answer, static_cast<size_t>(room));
  return Result(r);
}

int OneByte(const Call& c, uint8_t code) { return Plain(c, &code, 1); }

int GetImage(const Call& c) { return OneByte(c, 0x01); }
int GetEnrollImage(const Call& c) { return OneByte(c, 0x29); }
int RegModel(const Call& c) { return OneByte(c, 0x05); }
int Empty(const Call& c) { return OneByte(c, 0x0D); }

int GenChar(const Call& c) {
  long long v[1] = {1};
  const long long lo[1] = {0}, hi[1] = {255};
  if (!Params(c, 1, v, lo, hi)) return kErrParam;
  const uint8_t content[2] = {0x02, static_cast<uint8_t>(v[0])};
  return Plain(c, content, 2);
}

int StoreChar(const Call& c) {
  long long v[2] = {1, 0};
  const long long lo[2] = {0, -(1LL << 40)}, hi[2] = {255, 1LL << 40};
  bool fits = Params(c, 2, v, lo, hi);
  WriteDebugLog("%s, iBuffID:%d, iPageID:%d\n", c.text, static_cast<int>(v[0]), static_cast<int>(v[1]));
  if (!fits || v[1] < 0 || v[1] > 0xFFFF) return kErrParam;
  uint8_t content[4] = {0x06, static_cast<uint8_t>(v[0])};
  Put16(content + 2, v[1]);
  return Plain(c, content, 4);
}

int DelChar(const Call& c) {
  long long v[2] = {0, 0};
  const long long lo[2] = {0, 0}, hi[2] = {0xFFFF, 0xFFFF};
  if (!Params(c, 2, v, lo, hi)) return kErrParam;
  uint8_t content[5] = {0x0C};
  Put16(content + 1, v[0]);
  Put16(content + 3, v[1]);
  return Plain(c, content, 5);
}

int Search(const Call& c) {
  long long v[3] = {1, 0, 0};
  const long long lo[3] = {0, 0, 0}, hi[3] = {255, 0xFFFF, 0xFFFF};
  if (!Params(c, 3, v, lo, hi)) return kErrParam;
  uint8_t content[6] = {0x04, static_cast<uint8_t>(v[0])};
  Put16(content + 2, v[1]);
  Put16(content + 4, v[2]);
  uint8_t answer[SY_AREA_SIZE] = {0};
  int r = SY_Command(c.h, content, 6, answer, kReplyTimeout);
  if (r != 0) return Result(r);
  const int page = Get16(answer), score = Get16(answer + 2);
  if (c.buf) std::sprintf(c.buf, "PAGEID:%d,MATCHSCORE:%d\r\n", page, score);
  return page + 1;
}

int VfyPwd(const Call& c) {
  const uint32_t pwd = ModulePassword();
  const uint8_t content[5] = {0x13, static_cast<uint8_t>(pwd >> 24), static_cast<uint8_t>(pwd >> 16),
                              static_cast<uint8_t>(pwd >> 8), static_cast<uint8_t>(pwd)};
  return Plain(c, content, 5);
}

int ReadSysPara(const Call& c) {
  const uint8_t code = 0x0F;
  return PlainInto(c, &code, 1, kSysParaBytes);
}

int ReadNotepad(const Call& c) {
  long long v[1] = {0};
  const long long lo[1] = {0}, hi[1] = {255};
  if (!Params(c, 1, v, lo, hi)) return kErrParam;
  const uint8_t content[2] = {0x19, static_cast<uint8_t>(v[0])};
  return PlainInto(c, content, 2, kNotepadBytes);
}

int WriteNotepad(const Call& c) {
  long long v[1] = {0};
  const long long lo[1] = {0}, hi[1] = {255};
  if (!Params(c, 1, v, lo, hi)) return kErrParam;
  if (!c.buf) return 5;  // positive, as modules' callers expect
  uint8_t content[2 + kNotepadBytes] = {0x18, static_cast<uint8_t>(v[0])};
  std::memcpy(content + 2, c.buf, kNotepadBytes);
  return Plain(c, content, sizeof content);
}

int ReadIndexTable(const Call& c) {
  const uint8_t code = 0x1F;
  uint8_t answer[SY_AREA_SIZE] = {0};
  int r = SY_Command(c.h, &code, 1, answer, kReplyTimeout);
  if (r != 0) return Result(r);
  int ones = 0;
  for (int i = 0; i < kIndexTableBytes; ++i)
    for (int j = 0; j < 8; ++j) {
      const bool set = (answer[i] >> j) & 1;
      ones += set;
      if (c.buf) c.buf[8 * i + j] = set ? '1' : '0';
    }
  return ones;
}

int UpChar(const Call& c) {
  long long v[2] = {1, 0};
  const long long lo[2] = {0, 0}, hi[2] = {255, kCharArea};  // the text never reaches past the area
  if (!Params(c, 2, v, lo, hi)) return kErrParam;
  const uint8_t content[2] = {0x08, static_cast<uint8_t>(v[0])};
  std::vector<uint8_t> area(kCharArea, 0);
  int len = kCharArea;
  int r = SY_CommandUpload(c.h, content, 2, area.data(), &len, kReplyTimeout);
  if (r != 0) return Result(r);
  if (c.buf && len <= kCharArea) {
    c.buf[0] = 0;
    EncodeBase64(area.data(), c.buf, static_cast<int>(v[1]));
    WriteDebugLog("UPCHAR:%s\n", c.buf);
  }
  return 0;
}

int LoadChar(const Call& c) {
  long long v[2] = {1, 0};
  const long long lo[2] = {0, 0}, hi[2] = {255, 0xFFFF};
  if (!Params(c, 2, v, lo, hi)) return kErrParam;
  uint8_t content[4] = {0x07, static_cast<uint8_t>(v[0])};
  Put16(content + 2, v[1]);
  return Plain(c, content, 4);
}

int DownChar(const Call& c) {
  long long v[1] = {1};
  const long long lo[1] = {0}, hi[1] = {255};
  if (!Params(c, 1, v, lo, hi)) return kErrParam;
  if (!c.buf) return kErrParam;
  // Decoded into room for the whole text, then held to the characteristic area.
  const size_t textLen = std::strlen(c.buf);
  std::vector<uint8_t> bytes(textLen / 4 * 3 + 4);
  const int n = DecodeBase64(c.buf, bytes.data(), static_cast<int>(textLen));
  if (n > kCharArea) return kErrParam;
  if (n <= 0) return -4;  // nothing to download: the command is not sent
  const uint8_t content[2] = {0x09, static_cast<uint8_t>(v[0])};
  return Result(SY_CommandDownload(c.h, content, 2, bytes.data(), n));
}

// The 256 x 288 image, bottom row first, to a BMP or JPEG file or as Base64 text.
int UpImage(const Call& c) {
  const uint8_t code = 0x0A;
  std::unique_ptr<uint8_t[]> area(new uint8_t[kImageBytes]());
  std::unique_ptr<uint8_t[]> rows(new uint8_t[kImageBytes]());
  const bool serial = NQP_SelectHandle(c.h)->linkKind == kLinkSerial;
  int len = kImageBytes;
  int r = SY_CommandUpload(c.h, &code, 1, area.get(), &len, kReplyTimeout);
  if (r != 0) return Result(r);
  if (serial) {  // two 4-bit pixels a byte, low nibble first
    for (int i = 0; i < kPackedImageBytes; ++i) {
      rows[2 * i] = static_cast<uint8_t>(area[i] << 4);
      rows[2 * i + 1] = static_cast<uint8_t>(area[i] & 0xF0);
    }
    std::memcpy(area.get(), rows.get(), kImageBytes);
  }
  for (int y = 0; y < kImageHeight; ++y)
    std::memcpy(rows.get() + (kImageHeight - 1 - y) * kImageWidth, area.get() + y * kImageWidth, kImageWidth);
  if (!c.buf) return 0;
  if (std::strstr(c.buf, ".bmp") || std::strstr(c.buf, ".BMP")) {
    WriteBmp(c.buf, rows.get(), kImageWidth, kImageHeight, 8);
  } else if (std::strstr(c.buf, ".jpg") || std::strstr(c.buf, ".JPG")) {
    // Encoded in memory over the first area, then written whole; a file that cannot be
    // opened is skipped.
    std::memcpy(area.get(), rows.get(), kImageBytes);
    const int n = EncodeJpegGray(nullptr, area.get(), kImageWidth, kImageHeight, 92, kImageBytes);
    if (n > 0) {
      if (FILE* f = std::fopen(c.buf, "wb")) {
        std::fwrite(area.get(), 1, static_cast<size_t>(n), f);
        std::fclose(f);
      }
    }
  } else {
    EncodeBase64(rows.get(), c.buf, kImageBytes);
  }
  return 0;
}

int DownImage(const Call& c) {
  if (!c.buf) return -1;
  const uint8_t code = 0x0B;
  std::vector<uint8_t> zeros(kPackedImageBytes, 0);
  return Result(SY_CommandDownload(c.h, &code, 1, zeros.data(), kPackedImageBytes));
}

int ValidTempleteNum(const Call& c) {
  const uint8_t code = 0x1D;
  uint8_t answer[SY_AREA_SIZE] = {0};
  int r = SY_Command(c.h, &code, 1, answer, kReplyTimeout);
  if (r != 0) return Result(r);
  const int count = Get16(answer);
  if (c.buf) std::sprintf(c.buf, "%d", count);
  return count;
}

int GetChipSn(const Call& c) {
  const uint8_t code = 0x34;
  return PlainInto(c, &code, 1, kAnswerBytes);
}
int Cancel(const Call& c) {
  const uint8_t code = 0x30;
  return PlainInto(c, &code, 1, kAnswerBytes);
}
int Sleep(const Call& c) {
  const uint8_t code = 0x33;
  return PlainInto(c, &code, 1, kAnswerBytes);
}

int ReadInfPage(const Call& c) {
  if (!c.buf) return -4;
  const uint8_t code = 0x16;
  int len = kInfoPageBytes;
  return Result(SY_CommandUpload(c.h, &code, 1, reinterpret_cast<uint8_t*>(c.buf), &len, kReplyTimeout));
}

int WriteReg(const Call& c) {
  long long v[2] = {0, 0};
  const long long lo[2] = {0, 0}, hi[2] = {255, 255};
  if (!Params(c, 2, v, lo, hi)) return kErrParam;
  const uint8_t content[3] = {0x0E, static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1])};
  return Plain(c, content, 3);
}

int Match(const Call& c) {
  const uint8_t code = 0x03;
  uint8_t answer[SY_AREA_SIZE] = {0};
  int r = SY_Command(c.h, &code, 1, answer, kReplyTimeout);
  if (c.buf) std::sprintf(c.buf, "MATCHSCORE:%d\r\n", r >= 0 ? Get16(answer) : 0);
  return Result(r);
}

int SendPackage(const Call& c) {
  const char* hex = c.at + std::strlen(c.name);
  std::vector<uint8_t> bytes(std::strlen(hex) / 2 + 2);
  const int n = HexToBytes(hex, static_cast<int>(std::strlen(hex)), bytes.data());
  if (n > kSendPackageMax) return kErrParam;
  return SY_SendPackage(c.h, SY_PKG_COMMAND, n, bytes.data()) == 0 ? 0 : -1;
}

int RecvPackage(const Call& c) {
  long long v[1] = {1000};
  const long long lo[1] = {0}, hi[1] = {0x7FFFFFFF};
  if (!Params(c, 1, v, lo, hi)) return kErrParam;
  uint8_t pkg[SY_AREA_SIZE] = {0};
  int r = SY_RecvPackage(c.h, pkg, SY_RECV_PACKAGE_READ, static_cast<int>(v[0]));
  if (r != 0) return r;
  if (c.buf) BytesToHex(pkg, PackageLength(pkg) + 1, c.buf);
  return 0;
}

struct Row {
  const char* name;
  int (*run)(const Call&);
};

// Searched in this order; the first name found anywhere in the text decides.
const Row kTable[] = {
    {"PS_GETIMAGE", GetImage},
    {"PS_GETENROLLIMAGE", GetEnrollImage},
    {"PS_GENCHAR", GenChar},
    {"PS_REGMODEL", RegModel},
    {"PS_STORECHAR", StoreChar},
    {"PS_DELCHAR", DelChar},
    {"PS_EMPTY", Empty},
    {"PS_SEARCH", Search},
    {"PS_VFYPWD", VfyPwd},
    {"PS_READSYSPARA", ReadSysPara},
    {"PS_READNOTEPAD", ReadNotepad},
    {"PS_WRITENOTEPAD", WriteNotepad},
    {"PS_READINDEXTABLE", ReadIndexTable},
    {"PS_UPCHAR", UpChar},
    {"PS_LOADCHAR", LoadChar},
    {"PS_DOWNCHAR", DownChar},
    {"PS_UPIMAGE", UpImage},
    {"PS_DOWNIMAGE", DownImage},
    {"PS_VALIDTEMPLETENUM", ValidTempleteNum},
    {"PS_GETCHIPSN", GetChipSn},
    {"PS_CANCEL", Cancel},
    {"PS_SLEEP", Sleep},
    {"PS_READINFPAGE", ReadInfPage},
    {"PS_WRITEREG", WriteReg},
    {"PS_MATCH", Match},
    {"PS_SEND_PACKAGE:", SendPackage},
    {"PS_RECV_PACKAGE", RecvPackage},
};
}  // namespace

void SY_SetModulePassword(uint32_t pwd) { ModulePassword() = pwd; }

int SY_SynoCmdOn(DeviceHandle* h, const char* text, char* buf) {
  if (!text) return -1;
  for (const Row& row : kTable) {
    const char* at = std::strstr(text, row.name);
    if (at) return row.run(Call{h, text, at, row.name, buf});
  }
  return kNoName;
}
