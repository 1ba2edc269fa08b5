/*
 * kestrum.h: the public interface of libkestrum, the finger-vein module and PC vein
 * library. Plain C99 (and C++ through extern "C"); link with -lkestrum or use
 * `pkg-config --cflags --libs kestrum`.
 *
 * Conventions of every call:
 *  - Buffers for results are provided by the caller; the sizes below say how large.
 *  - Handles are created and released by paired calls (connect and close, create and
 *    destroy). A null DeviceHandle selects the library's default device record.
 *  - Device calls take the module address first ("addr", only its low byte travels) and
 *    the handle last. A call on a handle another call is using returns 1 at once; callers
 *    serialise the use of one handle. The PC vein library is single-threaded: callers
 *    serialise all of its calls.
 *  - NQ_ calls return the shared result codes below (0 success). A module's own error
 *    code arrives as the result of the call that received it: where a call says "the
 *    module's code", a 3, 6, 7 ... may be the module's refusal rather than the library's.
 *  - Every device call blocks on the caller's thread for at most its reply time-out per
 *    reply (see NQ_SendPacket). On a link that went away (peer closed, module unplugged)
 *    a receive gives 2 (nothing received) and, from the second call on, sends give 1, as
 *    on a busy handle: close the handle and connect again.
 *  - User ids are 1-based. Multi-byte values in records and on the wire are
 *    little-endian.
 *
 * The file is laid out in one section per call family; each family adds its section
 * before the closing marker at the end. Every exported C call is declared here, marked
 * with KESTRUM_API; the JNI natives of the Java bridge are not declared.
 */
#ifndef KESTRUM_KESTRUM_H
#define KESTRUM_KESTRUM_H

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
#define KESTRUM_EXTERN_C extern "C"
#else
#define KESTRUM_EXTERN_C
#endif

#if defined(__GNUC__) || defined(__clang__)
#define KESTRUM_VISIBLE __attribute__((visibility("default")))
#else
#define KESTRUM_VISIBLE
#endif

/* Marks an exported call of the library. */
#define KESTRUM_API KESTRUM_EXTERN_C KESTRUM_VISIBLE

/* Version of the library's device interface, as NQ_GetComApiVer reports it ("2.03"). */
#define KESTRUM_VERSION_MAJOR 2
#define KESTRUM_VERSION_MINOR 3

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================================
 * Result codes, shared by modules, the library and the vein core.
 * ==================================================================================== */

enum NqResult {
  NQ_OK = 0,
  NQ_ERR_FAIL = 1,             /* failure; also a call on a busy handle */
  NQ_ERR_NOT_OPEN = 2,         /* link not open, or nothing received */
  NQ_ERR_DATA = 3,             /* checksum, magic, length or unpack failure */
  NQ_ERR_PASSWORD = 4,         /* wrong device password at connect */
  NQ_ERR_PARAM = 5,            /* bad argument */
  NQ_ERR_INVALID_ID = 6,       /* invalid user id */
  NQ_ERR_NO_TEMPLATE = 7,      /* the user has no template */
  NQ_ERR_USER_FULL = 8,        /* the user's templates are full */
  NQ_ERR_NOT_SAME_FINGER = 9,  /* an enrolment capture is not the same finger */
  NQ_ERR_DUPLICATE = 10,       /* the finger is already enrolled for another user */
  NQ_ERR_TIMEOUT = 11,         /* no finger within the time-out */
  NQ_ERR_VERIFY_FAIL = 12,     /* verification failed */
  NQ_ERR_NO_EMPTY_ID = 13,     /* no free user id */
  NQ_ERR_INTERRUPTED = 14,     /* the operation was interrupted */
  NQ_ERR_UNSUPPORTED = 16,     /* unsupported image file type, feature capture on a module */
  NQ_ERR_IMAGE = 17,           /* capture failed, no vein, bad compressed device image */
  NQ_ERR_MEMORY = 18,          /* out of memory, or an output too small */
  NQ_ERR_NO_DEVICE = 19,       /* no device found */
  NQ_ERR_FILE = 21,            /* a file cannot be opened */
  NQ_ERR_VERSION = 22          /* template version not accepted */
};
/* The vein core also returns 30 for an image of too low quality. */

/* ======================================================================================
 * Output-buffer sizes and records that callers hand over whole.
 * ==================================================================================== */

/* Largest enrol blob (EnrollDataHeader and payload, in any packed form): the room for
 * NQ_ReadDevEnrollData, NQ_DecodeEnrollData and NQ_GetEnrollData. */
#define KESTRUM_ENROLL_BLOB_MAX 21804
/* Largest characteristic in any packed form: the room for NQ_GetVeinChara and
 * NQ_ImgVeinChara. A plain characteristic is 1096 bytes. */
#define KESTRUM_CHARA_MAX 1628
#define KESTRUM_CHARA_PLAIN_SIZE 1096
/* Characteristic and template inputs, and the learned template of NQ_CharaVerify. */
#define KESTRUM_VEIN_INPUT_MAX 40960
/* A VeinImageContainer filled by NQ_GetVeinImg holds 32 + width x height + 64 bytes;
 * module images are at most 320 x 240 pixels. */
#define KESTRUM_VEIN_IMG_ROOM_FOR(width, height) (32 + (width) * (height) + 64)
#define KESTRUM_VEIN_IMG_MAX_PIXELS (320 * 240)
#define KESTRUM_VEIN_IMG_ROOM KESTRUM_VEIN_IMG_ROOM_FOR(320, 240)

/* The 24-byte packet that NQ_RecvPacket copies out. */
typedef struct Pack24 {
  uint8_t Start[2];   /* 0xBB 0xAA */
  uint8_t bAddress;   /* module address */
  uint8_t Command;    /* command code */
  uint8_t Reserved;   /* 0 */
  uint8_t Length;     /* meaningful data bytes, 0..16 */
  uint8_t Data[16];   /* ReplyData: byte 0 status (0 ok, 1 failure with the code in byte 1,
                         0x20 and 0x21 progress of capture commands) */
  uint8_t wCheckSum[2]; /* 16-bit byte sum of bytes 0..21, low byte first */
} Pack24;

#define KESTRUM_PACK_SIZE 24
#define KESTRUM_REPLY_DATA_SIZE 16
/* Reply status, ReplyData byte 0. A capture command (NQ_CMD_ENROLL, NQ_CMD_VERIFY,
 * NQ_CMD_GET_CHARA) answers with progress replies until it is done (0 or 1). */
enum NqStatus {
  NQ_STATUS_OK = 0x00,          /* done: success, the results from byte 1 */
  NQ_STATUS_FAIL = 0x01,        /* done: failure, the module's code in byte 1 */
  NQ_STATUS_WAIT_FINGER = 0x20, /* the module waits for a finger (enrol: byte 1 not 0 asks again) */
  NQ_STATUS_CAPTURED = 0x21     /* a capture was taken */
};

/* DevInfoRecord: the 16-byte block of the connect calls. Going in: the device password
 * in bytes 0..n-1 (n = 8..16, passed separately; fewer than 8 sends the library's default
 * password) and optionally a two-letter device-name prefix in bytes 14-15. Coming out: a
 * NUL-terminated device information text, the device type in byte 14. */
typedef unsigned char DevInfoRecord[16];
#define KESTRUM_DEVINFO_SIZE 16
#define KESTRUM_DEVINFO_TYPE 14   /* byte of the device type */
#define KESTRUM_DEVINFO_PREFIX 14 /* first byte of the device-name prefix */
#define KESTRUM_DEVTYPE_FINGERPRINT 10 /* a "SYNO-FP" fingerprint module */

/* VeinImageContainer: a grey image behind this 32-byte header. The packed form (magic
 * 0xBADCCDBA) is followed by PackedLength packed bytes, the raw form (magic 0x88888888)
 * by Width x Height grey bytes, without row padding. The library takes the rows in the
 * order they are given (row 0 first) and flips nothing; the BMP file calls hand it a
 * file's rows in the order the file stores them (see NQ_VeinBmpGetChara), so a container
 * made from a BMP file agrees with them when its rows are the file's, unflipped. */
typedef struct VeinImageContainer {
  uint32_t Magic;
  uint16_t CheckSum;     /* packed form: 16-bit byte sum of the packed bytes */
  uint8_t PackFlags;     /* bit 0 AES-128, bit 1 LZMA, bit 2 LZW */
  uint8_t Zero7;
  uint32_t PackedLength;
  uint16_t Width;
  uint16_t Height;
  uint16_t Zero16;
  uint8_t Reserved[14];
} VeinImageContainer;
#define KESTRUM_IMG_PACKED_MAGIC 0xBADCCDBAu
#define KESTRUM_IMG_RAW_MAGIC 0x88888888u

/* EnrollDataHeader: the 32-byte header of an enrol blob, followed by StoredLength bytes. */
typedef struct EnrollDataHeader {
  uint32_t Tag;          /* 0xEDDEEDDE */
  uint8_t Version;       /* 2 */
  uint8_t HeaderLength;  /* 32 */
  uint8_t PackFlags;     /* 3 (LZMA, then AES) in the library, 1 (AES) on modules */
  uint8_t CheckSum;      /* 8-bit byte sum of the stored payload */
  uint32_t RawLength;    /* payload before packing */
  uint32_t StoredLength; /* payload bytes that follow */
  uint32_t UserIndex;    /* 0-based index of the exporter's user */
  uint8_t MaxReg;
  uint8_t TemplateCount;
  uint8_t Group;
  uint8_t Reserved[9];
} EnrollDataHeader;
#define KESTRUM_ENROLL_TAG 0xEDDEEDDEu

/* ======================================================================================
 * The module's command set: the codes a program sends with NQ_SendPacket (request data in
 * the packet's 16 data bytes, multi-byte values little-endian) and reads back with
 * NQ_RecvPacket. The reply time-out each code gets is under NQ_SendPacket. Codes that a
 * module returns in reply byte 1 are its own; they share the NQ_ERR_ space above.
 * ==================================================================================== */

enum NqCommand {
  NQ_CMD_CONNECT = 0x01,            /* password, 8-16 bytes (the connect calls send it) */
  NQ_CMD_DISCONNECT = 0x02,         /* none */
  NQ_CMD_GET_PARAM = 0x03,          /* none; the reply is a DevParamReply */
  NQ_CMD_FACTORY = 0x04,            /* none: factory settings */
  NQ_CMD_SET_DEVID = 0x05,          /* 1 byte: new device id */
  NQ_CMD_SET_BAUD = 0x06,           /* 1 byte: baud-rate index 0..7 (9600 .. 921600) */
  NQ_CMD_SET_SECURITY = 0x07,       /* 1 byte: security level */
  NQ_CMD_SET_TIMEOUT = 0x08,        /* 1 byte: finger wait time-out, seconds */
  NQ_CMD_SET_REENROLL_CHECK = 0x09, /* 1 byte: duplicate check at enrolment, 0 or 1 */
  NQ_CMD_SET_PASSWORD = 0x0A,       /* new device password, 8-16 bytes */
  NQ_CMD_CHECK_PASSWORD = 0x0B,     /* password, 8-16 bytes; status 0 when right */
  NQ_CMD_RESET = 0x0C,              /* none: the module restarts */
  NQ_CMD_SET_ONEFINGER_CHECK = 0x0D, /* 1 byte: same-finger check at enrolment, 0 or 1 */
  NQ_CMD_SET_USB_MODE = 0x0E,       /* 1 byte: 0 CD-ROM, 1 HID; the module restarts */
  NQ_CMD_GET_SN = 0x0F,             /* none; serial-number text from reply byte 1 */
  NQ_CMD_FINGER_STATUS = 0x10,      /* none; reply byte 1 the finger state (0 none) */
  NQ_CMD_DEL_USER = 0x11,           /* user id u32; module codes 6, 7 */
  NQ_CMD_DEL_ALL = 0x12,            /* none */
  NQ_CMD_GET_EMPTY_ID = 0x13,       /* none; reply bytes 1-4 the first free id, module code 13 */
  NQ_CMD_GET_USER_NUM = 0x14,       /* none; the reply is a DevUserNumReply */
  NQ_CMD_GET_USER_TEMP_NUM = 0x15,  /* user id u32; reply byte 1 the user's template count */
  NQ_CMD_ENROLL = 0x16,             /* 11 bytes: id u32, 0, captures, 4 zeros, 10; progress replies */
  NQ_CMD_VERIFY = 0x17,             /* 11 bytes: id u32 (0: 1:N), 7 zeros; progress replies; id in 1-4 */
  NQ_CMD_READ_DATA = 0x20,          /* block transfer (NQ_ReadData) */
  NQ_CMD_WRITE_DATA = 0x21,         /* block transfer (NQ_WriteData) */
  NQ_CMD_READ_ENROLL = 0x22,        /* NQ_ReadDevEnrollData */
  NQ_CMD_WRITE_ENROLL = 0x23,       /* NQ_WriteDevEnrollData */
  NQ_CMD_GET_IMAGE = 0x24,          /* NQ_GetVeinImg; reply bytes 1-2 width, 3-4 height */
  NQ_CMD_GET_DEBUG_INFO = 0x26,     /* none; reply bytes 1-4 the text's length, read with data code 0x26 */
  NQ_CMD_UPGRADE = 0x27,            /* NQ_Upgrade */
  NQ_CMD_GET_CHARA = 0x28,          /* NQ_GetVeinChara; progress replies */
  NQ_CMD_READ_FLASH = 0x29,         /* NQ_ReadDevFlashData */
  NQ_CMD_WRITE_FLASH = 0x2A,        /* NQ_WriteDevFlashData */
  NQ_CMD_GET_NET_CONFIG = 0x2B,     /* network module settings */
  NQ_CMD_SET_NET_CONFIG = 0x2C,
  NQ_CMD_DOWNLOAD_RES = 0x2D,       /* NQ_DownLoadRes */
  NQ_CMD_READ_PARAM_BLOCK = 0x2E,   /* the text API's device parameters */
  NQ_CMD_WRITE_PARAM_BLOCK = 0x2F,
  NQ_CMD_SEARCH_LOG = 0x33,         /* the module's access log */
  NQ_CMD_SET_DEVNAME = 0x34,        /* device name, 0-14 bytes */
  NQ_CMD_GET_DATETIME = 0x35,       /* reply bytes 1-7: year - 2000, month, day, hour, min, sec, weekday */
  NQ_CMD_SET_DATETIME = 0x36,       /* the same 7 clock bytes */
  NQ_CMD_PLAY_SOUND = 0x3B,         /* 2 bytes: sound number, 0 */
  NQ_CMD_DEV_CTRL = 0x4B,           /* 2 bytes: 6, volume; or 5 bytes: 7, LED mode, three LED values */
  NQ_CMD_READ_USER_INFO = 0x51,     /* first id u32, count u16; VeinUserInfo records follow */
  NQ_CMD_WRITE_USER_INFO = 0x52,
  NQ_CMD_ISP_CLEAR = 0x80,          /* 8-byte guard code: clears the firmware for in-system programming */
  NQ_CMD_CONFIG = 0x81,             /* guarded configuration */
  NQ_CMD_LOAD_IMG = 0x85            /* a region of the last image */
};

/* ReplyData of NQ_CMD_GET_PARAM (status 0): the 16 data bytes of the reply packet. */
typedef struct DevParamReply {
  uint8_t status;          /* 0 */
  uint8_t fwMajor;         /* firmware version */
  uint8_t fwMinor;
  uint8_t devId;           /* device id */
  uint8_t baudIndex;       /* 0..7: 9600 .. 921600 */
  uint8_t securityLevel;
  uint8_t fingerTimeout;   /* finger wait time-out, seconds */
  uint8_t reenrollCheck;   /* duplicate check at enrolment, 0 or 1 */
  uint8_t sameFingerCheck; /* same-finger check at enrolment, 0 or 1 */
  uint8_t usbMode;         /* 0 CD-ROM, 1 HID */
  uint8_t reserved10;
  uint8_t volume;          /* raw volume value, 0..15 */
  uint8_t reserved[4];
} DevParamReply;

/* ReplyData of NQ_CMD_GET_USER_NUM (status 0); the counts are u32, little-endian. */
typedef struct DevUserNumReply {
  uint8_t status;          /* 0 */
  uint8_t users[4];        /* enrolled users */
  uint8_t templates[4];    /* stored templates */
  uint8_t maxUsers[4];
  uint8_t maxTempPerUser;  /* templates per user at most */
  uint8_t reserved[2];
} DevUserNumReply;

/* The record layouts are fixed; a compiler that pads them differently cannot use them. */
typedef char KestrumCheckPack24[sizeof(Pack24) == 24 ? 1 : -1];
typedef char KestrumCheckImageHeader[sizeof(VeinImageContainer) == 32 ? 1 : -1];
typedef char KestrumCheckEnrollHeader[sizeof(EnrollDataHeader) == 32 ? 1 : -1];
typedef char KestrumCheckParamReply[sizeof(DevParamReply) == 16 ? 1 : -1];
typedef char KestrumCheckUserNumReply[sizeof(DevUserNumReply) == 16 ? 1 : -1];

/* ======================================================================================
 * Text codecs and debug log
 * ==================================================================================== */

/* Base64 (standard alphabet, "=" padding) of n bytes; out holds 4 * ceil(n / 3) + 4 bytes.
 * The text length, 0 for null arguments or n 0. */
KESTRUM_API int EncodeBase64(const unsigned char* data, char* out, int n);
/* Decodes count characters (0: up to the NUL) and writes a zero byte behind the bytes.
 * The number of bytes, 0 for null arguments. */
KESTRUM_API int DecodeBase64(const char* text, unsigned char* out, int count);
/* Debug level; any level but 0 writes the library's lines to ./Kestrum.txt. 0. */
KESTRUM_API int NQ_SetDebug(int level);
/* Writes the library version text "2.03" into out (at least 5 bytes). 0; 5 null out. */
KESTRUM_API int NQ_GetComApiVer(char* out);
KESTRUM_API int FV_SetDebug(int level);
/* Hex text to bytes (other characters skipped, an odd last digit paired with 0); the byte
 * count, -1 for a null argument. */
KESTRUM_API int FV_AsciiToHex(const char* hex, unsigned char* out);
/* Bytes to upper-case hex with a NUL; 2 * count, -1 for a null argument. */
KESTRUM_API int FV_HexToAscii(const unsigned char* bytes, int count, char* out);
KESTRUM_API int FV_DecodeBase64(const char* text, unsigned char* out);
KESTRUM_API int FV_EncodeBase64(const unsigned char* bytes, int count, char* out);

/* ======================================================================================
 * Command transport
 * ==================================================================================== */

/* One open device link; opaque. */
typedef struct DeviceHandle DeviceHandle;

/* Progress of NQ_WriteData: (total full blocks, block number from 1), once per full block
 * written, on the caller's thread; the result is ignored. */
typedef int (*ProgressCallBack)(int totalBlocks, int blockNumber);

/* Sends one command packet with len (0..16) data bytes; data spans 16 readable bytes when
 * len is not 0. 0 sent; 1 not sent after 3 tries, or busy; 2 link not open.
 * It sets the handle's reply time-out, which NQ_RecvPacket waits for each reply:
 * NQ_CMD_DEL_ALL (and 0x32, 0x38) 100000 ms; NQ_CMD_ENROLL, NQ_CMD_VERIFY,
 * NQ_CMD_GET_IMAGE, NQ_CMD_GET_CHARA (and 0x39, 0x53, 0x55, 0x5A) 6000 ms per reply, a
 * capture command answering once per progress reply; 0xFF 500 ms; every other code
 * 2000 ms. A freshly connected handle waits 5000 ms. */
KESTRUM_API int NQ_SendPacket(int addr, int cmd, int reserved, int len, const unsigned char* data, DeviceHandle* h);
/* Waits for the reply and copies the whole 24-byte packet into pack (a Pack24, or null).
 * 0; 1 busy; 2 not open or nothing received; 3 invalid packet. */
KESTRUM_API int NQ_RecvPacket(int addr, unsigned char* pack, DeviceHandle* h);
/* Block transfer of len bytes with the data code of the command whose data moves.
 * 0 all read; 1 fewer read, or busy; 2 not open; 5 null buffer or len 0. */
KESTRUM_API int NQ_ReadData(int addr, int dataCode, unsigned char* buf, int len, DeviceHandle* h);
/* 0 all written; 1 busy or short; 2 not open; 3 a full block failed four times; 5 null
 * buffer or len 0; the module's code for a failed last partial block. */
KESTRUM_API int NQ_WriteData(int addr, int dataCode, const unsigned char* buf, int len, DeviceHandle* h);
KESTRUM_API int NQ_SetCallBack(DeviceHandle* h, ProgressCallBack cb);
/* Connect command on an open link with the password of devInfo (a DevInfoRecord or null);
 * 2000 ms for the reply.
 * 0; 4 wrong password; the module's code; 1 send failed or busy; 2 not open; -1, -2, -3
 * no reply or a bad reply. */
KESTRUM_API int NQ_Connect(int addr, unsigned char* devInfo, int pwdLen, DeviceHandle* h);
KESTRUM_API int NQ_Disconnect(int addr, DeviceHandle* h);
/* Closes the link and frees a handle from a connect call (a TCP link pauses 500 ms after
 * closing its socket). 0; 1 the link was not open. */
KESTRUM_API int NQ_CloseDev(int addr, DeviceHandle* h);

/* ======================================================================================
 * Device links and discovery
 * ==================================================================================== */

/* Opens serial port `port` (1..32, baud index 0..7: 9600 .. 921600) or, with port 0, a USB
 * mass-storage module and then a HID module, and connects. addr 200..255 only probes for a
 * "SYNO-FP" fingerprint module. devInfo is required (a DevInfoRecord); out receives a new
 * handle, or null sets up the default record. 0 connected; 1 no link opened; else the
 * connect command's failure. */
KESTRUM_API int NQ_ConnectDev(int port, int baudIndex, int addr, unsigned char* devInfo, int pwdLen,
                              DeviceHandle** out);
/* TCP: host name or dotted address and port; with a null host, port is a connected socket
 * of the caller (left open on failure). 0 connected; else the connect command's failure
 * (1 also when the socket did not open). */
KESTRUM_API int NQ_ConnectSocket(const char* host, int port, int addr, unsigned char* devInfo, int pwdLen,
                                 DeviceHandle** out);
/* Counts attached USB mass-storage and HID modules of the prefix "NQ"; outputs may be
 * null. The sum. */
KESTRUM_API int NQ_DetectDev(int* usbCount, int* hidCount);

/* ======================================================================================
 * Device data commands
 *
 * Each sends its command with the reply time-out NQ_SendPacket gives the code (2000 ms but
 * where said there) and moves its data in blocks, each block's reply within 3000 ms when
 * written. Codes in the replies (3, 6, 7, 22 ...) are the module's where a call says so.
 * ==================================================================================== */

/* Raw flash of the module. 0; 5 null buffer; 1 send or reply failed; the module's code. */
KESTRUM_API int NQ_ReadDevFlashData(int addr, unsigned char* buf, int offset, int len, DeviceHandle* h);
KESTRUM_API int NQ_WriteDevFlashData(int addr, const unsigned char* buf, int offset, int len, DeviceHandle* h);
/* Sends a resource file. 0; 21 file not opened; the module's or the transport's code. */
KESTRUM_API int NQ_DownLoadRes(int addr, const char* path, DeviceHandle* h);
/* The finger state (0 no finger; 1000 ms for the reply); -1 on any failure. */
KESTRUM_API int NQ_GetFingerStatus(int addr, DeviceHandle* h);
/* Characteristic computed by the module (it waits for a finger: 5000 ms per reply, the
 * module's own finger time-out bounds the whole); buf holds KESTRUM_CHARA_MAX bytes. 0 with *len;
 * -2 link not open; -5 null buffer or len; 3 longer than any characteristic; the module's
 * code. */
KESTRUM_API int NQ_GetVeinChara(int addr, unsigned char* buf, int* len, DeviceHandle* h);
/* A user's enrol blob; buf holds KESTRUM_ENROLL_BLOB_MAX bytes and carries the read
 * options in its first bytes (byte 0 0x99 learned template, bytes 1-2 "SM" sub-index in
 * byte 3, byte 1 0x88 raw). 0 with *size; 3 bad template data; 5 the module reports no
 * bytes (after three tries); -2 no size pointer. */
KESTRUM_API int NQ_ReadDevEnrollData(int addr, int userId, unsigned char* buf, int* size, DeviceHandle* h);
/* Writes an enrol blob (binary, or hex or Base64 text with its NUL) as the user's template;
 * the text is converted in place. The blob must be in the module's form (AES only, as
 * NQ_ReadDevEnrollData gives it or NQ_DecodeEnrollData makes it), not NQ_GetEnrollData's
 * export (LZMA and AES): pass an export through NQ_DecodeEnrollData first. 0; 3 not enrol
 * data, or the module's refusal (its 3: a form it cannot read); the module's code (22 a
 * version it does not take). */
KESTRUM_API int NQ_WriteDevEnrollData(int addr, int userId, unsigned char* tpl, DeviceHandle* h);
/* Repacks an enrol blob into the module's AES-only form; out holds KESTRUM_ENROLL_BLOB_MAX
 * bytes. The total length; -1 null argument; -2 not an enrol blob, or the payload does not
 * unpack. */
KESTRUM_API int NQ_DecodeEnrollData(unsigned char* in, unsigned char* out);
/* Upgrades the firmware from a raw image or a ".nqp" file. 0; 21 file not opened; 1 image
 * form not accepted for the device type; the module's or the transport's code. */
KESTRUM_API int NQ_Upgrade(int addr, const char* path, DeviceHandle* h);
/* Packs a raw firmware image into "<path>.nqp". 0; 5 file not opened; 1 not a raw image or
 * not written. */
KESTRUM_API int NQ_EncodeFile(const char* path);
/* Captures a vein image as a packed VeinImageContainer; container holds
 * KESTRUM_VEIN_IMG_ROOM bytes (the call learns no other size). 0 with *total; 5 null
 * container, or an image of no pixels; 1 send or reply failed; 18 the module reports an
 * image larger than KESTRUM_VEIN_IMG_MAX_PIXELS (nothing is read), or the packed image does
 * not fit; the module's code. */
KESTRUM_API int NQ_GetVeinImg(int addr, unsigned char* container, int* total, DeviceHandle* h);

/* ======================================================================================
 * PC vein library
 * ==================================================================================== */

/* One PC-side vein library; opaque. */
typedef struct VeinLibHandle VeinLibHandle;

/* Writes the vein core's version text (at least 7 bytes, "V02.20"). 0; 5 null out. */
KESTRUM_API int NQ_GetVeinLibVer(char* out);
/* Creates a library of `users` users (at most 100000). 0 with *out; 5 null out or too many
 * users; 18 memory; the core's code. */
KESTRUM_API int NQ_CreateVein(VeinLibHandle** out, unsigned int users);
KESTRUM_API int NQ_DestroyVein(VeinLibHandle* h);
/* Search window and step. 0; 5 out of range; -1 null h. */
KESTRUM_API int NQ_SetExOffset(VeinLibHandle* h, int width, int height, int step);
/* Candidate ids of the last search into out8 (8 ints, or null); their number. */
KESTRUM_API int NQ_GetUserList(VeinLibHandle* h, int* out8);
KESTRUM_API int NQ_RamMode(int a, int b);
/* The open enrolment: the captures of one user since the last commit. It belongs to the
 * user id its captures were made for; no other call reads or changes it (queries,
 * deletes, user records, exports, imports and matches leave it as it was).
 *
 * Adds one capture to the user's open enrolment: a raw or packed VeinImageContainer
 * (rows as given, see VeinImageContainer), or a characteristic (binary, hex or Base64
 * text; count 0 takes a text's length). A capture for another id starts that id's
 * enrolment; the earlier one is dropped. With sameFinger set, a capture unlike every
 * earlier one gives 9 and starts the enrolment again from nothing (the captures disagree,
 * so which finger is meant is not known); the next capture is the first. At most MaxReg
 * (NQ_GetEnrollNum) captures: then 8, or with sameFinger set the capture starts the
 * enrolment again as its first. A refused capture changes nothing else. Commit with
 * NQ_SaveEnrollData(h, id, 0, NULL, 0). 0; 5 id 0 or null input; 1 no feature in an image;
 * 8 full; 9 not the same finger; the core's code for a characteristic it cannot read. */
KESTRUM_API int NQ_Enroll(VeinLibHandle* h, int id, unsigned char* input, int count, unsigned char sameFinger,
                          short* quality);
/* Characteristic of raw pixels (width x height bytes, row 0 first; fewer than 4 give 1) or
 * a packed container (width or height 0); chara holds KESTRUM_CHARA_MAX bytes. 0 with *charaLength;
 * 5 null argument; 1 no feature; 3 bad container. */
KESTRUM_API int NQ_ImgVeinChara(VeinLibHandle* h, unsigned char* image, int width, int height, unsigned char* chara,
                                int* charaLength, short* quality);
/* Security level 1..5. 0; 1 refused. */
KESTRUM_API int NQ_SetSecurity(VeinLibHandle* h, int level);
/* Threshold score and level (100 restores the defaults). 0. */
KESTRUM_API int NQ_SetThScore(VeinLibHandle* h, int score, int level);
/* Exports a user's enrol blob (LZMA, then AES; with the learned templates); out holds
 * KESTRUM_ENROLL_BLOB_MAX bytes. A later match of the user learns into the stored
 * templates, so an export taken before it is stale. For a module, repack it with
 * NQ_DecodeEnrollData. 0 with *length; 1 nothing exported (no such user); 5 null out or
 * length. */
KESTRUM_API int NQ_GetEnrollData(VeinLibHandle* h, int id, unsigned char* out, int* length);
/* The 1-based user id stored in an enrol blob's header, or -1. */
KESTRUM_API int NQ_GetEnrollUserId(void* ignored, unsigned char* tpl);
/* Stores an enrol blob (binary or text) as user id, replacing what the user held, or with
 * null data commits the open enrolment as user id and empties it. A commit stores only
 * captures made for this id since the last commit: with none (every capture refused, none
 * made, captures made for another id, or already committed) it gives 7 and stores
 * nothing. A new enrolment replaces the user's templates, learned ones included. 0; 5 id 0
 * or count above KESTRUM_VEIN_INPUT_MAX; 7 nothing to commit; 6 id beyond the capacity;
 * 3 bad data; 22 a template version not taken. Refused data leaves the store as it was. */
KESTRUM_API int NQ_SaveEnrollData(VeinLibHandle* h, int id, unsigned char group, unsigned char* data,
                                  unsigned short count);
KESTRUM_API int NQ_DelEnrollData(VeinLibHandle* h, int id);
/* Capacity and use; each output may be null. 0. */
KESTRUM_API int NQ_GetEnrollNum(VeinLibHandle* h, int* maxUsers, int* maxReg, int* users, int* templates);
/* First free id in from..to. 0 with *id; 1 null id; 13 none free. */
KESTRUM_API int NQ_GetEnptyID(VeinLibHandle* h, int* id, int from, int to);
KESTRUM_API int NQ_GetUserTempNum(VeinLibHandle* h, int id, int* count);
/* Copies the template learned by NQ_CharaVerify (out holds KESTRUM_VEIN_INPUT_MAX bytes);
 * its length, 0 for a null argument. */
KESTRUM_API int NQ_GetCharaVerifyLearn(VeinLibHandle* h, unsigned char* out);
/* The plain characteristics of an enrol blob's templates. The core's code. */
KESTRUM_API int NQ_ExportCharaData(VeinLibHandle* h, unsigned char* tpl, unsigned short count, unsigned char* out,
                                   int* charaLength);
/* User record fields; outputs may be null. password out: 13 bytes, uid out: 21 bytes,
 * name out: 16 bytes. 0; 1 null h; the core's code. */
KESTRUM_API int NQ_GetUserInfo(VeinLibHandle* h, int id, unsigned char* admin, unsigned char* depart, int* cardNo,
                               int* workNo, char* password, char* name, char* uid, int* timeStamp);
/* Null inputs keep the stored values. 0; 1 null h; the core's code. */
KESTRUM_API int NQ_SetUserInfo(VeinLibHandle* h, int id, unsigned char* admin, unsigned char* depart, int* cardNo,
                               int* workNo, const char* password, const char* name, const char* uid,
                               int* timeStamp);
/* Verifies an image or characteristic (as NQ_Enroll takes them): *id 0 searches every
 * user, else the claimed id; range is a 16-bit count of further ids, or the card number or
 * password value for the selectors 0x7EEEEEE0 and 0x7EEEEEE1 (may be null). A match
 * learns: the probe becomes a further template of the matched user in the store (so an
 * export taken before is stale). 0 matched with *id; 1 no match (*id 0); 5 null id or
 * input; 3 bad container; the core's code (17 finger position, 30 image quality). */
KESTRUM_API int NQ_Verify(VeinLibHandle* h, int* id, unsigned char* input, int count, unsigned char group,
                          unsigned short* range);
/* Verifies chara2 against chara1 (a characteristic or an enrol blob) in h, or in a
 * temporary library when h is null. In h it replaces user 1 with chara1 first. The learned template (valid until the next call), or
 * null when they do not match. */
KESTRUM_API unsigned char* NQ_CharaVerify(VeinLibHandle* h, unsigned char* chara1, int count1, unsigned char* chara2,
                                          int count2);
/* 0 same finger; 1 different finger; the import code. */
KESTRUM_API int NQ_SameFingerCheck(unsigned char* chara1, unsigned char* chara2);
/* Unpacks a packed VeinImageContainer into out (width x height bytes). The byte count; 0
 * not a packed container; 3 checksum mismatch; 5 null argument. */
KESTRUM_API int NQ_DecodeBmp(unsigned char* container, int ignored, unsigned char* out, int* width, int* height);
/* Mean grey value of an image (io: two 16-bit values in and out). */
KESTRUM_API int NQ_GetVeinGray(unsigned char* image, int width, int height, unsigned short* io);
/* Writes pixels as an 8-bit (or 24-bit) BMP file, or with a null path in place into the
 * pixel buffer, which then holds the whole file. */
KESTRUM_API int NQ_WriteBMP8(const char* path, unsigned char* pixels, int width, int height);
KESTRUM_API int NQ_WriteBMP24(const char* path, unsigned char* pixels, int width, int height);
/* Colour frames of at most 320 x 240 pixels: hand check and grey conversion. */
KESTRUM_API int NQ_ColorCheckHand(unsigned char* frame, int width, int height, unsigned short* rect, short* io);
KESTRUM_API int NQ_ColorGetGray(unsigned char* frame, int width, int height, unsigned char* out, int type,
                                unsigned short* rect);
/* AES-128 with the library's key; out holds length + 64 bytes. The output length; AesDec
 * gives 0 for a refused input. */
KESTRUM_API int NQ_AesEnc(unsigned char* in, int length, unsigned char* out);
KESTRUM_API int NQ_AesDec(unsigned char* in, int length, unsigned char* out);
/* LZMA packing behind a 20-byte header; out holds KESTRUM_ZIP_ROOM(length) bytes. The
 * packed length with the header, 0 on failure. */
#define KESTRUM_ZIP_ROOM(length) ((length) + (length) / 3 + 148)
KESTRUM_API int NQ_Zip(unsigned char* in, int length, unsigned char* out);
/* The raw length; -1 no zip header or unpack failure. */
KESTRUM_API int NQ_UnZip(unsigned char* in, int length, unsigned char* out);

/* ======================================================================================
 * Image files and JPEG
 * ==================================================================================== */

/* One frame: the room of every image buffer of the image and capture calls (320 x 240
 * grey bytes). Decoded pictures are bottom-up: the first row in memory is the bottom row
 * of the picture, as in a BMP file. */
#define KESTRUM_FRAME_WIDTH 320
#define KESTRUM_FRAME_HEIGHT 240
#define KESTRUM_FRAME_BYTES (320 * 240)
/* The characteristic of an image file, AES-packed. */
#define KESTRUM_IMAGE_CHARA_SIZE 1116

/* Decodes a module's compact JPEG image ("VJPG" header, len bytes) into out, which holds
 * KESTRUM_FRAME_BYTES; width and height may be null. The four values the module attached
 * are written over the last 16 pixel bytes. 0; 17 not such an image, or it does not decode
 * into one frame. The last two arguments are ignored. */
KESTRUM_API int NQ_DecVeinBmp(unsigned char* vjpg, int len, unsigned char* out, int* width, int* height, int a,
                              int b);
/* Decodes a JPEG file (grey, or a colour file's grey picture) into out, which holds
 * KESTRUM_FRAME_BYTES. 0; -1 the file cannot be opened or does not decode; -2 the picture
 * is larger than one frame. */
KESTRUM_API int NQ_DecJpeg(const char* path, unsigned char* out, int* width, int* height);
/* The BMP calls below read a file's pixel rows in the order the file stores them (the
 * bottom row first in an ordinary bottom-up BMP) and hand them on unflipped; the grey
 * value of an 8-bit pixel is its palette entry's red byte. To enrol from the same file
 * through NQ_Enroll, copy its pixel rows in file order into a raw container (see the
 * README).
 *
 * Matches two images: file names with ".bmp" (8 or 24 bits, read as a 320 x 240 layout) or
 * ".jpg" (saved as "temp.bmp" in the current directory first), or capture canvases in
 * memory (KESTRUM_FRAME_BYTES, beginning "VEIN:"). width and height 0 take the size from
 * the first canvas. base is the score sum a match needs before the adaptive part, which
 * rises after bursts of failures within a second and falls after repeated matches; the
 * counters are process-wide. With a library, its user 1 is replaced. 1 match; 0 no match;
 * minus an error code (-16 another file type, -21 a file not opened, -5 a size past one
 * frame). Callers serialise these calls. */
KESTRUM_API int NQ_VeinBmpMatch(const char* name1, const char* name2, int width, int height, int base,
                                VeinLibHandle* lib);
/* The characteristic of an image (as NQ_VeinBmpMatch reads them) into chara
 * (KESTRUM_IMAGE_CHARA_SIZE bytes); the image is also written to "chara.bmp" in the current
 * directory. The characteristic's length; minus an error code. */
KESTRUM_API int NQ_VeinBmpGetChara(const char* name, unsigned char* chara, int width, int height);

/* ======================================================================================
 * Device log, clock, network module and guarded configuration
 * ==================================================================================== */

/* Dates are the C library's struct tm as localtime_r and mktime give it (tm_year from
 * 1900, tm_mon from 0); tm_wday is what the module reports or is given. */

/* Counts the module's access-log records from start to end (a bound whose year is 2000 or
 * less is open) whose event is in the filter. The count; 0 when the module refuses; minus
 * the transport's code. */
KESTRUM_API int NQ_SearchLog(int addr, struct tm start, struct tm end, unsigned int filter, DeviceHandle* h);
/* Reads count records found by NQ_SearchLog and appends one line for each valid record
 * ("ID=%d DATE=%04d-%02d-%02d TIME=%02d:%02d:%02d CARDNO=%d NAME=%s EVENT=%s;\r\n") to
 * text, which holds count x KESTRUM_LOG_LINE_MAX bytes and should be zero-filled (the text
 * is not terminated). The raw records go to "log.bin" in the current directory. The text
 * length (0 when fewer records arrived); 5 null text or count outside 1..1048576; 2 not
 * open; 1 busy. */
#define KESTRUM_LOG_LINE_MAX 300
KESTRUM_API int NQ_GetLogStr(int addr, int count, char* text, DeviceHandle* h);
/* The module's clock. 0; 5 null argument; the module's or the transport's code. */
KESTRUM_API int NQ_GetDatetime(int addr, struct tm* out, DeviceHandle* h);
KESTRUM_API int NQ_SetDatetime(int addr, const struct tm* in, DeviceHandle* h);
/* Configures the network module of networked models with AT command lines: Wi-Fi when
 * auth and key are both given (with ssid), else wired. 0; 5 a missing text, a line of more
 * than 100 characters, or a field with a line break or (except the key) a comma; the
 * module's or the transport's code. */
KESTRUM_API int NQ_SetNetConfig(int addr, const char* ip, const char* gateway, const char* dns, int port,
                                const char* ssid, const char* auth, const char* key, DeviceHandle* h);
/* Reads the network configuration of a selector into buffer (KESTRUM_NET_CONFIG_MAX
 * bytes). 0; 3 the module announces more; 5 null buffer; the module's or the transport's
 * code. */
#define KESTRUM_NET_CONFIG_MAX 1024
KESTRUM_API int NQ_GetNetConfig(int addr, unsigned char* buffer, unsigned char selector, DeviceHandle* h);
/* Guarded configuration: block holds KESTRUM_CONFIG_BLOCK_MIN bytes, the six configuration
 * bytes at 8-13 and KESTRUM_CONFIG_GUARD at 32-45; on return its first 36 bytes are the
 * block sent. 0; 1 on any failure (nothing is sent without the guard text). */
#define KESTRUM_CONFIG_BLOCK_MIN 46
#define KESTRUM_CONFIG_GUARD "KESTRUM-CONFIG"
KESTRUM_API int NQ_ConfigDev(int addr, unsigned char* block, DeviceHandle* h);

/* ======================================================================================
 * Device image capture
 * ==================================================================================== */

/* Every pixel output and canvas holds KESTRUM_FRAME_BYTES; a module that reports a larger
 * image gives 17 before anything is read. Without a handle the first and fourth calls open
 * a USB or HID module of their own for the call. */

/* Pixels of a capture (compressed by the module where it can), with width and height
 * (either may be null). 0; the connect's, the transport's or the module's code; 17 a bad
 * or oversized image. The last two arguments are ignored. */
KESTRUM_API int NQ_GetDevVeinBmp(DeviceHandle* h, unsigned char* out, int* width, int* height, int a, int b);
/* A capture written as an 8-bit BMP file (path of at most 254 characters, null for
 * "vein.bmp"); with chara (KESTRUM_IMAGE_CHARA_SIZE bytes) and length also its
 * characteristic. 0; 5 a longer path; the transport's, the module's or the PC library's
 * code. */
KESTRUM_API int NQ_GetVeinBmpAndChara(int addr, const char* path, unsigned char* chara, int* length,
                                      DeviceHandle* h);
/* A capture's pixels, and with chara and length its characteristic. 0; 5 null out, width or
 * height; the transport's, the module's or the PC library's code. */
KESTRUM_API int NQ_GetVeinAndChara(int addr, unsigned char* out, int* width, int* height, unsigned char* chara,
                                   int* length, DeviceHandle* h);
/* A capture as a canvas: KESTRUM_FRAME_BYTES with the text "VEIN:w,h,serial\r\n" at byte 0
 * and the image rows from row (240 - h) / 2. Saved as an 8-bit BMP of 320 x 240 when the
 * first argument names a ".bmp" file, else copied into the buffer it points to. prefix:
 * the two-letter name prefix of the module (null: "NQ"). 0; -1 null first argument; 19 no
 * USB module of the prefix (without a handle); the connect's, the transport's or the
 * module's code. */
KESTRUM_API int NQ_GetVeinBmp(char* pathOrBuffer, const char* prefix, DeviceHandle* h);
/* A region x, y, *width x *height of a capture into buffer (KESTRUM_FRAME_BYTES), which
 * begins with KESTRUM_LOADIMG_GUARD and has "JPG" at bytes 30-32 to ask for a compressed
 * transfer; width and height come back as the module reports them. 0; 1 on any failure. */
#define KESTRUM_LOADIMG_GUARD "KESTRUM-IMAGES"
KESTRUM_API int NQ_LoadImg(int addr, unsigned char* buffer, int x, int y, int* width, int* height, DeviceHandle* h);

/* ======================================================================================
 * Fingerprint modules ("SYNO-FP") by command text
 * ====================================================================================== */

/* Runs the module command a text names ("PS_GETIMAGE", "PS_SEARCH:1,0,100", ...) on a
 * text-API device handle; buf is the command's input or output (a text, a byte area, a
 * file name). 0 done; "PS_SEARCH" the page id + 1, "PS_READINDEXTABLE" and
 * "PS_VALIDTEMPLETENUM" a count, "PS_WRITENOTEPAD" without buf 5; -c for the module's
 * confirmation code c; -1 unknown handle, no text or a failed send; -2 no answer; -3 not an
 * acknowledgement; -4 no data area; -5 a parameter outside its field; -16 no command name.
 * Outputs: "PS_UPIMAGE" Base64 text needs 98308 bytes, "PS_READINDEXTABLE" 256,
 * "PS_RECV_PACKAGE" 700, "PS_UPCHAR" 5468. */
KESTRUM_API int FP_SynoCmd(int handle, const char* text, char* buf);

/* ======================================================================================
 * Text API: device parameters
 * ====================================================================================== */

/* Room FV_GetDevParam's longest text needs. */
#define KESTRUM_DEVPARAM_TEXT_SIZE 1024
/* Changes a module's settings from "KEY:value" items ("VOLUME:", "DEVID:", "BAUD:",
 * "SECURITY:", "DEVNAME:", "NET_IP:", ...); "FACTORY" or "RESET" anywhere does only that.
 * 0; -1 unknown handle, null text, or a number that does not fit its setting (nothing is
 * changed then). */
KESTRUM_API int FV_SetDevParam(int handle, const char* param);
/* The module's settings as one text into out (KESTRUM_DEVPARAM_TEXT_SIZE bytes). The text
 * length; -1 unknown handle or null out; minus the code when the settings cannot be read
 * (out is then untouched). */
KESTRUM_API int FV_GetDevParam(int handle, char* out);

/* ======================================================================================
 * Text API: host vein library
 * ====================================================================================== */

/* Room of a user info text ("NAME:...,TIMESTAMP:%u;" and the user's EX_INFO part). */
#define KESTRUM_USER_INFO_TEXT_SIZE 256
/* Room of a template as Base64 text (the largest enrol blob) with its terminating zeros. */
#define KESTRUM_TEMPLATE_TEXT_SIZE 54620
/* A library of `capacity` users: its handle, or minus the code. */
KESTRUM_API int FV_CreateVeinLib(int capacity);
/* 0; -1 unknown handle. */
KESTRUM_API int FV_DestroyVeinLib(int handle);
/* "EX_WIDTH:", "EX_HEIGHT:", "EX_OFFSET:", "MAX_CHARA_NUM:", "MAX_STUDY_NUM:". 0 applied;
 * -1 unknown handle or a value out of range; 5 (positive) a search window too large. */
KESTRUM_API int FV_ConfigVeinLib(int handle, const char* config);
/* The first free user id; the number of enrolled users; -1 unknown handle. */
KESTRUM_API int FV_GetNullID(int handle);
KESTRUM_API int FV_GetUserNum(int handle);
/* User texts "NAME:..,ADMIN:..,DEPART:..,CARDNO:..,WORKNO:..,PASSWORD:..,UID:..,TIMESTAMP:..,
 * EX_INFO:...;" in, the same (EX_INFO part behind the ";") out into
 * KESTRUM_USER_INFO_TEXT_SIZE bytes. 0 or the text length; -1 unknown handle, user id 0 or
 * less, null text or output. */
KESTRUM_API int FV_SetUserInfo(int handle, int userId, const char* userText);
KESTRUM_API int FV_GetUserInfo(int handle, int userId, char* out);
KESTRUM_API int FV_GetTempUserInfo(const char* tpl, char* out);
/* Rewrites tpl (KESTRUM_TEMPLATE_TEXT_SIZE bytes) with the new Base64 template. */
KESTRUM_API int FV_SetTempUserInfo(char* tpl, const char* userText);
/* A template text (Base64 or hex; "TEMP_SIZE:n" in userText gives the length of a raw one). */
KESTRUM_API int FV_ImportVeinTemp(int handle, int userId, const char* tpl, const char* userText);
/* out holds KESTRUM_TEMPLATE_TEXT_SIZE bytes. The Base64 length. */
KESTRUM_API int FV_ExportVeinTemp(int handle, int userId, char* out);
/* User id 0 deletes every user. */
KESTRUM_API int FV_CleanVeinTemp(int handle, int userId);
/* 1:N search of a characteristic text at security 1..5 (others: 2). The matched user id
 * (its user info text into infoOut, KESTRUM_USER_INFO_TEXT_SIZE bytes, when not NULL);
 * -1 when nobody matches (as for an unknown handle or a NULL text); minus the code. A
 * match learns into the matched user's stored template. */
KESTRUM_API int FV_SearchUser(int handle, const char* chara, int security, char* infoOut);
/* 1:1 against a template text at a level; the learned template (the match learns) into
 * tplOut, KESTRUM_TEMPLATE_TEXT_SIZE bytes. The template's
 * Base64 length (its byte length without tplOut); -1 null argument; -18 no library; minus
 * the code. */
KESTRUM_API int FV_VerifyUser(const char* tpl, const char* chara, int level, char* tplOut, char* infoOut);
/* A template from up to three characteristic texts (null or empty ones skipped). */
KESTRUM_API int FV_CreateVeinTemp(const char* c1, const char* c2, const char* c3, char* out, const char* userText);
KESTRUM_API int FV_AddCharaToTemp(char* tpl, const char* chara, const char* userText);
/* Same-finger check of two characteristic texts. score is a threshold in percent: in
 * matching blocks of the two features, the share of each one's vein lines that the other
 * covers must reach it, and the pixels' agreement score + 10. Taken from 10 to 255 (below
 * 10 counts as 10, above 255 as 255); higher is stricter, and above 90 nothing passes.
 * NQ_SameFingerCheck uses 60; the generator's fingers are told apart from about 60. 0 same
 * finger; -1 different; -3 a text longer than 3000 characters; minus the import code. */
KESTRUM_API int FV_CharaMatch(const char* c1, const char* c2, int score);
/* The pieces (1..3) of tplA that match tplB; -1 none; -3 tplA unreadable. */
KESTRUM_API int FV_TempMatch(const char* tplA, const char* tplB, int security);
/* Two images (as FV_GetCharaFromImg takes them) compared as FV_VerifyUser compares a
 * template of the first with the characteristic of the second. */
KESTRUM_API int FV_VeinImgMatch(const char* imageA, const char* imageB, int level);
/* Writes a template text, with a user text merged in, as a module user's template. */
KESTRUM_API int FV_WriteDevTemp(int handle, int userId, const char* tpl, const char* userText);
/* "\uXXXX" escapes of UTF-16 code units into the system code page (GBK); out may be null or
 * equal to in (in place). The result's length; -1 null input. */
KESTRUM_API int FV_UnicodeToChar(char* out, const char* in);

/* ======================================================================================
 * Text API: handles, device users, log and templates, images, and the single-device API
 *
 * Every parameter is a plain integer, a byte buffer or a zero-terminated text of key and
 * value pairs ("COM:3,BAUD:115200", "NAME:Tom,ADMIN:1;"); binary data travels as Base64
 * text, raw bytes as upper-case hex. Results: above 0 a length, count or handle; 0 done;
 * below 0 minus a result code. -1 also means an unregistered handle, a missing argument or
 * a full handle table, -2 a record that is already registered.
 * ==================================================================================== */

/* Output rooms of the text API. */
#define FV_RECV_HEX_SIZE 33          /* FV_RecvCmdPacket: 16 reply bytes as hex and a NUL */
#define FV_CHARA_BASE64_SIZE 2176    /* Base64 of the largest characteristic, and its zeros */
#define FV_TEMPLATE_BASE64_SIZE 29076 /* Base64 of the largest enrol blob, and its zeros */
#define FV_USER_LINE_MAX 180         /* one line of FV_ReadDevUserInfo, "\r\n" included */
#define FV_LOG_LINE_MAX 128          /* one line of FV_ReadDevLog */
#define FV_MAX_USER_COUNT 100000     /* users one FV_ReadDevUserInfo / FV_WriteDevUserInfo moves */
#define FV_DEBUG_INFO_MAX 65536      /* longest debug text a module may announce */
#define FV_IMAGE_TEXT_SIZE 103844    /* a format text that receives a text or raw image output */
#define FVDEVICE_RAW_SIZE 100000     /* FVDevice_GetRawData: 500 x 200 grey bytes */
#define FVDEVICE_ERROR_TEXT_SIZE 32  /* FVDevice_GetErrorInfo: the longest text (GBK) and its NUL */

/* Opens a module named by a device-type text: "COM:%d" (with "BAUD:" rate or index and
 * "ADDR:%d"), "IP:%d.%d.%d.%d,PORT:%d" (port 8080 by default), "WEB:host,PORT:%d",
 * "SOCKET:%d" (a socket the application accepted), or "USB" ("USB:%d" device number, two
 * letters in front naming the module family); anything else, or NULL, opens USB device 0.
 * A password of 8 or more characters replaces the default device password (its first 8
 * are sent). The handle; -5 for a number no link can take; -1 full handle table; minus the
 * connect code. */
KESTRUM_API int FV_ConnectDev(const char* devType, const char* password);
/* 0; -1 unregistered handle; minus the close code. The handle is gone in any case. */
KESTRUM_API int FV_CloseDev(int handle);
/* Later packets go to addr (low byte). With a password (8 to 16 characters, a shorter one
 * is replaced by the default) the connect command runs at addr first. 0, -1, minus the code. */
KESTRUM_API int FV_SetDevAddr(int handle, int addr, const char* password);
/* The socket of a TCP link, else -1 (an unknown handle reads the default record). */
KESTRUM_API int FV_GetDevHandleSocket(int handle);
/* Sends command cmd (low byte; bits 16-23 the data length) with the data a text gives
 * (hex digits, else Base64, else its own bytes; at most 16 bytes). A negative cmd sends a
 * net packet over the link instead. 0, -1, minus the code. */
KESTRUM_API int FV_SendCmdPacket(int handle, int cmd, const char* data);
/* Receives one reply; hexOut (FV_RECV_HEX_SIZE bytes, or NULL) gets its 16 data bytes as
 * hex. A time-out of 100 ms or more becomes the record's. The reply's data length, -1,
 * minus the code. */
KESTRUM_API int FV_RecvCmdPacket(int handle, char* hexOut, int timeoutMs);
KESTRUM_API int FV_PlayDevSound(int handle, int sound);
KESTRUM_API int FV_CtrlDevLed(int handle, int mode, int a, int b, int c);
/* The finger state as the module reports it (1 finger present), -1. */
KESTRUM_API int FV_CheckFinger(int handle);
/* Waits up to timeoutMs for a finger, then the module's characteristic as Base64 into out
 * (FV_CHARA_BASE64_SIZE bytes). A handle of 0 or below uses a temporary USB link. The
 * Base64 length, or minus the code. */
KESTRUM_API int FV_GetVeinChara(int handle, char* out, int timeoutMs);
KESTRUM_API int FV_SetDatetime(int handle, int year, int month, int day, int hour, int minute, int second);

/* Writes the users of a user text ("NAME:%s,ADMIN:%d,DEPART:%d,CARDNO:%d,WORKNO:%d,
 * PASSWORD:%s,UID:%s,TIMESTAMP:%d;" records, each beginning at its NAME:) to ids firstId
 * onward, at most count of them. The number written, -1, minus the module's code. */
KESTRUM_API int FV_WriteDevUserInfo(int handle, int firstId, int count, const char* text);
/* count users from firstId as lines "NAME:...,VEINTEMP:%d,USERID:%d;\r\n"; out holds
 * count * FV_USER_LINE_MAX + 1 bytes. USERID is the line's position in this read from 1
 * (firstId + USERID - 1 is the module's user id); VEINTEMP is bits 2-3 of the user
 * record's byte 3, which the module keeps and the library passes on unread. count, -1,
 * minus the code. */
KESTRUM_API int FV_ReadDevUserInfo(int handle, int firstId, int count, char* out);
/* The user's template as Base64 into buf (FV_TEMPLATE_BASE64_SIZE bytes); buf holding
 * exactly "STUDY" asks for the learned template. The Base64 length, 0 no template, -1,
 * minus the code. */
KESTRUM_API int FV_ReadDevTemp(int handle, int userId, char* buf);
/* Deletes a user's templates (0: every user). 0, -1, minus the code. */
KESTRUM_API int FV_DeleteDevTemp(int handle, int userId);
/* The module's debug text into a file named by pathOrBuffer, or, when it is an empty text,
 * into that buffer (no NUL added). The length; -1; -21 file not written; -3 a text longer
 * than FV_DEBUG_INFO_MAX; minus the code. */
KESTRUM_API int FV_GetDevDebugInfo(int handle, char* pathOrBuffer);
KESTRUM_API int FV_Upgrade(int handle, const char* path);
/* A window of the first 4096 bytes of the user flash. 0; -1 for a window outside them
 * (negative offsets and lengths included); minus the code. */
KESTRUM_API int FV_ReadDevFlashData(int handle, unsigned char* buf, int offset, int length);
KESTRUM_API int FV_WriteDevFlashData(int handle, const unsigned char* buf, int offset, int length);
/* The access log between two times "%d-%d-%d,%d:%d:%d" (NULL: no bound) as lines
 * "ID:...;\r\n" written without a NUL into out, which holds FV_LOG_LINE_MAX bytes per record;
 * with a NULL out only the number of records. The text length or count; 0 on failure. */
KESTRUM_API int FV_ReadDevLog(int handle, const char* from, const char* to, char* out);
/* Raw bytes from the link: the count received; 1 busy; 2 link closed. */
KESTRUM_API int FV_RecvUartData(int handle, unsigned char* buf, int length, int timeoutMs);

/* Images. The format text names the output and receives text outputs (it then holds
 * FV_IMAGE_TEXT_SIZE bytes): a file name ending ".jpg" or ".bmp", "BASE64_BMP", "RAW_BMP"
 * (result height + width * 1000), else the Base64 of a JPEG; options "WIDTH:", "HEIGHT:"
 * (canvas size), "ALIGN_LEFT", "ALIGN_RIGHT", "NOMARK", "CAM2", "DEV:" (module family of
 * a temporary USB module when handle is 0). */
KESTRUM_API int FV_GetImgFormDev(int handle, char* format, int timeoutMs);
/* image: Base64 text of a JPEG, a module's compressed image (bytes, with their length), hex
 * pixels with "WIDTH:", "HEIGHT:" and "SN:" keys behind them, or the hex text of a
 * module's compressed image. */
KESTRUM_API int FV_GetImgFormData(const unsigned char* image, int length, char* format);
/* The characteristic, as Base64 into out (FV_CHARA_BASE64_SIZE bytes), of an image the
 * image calls wrote: a ".bmp" or ".jpg" file name, or the Base64 text of a BMP or JPEG
 * file; without both "WIDTH:" and "HEIGHT:" its mark must be intact (else -16). A BMP's
 * rows are taken in file order, as by NQ_VeinBmpGetChara. */
KESTRUM_API int FV_GetCharaFromImg(const char* spec, char* out);

/* The single-device API: 1 success (0 for the sound calls), -1 bad argument, -2 no such
 * sound code, -4 no module, -5 not initialised, -6 unknown error code, -9 other failure. */
KESTRUM_API int FVDevice_Init(void);
KESTRUM_API int FVDevice_Close(void);
KESTRUM_API int FVDevice_GetRawData(unsigned char* out);
KESTRUM_API int FVDevice_GetImageSize(int* width, int* height);
KESTRUM_API int FVDevice_GetImageResolution(int* dpi);
KESTRUM_API int FVDevice_GetVersion(void);
KESTRUM_API int FVDevice_GetErrorInfo(int code, char* text);
KESTRUM_API int FVDevice_PlaySound(int type);
KESTRUM_API int FVDevice_PlaySoundEx(int ignored, int code);

/* ======================================================================================
 * Network services: net packets, the socket server, HTTP
 *
 * Net packet on the wire: bytes 0xDD 0xCC, serial-number length S, command C, u16 L =
 * S + data length, the serial number, the data and the u16 byte sum of every byte before
 * it. A sent packet carries at least 16 data bytes. The server tells its peers apart by
 * their first bytes at accept: net packets, WebSocket (text frames) or HTTP/1.1. Nothing
 * here starts a thread: the application loops on accept, receive and send.
 *
 * Besides socket-level results (a socket, a byte count, 0 for a closed connection, -1 for
 * a socket error or time-out), the calls return -11 a partial message that did not
 * complete, -18 no memory or a message larger than its area, -48 no packet start, -49
 * checksum (or header) error, -50 input shorter than its packet, -51 HTTP header lines
 * larger than the first-read area (65535 bytes), -52 an HTTP Content-Length that is not a
 * plain decimal number, two that differ (RFC 9112, 6.3), or a Content-Length or
 * Transfer-Encoding field with a blank before its colon (RFC 9112, 5.1), -53 an HTTP request
 * with a Transfer-Encoding field (no transfer coding is decoded; a server answers 501).
 *
 * A message is sent whole or not at all. The socket's send time-out (SO_SNDTIMEO; the accept
 * sets 1 s, and an application may raise it with setsockopt) is the time the peer may take
 * nothing: a peer that keeps reading gets a large message whole however slowly it reads; one
 * that takes nothing for that long ends the connection (it is shut down, so the peer sees the
 * end and never a cut message) and the send gives -1. Messages may arrive cut at any byte
 * and flooded back to back: each receive takes exactly one message and never a byte of the
 * next. One HTTP request, header lines and body together, has at most 3 s from its first
 * byte (from the accept at accept time); one sent right behind it waits for the next
 * receive. Bytes behind a request without a length that may still grow into the next
 * request line wait up to 100 ms for its line's end before they are taken for a body. While
 * a message is incomplete its bytes are taken into the connection's own area, so that the
 * kernel's queue never stays full and the peer's window reopens: a receive may thus hold
 * bytes of the next message, which the next FV_SocketRecvPack serves at once. A caller that
 * waits on the socket itself (select, poll) before it receives may therefore wait for bytes
 * already taken: loop on FV_SocketRecvPack, whose receive time-out bounds each call.
 * A refused request is taken off with its body when its end is known and the body comes
 * within the request's 3 s (-18 for a body or field too large for its area), and the next
 * request is served. Where its end is not known (-11, -51, -52, -53, a length beyond
 * 2^31 - 1, or a body too large that did not come in time) every later receive on that
 * connection gives -1 at once, so that nothing hidden in the body or header lines is ever
 * served; close the connection. A receive loop thus reaches the connection's end (-1, or 0
 * without a request text) within a few receives. A WebSocket frame has 3 s from its first byte
 * to come whole, or longer while it keeps arriving at 1000 bytes a second on average;
 * otherwise the connection is failed with close 1008 and the receive gives -1. Accepted
 * sockets use TCP keep-alive, so a peer that vanished without closing is found within about
 * two minutes.
 * ==================================================================================== */

/* Listening socket on every local address at port (backlog 100); -1 when it cannot be had.
 * text is not read. */
KESTRUM_API int FV_SocketServerInit(int port, const char* text);
/* Accepts and classifies one peer by what it sends within 100 ms; infoOut
 * (KESTRUM_NET_INFO_MAX bytes, or null) gets "IP:<addr>,TCPIP\r\n" (plus
 * "CMD:..,SN:..,DATA:..\r\n" for a first net packet), "IP:<addr>,WEBSOCKET\r\n",
 * "IP:<addr>,HTTP\r\nREQUEST:..,PARAM:..,BODYS:..\r\n", or for a request it could not take
 * "IP:<addr>,HTTP\r\nERROR:<code>\r\n" (-11 not whole within 3 s, -18 too large for the
 * areas, -51 header lines over 65535 bytes, -52 framing fields that cannot be read, -53 a
 * transfer coding), or
 * "ERROR:<errno>" when the accept failed. The new socket, or -1. What a net-packet peer sent
 * is never lost: a packet that the information cannot tell whole (too large, a bad checksum,
 * no packet start, not whole within 3 s, in one piece or several; or any packet without
 * infoOut) waits for FV_SocketRecvPack, which reports it as it reports later ones.
 * A peer that sent nothing within the 100 ms stays a net-packet connection until its first
 * bytes come: FV_SocketRecvPack tells it apart then (see there). */
#define KESTRUM_NET_INFO_MAX 21040
KESTRUM_API int FV_SocketAccept(int listenSocket, char* infoOut);
/* One message in the connection's kind; each output may be null. cmdOut holds
 * KESTRUM_NET_CMD_MAX bytes, snOut KESTRUM_NET_SN_MAX, dataOut KESTRUM_NET_DATA_MAX; nothing
 * is written past them. Net packet: command as two hex digits, the serial number (not
 * terminated), the data text (text, Base64 or hex by command; an image of command 15 in the
 * form the text already in dataOut names, however the packet arrives); the data text's
 * length. WebSocket: the frame text, or for a terminal text the command ("02", "0F", "03",
 * "0B"), the "DUID:" value as serial number (not terminated) and the value; -18 (nothing
 * written) for a DUID longer than KESTRUM_NET_SN_MAX - 1 characters; "01" pong, "FF" close.
 * HTTP: "REQUEST:..,PARAM:..,BODYS:..\r\n" in dataOut; the body length, or -11, -18, -51,
 * -52, -53 as at accept (-1: not a request, or a connection whose reading has ended). Without a Content-Length the body runs to the next
 * blank line, unless what follows begins with a whole request line (the next request).
 * A connection that sent nothing while it was accepted is told apart at the first receive
 * that sees its bytes, by the accept's rules: a WebSocket upgrade is answered with the
 * handshake, cmdOut gets "WS", dataOut an empty text, the result is 0, and the connection is a
 * WebSocket one from then on; an HTTP request makes it an HTTP connection, cmdOut gets "HT"
 * and the rest is as the HTTP receive; bytes beginning with 0xDD 0xCC (or "DDCC" as hex text),
 * and anything else, keep it a net-packet connection. A receive that times out before
 * anything came leaves it to the next one. */
#define KESTRUM_NET_CMD_MAX 3
#define KESTRUM_NET_SN_MAX 256
#define KESTRUM_NET_DATA_MAX 131071
KESTRUM_API int FV_SocketRecvPack(int socket, char* cmdOut, char* snOut, char* dataOut);
/* Sends one message: a net packet (cmd bits 0-7 command, 8-15 serial-number length, 16-23
 * explicit data length; hex or Base64 data texts are sent as their bytes), or on WebSocket
 * and HTTP connections "CMD:%02X\r\nDATA:%s\r\n" (cmd > 0) or the data text. The bytes
 * sent; -1 bad socket, or a message that could not go out whole (the connection is shut
 * down); -18 data too large. */
KESTRUM_API int FV_SocketSendPack(int socket, int cmd, const char* data);
/* Shuts the connection down and closes it; its number starts over as a net-packet
 * connection. Always 0. */
KESTRUM_API int FV_SocketClose(int socket);
/* TCP client connection (3 s connect, 1 s send and receive time-outs); the socket or a
 * negative result. */
KESTRUM_API int FV_SocketConnect(const char* host, int port);
/* Connects, sends dataIo as command 0, receives the answer's data text into dataIo, says
 * goodbye (command 255) and closes; the receive's result. */
KESTRUM_API int FV_PushData(const char* host, int port, char* dataIo);
/* Parses one net packet of len bytes, binary or as hex text; writes its first checksum byte
 * to 0. Outputs and the data text's length as for FV_SocketRecvPack, or -48, -49, -50 (dataOut
 * then gets the missing byte count as "%08d\r\n"). */
KESTRUM_API int FV_NetPackParse(char* packet, int len, char* cmdOut, char* snOut, char* dataOut);
/* Asks the networked device behind a TCP device handle for its template; templateOut
 * (65536 bytes) gets it as Base64 of the library's enrol-data export. The text's length;
 * -1 unknown handle, not TCP, or an answer of another command; -11 no answer; minus the
 * vein library's code for a template it refuses. */
KESTRUM_API int FV_GetTempFormNet(int handle, char* templateOut);
/* One HTTP/1.1 request; bodyIo (KESTRUM_HTTP_BODY_MAX bytes) gives the body and gets the
 * body of a "200" answer: its length. The answer's head is waited for whole (within the
 * receive time-out and 65536 bytes), however it is cut; another answer leaves bodyIo and
 * gives the byte count received; -1 no host; a negative connect result. */
#define KESTRUM_HTTP_BODY_MAX 65537
KESTRUM_API int FV_HttpRequest(const char* method, const char* url, char* bodyIo);
/* Sends a "200 OK" response with the body; the bytes sent, -1 socket 0 or null body, -18
 * header and body of 65536 bytes or more. */
KESTRUM_API int FV_HttpResponse(int socket, const char* body);

/* ---- New families add their sections above this line. ---- */

#ifdef __cplusplus
}
#endif

#endif /* KESTRUM_KESTRUM_H */
