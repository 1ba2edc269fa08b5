/* vein_enroll_verify: enrols a finger in the PC vein library from three grey images and
 * verifies further images against every enrolled user (1:N).
 *   vein_enroll_verify ENROL1.bmp ENROL2.bmp ENROL3.bmp PROBE.bmp...
 * The images are 8-bit grey BMP files, such as the synthetic fingers that kestrum-veingen
 * writes (finger<ID>_<capture>.bmp). --help lists the options. */
#include <kestrum/kestrum.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bmp_container.h"
#include "example_args.h"
#include "result_name.h"

static const char kHelp[] =
    "usage: vein_enroll_verify ENROL1.bmp ENROL2.bmp ENROL3.bmp PROBE.bmp...\n"
    "Enrols user 1 from three images in the PC vein library and verifies the others 1:N.\n\n"
    "  ENROL1..3.bmp            8-bit grey BMP images of the finger to enrol\n"
    "  PROBE.bmp...             one or more images to verify against every enrolled user\n";

int main(int argc, char** argv) {
  VeinLibHandle* lib = NULL;
  /* Static, so the KESTRUM_ENROLL_BLOB_MAX bytes stay off the stack. */
  static unsigned char blob[KESTRUM_ENROLL_BLOB_MAX];
  int i, r, count, length = 0, failed = 0, files = 0;
  short quality = 0;
  /* One slot per argument, and argc is also passed as the operand limit, so every operand fits. */
  char** names = (char**)malloc(sizeof(char*) * (size_t)(argc > 0 ? argc : 1));

  if (!names) return 1;
  r = example_args(argc, argv, "vein_enroll_verify", kHelp, argc, names, &files);
  /* A negative r means the arguments were read and the program goes on, but it needs three
     enrolment images and at least one probe. */
  if (r < 0 && files < 4) {
    fprintf(stderr, "vein_enroll_verify: needs three images to enrol and at least one to verify (--help lists the usage)\n");
    r = 2;
  }
  if (r >= 0) {
    free(names);
    return r;
  }
  r = NQ_CreateVein(&lib, 100);
  printf("NQ_CreateVein: %s (%d)\n", result_name(r), r);
  if (r != NQ_OK) {
    free(names);
    return 1;
  }

  for (i = 0; i < 3; ++i) {
    unsigned char* image = load_bmp_container("vein_enroll_verify", names[i], &count);
    if (!image) {
      failed = 1;
      break;
    }
    /* With sameFinger set, a capture unlike the earlier ones restarts the enrolment. A refused
       capture marks the run failed, yet the remaining enrolment images are still tried. */
    r = NQ_Enroll(lib, 1, image, count, 1, &quality);
    free(image);
    printf("NQ_Enroll(user 1, %s): %s (%d), quality %d\n", names[i], result_name(r), r, quality);
    if (r != NQ_OK) failed = 1;
  }
  if (!failed) {
    /* Null data commits the open enrolment as user 1; this gives 7 when no capture was accepted. */
    r = NQ_SaveEnrollData(lib, 1, 0, NULL, 0);
    printf("NQ_SaveEnrollData(user 1): %s (%d)\n", result_name(r), r);
    if (r != NQ_OK) failed = 1;
  }
  if (!failed) {
    /* The export is only measured and printed; its result does not set failed. */
    r = NQ_GetEnrollData(lib, 1, blob, &length);
    printf("NQ_GetEnrollData(user 1): %s (%d), %d bytes of enrol data\n", result_name(r), r, length);
  }

  for (i = 3; i < files && !failed; ++i) {
    /* Reset for each probe, because NQ_Verify overwrites id with the matched user or 0. */
    int id = 0; /* 0: search every user */
    unsigned char* image = load_bmp_container("vein_enroll_verify", names[i], &count);
    if (!image) {
      failed = 1;
      break;
    }
    /* A match also learns the probe into user 1's templates, so the export printed above is stale
       afterwards. */
    r = NQ_Verify(lib, &id, image, count, 0, NULL);
    free(image);
    if (r == NQ_OK)
      printf("NQ_Verify(%s): %s (%d), matched user %d\n", names[i], result_name(r), r, id);
    else
      printf("NQ_Verify(%s): %s (%d), no match\n", names[i], result_name(r), r);
    /* NQ_ERR_FAIL only means no match, so the next probe is tried; any other error stops the
       remaining probes. */
    if (r != NQ_OK && r != NQ_ERR_FAIL) failed = 1;
  }
  NQ_DestroyVein(lib);
  free(names);
  return failed;
}
