// The module's JPEG encoder: libjpeg with the module's own quantisation table, cut after
// the scan header's component count as a module sends it.
#include "tools/simulator/sim_vjpg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace sim {

namespace {

// Table 0 in zigzag order.
const unsigned kTable0Zigzag[64] = {2,  2,  2,  2,  2,  1,  2,  2,  2,  2,  3,  3,  2,  3,  4,  6,
                                    4,  4,  3,  3,  4,  7,  5,  6,  4,  6,  9,  8,  9,  9,  9,  8,
                                    8,  8,  10, 11, 14, 12, 10, 10, 13, 10, 8,  8,  12, 16, 12, 13,
                                    14, 15, 15, 16, 15, 9,  12, 17, 18, 17, 15, 18, 14, 15, 15, 15};
// Position in the 8 x 8 block (row-major) of each zigzag index.
const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct Err {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
[[noreturn]] void Exit(j_common_ptr c) { longjmp(reinterpret_cast<Err*>(c->err)->jump, 1); }

struct Job {
  const uint8_t* pixels;
  int width, height;
  unsigned char* out;
  unsigned long length;
};

bool Run(Job* job) {
  jpeg_compress_struct c;
  Err err;
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = Exit;
  jpeg_create_compress(&c);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_mem_dest(&c, &job->out, &job->length);
  c.image_width = static_cast<JDIMENSION>(job->width);
  c.image_height = static_cast<JDIMENSION>(job->height);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  unsigned natural[64];
  for (int i = 0; i < 64; ++i) natural[kZigzag[i]] = kTable0Zigzag[i];
  jpeg_add_quant_table(&c, 0, natural, 100, TRUE);  // scale 100: the values as they stand
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // Bottom-up like every image the module keeps: the picture's top is the last row.
    JSAMPROW row = const_cast<JSAMPROW>(job->pixels + size_t(job->height - 1 - int(c.next_scanline)) * job->width);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeModuleJpeg(const uint8_t* pixels, int width, int height) {
  Job job{pixels, width, height, nullptr, 0};
  if (!Run(&job)) return {};
  std::vector<uint8_t> out(job.out, job.out + job.length);
  std::free(job.out);
  return out;
}

std::vector<uint8_t> MakeVjpg(const uint8_t* pixels, int width, int height, const uint32_t values[4]) {
  std::vector<uint8_t> jpeg = EncodeModuleJpeg(pixels, width, height);
  // The SOS marker, its length (2 bytes) and the component count end the fixed part.
  size_t sos = 0;
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      sos = i;
      break;
    }
  if (sos == 0 || sos + 5 > jpeg.size()) return {};
  std::vector<uint8_t> v(32, 0);
  std::memcpy(v.data(), "VJPG", 4);
  v[4] = static_cast<uint8_t>(width);
  v[5] = static_cast<uint8_t>(width >> 8);
  v[6] = static_cast<uint8_t>(height);
  v[7] = static_cast<uint8_t>(height >> 8);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) v[8 + 4 * i + k] = static_cast<uint8_t>(values[i] >> (8 * k));
  v.insert(v.end(), jpeg.begin() + static_cast<long>(sos + 5), jpeg.end());
  return v;
}

}  // namespace sim
