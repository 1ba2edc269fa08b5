// The PC vein library: one VeinLibHandle per library, owning a vein-core context and, for
// more than one user, a template store in memory that the core reaches through two
// callbacks. User ids are 1-based here and 0-based in the core. Single-threaded: callers
// serialise every call (the core keeps process-wide state).
#pragma once
#include <cstdint>
#include <memory>

#include "core/vein_core.h"
#include "library/kestrum_api.h"
#include "library/protocol/command_set.h"

constexpr uint32_t kVeinLibMaxUsers = 100000;
constexpr uint32_t kVeinLibStoreBytesPerUser = 16208;  // (6 + 6) x 1340 + 128: every MaxReg + MaxUpdate <= 12
constexpr int kVeinLibCharaBuffer = 40960;             // characteristic and template input, LearnBuffer
constexpr int kVeinLibMaxImageSide = 640;              // raw containers NQ_Verify accepts
constexpr uint32_t kVeinLibExtraSize = 88;             // UserExtraData
constexpr uint32_t kVeinLibNameSize = 16;              // NAME field of VeinUserInfo

// The exported calls are declared in the public header <kestrum/kestrum.h>.

struct VeinLibHandle {
  VeinCoreContext* CoreContext;  // kVeinContextSize bytes, zero-filled before VeinCore_Init
  uint8_t* TemplateStore;        // users x 16208 bytes, or null for a one-user library
  uint8_t LearnBuffer[kVeinLibCharaBuffer];  // learned template of NQ_CharaVerify (binary or Base64)
  int32_t LearnLength;
  VeinSearch SearchRecord;  // filled by NQ_Verify, rewritten by the core (its output scores stay)
  int32_t ThresholdScore;   // S, 0..255
  int32_t SecurityLevel;    // L, 0..255
  uint32_t MaxUser;
};

// ---------------------------------------------------------------------------------------
// Library-internal.

// UserExtraData of a user (the text API's "EX_INFO:" part).
int GetUserExtraData(VeinLibHandle* h, int id, unsigned char* out, int count);
int SetUserExtraData(VeinLibHandle* h, int id, const unsigned char* data, int count);

// The template store: one zero-filled block of `bytes`; the callbacks receive its address
// as UserData and refuse any access that would reach past its end (a refused read
// delivers zeros, an empty slot).
uint8_t* AllocTemplateStore(uint64_t bytes);
void FreeTemplateStore(uint8_t* store);
uint64_t TemplateStoreSize(const uint8_t* store);
void StoreReadCallback(void* store, uint8_t* buffer, uint32_t offset, uint16_t length);
void StoreWriteCallback(void* store, const uint8_t* buffer, uint32_t offset, uint16_t length);

// Which call applies the vein input rule.
enum class VeinInputCall { Enroll, Verify };
// The vein input rule: a packed or raw image container becomes the probe feature, any
// other input is imported as a characteristic. Returns the call's code.
int LoadVeinInput(VeinLibHandle* h, const uint8_t* input, int count, VeinInputCall call, int16_t* quality);
// A packed VeinImageContainer unpacked into a pixel buffer of its own (room for the
// packed bytes and for width x height pixels, whichever is more; the unpacked bytes never
// exceed width x height). count > 0 is the number of input bytes the caller handed over.
enum class ContainerResult { Ok, BadHeader, BadChecksum, BadPayload, NoMemory };
struct UnpackedImage {
  std::unique_ptr<uint8_t[]> Pixels;
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint32_t Length = 0;  // unpacked bytes
};
ContainerResult UnpackImageContainer(const uint8_t* container, int count, UnpackedImage* out);
// Code of a refused container: 3, or 18 when no memory could be had.
int ContainerCode(ContainerResult r);

// How NQ_Verify searches: the mode and thresholds it puts into VeinSearch and the core
// matcher it calls.
struct VerifyPlan {
  uint8_t Mode;
  uint8_t CustomScore;
  uint8_t CustomOverlap;
  bool Search;  // VeinCore_Search, else VeinCore_Verify with the two ranges
  uint8_t RowRange;
  uint8_t ColRange;
};
VerifyPlan PlanVerify(bool identify, int score, int level);
// NQ_Verify on the given 1:N and 1:1 matchers (the benchmark runs the plain ones beside it).
struct VeinMatchers {
  uint32_t (*Search)(VeinCoreContext*, VeinSearch*);
  uint32_t (*Verify)(VeinCoreContext*, VeinSearch*, uint8_t rowRange, uint8_t colRange);
};
int VerifyWith(const VeinMatchers& m, VeinLibHandle* h, int* id, unsigned char* input, int count, unsigned char group,
               unsigned short* range);
