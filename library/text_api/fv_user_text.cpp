// The user text of the text API and its device form, and the access-log lines.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"
#include "library/util/util.h"

namespace {
// The longest record text NextUserRecordText reports; a longer record's length is cut to this.
constexpr size_t kRecordTextMax = 255;

bool IsRecordEnd(char c) { return c == ';' || c == '\r' || c == '\n'; }

// A text value behind key: up to the next comma or ";" at most sepMax characters, or up to
// the end of the record at most endMax characters; a longer value leaves the field empty.
void TextValue(const char* text, const char* key, size_t sepMax, size_t endMax, char* out) {
  const char* p = FvFindKey(text, key);
  if (!p) return;
  size_t n = 0;
  while (p[n] && p[n] != ',' && !IsRecordEnd(p[n])) ++n;
  // A ',' or ';' after the value allows sepMax characters; CR, LF or the text's end allow endMax.
  // A 12-digit PASSWORD: value followed by ',' is kept (12 <= 15), but one ending the text is
  // dropped (12 > 11).
  bool separated = p[n] == ',' || p[n] == ';';
  if (n > (separated ? sepMax : endMax)) return;
  // out must hold the allowed maximum plus the terminating zero.
  std::memcpy(out, p, n);
  out[n] = 0;
}

// Keeps the low 32 bits, so 4294967295 stored in an int32 field reads back as -1.
uint32_t Low32(long v) { return static_cast<uint32_t>(static_cast<unsigned long>(v)); }
}  // namespace

// Every field is reset first, so keys absent from text stay zero, except timestamp, which falls
// back to the current time. Null or empty text returns 0 and leaves rec untouched.
int ParseUserInfoText(UserInfoRec* rec, const char* text) {
  if (!rec || !text || !*text) return 0;
  *rec = UserInfoRec{};
  TextValue(text, "NAME:", 15, 15, rec->name);
  TextValue(text, "PASSWORD:", 15, 11, rec->password);
  TextValue(text, "UID:", 31, 19, rec->uid);
  long v;
  // ADMIN above 1 is stored as 0; a negative value is kept as given.
  if (FvKeyInt(text, "ADMIN:", &v)) rec->admin = v > 1 ? 0 : static_cast<int32_t>(v);
  if (FvKeyInt(text, "DEPART:", &v)) rec->depart = static_cast<int32_t>(Low32(v));
  if (FvKeyInt(text, "CARDNO:", &v)) rec->cardno = static_cast<int32_t>(Low32(v));
  if (FvKeyInt(text, "WORKNO:", &v)) rec->workno = static_cast<int32_t>(Low32(v));
  rec->timestamp = FvKeyInt(text, "TIMESTAMP:", &v) ? static_cast<int32_t>(Low32(v))
                                                    : static_cast<int32_t>(std::time(nullptr));
  if (FvKeyInt(text, "USERID:", &v)) rec->userid = static_cast<int32_t>(Low32(v));
  return 0;
}

// Records are found by "NAME:" from *pos, skipping anything before it, and *pos moves past the
// separator so repeated calls walk the records. "NAME:a;NAME:b" gives start 0, len 7 and pos 7,
// then start 7, len 6 and pos 13.
bool NextUserRecordText(const char* text, size_t* pos, size_t* start, size_t* len) {
  const char* s = std::strstr(text + *pos, "NAME:");
  if (!s) return false;
  // A record ends at the first ";", "\r" or "\n" behind its "NAME:", separator included.
  size_t n = 0;
  while (s[n] && !IsRecordEnd(s[n])) ++n;
  bool last = !s[n];
  *start = static_cast<size_t>(s - text);
  *pos = last ? *start + n : *start + n + 1;
  if (!last) ++n;
  *len = n < kRecordTextMax ? n : kRecordTextMax;
  return true;
}

// Device layout: tag at 0, department at 2, admin at 3, BCD password at 4 and uid at 10, work
// number, card number and timestamp at 20, 24 and 28, name at 32.
void UserInfoToDevice(const UserInfoRec& rec, uint8_t out[kVeinUserInfoSize]) {
  std::memset(out, 0, kVeinUserInfoSize);
  NqPutU16(out, kVeinUserInfoTag);
  // Only the department's low 8 bits and the admin's low 2 bits fit their bytes.
  out[2] = static_cast<uint8_t>(rec.depart);
  out[3] = static_cast<uint8_t>(rec.admin & 3);
  DigitsToBcd(rec.password, out + 4, 6);
  DigitsToBcd(rec.uid, out + 10, 10);
  NqPutU32(out + 20, static_cast<uint32_t>(rec.workno));
  NqPutU32(out + 24, static_cast<uint32_t>(rec.cardno));
  NqPutU32(out + 28, static_cast<uint32_t>(rec.timestamp));
  std::memcpy(out + 32, rec.name, 16);
  // Byte 47 is forced to zero, so the stored name always ends within its 16 bytes.
  out[47] = 0;
}

// Reverses UserInfoToDevice, adding the template count from bits 2-3 of byte 3 and the caller's
// position as USERID; out needs kFvUserLineMax + 1 bytes.
int FormatUserInfoLine(const uint8_t info[kVeinUserInfoSize], int position, char* out) {
  char name[17] = {0};
  char password[13] = {0};
  char uid[21] = {0};
  std::memcpy(name, info + 32, 16);
  BcdToDigits(info + 4, password, 6);
  BcdToDigits(info + 10, uid, 10);
  int n = std::snprintf(out, kFvUserLineMax + 1,
                        "NAME:%s,ADMIN:%d,DEPART:%d,CARDNO:%d,WORKNO:%d,PASSWORD:%s,UID:%s,TIMESTAMP:%d,VEINTEMP:%d,"
                        "USERID:%d;\r\n",
                        name, info[3] & 3, info[2], static_cast<int32_t>(NqGetU32(info + 24)),
                        static_cast<int32_t>(NqGetU32(info + 20)), password, uid,
                        static_cast<int32_t>(NqGetU32(info + 28)), (info[3] >> 2) & 3, position);
  // snprintf reports the untruncated length, so a cut line returns kFvUserLineMax, the length
  // actually written.
  return n > kFvUserLineMax ? kFvUserLineMax : n;
}

// The word at byte 8 packs the date and time: year minus 2000 in bits 26-31, month 22-25, day
// 17-21, hour 12-16, minute 6-11, second 0-5.
int FormatLogLine(const uint8_t record[32], char* out) {
  static const char* const kEvents[16] = {"",
                                          "USER SUCCESS",
                                          "ADMIN SUCCESS",
                                          "ADD USER",
                                          "ADD ADMIN",
                                          "DEL USER",
                                          "DEL ADMIN",
                                          "DEL ALL",
                                          "DEL LOG",
                                          "FACTORY",
                                          "ADD PASSWORD",
                                          "DEL PASSWORD",
                                          "DEL ALL PASSWORD",
                                          "PASSWORD SUCCESS",
                                          "KEY OPEN",
                                          "REMOTE OPEN"};
  // The event takes 5 bits, but only 16 names exist; 0 and 16 to 31 print an empty name.
  unsigned event = record[2] & 0x1F;
  uint32_t t = NqGetU32(record + 8);
  char name[17] = {0};  // the record's 16 bytes need not end in a zero
  std::memcpy(name, record + 16, 16);
  int n = std::snprintf(out, kFvLogLineMax + 1, "ID:%d,DATE:%04d-%02d-%02d,TIME:%02d:%02d:%02d,CARDNO:%d,NAME:%s,EVENT:%s;\r\n",
                        static_cast<int32_t>(NqGetU32(record + 4)), static_cast<int>((t >> 26) + 2000),
                        static_cast<int>((t >> 22) & 0x0F), static_cast<int>((t >> 17) & 0x1F),
                        static_cast<int>((t >> 12) & 0x1F), static_cast<int>((t >> 6) & 0x3F), static_cast<int>(t & 0x3F),
                        static_cast<int32_t>(NqGetU32(record + 12)), name, event < 16 ? kEvents[event] : "");
  return n > kFvLogLineMax ? kFvLogLineMax : n;
}
