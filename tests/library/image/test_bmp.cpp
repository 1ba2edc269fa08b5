// BMP readers and the capture canvas, with BMP files written by Pillow and by the core's
// own writer.
#include <gtest/gtest.h>

#include <cstring>

#include "library/image/image.h"
#include "tests/library/image/image_test_util.h"

namespace {
using namespace imgtest;

TEST(ReadBmp8File, PaddedBottomUpFileFromPillow) {
  TempDir d;
  // Width 301: every row carries 3 bytes of padding in the file.
  ASSERT_TRUE(RunPython(d, "from PIL import Image\n"
                           "im = Image.new('L', (301, 50))\n"
                           "im.putdata([(x + 7 * y) % 256 for y in range(50) for x in range(301)])\n"
                           "im.save('" + d.Path("pil.bmp") + "')\n"
                           "open('" + d.Path("pil.raw") + "', 'wb').write(im.tobytes())\n"));
  std::vector<uint8_t> out(301 * 50, 0);
  int w = 0, h = 0;
  ASSERT_EQ(ReadBmp8File(d.Path("pil.bmp").c_str(), out.data(), uint32_t(out.size()), &w, &h), 0);
  EXPECT_EQ(w, 301);
  EXPECT_EQ(h, 50);
  // Rows as stored: the file's first row is the picture's bottom row.
  EXPECT_EQ(out, Flip(ReadFile(d.Path("pil.raw")), 301, 50));
}

TEST(ReadBmp8File, LyingHeadersAreRefusedWithFileError) {
  TempDir d;
  std::vector<uint8_t> good(320 * 240);
  for (size_t i = 0; i < good.size(); ++i) good[i] = uint8_t(i * 31);
  ASSERT_EQ(NQ_WriteBMP8(d.Path("good.bmp").c_str(), good.data(), 320, 240), 0);
  const std::vector<uint8_t> file = ReadFile(d.Path("good.bmp"));
  auto with = [&](int at, uint32_t v, int bytes = 4, std::vector<uint8_t> f = {}) {
    if (f.empty()) f = file;
    for (int k = 0; k < bytes; ++k) f[size_t(at + k)] = uint8_t(v >> (8 * k));
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"pixel data past the end", std::vector<uint8_t>(file.begin(), file.end() - 400)},
      {"taller than the file", with(22, 480)},
      {"zero width", with(18, 0)},
      {"zero height", with(22, 0)},
      {"43600 x 43600", with(18, 43600, 4, with(22, 43600))},
      {"negative height", with(22, uint32_t(-240))},
      {"24 bits", with(28, 24, 2)},
      {"not BM", with(0, 'X', 1)},
      {"headers cut", std::vector<uint8_t>(file.begin(), file.begin() + 30)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(d.Path("case.bmp"), c.bytes);
    std::vector<uint8_t> out(kFrameBytes);
    int w = -1, h = -1;
    EXPECT_EQ(ReadBmp8File(d.Path("case.bmp").c_str(), out.data(), kFrameBytes, &w, &h), NQ_ERR_FILE);
  }
  std::vector<uint8_t> out(kFrameBytes);
  EXPECT_EQ(ReadBmp8File(d.Path("missing.bmp").c_str(), out.data(), kFrameBytes, nullptr, nullptr), NQ_ERR_FILE);
  // The whole file is fine, but not for a smaller buffer.
  EXPECT_EQ(ReadBmp8File(d.Path("good.bmp").c_str(), out.data(), kFrameBytes, nullptr, nullptr), 0);
  EXPECT_EQ(out, good);
  EXPECT_EQ(ReadBmp8File(d.Path("good.bmp").c_str(), out.data(), kFrameBytes - 1, nullptr, nullptr), NQ_ERR_FILE);
}

TEST(VeinCanvas, SavedCanvasLoadsBackWithItsOwnSize) {
  TempDir d;
  std::vector<uint8_t> image(200 * 100);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(1 + i % 250);
  std::vector<uint8_t> canvas(kFrameBytes, 0xEE);
  ASSERT_EQ(BuildVeinCanvas(canvas.data(), image.data(), 200, 100, "SN0123456789ABCDEF"), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(canvas.data()), "VEIN:200,100,SN0123456789AB\r\n");
  // Rows 70 to 169 hold the image at column 0; everything else is 0.
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      if (y == 0 && x < 40) continue;
      const uint8_t want = (y >= 70 && y < 170 && x < 200) ? image[size_t(y - 70) * 200 + x] : 0;
      ASSERT_EQ(canvas[size_t(y) * 320 + x], want) << x << "," << y;
    }
  ASSERT_EQ(NQ_WriteBMP8(d.Path("canvas.bmp").c_str(), canvas.data(), 320, 240), 0);

  // From the file and from memory, with the size taken from the text and written back.
  const std::string path = d.Path("canvas.bmp");
  for (bool file : {true, false}) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> out(kFrameBytes, 0);
    int w = 0, h = 0;
    const char* name = file ? path.c_str() : reinterpret_cast<const char*>(canvas.data());
    ASSERT_EQ(LoadVeinImageFile(name, out.data(), &w, &h), 0);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), out.begin()));
  }
  // A size given by the caller wins over the text.
  std::vector<uint8_t> out(kFrameBytes, 0);
  int w = 10, h = 20;
  ASSERT_EQ(LoadVeinImageFile(reinterpret_cast<const char*>(canvas.data()), out.data(), &w, &h), 0);
  EXPECT_EQ(out[0], canvas[110 * 320]);
  EXPECT_EQ(w, 10);

  // A size past the canvas.
  EXPECT_EQ(BuildVeinCanvas(canvas.data(), image.data(), 321, 10, "x"), NQ_ERR_PARAM);
  EXPECT_EQ(BuildVeinCanvas(canvas.data(), image.data(), 10, 241, "x"), NQ_ERR_PARAM);
}

TEST(LoadVeinImageFile, DepthsNamesAndSizes) {
  TempDir d;
  // 24 bits: the blue byte; 8 bits with a palette: the red byte of each entry; 32 bits:
  // success with nothing copied.
  ASSERT_TRUE(RunPython(d, "from PIL import Image\n"
                           "rgb = Image.new('RGB', (320, 240))\n"
                           "rgb.putdata([(1, 2, (x + y) % 256) for y in range(240) for x in range(320)])\n"
                           "rgb.save('" + d.Path("rgb.bmp") + "')\n"
                           "p = Image.new('P', (320, 240))\n"
                           "p.putpalette([v for i in range(256) for v in (255 - i, i, 7)])\n"
                           "p.putdata([(x * 3 + y) % 256 for y in range(240) for x in range(320)])\n"
                           "p.save('" + d.Path("pal.bmp") + "')\n"
                           "Image.new('RGBA', (320, 240), (9, 9, 9, 9)).save('" + d.Path("rgba.bmp") + "')\n"
                           "Image.new('L', (320, 240), 77).save('" + d.Path("grey.jpg") + "', quality=95)\n"));
  const int w0 = 100, h0 = 60, first = (240 - h0) / 2;
  {
    std::vector<uint8_t> out(kFrameBytes);
    int w = w0, h = h0;
    ASSERT_EQ(LoadVeinImageFile(d.Path("rgb.bmp").c_str(), out.data(), &w, &h), 0);
    // Stored row k is picture row 239 - k.
    for (int y = 0; y < h0; ++y)
      for (int x = 0; x < w0; ++x) ASSERT_EQ(out[size_t(y) * w0 + x], (x + 239 - (first + y)) % 256) << x << "," << y;
  }
  {
    std::vector<uint8_t> out(kFrameBytes);
    int w = w0, h = h0;
    ASSERT_EQ(LoadVeinImageFile(d.Path("pal.bmp").c_str(), out.data(), &w, &h), 0);
    for (int y = 0; y < h0; ++y)
      for (int x = 0; x < w0; ++x) {
        const int index = (x * 3 + 239 - (first + y)) % 256;
        ASSERT_EQ(out[size_t(y) * w0 + x], 255 - index) << x << "," << y;
      }
  }
  {
    std::vector<uint8_t> out(kFrameBytes, 0xAA);
    int w = w0, h = h0;
    EXPECT_EQ(LoadVeinImageFile(d.Path("rgba.bmp").c_str(), out.data(), &w, &h), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(kFrameBytes, 0xAA));
  }
  {
    // A JPEG file goes through "temp.bmp" in the current folder, which stays behind.
    ScopedCwd cwd(d.dir());
    std::vector<uint8_t> out(kFrameBytes);
    int w = 320, h = 240;
    ASSERT_EQ(LoadVeinImageFile(d.Path("grey.jpg").c_str(), out.data(), &w, &h), 0);
    EXPECT_EQ(out[0], 77);
    EXPECT_EQ(out[kFrameBytes - 1], 77);
    EXPECT_FALSE(ReadFile("temp.bmp").empty());
  }
  struct Case {
    const char* what;
    std::string name;
    int w, h;
    int code;
  } cases[] = {
      {"another type", d.Path("x.png"), 10, 10, NQ_ERR_UNSUPPORTED},
      {"no canvas text", "VEIX:10,10", 0, 0, NQ_ERR_UNSUPPORTED},
      {"missing bmp", d.Path("none.bmp"), 10, 10, NQ_ERR_FILE},
      {"missing jpg", d.Path("none.jpg"), 10, 10, NQ_ERR_FILE},
      {"width past the frame", d.Path("rgb.bmp"), 321, 10, NQ_ERR_PARAM},
      {"height past the frame", d.Path("pal.bmp"), 10, 241, NQ_ERR_PARAM},
      {"negative", d.Path("rgb.bmp"), -1, 10, NQ_ERR_PARAM},
      {"canvas text past the frame", "VEIN:400,300,x\r\n", 0, 0, NQ_ERR_PARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> canvas(kFrameBytes, 0);
    std::memcpy(canvas.data(), c.name.c_str(), c.name.size());
    std::vector<uint8_t> out(kFrameBytes);
    int w = c.w, h = c.h;
    EXPECT_EQ(LoadVeinImageFile(reinterpret_cast<const char*>(canvas.data()), out.data(), &w, &h), c.code);
  }
  // A text file named ".bmp" without "BM".
  WriteFile(d.Path("text.bmp"), std::vector<uint8_t>(100, 'a'));
  std::vector<uint8_t> out(kFrameBytes);
  int w = 10, h = 10;
  EXPECT_EQ(LoadVeinImageFile(d.Path("text.bmp").c_str(), out.data(), &w, &h), NQ_ERR_UNSUPPORTED);
  // A canvas whose image covers every byte (no text, no terminator) is read no further than
  // its frame.
  std::vector<uint8_t> full(kFrameBytes, 'V');
  EXPECT_EQ(LoadVeinImageFile(reinterpret_cast<const char*>(full.data()), out.data(), &w, &h), NQ_ERR_UNSUPPORTED);
}

}  // namespace
