// The fingerprint image as a grey JPEG file: encoded in memory, then written whole.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "library/fingerprint/sy_package.h"

int SY_WriteJpegFile(const char* path, const uint8_t* bottomUp, int width, int height) {
  if (!path || !bottomUp || width <= 0 || height <= 0) return -1;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long memLen = 0;
  jpeg_mem_dest(&cinfo, &mem, &memLen);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // The rows are stored bottom first, as in BMP files; JPEG wants the top row first.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bottomUp + static_cast<size_t>(height - 1 - cinfo.next_scanline) * width);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  int r = -1;
  if (FILE* f = std::fopen(path, "wb")) {  // a file that cannot be opened is skipped
    r = std::fwrite(mem, 1, memLen, f) == memLen ? 0 : -1;
    std::fclose(f);
  }
  std::free(mem);
  return r;
}
