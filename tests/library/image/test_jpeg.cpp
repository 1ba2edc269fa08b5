// The grey JPEG codec and the compact module form, checked against libjpeg's own tools
// (djpeg) and Pillow as independent encoders and decoders.
#include <gtest/gtest.h>

#include <cstring>

#include "library/image/image.h"
#include "tests/library/image/image_test_util.h"
#include "tools/simulator/sim_vjpg.h"

namespace {
using namespace imgtest;

// The example tables of the JPEG standard (natural order) and the zigzag order.
const int kK1[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// kZz[i] is the natural, row-major index of zigzag position i. For example, kZz[2] = 8 puts the
// third coefficient at row 1, column 0.
const int kZz[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                     41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                     30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The fixed header must open with SOI (FF D8) and chain its segments. Each segment begins at the
// previous offset plus 2 marker bytes plus that segment's big-endian length. For example, the
// first DQT at 20 with length 67 ends where the second begins: 20 + 2 + 67 = 89.
TEST(JpegFixedHeader, SegmentsTablesAndFrameSize) {
  uint8_t h[kJpegFixedHeaderSize + 1];
  JpegFixedHeader(h);
  // Markers and lengths at their offsets.
  struct Seg {
    int at;
    uint8_t marker;
    int length;
  } segs[] = {{2, 0xE0, 16},   {20, 0xDB, 67},  {89, 0xDB, 67},   {158, 0xC0, 11}, {171, 0xC4, 31},
              {204, 0xC4, 31}, {237, 0xC4, 181}, {420, 0xC4, 181}, {603, 0xDA, 8}};
  EXPECT_EQ(h[0], 0xFF);
  EXPECT_EQ(h[1], 0xD8);
  for (const Seg& s : segs) {
    SCOPED_TRACE(s.at);
    EXPECT_EQ(h[s.at], 0xFF);
    EXPECT_EQ(h[s.at + 1], s.marker);
    EXPECT_EQ(h[s.at + 2] * 256 + h[s.at + 3], s.length);
  }
  // APP0 holds the JFIF identifier with its terminating zero, then version 1.1.
  EXPECT_EQ(std::memcmp(h + 6, "JFIF\0\1\1", 7), 0);
  // SOF0 at 158 keeps its precision at 162, then the height at 163-164 and the width at 165-166,
  // both big-endian: 130 and 300.
  EXPECT_EQ(h[163] * 256 + h[164], 130);
  EXPECT_EQ(h[165] * 256 + h[166], 300);
  EXPECT_EQ(h[607], 1);  // one component in the scan
  // Table 0: the luminance example scaled to 15 %, except zigzag entry 5.
  for (int i = 0; i < 64; ++i) {
    // Entries start at 25, after the DQT marker, length and table byte, in zigzag order. Each
    // natural value is scaled to 15 %, rounding half up. Entry 0: (16 x 15 + 50) / 100 = 2. Entry
    // 5 is natural index 2, value 10, which would also give 2, but the header holds 1.
    int v = (kK1[kZz[i]] * 15 + 50) / 100;
    if (i == 5) v = 1;
    EXPECT_EQ(h[25 + i], v) << i;
  }
}

// A VJPG is a 32-byte header followed by the payload. The header holds "VJPG", width and height
// little-endian at 4 and 6, and four little-endian words at 8 to 23. The rebuilt stream is the
// 608-byte fixed header, with width and height written big-endian into SOF0, followed by the
// unchanged payload: 608 + 100 = 708 bytes.
TEST(VjpgToJpeg, RebuildsTheStreamAroundThePayload) {
  std::vector<uint8_t> v(32 + 100, 0xAB);
  std::memcpy(v.data(), "VJPG", 4);
  v[4] = 0x2C;  // width 300
  v[5] = 0x01;
  v[6] = 0x82;  // height 130
  v[7] = 0x00;
  for (int i = 0; i < 16; ++i) v[8 + i] = uint8_t(i + 1);
  std::vector<uint8_t> jpeg(608 + 100);
  uint32_t values[4];
  int w = 0, h = 0;
  ASSERT_EQ(VjpgToJpeg(v.data(), int(v.size()), jpeg.data(), uint32_t(jpeg.size()), values, &w, &h), 708);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 130);
  // Bytes 1, 2, 3, 4 at offset 8, read little-endian, give 0x04030201.
  EXPECT_EQ(values[0], 0x04030201u);
  EXPECT_EQ(values[3], 0x100F0E0Du);
  EXPECT_EQ(jpeg[163], 0x00);
  EXPECT_EQ(jpeg[164], 0x82);
  EXPECT_EQ(jpeg[165], 0x01);
  EXPECT_EQ(jpeg[166], 0x2C);
  EXPECT_TRUE(std::equal(v.begin() + 32, v.end(), jpeg.begin() + 608));

  // Refusals: no output, no image, a length short of its header, no "VJPG", too little room.
  EXPECT_EQ(VjpgToJpeg(v.data(), int(v.size()), nullptr, 0, nullptr, nullptr, nullptr), -1);
  // Input faults give -17 even with room 0, so they are reported ahead of the room check. Room one
  // byte short of 708 gives -1.
  EXPECT_EQ(VjpgToJpeg(nullptr, 100, jpeg.data(), 0, nullptr, nullptr, nullptr), -17);
  EXPECT_EQ(VjpgToJpeg(v.data(), 0, jpeg.data(), 0, nullptr, nullptr, nullptr), -17);
  EXPECT_EQ(VjpgToJpeg(v.data(), 31, jpeg.data(), 0, nullptr, nullptr, nullptr), -17);
  EXPECT_EQ(VjpgToJpeg(v.data(), int(v.size()), jpeg.data(), 707, nullptr, nullptr, nullptr), -1);
  v[0] = 'X';
  EXPECT_EQ(VjpgToJpeg(v.data(), int(v.size()), jpeg.data(), 0, nullptr, nullptr, nullptr), -17);
  std::vector<uint8_t> out(kFrameBytes);
  // v still starts with "X" here, so the module decoder finds no VJPG and reports an image error.
  EXPECT_EQ(NQ_DecVeinBmp(v.data(), int(v.size()), out.data(), &w, &h, 0, 0), NQ_ERR_IMAGE);
}

TEST(NQ_DecVeinBmp, ModuleImageDecodesLikeAnIndependentDecoder) {
  TempDir d;
  // A 300 x 130 capture, encoded by the simulator's VJPG writer with four 32-bit values attached.
  veingen::GreyImage pic = Finger(4, 1, 300, 130);
  const uint32_t values[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  std::vector<uint8_t> v = sim::MakeVjpg(pic.pixels.data(), 300, 130, values);
  ASSERT_GT(v.size(), 32u);
  // Filled with 0xEE so that any byte written past the 300 x 130 = 39000 pixels shows up.
  std::vector<uint8_t> out(kFrameBytes, 0xEE);
  int w = 0, h = 0;
  ASSERT_EQ(NQ_DecVeinBmp(v.data(), int(v.size()), out.data(), &w, &h, 0, 0), 0);
  ASSERT_EQ(w, 300);
  ASSERT_EQ(h, 130);
  // The attached values ride in the last 16 of the 39000 pixel bytes; nothing is written
  // past them.
  uint32_t back[4];
  std::memcpy(back, out.data() + 39000 - 16, 16);
  EXPECT_EQ(std::memcmp(back, values, 16), 0);
  EXPECT_EQ(out[39000], 0xEE);

  // The rebuilt stream, decoded by djpeg, is the same picture (top row first there).
  std::vector<uint8_t> jpeg(608 + v.size());
  int n = VjpgToJpeg(v.data(), int(v.size()), jpeg.data(), uint32_t(jpeg.size()), nullptr, nullptr, nullptr);
  ASSERT_GT(n, 0);
  jpeg.resize(size_t(n));
  WriteFile(d.Path("rebuilt.jpg"), jpeg);
  int dw = 0, dh = 0;
  // djpeg gives the top row first, and Flip turns it bottom-up like out, so the rows line up. All
  // but the last 16 bytes must be equal, since those hold the values.
  std::vector<uint8_t> ref = Flip(Djpeg(d, d.Path("rebuilt.jpg"), &dw, &dh), 300, 130);
  ASSERT_EQ(ref.size(), 39000u);
  EXPECT_TRUE(std::equal(ref.begin(), ref.end() - 16, out.begin()));
  // And close to what the module captured.
  std::vector<uint8_t> mine(out.begin(), out.begin() + 39000 - 16), orig(pic.pixels.begin(), pic.pixels.end() - 16);
  EXPECT_LT(MeanAbsDiff(mine, orig), 3.0);
}

// Each broken stream must be refused with NQ_ERR_IMAGE, into a buffer of exactly one frame.
TEST(NQ_DecVeinBmp, BrokenModuleImagesGiveImageErrorWithoutOverrun) {
  veingen::GreyImage pic = Finger(2, 0, 320, 240);
  const uint32_t values[4] = {1, 2, 3, 4};
  const std::vector<uint8_t> good = sim::MakeVjpg(pic.pixels.data(), 320, 240, values);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"truncated scan", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))});
  cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 32)});
  std::vector<uint8_t> garbage = good;
  // Every seventh byte from 40 on becomes 0xFF, the JPEG marker prefix, inside the payload.
  for (size_t i = 40; i < garbage.size(); i += 7) garbage[i] = 0xFF;
  cases.push_back({"corrupt scan", garbage});
  std::vector<uint8_t> huge = good;  // a size claim far past any frame: 43600 x 43600
  // Width and height bytes 0x50, 0xAA read little-endian as 0xAA50 = 43600.
  huge[4] = 0x50;
  huge[5] = 0xAA;
  huge[6] = 0x50;
  huge[7] = 0xAA;
  cases.push_back({"43600 x 43600", huge});
  std::vector<uint8_t> narrow = good;  // width 8: below the decoder's 16
  narrow[4] = 8;
  narrow[5] = 0;
  cases.push_back({"width 8", narrow});
  std::vector<uint8_t> longer(good);
  // Zero-padded to one byte over kVjpgMaxPayload after the 32-byte header.
  longer.resize(32 + kVjpgMaxPayload + 1, 0);
  cases.push_back({"payload past the frame buffer", longer});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(kFrameBytes);
    EXPECT_EQ(NQ_DecVeinBmp(c.bytes.data(), int(c.bytes.size()), out.data(), nullptr, nullptr, 0, 0), NQ_ERR_IMAGE);
  }
  std::vector<uint8_t> out(kFrameBytes);
  // A null input or a zero length is refused the same way.
  EXPECT_EQ(NQ_DecVeinBmp(nullptr, 10, out.data(), nullptr, nullptr, 0, 0), NQ_ERR_IMAGE);
  EXPECT_EQ(NQ_DecVeinBmp(const_cast<uint8_t*>(good.data()), 0, out.data(), nullptr, nullptr, 0, 0), NQ_ERR_IMAGE);
}

// Encodes a 257 x 131 grey picture to a file at quality 92. Then it checks the stream with djpeg
// and Pillow, and checks the memory path against the file.
TEST(EncodeJpegGray, OurJpegDecodesWithPillowAndDjpeg) {
  TempDir d;
  veingen::GreyImage pic = Finger(7, 0, 257, 131);  // odd sizes: partial blocks
  std::vector<uint8_t> px = pic.pixels;
  // With a path the call returns 0 on success; without one it returns the stream length.
  ASSERT_EQ(EncodeJpegGray(d.Path("ours.jpg").c_str(), px.data(), 257, 131, 92, 0), 0);
  std::vector<uint8_t> file = ReadFile(d.Path("ours.jpg"));
  // Memory output: the same stream, written over the pixels.
  std::vector<uint8_t> mem = px;
  // Memory output writes the stream over the pixel buffer, so the buffer grows to a frame and
  // kFrameBytes is passed as the room.
  mem.resize(kFrameBytes);
  const int n = EncodeJpegGray(nullptr, mem.data(), 257, 131, 92, kFrameBytes);
  ASSERT_GT(n, 0);
  // The first n bytes of the buffer must equal the file, byte for byte.
  EXPECT_EQ(std::vector<uint8_t>(mem.begin(), mem.begin() + n), file);

  int w = 0, h = 0;
  std::vector<uint8_t> ref = Djpeg(d, d.Path("ours.jpg"), &w, &h);
  ASSERT_EQ(w, 257);
  ASSERT_EQ(h, 131);
  // The buffer is bottom-up: the picture's top row is its last row.
  EXPECT_LT(MeanAbsDiff(Flip(ref, w, h), pic.pixels), 2.0);
  // Pillow must read the file as mode L, one grey byte per pixel, at 257 x 131. The raw bytes it
  // dumps are top row first and are flipped before comparing.
  ASSERT_TRUE(RunPython(d, "from PIL import Image\n"
                           "im = Image.open('" + d.Path("ours.jpg") + "')\n"
                           "assert im.mode == 'L' and im.size == (257, 131), (im.mode, im.size)\n"
                           "open('" + d.Path("pil.raw") + "', 'wb').write(im.tobytes())\n"));
  EXPECT_LT(MeanAbsDiff(Flip(ReadFile(d.Path("pil.raw")), w, h), pic.pixels), 2.0);

  // Quality 86 makes a smaller stream than 92.
  std::vector<uint8_t> mem86 = pic.pixels;
  mem86.resize(kFrameBytes);
  EXPECT_LT(EncodeJpegGray(nullptr, mem86.data(), 257, 131, 86, kFrameBytes), n);

  // Refusals.
  std::vector<uint8_t> small = pic.pixels;
  // A room of 100 bytes cannot hold the stream, so the call gives -2 and leaves the pixels as they
  // were.
  EXPECT_EQ(EncodeJpegGray(nullptr, small.data(), 257, 131, 92, 100), -2);
  EXPECT_EQ(small, pic.pixels);  // untouched when the result does not fit
  // An unwritable path gives -1, and width 0 gives -3.
  EXPECT_EQ(EncodeJpegGray("/nonexistent-dir/x.jpg", small.data(), 257, 131, 92, 0), -1);
  EXPECT_EQ(EncodeJpegGray(nullptr, small.data(), 0, 131, 92, kFrameBytes), -3);
}

// Pillow writes two JPEGs that this library did not make. djpeg's pixels, flipped bottom-up, are
// the reference for both the file decoder and the memory decoder.
TEST(DecodeJpeg, JpegMadeElsewhereDecodesToTheSamePixels) {
  TempDir d;
  // Pillow writes a grey and a colour JPEG; djpeg is the reference for the pixels.
  ASSERT_TRUE(RunPython(d, "from PIL import Image\n"
                           "g = Image.new('L', (200, 90))\n"
                           "g.putdata([(x * 3 + y * 5) % 256 for y in range(90) for x in range(200)])\n"
                           "g.save('" + d.Path("grey.jpg") + "', quality=90)\n"
                           "c = Image.new('RGB', (64, 48))\n"
                           "c.putdata([(x * 4, y * 5, (x + y) * 2) for y in range(48) for x in range(64)])\n"
                           "c.save('" + d.Path("colour.jpg") + "', quality=90)\n"));
  for (const char* name : {"grey.jpg", "colour.jpg"}) {
    SCOPED_TRACE(name);
    int rw = 0, rh = 0;
    std::vector<uint8_t> ref = Djpeg(d, d.Path(name), &rw, &rh);
    ref = Flip(ref, rw, rh);
    std::vector<uint8_t> out(kFrameBytes);
    int w = 0, h = 0;
    // The file decoder must give the reference pixels exactly, with djpeg's width and height.
    ASSERT_EQ(NQ_DecJpeg(d.Path(name).c_str(), out.data(), &w, &h), 0);
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), out.begin()));
    std::vector<uint8_t> bytes = ReadFile(d.Path(name));
    std::vector<uint8_t> out2(kFrameBytes);
    // Decoding the same bytes from memory must leave both whole frame buffers equal.
    ASSERT_EQ(DecodeJpegMemory(bytes.data(), int(bytes.size()), out2.data(), kFrameBytes, &w, &h), 0);
    EXPECT_EQ(out, out2);
  }
}

// The memory decoder reports -1 for a stream it cannot read and -2 for one it refuses by size. The
// file decoder accepts the two size cases with 0, as fileCode shows.
TEST(DecodeJpeg, BadStreamsGiveTheirCodes) {
  TempDir d;
  veingen::GreyImage pic = Finger(3, 0, 320, 240);
  std::vector<uint8_t> buf = pic.pixels;
  buf.resize(kFrameBytes);
  const int n = EncodeJpegGray(nullptr, buf.data(), 320, 240, 92, kFrameBytes);
  ASSERT_GT(n, 0);
  const std::vector<uint8_t> good(buf.begin(), buf.begin() + n);
  std::vector<uint8_t> corrupt = good;
  // XORs every eleventh byte from a third of the way in, leaving the last two bytes unchanged.
  for (size_t i = good.size() / 3; i < good.size() - 2; i += 11) corrupt[i] ^= 0x5A;
  std::vector<uint8_t> narrow(kFrameBytes, 100);
  // An 8 x 8 picture, narrower than the memory decoder's 16-pixel minimum.
  const int nn = EncodeJpegGray(nullptr, narrow.data(), 8, 8, 92, kFrameBytes);
  narrow.resize(size_t(nn));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t room;
    int code;
    int fileCode;  // NQ_DecJpeg: no width check, one frame of room
  } cases[] = {
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + n / 2), kFrameBytes, -1, -1},
      {"corrupt", corrupt, kFrameBytes, -1, -1},
      {"not a JPEG", std::vector<uint8_t>(500, 0x42), kFrameBytes, -1, -1},
      {"narrower than 16", narrow, kFrameBytes, -2, 0},
      {"larger than the room", good, 320 * 239, -2, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(kFrameBytes);
    // The same bytes go through memory with the case's room, and through a file with one frame of
    // room.
    EXPECT_EQ(DecodeJpegMemory(c.bytes.data(), int(c.bytes.size()), out.data(), c.room, nullptr, nullptr), c.code);
    WriteFile(d.Path("case.jpg"), c.bytes);
    int w = 0, h = 0;
    EXPECT_EQ(NQ_DecJpeg(d.Path("case.jpg").c_str(), out.data(), &w, &h), c.fileCode);
  }
  std::vector<uint8_t> out(kFrameBytes);
  int w, h;
  // A missing file gives -1, like an unreadable stream.
  EXPECT_EQ(NQ_DecJpeg(d.Path("missing.jpg").c_str(), out.data(), &w, &h), -1);
  // A picture of more than one frame is refused by the file decoder too.
  std::vector<uint8_t> big(321 * 240, 90);
  // 321 x 240 = 77040 bytes, one column more than 320 x 240. The file encoder takes it and the
  // file decoder gives -2.
  ASSERT_EQ(EncodeJpegGray(d.Path("big.jpg").c_str(), big.data(), 321, 240, 92, 0), 0);
  EXPECT_EQ(NQ_DecJpeg(d.Path("big.jpg").c_str(), out.data(), &w, &h), -2);
}

}  // namespace
