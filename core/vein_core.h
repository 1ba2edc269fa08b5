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
  VEIN_ERR_NO_TEMPLATE = 7,   // a commit with nothing new captured for the user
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
  uint8_t RamMode;            // 1: a store callback is missing; the one user lives in OpenEnrol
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
  uint8_t OpenEnrol[kVeinOpenEnrolSize];  // the open enrolment (VeinSaveData_t); in RAM mode the one user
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
// Bytes per user in the store; only the tests ask, the store computes it itself.
uint32_t VeinCore_GetUserRecordSize(VeinCoreContext* ctx);
void VeinCore_SetExOffset(VeinCoreContext* ctx, uint8_t x, uint8_t y, uint8_t step);
uint16_t VeinCore_SetThScore(VeinCoreContext* ctx, uint32_t score, uint32_t agree, uint8_t xorStep,
                             uint8_t xorTotal);
uint16_t VeinCore_SetSecurity(VeinCoreContext* ctx, uint8_t level);
uint16_t VeinCore_SetFilterParam(VeinCoreContext* ctx, uint8_t gain, uint8_t passes);
uint16_t VeinCore_CountUsers(VeinCoreContext* ctx, uint32_t* users, uint32_t* templates);
// Answer block of the module's guarded configuration command (36 bytes in and out; the
// result is always 36). In: challenge in bytes 0..7, six configuration bytes in 8..13.
// flag != 0 leaves the block unchanged. Else out: kConfigAnswerTag (LE) at 0, the
// challenge at 2, the 16-byte answer at 10, zeros at 26, the configuration at 28, zeros
// at 34; answer byte k = (rotl8(challenge[k % 8] ^ 0xA5, k % 8) + 17 k) mod 256, which
// the module computes the same way.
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
// Clears rows 0..3 of a 0/1 feature when they hold 300 set pixels or more, then rows 68..71.
void ClearDenseBorderBands(uint8_t* feature);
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
// The filter pass alone: clipped, summed responses of rows d..e-1 and their histogram.
void VeinLineResponses(const uint8_t* src, int stride, uint8_t* dst, int g, int e, int d, uint32_t hist[256]);
int HistogramThreshold(const uint32_t hist[256]);
void Erode4(const uint8_t* src, uint8_t* dst, int width, int height);
void Dilate4(const uint8_t* src, uint8_t* dst, int width, int height);
void Dilate8(const uint8_t* src, uint8_t* dst, int width, int height);
void Erode8(const uint8_t* src, uint8_t* dst, int width, int height);

// =======================================================================================
// Template records and store, same-finger check, 1:1 and 1:N matching, enrolment,
// learning, colour frames and the BMP writer. Record layouts: core/records.h.
// User indexes are 0-based (user id - 1); results are the codes above unless a length,
// count or id is named.

// The search record of the 1:1 and 1:N matchers (16 bytes, natural alignment). The
// caller fills it; the matcher clears and rewrites it with its result.
struct VeinSearch {
  uint32_t UserId;        // in: 0 every user, a first user id, or a selector; out: matched id
  uint8_t Depart;         // in: DEPART filter (0xFF any); out: best user's refinement count (1:N)
  uint8_t Admin;          // in: ADMIN filter (0xFF any); out: template index
  uint8_t Mode;           // in: search mode; out: template coverage U
  uint8_t CustomScore;    // in: score threshold (modes 0x97..0x99); out: probe coverage V
  uint8_t CustomOverlap;  // in: overlap threshold (modes 0x97..0x99); out: agreement o
  uint8_t Reserved[3];
  uint32_t RangeEnd;      // in: id one past the range, card number or password; out: hint id
};
static_assert(sizeof(VeinSearch) == 16 && offsetof(VeinSearch, RangeEnd) == 12, "VeinSearch layout");
constexpr uint32_t kVeinCardSelector = 0x7EEEEEE0u;      // UserId: filter every user by card number
constexpr uint32_t kVeinPasswordSelector = 0x7EEEEEE1u;  // UserId: filter every user by password
constexpr uint8_t kVeinAcceptMode = 0xDA;                // Mode, with CustomScore kVeinAcceptScore:
constexpr uint8_t kVeinAcceptScore = 0xEE;               //   accept the claimed id without comparing
constexpr uint16_t kVeinKeepUpdates = 0x8888;            // SaveEnrollData length: commit, keep update record

// Characteristics and users in the store.
uint16_t VeinCore_GetChara(VeinCoreContext* ctx, uint8_t* out, uint8_t packFlags);  // length as packed
uint16_t VeinCore_SetChara(VeinCoreContext* ctx, uint8_t* chara, uint16_t length);  // text decoded in place
uint16_t VeinCore_DeleteUser(VeinCoreContext* ctx, uint32_t index);
int32_t VeinCore_GetEmptyId(VeinCoreContext* ctx, uint32_t first, uint32_t end);    // -1: none
uint16_t VeinCore_GetUserTempNum(VeinCoreContext* ctx, uint32_t index);
uint16_t VeinCore_GetUserInfo(VeinCoreContext* ctx, uint32_t index, uint8_t* out48);
uint16_t VeinCore_SetUserInfo(VeinCoreContext* ctx, uint32_t index, const uint8_t* info48);
uint16_t VeinCore_GetUserExtraData(VeinCoreContext* ctx, uint32_t index, uint8_t* out88);
uint16_t VeinCore_SetUserExtraData(VeinCoreContext* ctx, uint32_t index, const uint8_t* data88);

// Same-finger check and 1:1.
uint16_t SameFingerCheck(VeinCoreContext* ctx, const uint8_t* probe, const uint8_t* tpl, uint8_t t);
uint16_t VeinCore_CheckSameFinger(VeinCoreContext* ctx, uint32_t index);  // 1: another finger
uint16_t VeinCore_CharaMatch(VeinCoreContext* ctx, uint8_t* a, uint8_t* b, uint16_t length, uint8_t t);
uint32_t VeinCore_Verify(VeinCoreContext* ctx, VeinSearch* r, uint8_t rowRange, uint8_t colRange);

// 1:N search and its candidate list (up to eight user ids of the last search).
uint32_t VeinCore_Search(VeinCoreContext* ctx, VeinSearch* r);
uint16_t VeinCore_GetUserList(VeinCoreContext* ctx, uint16_t* out8);
void PushCandidate(VeinCoreContext* ctx, uint16_t id);
// Threads of the 1:N search (0: the number of cores; 1, the default: the caller's alone).
// They are used only over a store declared with VeinCore_SetStoreMemory, and give the
// result the caller's thread alone gives, whatever their number.
constexpr uint32_t kVeinMaxSearchThreads = 64;
void VeinCore_SetSearchThreads(VeinCoreContext* ctx, uint32_t threads);
uint32_t VeinCore_GetSearchThreads(VeinCoreContext* ctx);  // kept for the tests of the setting
// Declares that the store callbacks serve these bytes (size bytes from offset 0; reads
// past them give zeros) and that nothing writes them during a search: the search then
// reads templates in place, and may do so from several threads. Null: callbacks only.
void VeinCore_SetStoreMemory(VeinCoreContext* ctx, const uint8_t* bytes, uint64_t size);

// Enrolment, import and export. The open enrolment belongs to the user its captures were
// made for; its commit (SaveEnrollData without data) empties it, and gives 7 when it
// holds no capture for that user. No other call touches it.
uint16_t VeinCore_AddTemplate(VeinCoreContext* ctx, uint32_t index, uint8_t group, uint8_t* chara,
                              uint16_t length);
uint16_t VeinCore_SaveEnrollData(VeinCoreContext* ctx, uint32_t index, uint8_t group, uint8_t* data,
                                 uint16_t length);
uint16_t VeinCore_GetEnrollData(VeinCoreContext* ctx, uint32_t index, uint8_t* out, uint8_t packFlags);
// Stores the probe as the user's whole enrol record (one template, no learned ones),
// past the open enrolment: 0, or 6 for an index beyond the capacity.
uint16_t VeinCore_StoreProbe(VeinCoreContext* ctx, uint32_t index, uint8_t group);
// The user's stored enrol record becomes the open enrolment, so that further captures add
// to it: 0, or 7 when the user is not enrolled.
uint16_t VeinCore_ReopenEnrollment(VeinCoreContext* ctx, uint32_t index);
uint16_t VeinCore_ExportCharas(VeinCoreContext* ctx, const uint8_t* blob, uint16_t length, uint8_t* out,
                               uint32_t* charaLength);

// Learning after a match.
uint16_t VeinCore_UpdateTemplate(VeinCoreContext* ctx, uint32_t index, uint32_t tick);

// Colour frames (YUV 4:2:0, chroma interleaved), grey statistics, BMP writer. A region
// is left, right, top, bottom.
constexpr uint32_t kColourScratchPixels = 76800;  // largest frame of VeinCore_ColorCheckHand
int VeinCore_GetVeinGray(const uint8_t* image, uint16_t width, uint16_t height, uint16_t io[2]);
int16_t VeinCore_ColorCheckHand(const uint8_t* frame, uint16_t width, uint16_t height, const uint16_t region[4],
                                int16_t io[6]);
int16_t VeinCore_ColorGetGray(const uint8_t* frame, uint16_t width, uint16_t height, uint8_t* out, uint8_t type,
                              uint16_t region[4]);
// Bytes of the BMP WriteBmp produces: headers (and palette for 8 bits) and rows padded to
// 4 bytes; for row bytes that are a multiple of 4, data offset + width x height (x 3).
uint32_t BmpFileSize(int width, int height, int bits);
// 8-bit grey (bits 8) or 24-bit image to a file (0, or -1 not opened) or, with a null
// path, built in place in pixels, which must hold BmpFileSize bytes (returns that length).
int WriteBmp(const char* path, uint8_t* pixels, int width, int height, int bits);
// ======================================================================= end of core II

// ---------------------------------------------------------------------------------------
// Payload codecs. Pack flags: bit 0 AES-128 (applied last when packing, first when
// unpacking), bit 1 LZMA with a ZipHeader, bit 2 LZW with a LzwHeader (ignored when LZMA
// is also set); other bits are ignored.
enum : uint8_t { PACK_AES = 0x01, PACK_LZMA = 0x02, PACK_LZW = 0x04 };

// ZipHeader (20 bytes): tag, raw length, packed length, CheckSum16 of the stream, the 5
// LZMA property bytes, a reserved byte; then the LZMA stream without end marker.
constexpr uint32_t kZipTag = 0xAAEE9911u;
constexpr uint32_t kZipHeaderSize = 20;
// LzwHeader (12 bytes): tag, CheckSum16 of the code bytes, raw length, code-byte count.
constexpr uint16_t kLzwTag = 0xABDC;
constexpr uint32_t kLzwHeaderSize = 12;
constexpr uint32_t kLzwTablesSize = 45189;  // dictionary scratch, 4-aligned
// AesHeader (12 bytes): tag, CheckSum16 of the cipher bytes, plain length, cipher length.
// The legacy form (8 bytes: tag, CheckSum16 from offset 8, plain length) is read only.
constexpr uint16_t kAesTag = 0xAEEA;
constexpr uint16_t kAesLegacyTag = 0xAAEE;
constexpr uint32_t kAesHeaderSize = 12;
constexpr uint32_t kAesLegacyHeaderSize = 8;
constexpr int32_t kAesErrLength = -4;  // plain length beyond the cipher bytes

// Bounds that size every work area and output (never a multiple of the input).
uint32_t LzmaStreamBound(uint32_t len);  // LZMA stream of len bytes: len + len/3 + 128
uint32_t LzwBound(uint32_t len);         // lzw_compress output: 12 + 12 (len + 2) / 8
uint32_t EncodePayloadWorkSize(uint32_t len, uint8_t flags);
uint32_t EncodePayloadBound(uint32_t len, uint8_t flags);  // room data needs for the packed bytes
// maxRaw: the largest unpacked length the caller accepts (its data capacity).
uint32_t DecodePayloadWorkSize(uint32_t len, uint32_t maxRaw);

// Packs len bytes of data in place under flags; returns the packed length modulo 65536
// (the full length in *fullLen when given), 0 when the work area or dataCap is too small
// or the coder failed (data is then unchanged). Flags without a stage return len.
uint16_t EncodePayload(uint8_t* work, uint32_t workSize, uint8_t* data, uint32_t len, uint32_t dataCap,
                       uint8_t flags, uint32_t* fullLen = nullptr);
// Unpacks len bytes of data in place (at most dataCap bytes); returns the unpacked length
// modulo 65536 (full length in *fullLen), or 3 on failure. A decoded length of 3 reads as
// failure; no record of the kit has it.
uint16_t DecodePayload(uint8_t* work, uint32_t workSize, uint8_t* data, uint32_t len, uint32_t dataCap,
                       uint8_t flags, uint32_t* fullLen = nullptr);

// LZMA: *outLen in = room for the stream (out holds 20 more bytes); out = total length.
// Returns the coder's result code (0 success).
int32_t VeinZip(uint8_t* out, int32_t* outLen, const uint8_t* in, uint32_t len);
// *outLen in = room for the raw bytes; out = their number. 0, or -1 with the input
// passed through (as far as the room allows) and *outLen its length.
int32_t VeinUnzip(uint8_t* out, int32_t* outLen, const uint8_t* in, uint32_t len);
// Raw length of a ZipHeader of len bytes, -1 when too short or the tag is not kZipTag.
int32_t GetZipRawSize(const uint8_t* in, uint32_t len);

// LZW: out holds LzwBound(len) bytes; tables kLzwTablesSize bytes. Returns code bytes + 12.
int32_t lzw_compress(const uint8_t* src, uint32_t len, uint8_t* out, uint8_t* tables);
// Returns bytes written (at most outCap); -1 wrong tag or input shorter than the header,
// -2 checksum mismatch, 0 expansion failure or output beyond outCap.
int32_t lzw_decompress(const uint8_t* in, uint32_t len, uint8_t* out, uint32_t outCap, uint8_t* tables);

// AES: out holds 12 + 16 ceil(len/16) bytes; returns that total (also in *outLen).
int32_t AesEncrypt(uint8_t* out, int32_t* outLen, const uint8_t* in, uint32_t len);
// out holds len bytes; returns the plain length (also in *outLen), -1 unrecognised tag or
// input shorter than its header, -2 checksum mismatch (logged through the last Init's
// log callback), -3 checksum mismatch of the legacy form, kAesErrLength plain length
// beyond the cipher bytes. Nothing is written to *outLen on failure.
int32_t AesDecrypt(uint8_t* out, int32_t* outLen, const uint8_t* in, uint32_t len);
// FIPS-197 AES-128 primitives (the key schedule is 176 bytes).
void Aes128ExpandKey(const uint8_t key[16], uint8_t schedule[176]);
void Aes128EncryptBlock(const uint8_t schedule[176], const uint8_t in[16], uint8_t out[16]);
void Aes128DecryptBlock(const uint8_t schedule[176], const uint8_t in[16], uint8_t out[16]);

// Text decoders. Base64: standard alphabet, "=" padding, CR and LF skipped, other
// characters count as 0; len 0 reads up to the NUL; a NUL follows the output (in place
// allowed). Returns the bytes decoded, 0 for a null text or output.
int32_t VeinBase64Decode(const char* text, uint8_t* out, int32_t len);
// Hex: the digits of the first len characters (others skipped; the text is overwritten),
// joined in pairs high nibble first; an odd last digit is dropped. Returns the bytes.
int32_t VeinHexDecode(char* text, uint8_t* out, int32_t len);
