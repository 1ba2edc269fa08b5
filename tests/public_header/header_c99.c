/* A C99 caller of the public header: every type, size and record a caller uses, and a
 * few calls that need no module. Built with -std=c99 -pedantic -Werror. */
#include <kestrum/kestrum.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* Defined in the generated table of every exported call. */
extern int kestrum_check_export_table(void);
/* Defined by the C++ view of the same header. */
extern int kestrum_check_cxx_view(void);

/* The count of failed expectations; main returns 1 if any failed, so a single run reports every
   mismatch instead of stopping at the first one. */
static int failures = 0;

/* Prints the description on standard error and counts the failure without stopping, so the checks
   that follow still run. */
static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* Exists only to have a function of the ProgressCallBack type: assigning it to cb checks the
   callback signature at compile time under -pedantic -Werror. */
static int progress(int total, int block) { return total - block; }

int main(void) {
  char version[16];
  unsigned char blob[KESTRUM_ENROLL_BLOB_MAX];
  unsigned char chara[KESTRUM_CHARA_MAX];
  /* Static, because room for a 320 x 240 image with its header and tail is at least 76896 bytes,
     which is kept off the stack. */
  static unsigned char image[KESTRUM_VEIN_IMG_ROOM];
  DevInfoRecord info;
  Pack24 pack;
  VeinImageContainer header;
  EnrollDataHeader enroll;
  DeviceHandle* dev = NULL;
  VeinLibHandle* lib = NULL;
  ProgressCallBack cb = progress;
  const unsigned char bytes[3] = {'K', 'e', 's'};
  char text[16];
  unsigned char back[8];
  int users = -1, maxUsers = -1;

  expect(kestrum_check_export_table() == 0, "every export is declared and links");
  expect(kestrum_check_cxx_view() == 0, "the C++ view agrees with the C view");

  /* The version text has to fit in the 16-byte buffer; a NULL buffer is refused with a code
     instead of being written to. */
  expect(NQ_GetComApiVer(version) == NQ_OK && strcmp(version, "2.03") == 0, "NQ_GetComApiVer gives 2.03");
  expect(NQ_GetComApiVer(NULL) == NQ_ERR_PARAM, "NQ_GetComApiVer(NULL) gives NQ_ERR_PARAM");

  /* Three input bytes give one group of 4 characters with no padding, and the output is
     terminated, since strcmp reads it as a string. */
  expect(EncodeBase64(bytes, text, 3) == 4 && strcmp(text, "S2Vz") == 0, "EncodeBase64");
  expect(DecodeBase64(text, back, 0) == 3 && memcmp(back, bytes, 3) == 0, "DecodeBase64");

  /* Nothing is connected: the default record is closed. */
  expect(NQ_GetFingerStatus(0, NULL) == -1, "finger status without a link gives -1");
  expect(NQ_SendPacket(0, 0x10, 0, 0, NULL, NULL) == NQ_ERR_NOT_OPEN, "send without a link gives NQ_ERR_NOT_OPEN");
  /* dev is NULL, so both calls go to the default record; setting and clearing the callback succeed
     even though, as the send above shows, no link is open. */
  expect(NQ_SetCallBack(dev, cb) == NQ_OK, "NQ_SetCallBack on the default record");
  expect(NQ_SetCallBack(dev, NULL) == NQ_OK, "clearing the callback");

  expect(NQ_CreateVein(&lib, 10) == NQ_OK && lib != NULL, "NQ_CreateVein");
  /* The NULL out-pointers are accepted, and only the counts that were asked for get filled in. */
  expect(NQ_GetEnrollNum(lib, &maxUsers, NULL, &users, NULL) == NQ_OK && users == 0 && maxUsers == 10,
         "an empty library of 10 users");
  expect(NQ_DestroyVein(lib) == NQ_OK, "NQ_DestroyVein");
  expect(NQ_CreateVein(NULL, 10) == NQ_ERR_PARAM, "NQ_CreateVein without an out-pointer");

  /* Records and sizes a caller allocates. */
  memset(info, 0, sizeof info);
  /* memset is given info without '&', which compiles only because DevInfoRecord is an array type;
     sizeof then gives all 16 bytes. */
  expect(sizeof info == KESTRUM_DEVINFO_SIZE, "DevInfoRecord is 16 bytes");
  /* A 24-byte packet with Data at 6 and the checksum at 22 leaves 16 bytes from the start of Data
     to the checksum, which takes the last 2. */
  expect(sizeof pack == KESTRUM_PACK_SIZE && offsetof(Pack24, Data) == 6 && offsetof(Pack24, wCheckSum) == 22,
         "Pack24 layout");
  expect(sizeof header == 32 && offsetof(VeinImageContainer, PackedLength) == 8 &&
             offsetof(VeinImageContainer, Width) == 12 && offsetof(VeinImageContainer, Height) == 14,
         "VeinImageContainer layout");
  expect(sizeof enroll == 32 && offsetof(EnrollDataHeader, StoredLength) == 12 &&
             offsetof(EnrollDataHeader, MaxReg) == 20 && offsetof(EnrollDataHeader, Group) == 22,
         "EnrollDataHeader layout");
  expect(sizeof blob >= 21804 && sizeof chara >= 1628 && sizeof image >= 32 + 320 * 240 + 64, "buffer sizes");
  /* Matches the formula checked above: a 32-byte header, 100 * 10 = 1000 pixels and 64 more bytes
     make 1096. */
  expect(KESTRUM_VEIN_IMG_ROOM_FOR(100, 10) == 1096, "image room of 100 x 10");

  /* The process status is the result a test runner sees; the success line is printed only when
     nothing failed. */
  if (failures) return 1;
  puts("public header: C99 caller ok");
  return 0;
}
