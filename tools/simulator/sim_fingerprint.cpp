// Fingerprint-module mode: the module speaks "SYNO-FP" packages (EF 01, address, type,
// big-endian length, content, big-endian sum of type, length and content). Its own codec,
// written from the wire format apart from the library's.
#include <algorithm>
#include <cstring>

#include "tools/simulator/sim_module.h"

namespace sim {

namespace {
// Package types, carried in byte 6. Command packages get acknowledgement answers, and data and end
// packages carry a characteristic's bytes in pieces.
enum : uint8_t { kCommand = 1, kData = 2, kAck = 7, kEnd = 8 };
enum : uint8_t { kOk = 0, kPacketError = 0x01, kNoFinger = 0x02, kWrongPassword = 0x13 };
constexpr size_t kChunk = 128;
constexpr size_t kAnswerFrame = 64;  // answers on the links other than serial fill one 64-byte frame

// Builds one package with the address FF FF FF FF. The length counts the content plus the two sum
// bytes, and the sum adds everything from the type on. Take-image content {01} gives length 3 and
// sum 01+00+03+01 = 5: EF 01 FF FF FF FF 01 00 03 01 00 05.
std::vector<uint8_t> Encode(uint8_t type, const uint8_t* content, size_t n) {
  std::vector<uint8_t> raw = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, type};
  uint16_t len = static_cast<uint16_t>(n + 2);
  raw.push_back(static_cast<uint8_t>(len >> 8));
  raw.push_back(static_cast<uint8_t>(len));
  raw.insert(raw.end(), content, content + n);
  unsigned sum = 0;
  // The sum may exceed 16 bits; only its low two bytes are sent.
  for (size_t i = 6; i < raw.size(); ++i) sum += raw[i];
  raw.push_back(static_cast<uint8_t>(sum >> 8));
  raw.push_back(static_cast<uint8_t>(sum));
  return raw;
}
}  // namespace

// Sends one package to the host, after applying any pending one-shot reply faults. Each fault
// counter is spent by one package.
void Module::FingerprintSend(uint8_t type, const uint8_t* content, size_t n) {
  if (faults.dropReply > 0) {
    --faults.dropReply;
    return;
  }
  std::vector<uint8_t> raw = Encode(type, content, n);
  if (faults.corruptChecksum > 0) {
    --faults.corruptChecksum;
    raw.back() = static_cast<uint8_t>(raw.back() + 1);
  }
  // Only acknowledgements are padded with zeros to the fixed frame, and only off the serial line;
  // data and end packages keep their size.
  if (!fpSerial && type == kAck && raw.size() < kAnswerFrame) raw.resize(kAnswerFrame, 0);
  if (fpNoiseBefore > 0) {
    --fpNoiseBefore;
    // Stray bytes ahead of the package. None of them is EF followed by 01, so a reader that scans
    // for that pair skips them all.
    const uint8_t noise[] = {0x00, 0x55, 0xEF, 0x02, 0x13, 0xEF};
    raw.insert(raw.begin(), noise, noise + sizeof noise);
  }
  out_->push_back({std::move(raw), 0});
}

// Consumes whole packages from inbuf_ and leaves any partial package there for the next call. It
// returns only when more bytes are needed.
void Module::FeedFingerprint() {
  for (;;) {
    // Off the serial line, a download after command 09 arrives as fpRawDownload plain bytes. They
    // go straight to fpChar before any package scanning resumes.
    if (fpRawLeft_ > 0) {  // a download's plain bytes on the links other than serial
      size_t k = std::min(fpRawLeft_, inbuf_.size());
      fpChar.insert(fpChar.end(), inbuf_.begin(), inbuf_.begin() + static_cast<long>(k));
      inbuf_.erase(inbuf_.begin(), inbuf_.begin() + static_cast<long>(k));
      fpRawLeft_ -= k;
      if (fpRawLeft_ > 0) return;
      fpDownloading_ = false;
    }
    // Drops bytes up to the next EF 01. A lone trailing byte is kept, since it may be the start of
    // a marker split across reads.
    size_t start = 0;
    while (start + 1 < inbuf_.size() && !(inbuf_[start] == 0xEF && inbuf_[start + 1] == 0x01)) ++start;
    if (start > 0) inbuf_.erase(inbuf_.begin(), inbuf_.begin() + static_cast<long>(start));
    // Nine header bytes: marker, four address bytes, type, two length bytes.
    if (inbuf_.size() < 9) return;
    size_t n = (static_cast<size_t>(inbuf_[7]) << 8) | inbuf_[8];
    if (n < 2) {  // no room for a sum: not a package
      inbuf_.erase(inbuf_.begin(), inbuf_.begin() + 2);
      continue;
    }
    // The length includes the two sum bytes, so a whole package is 9 + n bytes.
    if (inbuf_.size() < 9 + n) return;
    unsigned sum = 0;
    for (size_t i = 6; i < 9 + n - 2; ++i) sum += inbuf_[i];
    bool good = (sum & 0xFFFF) == ((static_cast<unsigned>(inbuf_[7 + n]) << 8) | inbuf_[8 + n]);
    uint8_t type = inbuf_[6];
    std::vector<uint8_t> content(inbuf_.begin() + 9, inbuf_.begin() + static_cast<long>(9 + n - 2));
    inbuf_.erase(inbuf_.begin(), inbuf_.begin() + static_cast<long>(9 + n));
    // A package with a bad sum is dropped either way, but only a command gets the packet-error
    // answer.
    if (!good) {
      const uint8_t code = kPacketError;
      if (type == kCommand) FingerprintSend(kAck, &code, 1);
      continue;
    }
    if (type == kCommand && !content.empty()) {
      Packet logged;
      logged.command = content[0];
      // The request log keeps the command byte, the length capped at 255, and at most the first 16
      // content bytes.
      logged.length = static_cast<uint8_t>(std::min<size_t>(content.size(), 255));
      std::memcpy(logged.data, content.data(), std::min<size_t>(content.size(), 16));
      requests.push_back({logged});
      FingerprintCommand(content.data(), content.size());
    } else if (type == kData || type == kEnd) {
      ++fpDataPackages;
      // Data and end packages are always counted, but their content is kept only while a download
      // is open. The end package closes it.
      if (!fpDownloading_) continue;
      fpChar.insert(fpChar.end(), content.begin(), content.end());
      if (type == kEnd) fpDownloading_ = false;
    }
  }
}

// Answers one command. A pending fpFailCode overrides any command once and is then cleared. Next
// comes the fuller store, if it is enabled and takes the command, and then the plain answers
// below.
void Module::FingerprintCommand(const uint8_t* c, size_t n) {
  uint8_t ack[40] = {0};
  if (fpFailCode != 0) {
    ack[0] = fpFailCode;
    fpFailCode = 0;
    return FingerprintSend(kAck, ack, 1);
  }
  if (fpStore.enabled && FingerprintStoreCommand(*this, c, n)) return;
  switch (c[0]) {
    case 0x01:  // take an image
      ack[0] = fingerState ? kOk : kNoFinger;
      return FingerprintSend(kAck, ack, 1);
    case 0x08: {  // upload the characteristic buffer
      // Off the serial line the buffer goes out as one raw output, with no acknowledgement.
      if (!fpSerial) {
        out_->push_back({fpChar, 0});
        return;
      }
      FingerprintSend(kAck, ack, 1);
      size_t off = 0;
      // A do-while, so an empty buffer still sends one end package with no content. Every 128-byte
      // piece but the last is a data package.
      do {
        size_t k = std::min(kChunk, fpChar.size() - off);
        FingerprintSend(off + k >= fpChar.size() ? kEnd : kData, fpChar.data() + off, k);
        off += k;
      } while (off < fpChar.size());
      return;
    }
    case 0x09:  // download into the characteristic buffer
      fpChar.clear();
      fpDownloading_ = true;
      // Off serial, no acknowledgement is sent; the plain bytes that follow are counted down by
      // fpRawLeft_ in FeedFingerprint.
      if (!fpSerial) {
        fpRawLeft_ = fpRawDownload;
        return;
      }
      return FingerprintSend(kAck, ack, 1);
    case 0x13: {  // verify the module password
      // The four password bytes are big-endian. A command shorter than five bytes is refused even
      // if fpPassword is 0.
      uint32_t pwd = n >= 5 ? (uint32_t(c[1]) << 24) | (uint32_t(c[2]) << 16) | (uint32_t(c[3]) << 8) | c[4] : 0;
      ack[0] = n >= 5 && pwd == fpPassword ? kOk : kWrongPassword;
      return FingerprintSend(kAck, ack, 1);
    }
    case 0x1D:  // number of valid templates
      ack[1] = static_cast<uint8_t>(fpTemplates >> 8);
      ack[2] = static_cast<uint8_t>(fpTemplates);
      return FingerprintSend(kAck, ack, 3);
    case 0x0F:  // system parameters: 16 bytes
      // Fixed filler: bytes 0, 1, … 15 after the confirmation code.
      for (int i = 0; i < 16; ++i) ack[1 + i] = static_cast<uint8_t>(i);
      return FingerprintSend(kAck, ack, 17);
    default:
      ack[0] = kPacketError;
      return FingerprintSend(kAck, ack, 1);
  }
}

}  // namespace sim
