// Grey statistics, colour frames and the BMP writer; BMP files are read back by an
// independent reader (Pillow).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/vein_core.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A Python with Pillow, or empty.
std::string PillowPython() {
  for (const char* py : {"/usr/bin/python3", "python3"}) {
    const std::string cmd = std::string(py) + " -c 'import PIL' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return py;
  }
  return "";
}

// Pillow's view of a BMP file: "width height" and then every pixel top row first, as
// grey values (8 bits) or r,g,b (24 bits).
std::string PillowRead(const std::string& py, const std::string& path) {
  const std::string out = path + ".txt";
  const std::string cmd = py +
                          " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                          "im = im.convert('RGB' if im.mode == 'RGB' else 'L'); "
                          "px = list(im.getdata()); "
                          "print(im.size[0], im.size[1], ' '.join(str(p) for p in px))\" " +
                          path + " > " + out;
  if (std::system(cmd.c_str()) != 0) return "error";
  std::ifstream f(out);
  std::string line;
  std::getline(f, line);
  return line;
}

std::string Expected(int w, int h, int bits, const std::vector<uint8_t>& pixels) {
  std::string s = std::to_string(w) + " " + std::to_string(h);
  const int bpp = bits == 8 ? 1 : 3;
  for (int y = 0; y < h; ++y) {
    const int row = h - 1 - y;  // the first stored row is the bottom row
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &pixels[(row * w + x) * bpp];
      if (bits == 8)
        s += " " + std::to_string(p[0]);
      else
        s += " (" + std::to_string(p[2]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[0]) + ")";
    }
  }
  return s;
}

TEST(BmpWriter, SizesAndHeaders) {
  std::vector<uint8_t> px(4 * 2, 9);
  ASSERT_EQ(WriteBmp("bmp_4x2.bmp", px.data(), 4, 2, 8), 0);
  std::vector<uint8_t> f = ReadFile("bmp_4x2.bmp");
  ASSERT_EQ(f.size(), 1086u);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(Le32(f, 2), 1086u);
  EXPECT_EQ(Le32(f, 10), 1078u);
  EXPECT_EQ(Le32(f, 14), 40u);
  EXPECT_EQ(Le32(f, 18), 4u);
  EXPECT_EQ(Le32(f, 22), 2u);
  EXPECT_EQ(f[26], 1);
  EXPECT_EQ(f[28], 8);
  EXPECT_EQ(Le32(f, 34), 0u);
  EXPECT_EQ(f[54 + 4 * 200], 200);
  EXPECT_EQ(f[54 + 4 * 200 + 3], 0);
  // Built in place: the same bytes.
  std::vector<uint8_t> buf(BmpFileSize(4, 2, 8), 0);
  std::fill(buf.begin(), buf.begin() + 8, 9);
  EXPECT_EQ(WriteBmp(nullptr, buf.data(), 4, 2, 8), 1086);
  EXPECT_EQ(buf, f);

  // 24 bits, 4 x 2: 54 + 24 bytes, no palette.
  std::vector<uint8_t> rgb(4 * 2 * 3, 1);
  ASSERT_EQ(WriteBmp("bmp_4x2_24.bmp", rgb.data(), 4, 2, 24), 0);
  f = ReadFile("bmp_4x2_24.bmp");
  EXPECT_EQ(f.size(), 78u);
  EXPECT_EQ(Le32(f, 10), 54u);
  EXPECT_EQ(f[28], 24);
  // Rows of 2 x 3 bytes are padded to 8.
  EXPECT_EQ(BmpFileSize(2, 2, 24), 70u);
  EXPECT_EQ(BmpFileSize(5, 3, 8), 1078u + 8 * 3);
  EXPECT_EQ(WriteBmp("no_such_dir/x.bmp", px.data(), 4, 2, 8), -1);
}

TEST(BmpWriter, IndependentReaderSeesTheImage) {
  const std::string py = PillowPython();
  if (py.empty()) GTEST_SKIP() << "no Python with Pillow";
  const struct { int w, h, bits; } cases[] = {{4, 3, 8}, {5, 3, 8}, {7, 2, 8}, {2, 2, 24}, {3, 3, 24}, {4, 2, 24}};
  for (const auto& k : cases) {
    const int bpp = k.bits == 8 ? 1 : 3;
    std::vector<uint8_t> px(k.w * k.h * bpp);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::string name = "bmp_" + std::to_string(k.w) + "x" + std::to_string(k.h) + "_" + std::to_string(k.bits);
    std::vector<uint8_t> copy = px;
    ASSERT_EQ(WriteBmp((name + ".bmp").c_str(), copy.data(), k.w, k.h, k.bits), 0);
    EXPECT_EQ(PillowRead(py, name + ".bmp"), Expected(k.w, k.h, k.bits, px)) << name;
    // The in-place form builds the same file.
    std::vector<uint8_t> buf(BmpFileSize(k.w, k.h, k.bits), 0xEE);
    std::copy(px.begin(), px.end(), buf.begin());
    const int n = WriteBmp(nullptr, buf.data(), k.w, k.h, k.bits);
    ASSERT_EQ(static_cast<size_t>(n), buf.size());
    EXPECT_EQ(buf, ReadFile(name + ".bmp")) << name;
  }
}

TEST(GreyStats, HalvesAndMean) {
  std::vector<uint8_t> img(10 * 5);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 10; ++c) img[r * 10 + c] = static_cast<uint8_t>(r * 50 + c);
  uint16_t io[2] = {50, 150};
  // Upper half rows 0..1 (values 0..59: 9 above 50), lower rows 2..4 (100..209: 19 above 150).
  EXPECT_EQ(VeinCore_GetVeinGray(img.data(), 10, 5, io), (0 + 50 + 100 + 150 + 200) / 5 + 4);
  EXPECT_EQ(io[0], 9);
  EXPECT_EQ(io[1], 19);
  uint16_t none[2] = {1, 1};
  EXPECT_EQ(VeinCore_GetVeinGray(img.data(), 0, 5, none), 0);
  EXPECT_EQ(none[0], 0);
  EXPECT_EQ(none[1], 0);
}

// A frame of W x H: Y plane from a function, chroma plane constant.
std::vector<uint8_t> Frame(int w, int h, uint8_t (*y)(int, int), uint8_t u, uint8_t v) {
  std::vector<uint8_t> f(w * h + w * h / 2);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) f[r * w + c] = y(r, c);
  for (int i = 0; i < w * h / 2; i += 2) {
    f[w * h + i] = u;
    f[w * h + i + 1] = v;
  }
  return f;
}

TEST(ColourFrames, GreyFromRegionByType) {
  const struct { uint8_t y, type, expect; } cases[] = {
      {200, 0, 48},   // inner mean 200: gain 0.1, base 55, 200 x 0.1 + (55 - 27)
      {30, 0, 137},   // inner mean 30: gain 0.8, base 225, 24 + (225 - 112)
      {100, 3, 85},   // gain 0.6, base 50
      {100, 5, 85},
      {100, 7, 114},  // gain 0.5, base 128
  };
  static uint8_t level;
  for (const auto& k : cases) {
    level = k.y;
    const std::vector<uint8_t> f = Frame(32, 16, [](int, int) { return level; }, 128, 127);
    uint16_t region[4] = {2, 30, 2, 14};
    std::vector<uint8_t> out(28 * 12, 0);
    ASSERT_EQ(VeinCore_ColorGetGray(f.data(), 32, 16, out.data(), k.type, region), 0);
    EXPECT_EQ(region[0], 28);
    EXPECT_EQ(region[1], 12);
    for (uint8_t b : out) ASSERT_EQ(b, k.expect) << int(k.y) << "," << int(k.type);
  }
  EXPECT_EQ(IsColourMode(), 1);
}

TEST(ColourFrames, BadRegionsAreRefused) {
  const std::vector<uint8_t> f = Frame(32, 16, [](int, int) { return uint8_t{90}; }, 128, 128);
  const uint16_t regions[][4] = {{10, 5, 0, 16}, {0, 32, 9, 3}, {0, 40, 0, 16}, {0, 32, 0, 20}};
  for (const auto& reg : regions) {
    uint16_t r[4] = {reg[0], reg[1], reg[2], reg[3]};
    std::vector<uint8_t> out(64, 0xAB);
    EXPECT_EQ(VeinCore_ColorGetGray(f.data(), 32, 16, out.data(), 0, r), -1);
    EXPECT_EQ(r[0], reg[0]);
    EXPECT_EQ(r[1], reg[1]);
    EXPECT_EQ(out[0], 0xAB);
  }
}

TEST(ColourFrames, HandStatistics) {
  const std::vector<uint8_t> edge = Frame(32, 16, [](int, int c) { return uint8_t(c < 16 ? 0 : 200); }, 128, 128);
  const uint16_t whole[4] = {0, 32, 0, 16};
  int16_t io[6] = {20, 50, 10, 0, 150, 50};
  ASSERT_EQ(VeinCore_ColorCheckHand(edge.data(), 32, 16, whole, io), 0);
  EXPECT_EQ(io[0], 4 * 12);          // columns 14..17 of rows 2..13
  EXPECT_EQ(io[1], 8 * 8);           // inner columns 12..19 of rows 4..11
  EXPECT_EQ(io[2], 0);               // flat chroma
  EXPECT_EQ(io[3], (12 * 0 + 12 * 200) / 24);
  EXPECT_EQ(io[4], 50);              // the dark half
  EXPECT_EQ(io[5], 50);              // the bright half
  // A region 8 rows high has an empty inner rectangle.
  const uint16_t flat[4] = {0, 32, 4, 12};
  int16_t io2[6] = {20, 50, 10, 0, 150, 50};
  ASSERT_EQ(VeinCore_ColorCheckHand(edge.data(), 32, 16, flat, io2), 0);
  for (int k = 1; k < 6; ++k) EXPECT_EQ(io2[k], 0) << k;
  // Frames beyond the scratch and regions beyond the frame are refused.
  std::vector<uint8_t> big(400 * 200 * 3 / 2, 0);
  const uint16_t bigRegion[4] = {0, 400, 0, 200};
  int16_t io3[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(VeinCore_ColorCheckHand(big.data(), 400, 200, bigRegion, io3), VEIN_ERR_MEMORY);
  EXPECT_EQ(io3[0], 1);
  const uint16_t outside[4] = {0, 33, 0, 16};
  EXPECT_EQ(VeinCore_ColorCheckHand(edge.data(), 32, 16, outside, io3), VEIN_ERR_MEMORY);
}

}  // namespace
