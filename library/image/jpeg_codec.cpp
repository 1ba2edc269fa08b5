// Grey JPEG decoding and encoding over libjpeg, one scan line per call. libjpeg reports a
// fatal error by calling error_exit, which would end the process; here it jumps back to
// the call, which then gives its failure result. Corrupt-data warnings (a truncated
// stream, a damaged scan) end the call the same way, so a broken image is never handed
// out as a picture. The functions that hold the jump buffer keep only plain locals.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "library/image/image.h"

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Level -1 is a warning about corrupt data; higher levels are trace messages.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void InitError(JpegError* e) {
  jpeg_std_error(&e->mgr);
  e->mgr.error_exit = ErrorExit;
  e->mgr.emit_message = EmitMessage;
}

enum class Source { Memory, File };
struct DecodeJob {
  Source source;
  const uint8_t* bytes;
  unsigned long length;
  FILE* file;
  bool checks;  // width and component checks of the memory decoder
  uint8_t* out;
  uint32_t room;
  int width;
  int height;
};

// 0; -1 header or data; -2 checks or room.
int RunDecode(DecodeJob* job) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  InitError(&err);
  cinfo.err = &err.mgr;
  jpeg_create_decompress(&cinfo);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  if (job->source == Source::Memory)
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(job->bytes), job->length);
  else
    jpeg_stdio_src(&cinfo, job->file);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  // Callers hold width x height bytes: a colour picture comes out as its grey plane.
  cinfo.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&cinfo);
  const uint32_t w = cinfo.output_width, h = cinfo.output_height;
  const bool badShape = job->checks && (w < 16 || cinfo.output_components == 0);
  if (badShape || uint64_t(w) * h > job->room || cinfo.output_components != 1) {
    jpeg_destroy_decompress(&cinfo);
    return -2;
  }
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, w, 1);
  while (cinfo.output_scanline < h) {
    const uint32_t line = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1) {
      jpeg_destroy_decompress(&cinfo);
      return -1;
    }
    // The first decoded line becomes the last row in memory.
    std::memcpy(job->out + size_t(h - 1 - line) * w, row[0], w);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  job->width = static_cast<int>(w);
  job->height = static_cast<int>(h);
  return 0;
}

struct EncodeJob {
  FILE* file;  // null: memory output
  const uint8_t* pixels;
  int width;
  int height;
  int quality;
  unsigned char* memory;  // libjpeg's growing buffer
  unsigned long memoryLength;
};

// 0, or -4 when libjpeg fails.
int RunEncode(EncodeJob* job) {
  jpeg_compress_struct cinfo;
  JpegError err;
  InitError(&err);
  cinfo.err = &err.mgr;
  jpeg_create_compress(&cinfo);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return -4;
  }
  if (job->file)
    jpeg_stdio_dest(&cinfo, job->file);
  else
    jpeg_mem_dest(&cinfo, &job->memory, &job->memoryLength);
  cinfo.image_width = static_cast<JDIMENSION>(job->width);
  cinfo.image_height = static_cast<JDIMENSION>(job->height);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job->quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Scan line n is pixel row height - 1 - n: the buffer is bottom-up.
    JSAMPROW row = const_cast<JSAMPROW>(job->pixels + size_t(job->height - 1 - int(cinfo.next_scanline)) * job->width);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 0;
}

}  // namespace

int DecodeJpegMemory(const uint8_t* jpeg, int len, uint8_t* out, uint32_t room, int* width, int* height) {
  if (!jpeg || len <= 0 || !out) return -1;
  DecodeJob job{Source::Memory, jpeg, static_cast<unsigned long>(len), nullptr, true, out, room, 0, 0};
  const int r = RunDecode(&job);
  if (r != 0) return r;
  if (width) *width = job.width;
  if (height) *height = job.height;
  return 0;
}

int DecodeJpegFile(const char* path, uint8_t* out, uint32_t room, int* width, int* height) {
  if (!path || !out) return -1;
  FILE* f = std::fopen(path, "rb");
  if (!f) return -1;
  DecodeJob job{Source::File, nullptr, 0, f, false, out, room, 0, 0};
  const int r = RunDecode(&job);
  std::fclose(f);
  if (r != 0) return r;
  if (width) *width = job.width;
  if (height) *height = job.height;
  return 0;
}

int NQ_DecJpeg(const char* path, unsigned char* out, int* width, int* height) {
  return DecodeJpegFile(path, out, kFrameBytes, width, height);
}

int EncodeJpegGray(const char* path, uint8_t* pixels, int width, int height, int quality, uint32_t room) {
  if (!pixels || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION ||
      quality < 1 || quality > 100)
    return -3;
  EncodeJob job{nullptr, pixels, width, height, quality, nullptr, 0};
  if (path) {
    job.file = std::fopen(path, "wb");
    if (!job.file) {
      std::fprintf(stderr, "can't open %s\n", path);
      return -1;
    }
    const int r = RunEncode(&job);
    std::fclose(job.file);
    return r;
  }
  const int r = RunEncode(&job);
  // After a failure the pointer may name a buffer libjpeg already replaced: it is not freed.
  if (r != 0) return r;
  int result = -2;
  if (job.memoryLength <= room) {
    std::memcpy(pixels, job.memory, job.memoryLength);
    result = static_cast<int>(job.memoryLength);
  }
  std::free(job.memory);
  return result;
}
