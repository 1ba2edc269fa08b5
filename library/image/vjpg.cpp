// The compact JPEG form of module images: a 32-byte "VJPG" header and the tail of a JPEG
// stream that continues one fixed header (tables, frame header of one grey component and
// the start of the scan header).
#include <cstring>
#include <vector>

#include "library/image/image.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"

namespace {

// SOI; JFIF 1.01; quantisation tables 0 and 1 (the example tables scaled to 15 %); a
// baseline frame of one component (height 130, width 300, replaced for every image); the
// example Huffman tables DC 0, DC 1, AC 0, AC 1; SOS up to its component count.
const char kFixedHeaderBase64[] =
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAICAgICAQICAgIDAwIDBAYEBAMDBAcFBgQGCQgJCQkICAgKCw4MCgoNCggIDBAM"
    "DQ4PDxAPCQwREhEPEg4PDw//2wBDAQMDAwQDBAcEBAcPCggKDw8PDw8PDw8PDw8PDw8PDw8PDw8PDw8PDw8PDw8PDw8PDw8P"
    "Dw8PDw8PDw8PDw8PDw//wAALCACCASwBAREA/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAHwEAAwEBAQEB"
    "AQEBAQAAAAAAAAECAwQFBgcICQoL/8QAtRAAAgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS"
    "0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWW"
    "l5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXGx8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAtREAAgECBAQD"
    "BAcFBAQAAQJ3AAECAxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5OkNERUZH"
    "SElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPExcbHyMnK"
    "0tPU1dbX2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oACAE=";
static_assert(sizeof kFixedHeaderBase64 - 1 == 812, "608 bytes of Base64 text");

constexpr uint32_t kSofHeight = 163, kSofWidth = 165;  // big-endian in the frame header

bool IsVjpg(const uint8_t* p) { return std::memcmp(p, "VJPG", 4) == 0; }

}  // namespace

void JpegFixedHeader(uint8_t* out) {
  DecodeBase64(kFixedHeaderBase64, out, static_cast<int>(sizeof kFixedHeaderBase64 - 1));
}

int VjpgToJpeg(const uint8_t* vjpg, int len, uint8_t* jpeg, uint32_t jpegRoom, uint32_t values[4], int* width,
               int* height) {
  if (!jpeg) return -1;
  if (!vjpg || len < int(kVjpgHeaderSize)) return -NQ_ERR_IMAGE;
  if (!IsVjpg(vjpg)) return -NQ_ERR_IMAGE;
  const uint32_t payload = uint32_t(len) - kVjpgHeaderSize;
  const uint32_t total = kJpegFixedHeaderSize + payload;
  if (jpegRoom != 0 && total > jpegRoom) return -1;
  // DecodeBase64 terminates its output: decode into a local copy, then move 608 bytes.
  uint8_t header[kJpegFixedHeaderSize + 1];
  JpegFixedHeader(header);
  std::memcpy(jpeg, header, kJpegFixedHeaderSize);
  const uint16_t w = NqGetU16(vjpg + kVjpgWidth), h = NqGetU16(vjpg + kVjpgHeight);
  jpeg[kSofHeight] = static_cast<uint8_t>(h >> 8);
  jpeg[kSofHeight + 1] = static_cast<uint8_t>(h);
  jpeg[kSofWidth] = static_cast<uint8_t>(w >> 8);
  jpeg[kSofWidth + 1] = static_cast<uint8_t>(w);
  std::memcpy(jpeg + kJpegFixedHeaderSize, vjpg + kVjpgHeaderSize, payload);
  if (values)
    for (int i = 0; i < 4; ++i) values[i] = NqGetU32(vjpg + kVjpgValues + 4 * i);
  if (width) *width = w;
  if (height) *height = h;
  return static_cast<int>(total);
}

int NQ_DecVeinBmp(unsigned char* vjpg, int len, unsigned char* out, int* width, int* height, int, int) {
  if (!vjpg || len <= 0 || !out) return NQ_ERR_IMAGE;
  if (uint32_t(len) < kVjpgHeaderSize || uint32_t(len) - kVjpgHeaderSize > kVjpgMaxPayload) return NQ_ERR_IMAGE;
  // The values are taken first: the picture may be decoded over the image itself.
  uint8_t values[16];
  std::memcpy(values, vjpg + kVjpgValues, 16);
  std::vector<uint8_t> stream(kFrameBytes, 0);
  const int n = VjpgToJpeg(vjpg, len, stream.data(), kFrameBytes, nullptr, nullptr, nullptr);
  if (n <= 0) return NQ_ERR_IMAGE;
  // The header's size is only a claim: the decoder takes the frame's own and bounds it.
  int w = 0, h = 0;
  if (DecodeJpegMemory(stream.data(), n, out, kDeviceImageMaxPixels, &w, &h) != 0) return NQ_ERR_IMAGE;
  if (width) *width = w;
  if (height) *height = h;
  // The four capture values ride in the last 16 bytes of the picture.
  std::memcpy(out + size_t(w) * h - 16, values, 16);
  return 0;
}
