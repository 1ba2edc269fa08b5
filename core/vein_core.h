// The vein core: context block, configuration, image-to-feature pipeline, vein line
// filter and the payload codecs. Single-threaded: callers serialise every call, since the
// default context, MaxRegCap, the colour-mode flag, the filter tables, the cipher tables
// and the LZW coder state are shared by the whole process.
//
// Every entry point that takes a context takes it first; a null context selects the
// process-wide DefaultContext (all but VeinCore_Init).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/checksum.h"

// ---------------------------------------------------------------------------------------
// Result codes (the shared result space of modules, library and core).
enum : uint16_t {
  VEIN_OK = 0,
  VEIN_ERR_FAIL = 1,          // not initialised, bad index
  VEIN_ERR_DATA = 3,          // bad data, bad tag, bad checksum
  VEIN_ERR_PARAM = 5,         // index beyond the capacity
  VEIN_ERR_INVALID_ID = 6,    // index beyond the user capacity
  VEIN_ERR_USER_FULL = 8,     // record full
  VEIN_ERR_INTERRUPTED = 14,  // learning skipped
  VEIN_ERR_IMAGE = 17,        // finger position
  VEIN_ERR_MEMORY = 18,       // memory or size
  VEIN_ERR_VERSION = 22,
  VEIN_ERR_QUALITY = 30,      // image of too low quality
};

// ---------------------------------------------------------------------------------------
// Store and log callbacks. Records never exceed 65535 bytes.
typedef void (*VeinCoreReadCallback)(void* userData, uint8_t* buffer, uint32_t offset, uint16_t length);
typedef void (*VeinCoreWriteCallback)(void* userData, const uint8_t* buffer, uint32_t offset,
                                      uint16_t length);
// printf-style, one line per call; the result is ignored.
typedef int (*VeinCoreLogCallback)(const char* fmt, ...);

// ---------------------------------------------------------------------------------------
// Sizes of the block and its records.
constexpr uint32_t kVeinContextSize = 524288;     // what the caller allocates
constexpr uint32_t kVeinContextMinSize = 44168;   // what VeinCore_Init accepts
constexpr uint32_t kVeinSettingsSize = 8264;      // settings, beginning over the header
constexpr uint32_t kVeinImageAreaSize = 11968;    // WorkArea, ProbeImage, TemplateImage each
constexpr uint32_t kVeinTemplateSize = 1340;      // one VeinTempRecord
constexpr uint32_t kVeinCharaSize = 1096;         // one VeinChara
constexpr uint32_t kVeinRecordHeaderSize = 64;    // header of VeinSaveData_t / VeinUpdateData
constexpr uint32_t kVeinMaxReg = 6;               // enrol templates per user at most
constexpr uint32_t kVeinOpenEnrolSize = kVeinRecordHeaderSize + kVeinMaxReg * kVeinTemplateSize;  // 8104
constexpr uint32_t kVeinConfigTag = 0xCCCC4321u;
constexpr uint16_t kVeinSettingsMark = 0x214;
constexpr int kVeinGreyWidth = 132;               // resampled finger band
constexpr int kVeinGreyHeight = 80;
constexpr int kVeinFeatureWidth = 120;            // binary feature
constexpr int kVeinFeatureHeight = 72;
constexpr int kVeinFeatureBytes = kVeinFeatureWidth * kVeinFeatureHeight;  // 8640
constexpr int kVeinLevels = 5;                    // security levels 0 (loosest) .. 4
constexpr int kVeinMaxCandidates = 8;

// Configuration header the caller writes at the start of the block before VeinCore_Init.
// Little-endian; on x86-64 the caller's pointer UserData is widened to 8 bytes at offset
// 16 (the 32-bit form keeps it at offset 12). Init copies the header before it lays the
// settings over it.
struct VeinCoreConfig {
  uint32_t Tag;        // kVeinConfigTag; without it the header is ignored
  uint32_t MaxUser;    // user slots, indexes 0 .. MaxUser-1
  uint16_t FunConfig;  // feature word: stored and reported only
  uint8_t MaxReg;      // enrol templates per user
  uint8_t MaxUpdate;   // update (learning) templates per user
  uint32_t Reserved;
  void* UserData;      // first argument of every store callback
};
static_assert(sizeof(VeinCoreConfig) == 24, "header layout");

// The context block: 524288 bytes of caller memory with fixed offsets. The settings take
// the first 8264 bytes, then the three image areas, then UpdateBuffer (one VeinUpdateData
// of 64 + 1340 x MaxUpdate bytes). A caller block of 44168 bytes ends at UpdateBuffer.
struct VeinCoreContext {
  uint16_t SettingsMark;      // kVeinSettingsMark once the defaults are loaded
  uint16_t FunConfig;
  uint32_t MaxUser;
  uint8_t RamMode;            // 1: a store callback is missing; store work on OpenEnrol alone
  uint8_t Initialised;
  uint8_t MaxReg;             // enrol templates per user, 1..6
  uint8_t LevelCount;         // security levels (columns of the threshold table)
  uint8_t FeatureWidth;       // 120
  uint8_t FeatureHeight;      // 72
  uint8_t ExOffsetX;          // horizontal search range
  uint8_t ExOffsetY;          // vertical search range
  uint32_t EnrolledUsers;
  uint32_t EnrolRecordSize;   // MaxReg x 1340 + 64
  uint32_t UpdateRecordSize;  // MaxUpdate x 1340 + 64
  uint8_t ActiveUpdate;       // update slots in use per user, <= MaxUpdate
  uint8_t MaxUpdate;
  // Threshold table, row after row, byte k for security level k.
  uint8_t ScoreTh[kVeinLevels];     // score threshold Z of matching
  uint8_t OverlapTh[kVeinLevels];   // overlap threshold A of matching
  uint8_t XorStepTh[kVeinLevels];   // bounds of the sampled XOR comparison of 1:N
  uint8_t XorTotalTh[kVeinLevels];
  uint8_t SmoothPasses;       // smoothing passes of Gray2Bit
  uint8_t StretchGain;        // contrast-stretch gain of Gray2Bit
  uint8_t Level;              // current security level
  uint8_t ColourMode;         // 1: grey images come from colour frames
  uint8_t Reserved0[2];
  VeinCoreReadCallback ReadCallback;
  VeinCoreWriteCallback WriteCallback;
  VeinCoreLogCallback LogCallback;  // nothing is logged when null
  uint8_t* SearchScratch;     // heap: MaxUser x 12 + 65536 bytes for the matchers
  void* UserData;             // from the header
  uint8_t OpenEnrol[kVeinOpenEnrolSize];  // open enrolment record (VeinSaveData_t), store read buffer
  uint16_t* SearchOrder;      // heap: MaxUser user indexes, most recently matched first
  uint8_t* UserCounts;        // heap: MaxUser enrol template counts, then MaxUser update counts
  uint16_t WindowOffsets[9];  // offsets into ProbeImage of the nine probe windows
  uint16_t CandidateCount;
  uint16_t Candidates[kVeinMaxCandidates];  // user ids (1-based) of the last 1:N search
  uint32_t LastMatchedId;     // user id (1-based) of the last match
  uint8_t LastMatchedTemplate;
  uint8_t ExOffsetStep;       // grid step of the search window
  uint8_t Reserved1[kVeinSettingsSize - 8258];
  uint8_t WorkArea[kVeinImageAreaSize];       // resampled 132 x 80 grey image
  uint8_t ProbeImage[kVeinImageAreaSize];     // the 120 x 72 feature (first 8640 bytes)
  uint8_t TemplateImage[kVeinImageAreaSize];  // a stored template, unpacked, for matching
  uint8_t UpdateBuffer[kVeinContextSize - kVeinContextMinSize];  // one VeinUpdateData
};
static_assert(offsetof(VeinCoreContext, OpenEnrol) == 96, "context layout");
static_assert(offsetof(VeinCoreContext, ExOffsetStep) == 8257, "context layout");
static_assert(offsetof(VeinCoreContext, WorkArea) == kVeinSettingsSize, "context layout");
static_assert(offsetof(VeinCoreContext, UpdateBuffer) == kVeinContextMinSize, "context layout");
static_assert(sizeof(VeinCoreContext) == kVeinContextSize, "context layout");

// ---------------------------------------------------------------------------------------
// Process-wide state (one copy per process, no locking).
extern VeinCoreContext DefaultContext;  // zero-filled, never initialised
extern uint8_t MaxRegCap;               // caps a new context's MaxReg; set by VeinCore_SetConfig

// The context a call works on: ctx, or DefaultContext when ctx is null.
inline VeinCoreContext* VeinCore_Ctx(VeinCoreContext* ctx) { return ctx ? ctx : &DefaultContext; }
// Logs through the context's callback when it has one.
#define VEIN_LOG(ctx, ...)                                   \
  do {                                                       \
    if ((ctx)->LogCallback) (ctx)->LogCallback(__VA_ARGS__); \
  } while (0)

// Colour mode of the process: set by the colour-frame conversion, never cleared.
uint8_t IsColourMode();
void SetColourMode();

// ---------------------------------------------------------------------------------------
// Context and configuration.
char* VeinCore_GetVersion(char out[7]);  // "V02.20"
uint32_t VeinCore_GetContextSize();      // 524288
uint16_t VeinCore_Init(VeinCoreContext* ctx, uint32_t* size, VeinCoreReadCallback read,
                       VeinCoreWriteCallback write, VeinCoreLogCallback log);
void VeinCore_Release(VeinCoreContext* ctx);
uint16_t VeinCore_GetConfig(VeinCoreContext* ctx, uint16_t* funConfig, uint32_t* maxUser, uint16_t* maxReg,
                            uint16_t* tempSize);
void VeinCore_SetConfig(VeinCoreContext* ctx, uint8_t maxReg, uint8_t maxUpdate, uint8_t active);
uint32_t VeinCore_GetUserRecordSize(VeinCoreContext* ctx);  // bytes per user in the store
void VeinCore_SetExOffset(VeinCoreContext* ctx, uint8_t x, uint8_t y, uint8_t step);
uint16_t VeinCore_SetThScore(VeinCoreContext* ctx, uint32_t score, uint32_t agree, uint8_t xorStep,
                             uint8_t xorTotal);
uint16_t VeinCore_SetSecurity(VeinCoreContext* ctx, uint8_t level);
uint16_t VeinCore_SetFilterParam(VeinCoreContext* ctx, uint8_t gain, uint8_t passes);
uint16_t VeinCore_CountUsers(VeinCoreContext* ctx, uint32_t* users, uint32_t* templates);
// Answer block of the module's guarded configuration command (36 bytes in and out).
uint16_t BuildConfigAnswer(VeinCoreContext* ctx, uint8_t block[36], uint8_t flag);
constexpr uint16_t kConfigAnswerTag = 0x5AC3;
void LoadDefaultConfig(VeinCoreContext* ctx);
void LoadDefaultThresholds(VeinCoreContext* ctx);
// Bytes per user in the store: (MaxReg + MaxUpdate) x 1340 + 128.
inline uint32_t VeinCore_UserSlotSize(const VeinCoreContext* c) {
  return (uint32_t(c->MaxReg) + c->MaxUpdate) * kVeinTemplateSize + 2 * kVeinRecordHeaderSize;
}

// ---------------------------------------------------------------------------------------
// Image to feature. Grey images: width x height bytes, row 0 first, no padding; the
// finger runs along the rows.
constexpr int kVeinMaxImageHeight = 241;  // the edge finder's row counters
uint16_t VeinCore_ImageToFeature(VeinCoreContext* ctx, const uint8_t* image, uint16_t width, uint16_t height,
                                 int16_t* quality);
uint16_t GetFingerPos(const uint8_t* image, int width, int height, uint16_t* top, uint16_t* bottom);
void FindFingerEdges(const uint8_t* image, int width, int height, int* bottom, int* top);
void ResampleImage(const uint8_t* image, int width, int top, int bottom, uint8_t* dst, int dstW, int dstH);
void StretchForward(const uint8_t* src, uint8_t* dst, int width, int height, uint8_t gain);
void StretchBackward(const uint8_t* src, uint8_t* dst, int width, int height, uint8_t gain);
void Smooth3x3(const uint8_t* src, uint8_t* dst, int width, int height);
uint16_t Gray2Bit(VeinCoreContext* ctx, uint8_t* work, uint8_t* probe);
void SetNonZero(uint8_t* image, int width, int height, uint8_t value);
// 1 plus the sum of the bytes of rows r0..r1-1, columns c0..c1-1 (rows stride bytes apart).
uint16_t RegionSum(const uint8_t* image, int stride, int r0, int r1, int c0, int c1);
void RegionClear(uint8_t* image, int stride, int r0, int r1, int c0, int c1);
// Count of nearly full columns of a 0/1 image, or -1 (image null: ProbeImage).
int CheckImageQuality(VeinCoreContext* ctx, const uint8_t* image, int columns, int rows, uint16_t L,
                      uint16_t b1, uint16_t b2);
void WindowStats(VeinCoreContext* ctx, int window, uint16_t* total, uint16_t* centre);
// (x/step) x (y/step) entries; returns their number.
int BlockStats(VeinCoreContext* ctx, const uint8_t* image, uint16_t* out);

// ---------------------------------------------------------------------------------------
// Vein line filter and binarisation.
void BuildFilterTables();
// Filters rows d..e-1 into (e-d) rows of g bytes at dst, gathering the histogram; returns
// the threshold of that histogram.
int VeinLineFilter(const uint8_t* src, int stride, uint8_t* dst, int g, int e, int d);
int HistogramThreshold(const uint32_t hist[256]);
void Erode4(const uint8_t* src, uint8_t* dst, int width, int height);
void Dilate4(const uint8_t* src, uint8_t* dst, int width, int height);
void Dilate8(const uint8_t* src, uint8_t* dst, int width, int height);
void Erode8(const uint8_t* src, uint8_t* dst, int width, int height);
