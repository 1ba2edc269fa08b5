// kestrum-veingen: writes synthetic finger-vein images as 8-bit grey BMP files.
// Files: DIR/finger<ID>_<capture>.bmp, and DIR/empty.bmp with --empty; DIR is created when
// it is missing. kestrum-veingen --help lists the options.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "include/kestrum/kestrum.h"
#include "tools/common/cli.h"
#include "tools/veingen/veingen.h"

namespace {
// Writes one BMP through WriteBmp8 and, on failure, prints the path with the errno text to stderr,
// so that main can stop at the first file it cannot write.
bool Write(const std::string& path, const veingen::GreyImage& image) {
  if (veingen::WriteBmp8(path, image)) return true;
  std::fprintf(stderr, "kestrum-veingen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  int fingers = 1, first = 1, captures = 6, width = 320, height = 240;
  bool empty = false;
  std::string out = ".";
  cli::Parser args("kestrum-veingen", "", "Writes synthetic finger-vein images as 8-bit grey BMP files.");
  args.Int("--fingers", "N", "how many fingers, 1 to 10000 (default 1)", 1, 10000, &fingers);
  args.Int("--first", "ID", "the first finger's number, 0 to 1000000 (default 1)", 0, 1000000, &first);
  args.Int("--captures", "K", "captures of each finger, 1 to 1000 (default 6)", 1, 1000, &captures);
  args.Int("--width", "W", "image width, 32 to 4096 pixels (default 320)", 32, 4096, &width);
  args.Int("--height", "H", "image height, 32 to 4096 pixels (default 240)", 32, 4096, &height);
  args.Flag("--empty", "also writes empty.bmp, a capture without a finger", &empty);
  args.Text("--out", "DIR", "the folder of the files, created when missing (default .)", &out);
  char version[16];
  // The version is "major.minor" with the minor padded to two digits (1 and 3 give "1.03");
  // snprintf cuts anything longer than 15 characters.
  std::snprintf(version, sizeof version, "%d.%02d", KESTRUM_VERSION_MAJOR, KESTRUM_VERSION_MINOR);
  // A non-negative status from Parse ends the program at once as its exit code; only a negative
  // one lets generation go on.
  int status = args.Parse(argc, argv, version);
  if (status >= 0) return status;
  if (out.empty()) return args.Refuse("--out needs a folder");

  std::error_code ec;
  // The error_code overload reports failure without throwing, and a folder that already exists is
  // not an error.
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "kestrum-veingen: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  // Finger numbers run from first through first+fingers-1 and captures from 0, so --first 5
  // --fingers 2 --captures 2 writes finger5_0, finger5_1, finger6_0 and finger6_1; the largest
  // sum, 1010000, fits in int.
  for (int f = first; f < first + fingers; ++f)
    for (int c = 0; c < captures; ++c)
      if (!Write(out + "/finger" + std::to_string(f) + "_" + std::to_string(c) + ".bmp",
                 veingen::RenderFinger(uint32_t(f), uint32_t(c), width, height)))
        return 1;
  // empty.bmp comes after all finger files, at the same size.
  if (empty && !Write(out + "/empty.bmp", veingen::RenderEmpty(width, height))) return 1;
  return 0;
}
