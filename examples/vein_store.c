/* vein_store: an access-control back end on the PC vein library. Enrolment writes each
 * user's template to a file of its own; identification, in a later process, loads the
 * files into a fresh library and searches it 1:N.
 *   vein_store enrol TEMPLATE ID IMAGE1.bmp IMAGE2.bmp IMAGE3.bmp
 *   vein_store identify IMAGE.bmp TEMPLATE...
 * The images are 8-bit grey BMP files, such as kestrum-veingen writes. --help lists the
 * options. */
#include <kestrum/kestrum.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bmp_container.h"
#include "example_args.h"
#include "result_name.h"

#define PROGRAM "vein_store"
#define MAX_USERS 100000

static const char kHelp[] =
    "usage: vein_store enrol TEMPLATE ID IMAGE1.bmp IMAGE2.bmp IMAGE3.bmp\n"
    "       vein_store identify IMAGE.bmp TEMPLATE...\n"
    "Enrols user ID (1..100000) from three captures of one finger and writes the user's\n"
    "template to the file TEMPLATE; or loads template files into a new library and\n"
    "identifies a capture 1:N against them.\n";

/* Enrols the three images as user id and writes the user's template to path. */
static int enrol(const char* path, long id, char** images) {
  static unsigned char blob[KESTRUM_ENROLL_BLOB_MAX];
  VeinLibHandle* lib = NULL;
  int i, r, count = 0, length = 0, failed = 0;
  FILE* f;
  r = NQ_CreateVein(&lib, (unsigned)id);
  if (r != NQ_OK) {
    fprintf(stderr, PROGRAM ": NQ_CreateVein: %s (%d)\n", result_name(r), r);
    return 1;
  }
  for (i = 0; i < 3 && !failed; ++i) {
    unsigned char* image = load_bmp_container(PROGRAM, images[i], &count);
    if (!image) {
      failed = 1;
      break;
    }
    r = NQ_Enroll(lib, (int)id, image, count, 1, NULL);
    free(image);
    if (r != NQ_OK) {
      fprintf(stderr, PROGRAM ": NQ_Enroll(user %ld, %s): %s (%d)\n", id, images[i], result_name(r), r);
      failed = 1;
    }
  }
  if (!failed && (r = NQ_SaveEnrollData(lib, (int)id, 0, NULL, 0)) != NQ_OK) {
    fprintf(stderr, PROGRAM ": NQ_SaveEnrollData(user %ld): %s (%d)\n", id, result_name(r), r);
    failed = 1;
  }
  if (!failed && (r = NQ_GetEnrollData(lib, (int)id, blob, &length)) != NQ_OK) {
    fprintf(stderr, PROGRAM ": NQ_GetEnrollData(user %ld): %s (%d)\n", id, result_name(r), r);
    failed = 1;
  }
  NQ_DestroyVein(lib);
  if (failed) return 1;
  f = fopen(path, "wb");
  if (!f || fwrite(blob, 1, (size_t)length, f) != (size_t)length || fclose(f) != 0) {
    fprintf(stderr, PROGRAM ": cannot write %s: %s\n", path, strerror(errno));
    return 1;
  }
  printf("enrolled user %ld: %d bytes of template in %s\n", id, length, path);
  return 0;
}

/* A template file into buf (KESTRUM_ENROLL_BLOB_MAX bytes); its length, or 0 after naming
 * the file and the reason. */
static long read_template(const char* path, unsigned char* buf) {
  long n;
  FILE* f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, PROGRAM ": cannot open %s: %s\n", path, strerror(errno));
    return 0;
  }
  n = (long)fread(buf, 1, KESTRUM_ENROLL_BLOB_MAX, f);
  if (n <= 0 || !feof(f)) {
    fprintf(stderr, PROGRAM ": %s: not a template\n", path);
    n = 0;
  }
  fclose(f);
  return n;
}

/* Loads every template as the user its header names, then identifies the image. */
static int identify(const char* imagePath, char** templates, int n) {
  static unsigned char blob[KESTRUM_ENROLL_BLOB_MAX];
  VeinLibHandle* lib = NULL;
  unsigned char* image;
  int i, r, count = 0, id = 0, failed = 0;
  r = NQ_CreateVein(&lib, 1000);
  if (r != NQ_OK) {
    fprintf(stderr, PROGRAM ": NQ_CreateVein: %s (%d)\n", result_name(r), r);
    return 1;
  }
  for (i = 0; i < n && !failed; ++i) {
    const long length = read_template(templates[i], blob);
    const int user = length > 0 ? NQ_GetEnrollUserId(NULL, blob) : -1;
    if (length == 0 || user < 1) {
      if (length > 0) fprintf(stderr, PROGRAM ": %s: not a template\n", templates[i]);
      failed = 1;
    } else if ((r = NQ_SaveEnrollData(lib, user, 0, blob, (unsigned short)length)) != NQ_OK) {
      fprintf(stderr, PROGRAM ": NQ_SaveEnrollData(user %d, %s): %s (%d)\n", user, templates[i], result_name(r), r);
      failed = 1;
    }
  }
  image = failed ? NULL : load_bmp_container(PROGRAM, imagePath, &count);
  if (image) {
    r = NQ_Verify(lib, &id, image, count, 0, NULL); /* id 0: search every user */
    free(image);
    if (r == NQ_OK)
      printf("%s: matched user %d\n", imagePath, id);
    else if (r == NQ_ERR_FAIL)
      printf("%s: no match\n", imagePath);
    else {
      fprintf(stderr, PROGRAM ": NQ_Verify(%s): %s (%d)\n", imagePath, result_name(r), r);
      failed = 1;
    }
  } else {
    failed = 1;
  }
  NQ_DestroyVein(lib);
  return failed;
}

int main(int argc, char** argv) {
  int r, words = 0;
  long id = 0;
  char** w = (char**)malloc(sizeof(char*) * (size_t)(argc > 0 ? argc : 1));
  if (!w) return 1;
  r = example_args(argc, argv, PROGRAM, kHelp, argc, w, &words);
  if (r < 0) {
    if (words == 6 && strcmp(w[0], "enrol") == 0) {
      if (example_int(w[2], 1, MAX_USERS, &id))
        r = enrol(w[1], id, w + 3);
      else
        fprintf(stderr, PROGRAM ": user id '%s' is not 1..%d\n", w[2], MAX_USERS);
    } else if (words >= 3 && strcmp(w[0], "identify") == 0) {
      r = identify(w[1], w + 2, words - 2);
    } else {
      fprintf(stderr, PROGRAM ": needs 'enrol TEMPLATE ID IMAGE1 IMAGE2 IMAGE3' or 'identify IMAGE TEMPLATE...' (--help lists the usage)\n");
    }
    if (r < 0) r = 2;
  }
  free(w);
  return r;
}
