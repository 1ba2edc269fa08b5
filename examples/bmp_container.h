/* An 8-bit grey BMP file as a raw VeinImageContainer, for the examples. */
#ifndef KESTRUM_EXAMPLE_BMP_CONTAINER_H
#define KESTRUM_EXAMPLE_BMP_CONTAINER_H

#include <kestrum/kestrum.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned bmp_le16(const unsigned char* p) { return p[0] | (unsigned)p[1] << 8; }
static unsigned long bmp_le32(const unsigned char* p) { return bmp_le16(p) | (unsigned long)bmp_le16(p + 2) << 16; }

/* Reads an 8-bit BMP into a raw VeinImageContainer: the header, then the picture's rows
 * from the top (a bottom-up file's last stored row first), without their padding, as the
 * container's rows are meant. The library's own BMP calls (NQ_VeinBmpGetChara,
 * FV_GetCharaFromImg) instead take a file's rows in the order it stores them; to compare
 * with those, copy the rows unflipped. Returns the container and its byte count, or NULL
 * after naming the file and the reason. */
static unsigned char* load_bmp_container(const char* program, const char* path, int* count) {
  unsigned char head[54];
  unsigned char* container = NULL;
  VeinImageContainer header;
  long width, height, row, y;
  unsigned long offset;
  int bottom_up;
  FILE* f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "%s: cannot open %s: %s\n", program, path, strerror(errno));
    return NULL;
  }
  if (fread(head, 1, sizeof head, f) != sizeof head || head[0] != 'B' || head[1] != 'M' ||
      bmp_le16(head + 28) != 8 || bmp_le32(head + 30) != 0)
    goto done;
  offset = bmp_le32(head + 10);
  width = (long)bmp_le32(head + 18);
  height = (long)(int32_t)bmp_le32(head + 22);
  bottom_up = height > 0;
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > 640 || height > 640) goto done;
  row = (width + 3) / 4 * 4;
  container = (unsigned char*)malloc(sizeof header + (size_t)(width * height));
  if (!container) goto done;
  for (y = 0; y < height; ++y) {
    const long stored = bottom_up ? height - 1 - y : y;
    if (fseek(f, (long)offset + stored * row, SEEK_SET) != 0 ||
        fread(container + sizeof header + y * width, 1, (size_t)width, f) != (size_t)width) {
      free(container);
      container = NULL;
      goto done;
    }
  }
  memset(&header, 0, sizeof header);
  header.Magic = KESTRUM_IMG_RAW_MAGIC;
  header.Width = (uint16_t)width;
  header.Height = (uint16_t)height;
  memcpy(container, &header, sizeof header); /* the record's little-endian layout */
  *count = (int)(sizeof header + (size_t)(width * height));
done:
  fclose(f);
  if (!container) fprintf(stderr, "%s: %s: not an 8-bit grey BMP file\n", program, path);
  return container;
}

#endif
