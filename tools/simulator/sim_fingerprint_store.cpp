// The fuller fingerprint module's commands (see sim_fingerprint_store.h). Codes are the
// module's confirmation codes; two-byte values are big-endian.
#include "tools/simulator/sim_fingerprint_store.h"

#include <algorithm>
#include <cstring>

#include "tools/simulator/sim_module.h"
#include "tools/veingen/veingen.h"

namespace sim {

namespace {
enum : uint8_t { kData = 2, kAck = 7, kEnd = 8 };
enum : uint8_t {
  kOk = 0, kPacketError = 0x01, kNoFinger = 0x02, kNoMatch = 0x08, kNotFound = 0x09, kNoCombine = 0x0A,
  kBadPage = 0x0B, kReadTemplate = 0x0C, kUploadFail = 0x0D, kDeleteFail = 0x10, kNoImage = 0x15,
  kBadRegister = 0x1A, kBadNotepad = 0x1C,
};
constexpr int kCharBytes = 512;
constexpr int kW = 256, kH = 288;
constexpr int kMatchScore = 50;
constexpr size_t kRawChar = 4096;  // a characteristic upload on the links other than serial

// Scrambles the bits of x so that nearby inputs give unrelated outputs. It drives the
// pseudo-random characteristic bytes and the capture differences.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

int Get16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
void Put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Every answer is the confirmation code, then up to 300 result bytes, then answerPad filler bytes
// of EE. The filler is capped so that result and filler together stay within 300 bytes.
void Ack(Module& m, uint8_t code, const uint8_t* data = nullptr, size_t n = 0) {
  uint8_t c[1 + 340] = {code};
  n = std::min<size_t>(n, 300);
  if (data && n) std::memcpy(c + 1, data, n);
  const size_t pad = std::min<size_t>(m.fpStore.answerPad, 300 - n);
  std::memset(c + 1 + n, 0xEE, pad);
  m.FpSend(kAck, c, 1 + n + pad);
}

// Serial lines carry data in 128-byte packages behind an acknowledgement; other links
// carry the bytes as they are.
void Upload(Module& m, const std::vector<uint8_t>& bytes, size_t rawSize) {
  // Off serial the bytes go out raw, zero-padded up to rawSize when shorter. Passing 0 keeps their
  // own size.
  if (!m.fpSerial) {
    std::vector<uint8_t> raw = bytes;
    raw.resize(std::max(rawSize, raw.size()), 0);
    return m.FpRaw(std::move(raw));
  }
  Ack(m, kOk);
  size_t off = 0;
  // As in the plain mode, an empty payload still yields one empty end package after the
  // acknowledgement.
  do {
    size_t k = std::min<size_t>(128, bytes.size() - off);
    m.FpSend(off + k >= bytes.size() ? kEnd : kData, bytes.data() + off, k);
    off += k;
  } while (off < bytes.size());
}

bool ValidBuffer(int id) { return id == 1 || id == 2; }

void TakeImage(Module& m) {
  FpStore& s = m.fpStore;
  // Both a finger state and a placed finger are needed. Each successful image takes a new capture
  // index, so two images of one finger differ slightly.
  if (!m.fingerState || m.placedFinger == 0) return Ack(m, kNoFinger);
  s.imageFinger = m.placedFinger;
  s.imageCapture = s.captures++;
  Ack(m, kOk);
}

void GenChar(Module& m, int id) {
  FpStore& s = m.fpStore;
  if (!ValidBuffer(id)) return Ack(m, kPacketError);
  if (s.imageFinger == 0) return Ack(m, kNoImage);
  // Replaces the buffer with the characteristic of the last image. The image stays, so it can fill
  // the other buffer too.
  s.buffers[id] = FpCharacteristic(s.imageFinger, s.imageCapture);
  Ack(m, kOk);
}

void RegModel(Module& m) {
  FpStore& s = m.fpStore;
  // Both buffers must hold characteristics of one finger, scoring at least 50. The combined model
  // is simply buffer 1 copied into buffer 2.
  if (FpScore(s.buffers[1], s.buffers[2]) < kMatchScore) return Ack(m, kNoCombine);
  s.buffers[2] = s.buffers[1];
  Ack(m, kOk);
}

// Scans the stored pages in [first, first + count). Because the comparison is strict and the map
// is ordered, a tie keeps the lowest page. The answer is the page and score, two big-endian values
// each.
void Search(Module& m, int id, int first, int count) {
  FpStore& s = m.fpStore;
  if (!ValidBuffer(id)) return Ack(m, kPacketError);
  int bestPage = -1, best = 0;
  for (const auto& p : s.pages) {
    if (p.first < first || p.first >= first + count) continue;
    int score = FpScore(s.buffers[id], p.second);
    if (score > best) best = score, bestPage = p.first;
  }
  if (bestPage < 0 || best < kMatchScore) return Ack(m, kNotFound);
  uint8_t a[4];
  Put16(a, bestPage);
  Put16(a + 2, best);
  Ack(m, kOk, a, 4);
}

std::vector<uint8_t> SysPara(const Module& m) {
  const FpStore& s = m.fpStore;
  std::vector<uint8_t> p(16, 0);
  Put16(p.data() + 0, s.sleeping ? 1 : 0);
  Put16(p.data() + 2, 9);  // sensor type
  Put16(p.data() + 4, s.capacity);
  Put16(p.data() + 6, s.securityLevel);
  // The device address goes out big-endian in bytes 8–11.
  for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(s.deviceAddress >> (24 - 8 * i));
  Put16(p.data() + 12, s.packetSize);
  Put16(p.data() + 14, s.baudFactor);
  return p;
}

// Every write is logged before it is checked, so rejected writes appear in registers too. Only
// registers 4, 5 and 6 are accepted, each within its range.
void WriteReg(Module& m, int reg, int value) {
  FpStore& s = m.fpStore;
  s.registers.emplace_back(reg, value);
  switch (reg) {
    case 4:
      if (value < 1 || value > 12) return Ack(m, kBadRegister);
      s.baudFactor = static_cast<uint16_t>(value);
      break;
    case 5:
      if (value < 1 || value > 5) return Ack(m, kBadRegister);
      s.securityLevel = static_cast<uint16_t>(value);
      break;
    case 6:
      if (value > 3) return Ack(m, kBadRegister);
      s.packetSize = static_cast<uint16_t>(value);
      break;
    default:
      return Ack(m, kBadRegister);
  }
  Ack(m, kOk);
}

// Copies at most room bytes. A shorter text leaves the page's zeros after it, and a longer one is
// cut with no terminator.
void PutText(std::vector<uint8_t>& page, size_t at, size_t room, const std::string& t) {
  std::memcpy(page.data() + at, t.data(), std::min(room, t.size()));
}
}  // namespace

// Bytes 0–1 are fixed, and bytes 2–5 hold the finger number big-endian. The remaining 506 bytes
// depend only on the finger, so every capture of one finger shares them.
std::vector<uint8_t> FpCharacteristic(uint32_t finger, uint32_t capture) {
  std::vector<uint8_t> c(kCharBytes);
  c[0] = 0x03;
  c[1] = 0x01;
  for (int i = 0; i < 4; ++i) c[2 + i] = static_cast<uint8_t>(finger >> (24 - 8 * i));
  for (int i = 6; i < kCharBytes; ++i) c[i] = static_cast<uint8_t>(Mix(finger * 7919u + static_cast<uint32_t>(i)));
  // Each capture differs from the finger's pattern in a few places.
  for (int k = 0; k < 12; ++k) c[6 + Mix(capture * 31u + k + finger) % (kCharBytes - 6)] ^= 0x5A;
  return c;
}

// Counts equal bytes over positions 6–511 and halves the count, so the maximum is 253. Two
// captures of one finger differ in at most 24 places, which scores at least 241. Unrelated fingers
// match about 2 of 506 bytes, which scores about 1.
int FpScore(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != kCharBytes || b.size() != kCharBytes) return 0;
  int same = 0;
  for (int i = 6; i < kCharBytes; ++i) same += a[i] == b[i];
  return same / 2;
}

std::vector<uint8_t> FpImage(uint32_t finger, uint32_t capture) {
  // Finger 0 renders the empty sensor.
  veingen::GreyImage img = finger ? veingen::RenderFinger(finger, capture, kW, kH) : veingen::RenderEmpty(kW, kH);
  return img.pixels;
}

std::vector<uint8_t> FpInfoPage(const Module& m) {
  const FpStore& s = m.fpStore;
  std::vector<uint8_t> page(512, 0);
  Put16(page.data() + 2, kCharBytes);
  Put16(page.data() + 4, s.capacity);
  // This page holds securityLevel plus one, unlike SysPara, which holds the level itself.
  Put16(page.data() + 6, s.securityLevel + 1);
  for (int i = 0; i < 4; ++i) page[8 + i] = static_cast<uint8_t>(s.deviceAddress >> (24 - 8 * i));
  Put16(page.data() + 14, s.baudFactor);
  PutText(page, 28, 8, s.devName);
  PutText(page, 36, 8, s.version);
  PutText(page, 52, 8, s.sensorName);
  return page;
}

bool FingerprintStoreCommand(Module& m, const uint8_t* c, size_t n) {
  FpStore& s = m.fpStore;
  // A download started by command 09 fills fpChar through the plain mode. The next command of any
  // kind first moves it into the chosen buffer.
  if (s.downTo != 0) {  // the characteristic downloaded before this command
    s.buffers[s.downTo] = m.fpChar;
    s.downTo = 0;
  }
  // Missing argument bytes read as 0. A short command therefore names buffer 0 or page 0 rather
  // than reading past the content.
  auto arg8 = [&](size_t i) { return i < n ? c[i] : 0; };
  auto arg16 = [&](size_t i) { return i + 1 < n ? Get16(c + i) : 0; };
  switch (c[0]) {
    case 0x01:
    case 0x29:
      TakeImage(m);
      return true;
    case 0x02:
      GenChar(m, arg8(1));
      return true;
    case 0x03: {
      int score = FpScore(s.buffers[1], s.buffers[2]);
      uint8_t a[2];
      Put16(a, score);
      Ack(m, score >= kMatchScore ? kOk : kNoMatch, a, 2);
      return true;
    }
    case 0x04:
      Search(m, arg8(1), arg16(2), arg16(4));
      return true;
    case 0x05:
      RegModel(m);
      return true;
    case 0x06: {
      int id = arg8(1), page = arg16(2);
      // Storing needs a filled buffer 1 or 2 and a page below capacity. Storing to an existing
      // page overwrites it.
      if (!ValidBuffer(id) || s.buffers[id].empty()) Ack(m, kPacketError);
      else if (page >= s.capacity) Ack(m, kBadPage);
      else s.pages[page] = s.buffers[id], Ack(m, kOk);
      return true;
    }
    case 0x07: {
      int id = arg8(1), page = arg16(2);
      if (!ValidBuffer(id)) Ack(m, kPacketError);
      else if (page >= s.capacity) Ack(m, kBadPage);
      else if (!s.pages.count(page)) Ack(m, kReadTemplate);
      else s.buffers[id] = s.pages[page], Ack(m, kOk);
      return true;
    }
    case 0x08: {
      int id = arg8(1);
      if (!ValidBuffer(id) || s.buffers[id].empty()) {
        Ack(m, kUploadFail);
        return true;
      }
      Upload(m, s.buffers[id], kRawChar);
      return true;
    }
    // The buffer number is only remembered here. Returning false lets the plain mode open the
    // download and send its acknowledgement.
    case 0x09:
      if (!ValidBuffer(arg8(1))) {
        Ack(m, kPacketError);
        return true;
      }
      s.downTo = arg8(1);
      return false;  // the plain mode takes the data into fpChar
    case 0x0A:
      if (s.imageFinger == 0) {
        Ack(m, kNoImage);
        return true;
      }
      if (m.fpSerial) {
        // Serial packs two pixels per byte from their high nibbles, the first into the low half.
        // Pixels AB and CD give CA.
        std::vector<uint8_t> px = FpImage(s.imageFinger, s.imageCapture), packed(px.size() / 2);
        for (size_t i = 0; i < packed.size(); ++i)
          packed[i] = static_cast<uint8_t>((px[2 * i] >> 4) | (px[2 * i + 1] & 0xF0));
        Upload(m, packed, 0);
      } else {
        Upload(m, FpImage(s.imageFinger, s.imageCapture), 0);
      }
      return true;
    case 0x0B:
      // Nothing is stored; the upload's data packages are only counted by FeedFingerprint.
      if (m.fpSerial) Ack(m, kOk);  // the data packages that follow are counted
      return true;
    case 0x0C: {
      int first = arg16(1), count = arg16(3);
      // The range must end within capacity. A count of 0 deletes nothing and still answers OK.
      if (first + count > s.capacity) {
        Ack(m, kDeleteFail);
        return true;
      }
      for (int p = first; p < first + count; ++p) s.pages.erase(p);
      Ack(m, kOk);
      return true;
    }
    case 0x0D:
      s.pages.clear();
      Ack(m, kOk);
      return true;
    case 0x0E:
      WriteReg(m, arg8(1), arg8(2));
      return true;
    case 0x0F: {
      std::vector<uint8_t> p = SysPara(m);
      Ack(m, kOk, p.data(), p.size());
      return true;
    }
    case 0x16:
      Upload(m, FpInfoPage(m), 512);
      return true;
    case 0x18:
    case 0x19: {
      int page = arg8(1);
      if (page > 15) {
        Ack(m, kBadNotepad);
      } else if (c[0] == 0x18) {
        // Writing needs the command, the page and all 32 bytes, which is 34 bytes in all. A
        // shorter command leaves the page unchanged.
        if (n >= 34) std::memcpy(s.notepad[page], c + 2, 32);
        Ack(m, n >= 34 ? kOk : kPacketError);
      } else {
        Ack(m, kOk, s.notepad[page], 32);
      }
      return true;
    }
    case 0x1D:
      // The store only refreshes the count; the plain mode's 1D case sends it.
      m.fpTemplates = static_cast<int>(s.pages.size());
      return false;
    case 0x1F: {
      uint8_t t[32] = {0};
      for (const auto& p : s.pages)
        if (p.first < 256) t[p.first / 8] |= static_cast<uint8_t>(1u << (p.first % 8));
      Ack(m, kOk, t, 32);
      return true;
    }
    case 0x30:
      ++s.cancels;
      Ack(m, kOk);
      return true;
    case 0x33:
      s.sleeping = true;
      Ack(m, kOk);
      return true;
    case 0x34: {
      uint8_t sn[32] = {0};
      std::memcpy(sn, s.chipSn.data(), std::min<size_t>(32, s.chipSn.size()));
      Ack(m, kOk, sn, 32);
      return true;
    }
    // Commands this mode does not know fall back to the plain mode.
    default:
      return false;
  }
}

}  // namespace sim
