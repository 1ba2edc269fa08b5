// The text API: device records and vein-library records behind small positive handle
// numbers, key-and-value texts in and out, Base64 for binary data.
//
// Result convention of every FV_ call: above 0 a length, count or handle; 0 done; below 0
// minus a code of the shared result space. -1 also stands for an unregistered handle, a
// missing argument or a full handle table, -2 for a record that is already registered.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/kestrum_api.h"
#include "library/protocol/transport.h"

struct VeinLibHandle;

// ---- Handle table --------------------------------------------------------------------

// What a handle number stands for. Every call names the kind it works on, so a vein-library
// handle handed to a device call is unregistered for it (and the other way round).
enum class FvRecordKind : uint8_t { None = 0, Device = 1, VeinLib = 2 };

// 8192 slots. A handle number is a positive 31-bit value that names its slot and how often
// the slot was used, so a closed handle stays unknown after its slot is taken again. The
// table has no lock: callers serialise register, unregister and lookups.
class FvHandleTable {
 public:
  static constexpr int kSlots = 8192;

  // The new handle; 0 for a null record; -2 when the record is already registered; -1 when
  // every slot is taken.
  int Register(void* record, FvRecordKind kind);
  // The record of a registered handle of that kind, else null (also for 0 and below).
  void* Find(int handle, FvRecordKind kind) const;
  // The kind of a registered handle, None when unregistered. Only the tests ask: the calls look up by kind.
  FvRecordKind KindOf(int handle) const;
  // 0 (also for handle 0), -1 when the handle is not registered. The record is not touched.
  int Unregister(int handle);
  // Handles in use.
  int Count() const { return used_; }

 private:
  struct Slot {
    void* record = nullptr;
    uint32_t uses = 0;  // registrations so far; part of the handle number
    FvRecordKind kind = FvRecordKind::None;
  };
  int SlotOf(int handle) const;

  Slot slots_[kSlots];
  int used_ = 0;
};

// The process-wide table shared by every FV_ call.
FvHandleTable& FvHandles();

// Shorthands over the process-wide table.
int RegisterFvHandle(void* record, FvRecordKind kind);
void* FindFvHandle(int handle, FvRecordKind kind);
int UnregisterFvHandle(int handle);
DeviceHandle* FindFvDevice(int handle);
VeinLibHandle* FindFvVeinLib(int handle);

// ---- Results and device exchanges shared by the FV_ calls ------------------------------

// A code of an NQ_ call handed on: positive codes negated, 0 and negative values unchanged.
inline int FvCode(int code) { return code > 0 ? -code : code; }

// Receives one reply at the record's device address: minus the receive's code, else the
// reply's data-length byte (0..16), with the 16 data bytes copied to out when given.
int RecvReplyInfo(uint8_t* out16, DeviceHandle* rec);
// Sends cmd with len data bytes to the record's address and receives the reply (status in
// reply16[0]): 0, or minus the send's or the receive's code.
int FvExchange(DeviceHandle* rec, int cmd, const uint8_t* data, int len, uint8_t* reply16);
// The reply of an exchange as a result: 0 for status 0, else minus the module's code
// (reply byte 1; 1 when the module gives none).
int FvReplyCode(const uint8_t* reply16);
// Polls the finger state every 50 ms until it equals wanted: 0 then, 1 when a poll fails,
// 11 when timeoutMs / 50 + 1 waits ran out. A time-out below 50 ms gives 0 at once.
int WaitFingerState(DeviceHandle* rec, int timeoutMs, int wanted);

// ---- Key-and-value texts ---------------------------------------------------------------

// Index 0..7 of the baud-rate table for a "BAUD:" value: a listed rate becomes its index,
// any other value is taken as an index; an index outside 0..4 becomes 4.
int FvBaudIndex(long value);
// The position just behind key in text, or null when text does not contain it.
const char* FvFindKey(const char* text, const char* key);
// The decimal number behind key (leading blanks and a sign allowed, as "%d" reads it).
// False when the key is absent or no digits follow it. Callers check the range they need;
// 32-bit fields take the low 32 bits, as "%d" stores them.
bool FvKeyInt(const char* text, const char* key, long* value);

// The link a device-type text names. Keys in order of precedence: "COM:" (with "BAUD:" and
// "ADDR:"), "IP:" (with ",PORT:"), "WEB:" (host up to the first comma, then "PORT:"),
// "SOCKET:", "USB" (a two-letter family in front, "USB:" device number); anything else, or
// no text, is USB device 0.
struct FvLinkTarget {
  enum Kind { Usb, Serial, TcpHost, TcpSocket } kind = Usb;
  int port = 0;       // serial port, TCP port, or the accepted socket
  int baudIndex = 4;  // serial
  int addr = 0;       // serial: the module address
  std::string host;   // TCP: dotted address or host name (at most 255 characters)
  int usbNumber = 0;  // USB device number
  char prefix[2] = {0, 0};  // USB: device-name family, or zeros
};
// 0 with *t filled; 5 (NQ_ERR_PARAM) for a number no link can take.
int ParseDevTypeText(const char* text, FvLinkTarget* t);

// ---- User texts ----------------------------------------------------------------------

// One user text parsed ("NAME:...,ADMIN:...;"). All fields zero before parsing.
struct UserInfoRec {
  int32_t depart;
  int32_t admin;       // 1 administrator, 0 user
  char password[16];   // digit text
  char uid[32];        // digit text
  char name[16];
  int32_t workno;
  int32_t cardno;
  int32_t timestamp;   // seconds since 1970; the current time when the text has none
  int32_t userid;      // read, not used by the device calls
};

constexpr int kVeinUserInfoSize = 48;
constexpr uint16_t kVeinUserInfoTag = 0xABA0;
// Longest line of a user or access-log text, "\r\n" included.
constexpr int kFvUserLineMax = FV_USER_LINE_MAX;
constexpr int kFvLogLineMax = FV_LOG_LINE_MAX;
// Most users one read or write of the text API moves.
constexpr int kFvMaxUserCount = FV_MAX_USER_COUNT;
// Longest debug text the module may announce.
constexpr uint32_t kFvDebugInfoMax = FV_DEBUG_INFO_MAX;

// Fills rec from one record text (from "NAME:" up to its ";"). A null or empty text leaves
// rec unchanged. Always 0.
int ParseUserInfoText(UserInfoRec* rec, const char* text);
// The record text starting at the next "NAME:" at or after pos: its start and length
// (separator included, at most 255 characters), and where the search goes on. False when
// no "NAME:" follows.
bool NextUserRecordText(const char* text, size_t* pos, size_t* start, size_t* len);
// The 48-byte VeinUserInfo of a parsed record (VEINTEMP bits stay 0).
void UserInfoToDevice(const UserInfoRec& rec, uint8_t out[kVeinUserInfoSize]);
// The output line of a VeinUserInfo, numbered position (from 1); at most kFvUserLineMax
// characters plus a terminating zero. The length.
int FormatUserInfoLine(const uint8_t info[kVeinUserInfoSize], int position, char* out);
// The access-log line of a 32-byte log record; at most kFvLogLineMax characters plus a
// terminating zero. The length.
int FormatLogLine(const uint8_t record[32], char* out);

// ---- Images: format texts, the image mark, output forms ---------------------------------

// The provenance record stamped on images the text API writes: 40 bytes, enciphered with
// AesEncrypt into 60 (an AesHeader, bytes 0xEA 0xAE, and 48 cipher bytes).
struct ImageMark {
  char magic[4];        // kImageMarkMagic
  uint16_t width;       // the image before it was placed on the canvas
  uint16_t height;
  char serial[16];      // serial text of the source module, zero-padded
  uint8_t sample[8];    // 8 bytes of the output the mark is attached to
  uint32_t time;        // seconds since 1970
  char placement;       // 'L', 'R' or 'C'
  uint8_t zero[3];
};
constexpr char kImageMarkMagic[5] = "KVMK";
constexpr int kImageMarkPlain = 40;
constexpr int kImageMarkSize = 60;  // enciphered
// The mark as its 40 little-endian bytes, and back.
void ImageMarkToBytes(const ImageMark& m, uint8_t out[kImageMarkPlain]);
ImageMark ImageMarkFromBytes(const uint8_t in[kImageMarkPlain]);
// Enciphers a mark into 60 bytes; false when the cipher fails.
bool SealImageMark(const ImageMark& m, uint8_t out[kImageMarkSize]);
// Position of the first 0xEA 0xAE pair in count bytes (a 0xEA followed by another byte
// consumes both), or -1. Kept with its test: OpenImageMark tries every pair instead.
int FindImageMark(const uint8_t* start, int count);
// The mark within the last 256 bytes of data[0..len): every 0xEA 0xAE pair there is tried
// and the first that deciphers to a record with the mark's magic wins. Its position, or -1.
int OpenImageMark(const uint8_t* data, size_t len, ImageMark* out);

// Room every text output of the image calls needs in the caller's format buffer: the
// Base64 text of the largest canvas's BMP file (kFrameBytes of padded rows) and its zeros.
constexpr int kFvImageTextSize = FV_IMAGE_TEXT_SIZE;
// Largest canvas: its rows padded to 4 bytes fill at most one 320 x 240 frame.
bool CanvasSizeOk(int width, int height);

// Places a w x h image (bottom-up pixels, with its JPEG in jpeg) on the canvas the format
// text asks for, stamps the mark and writes the output the format names. jpeg holds
// kFrameBytes + kImageMarkSize bytes. The output's length or size, or minus a code.
int EncodeImageOutput(uint8_t* jpeg, int jlen, const uint8_t* pixels, int w, int h, char* format, const char* serial);

// Bilinear resampling; the row and column past the input's edge repeat its last one.
void ResizeBilinear(uint8_t* out, const uint8_t* in, int iw, int ih, int ow, int oh);

// Base64 text that is whole (groups of four, "=" only as the last padding, line breaks
// allowed between groups) into bytes; false for anything else or more than maxBytes.
bool DecodeBase64Strict(const char* text, size_t len, size_t maxBytes, std::vector<uint8_t>* out);

// The exported FV_ and FVDevice_ calls are declared in the public header.

// Room the Base64 text of the largest template a module delivers needs. Kept for the tests,
// which hold the public header's FV_TEMPLATE_BASE64_SIZE against it.
int FvTemplateBase64Size();
// Room the Base64 text of the largest characteristic a module delivers needs, with the
// terminating zeros EncodeBase64 writes.
int FvCharaBase64Size();
