// Files, reference tools (Pillow, djpeg) and test pictures for the image tests.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/library/device_calls/sim_fixture.h"
#include "tools/veingen/veingen.h"

namespace imgtest {

using simtest::ReadFile;

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A fresh folder under /tmp, removed with its files at the end of the test.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kestrum_img_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// The process works in another folder for the scope: the side files the library writes
// into the current folder ("temp.bmp", "chara.bmp", "vein.bmp", "log.bin") stay apart
// from tests running at the same time.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) {
    if (getcwd(old_, sizeof old_) == nullptr) old_[0] = 0;
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~ScopedCwd() {
    if (old_[0]) {
      EXPECT_EQ(chdir(old_), 0);
    }
  }

 private:
  char old_[4096];
};

// Runs a Python script with Debian's python3 (which has Pillow); true when it exits with 0.
inline bool RunPython(const TempDir& d, const std::string& script) {
  const std::string path = d.Path("script.py");
  std::vector<uint8_t> bytes(script.begin(), script.end());
  WriteFile(path, bytes);
  return std::system(("/usr/bin/python3 '" + path + "'").c_str()) == 0;
}

// The grey pixels djpeg decodes from a JPEG file, rows top first (a binary PGM, parsed).
inline std::vector<uint8_t> Djpeg(const TempDir& d, const std::string& jpeg, int* w, int* h) {
  const std::string pgm = d.Path("djpeg.pgm");
  if (std::system(("djpeg -grayscale -pnm -outfile '" + pgm + "' '" + jpeg + "'").c_str()) != 0) return {};
  std::vector<uint8_t> f = ReadFile(pgm);
  int maxv = 0, n = 0;
  if (std::sscanf(reinterpret_cast<const char*>(f.data()), "P5 %d %d %d%n", w, h, &maxv, &n) != 3) return {};
  return std::vector<uint8_t>(f.begin() + n + 1, f.end());
}

// Rows in reverse order.
inline std::vector<uint8_t> Flip(const std::vector<uint8_t>& p, int w, int h) {
  std::vector<uint8_t> out(p.size());
  for (int y = 0; y < h; ++y)
    std::copy(p.begin() + long(y) * w, p.begin() + long(y + 1) * w, out.begin() + long(h - 1 - y) * w);
  return out;
}

inline double MeanAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += std::abs(int(a[i]) - int(b[i]));
  return s / double(a.size());
}

inline veingen::GreyImage Finger(uint32_t id, uint32_t capture, int w = 320, int h = 240) {
  return veingen::RenderFinger(id, capture, w, h);
}

}  // namespace imgtest
