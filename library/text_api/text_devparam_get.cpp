// FV_GetDevParam: a module's settings as one key-and-value text, from the classic replies,
// a networked model's DevParamBlock or a fingerprint module's information page.
#include <cstdio>
#include <cstring>
#include <string>

#include "library/fingerprint/sy_package.h"
#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"
#include "library/text_api/text_devparam.h"
#include "library/util/util.h"
#include "platform/clock.h"

namespace {
// Indexed by the module's baud index: index 4 reads 115200, and BaudOf gives 0 past the eighth
// entry.
const long kRates[8] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

// count bytes of a device field as a terminated text.
std::string FieldText(const uint8_t* p, size_t count) {
  // The text stops at the first zero byte or after count bytes, so a field that fills every byte
  // with no terminator still reads whole.
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), count));
}
// The rate of a baud index; an index outside the table shows 0.
long BaudOf(uint8_t index) { return index < 8 ? kRates[index] : 0; }
// The module keeps volume 0..15; anything else shows 0.
int VolumeOf(uint8_t raw) { return raw <= 15 ? raw + 1 : 0; }
// Two bytes, high byte first: 0x01 0x2C gives 300.
int Big16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// The module is asked for its information page, its template count and its chip serial; the count
// is taken from the command's return value, not from its buffer.
int FingerprintText(DeviceHandle* rec, char* out) {
  uint8_t page[512] = {0};
  char count[16] = {0};
  uint8_t sn[36] = {0};
  SY_SynoCmdOn(rec, "PS_READINFPAGE", reinterpret_cast<char*>(page));
  int users = SY_SynoCmdOn(rec, "PS_VALIDTEMPLETENUM", count);
  SY_SynoCmdOn(rec, "PS_GETCHIPSN", reinterpret_cast<char*>(sn));
  return FingerprintParamText(out, page, users, sn);
}
}  // namespace

// BAUD is the big-endian word at offset 14 times 9600 (12 gives 115200), SECURITY the word at 6
// less one, and DEVID prints the four bytes at 8 in unpadded hex, so 0x00 0x01 0x02 0x03 shows
// 0x0123; a negative user count shows 0.
int FingerprintParamText(char* out, const uint8_t* page, int users, const uint8_t* sn) {
  return std::sprintf(out,
                      "DEVNAME:%s,SN:%s,SENSORNAME:%s,MAXUSER:%d,USER:%d,VER:%s,DEVID:0x%X%X%X%X,BAUD:%d,"
                      "SECURITY:%d,TEMPSIZE:%d,HW_TYPE:SYNO_FP",
                      FieldText(page + 28, 8).c_str(), FieldText(sn + 8, 24).c_str(), FieldText(page + 52, 8).c_str(),
                      Big16(page + 4), users > 0 ? users : 0, FieldText(page + 36, 8).c_str(), page[8], page[9],
                      page[10], page[11], Big16(page + 14) * 9600, Big16(page + 6) - 1, Big16(page + 2));
}

namespace {

// A reply with data and status 0; else the reason as a result (minus a code).
int Query(DeviceHandle* rec, int cmd, uint8_t* reply, bool pauseAfterSend) {
  uint8_t none[kPackDataSize] = {0};
  int r = NQ_SendPacket(rec->devAddress, cmd, 0, 0, none, rec);
  if (r != 0) return FvCode(r);
  // Only the user-number query waits 10 ms between sending and reading the reply.
  if (pauseAfterSend) PlatSleepMs(10);
  int n = RecvReplyInfo(reply, rec);
  // A negative receive result passes through as is; an empty reply becomes minus NQ_ERR_DATA, and
  // a reply with data gives FvReplyCode's status, 0 on success.
  if (n < 0) return n;
  if (n == 0) return -static_cast<int>(NQ_ERR_DATA);
  return FvReplyCode(reply);
}

std::string Ip(const uint8_t* p) {
  char t[20];
  std::snprintf(t, sizeof t, "%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
  return t;
}
}  // namespace

// Rebuilds the whole text: classic fields come again from the GET_PARAM reply, extended ones from
// the block's DPB offsets, and VER joins the two version fields; the text ends with a comma.
int DevParamBlockText(char* out, const char* name, const char* sn, uint32_t maxUsers, uint32_t users,
                      const uint8_t* paramReply, int devType, const uint8_t* b) {
  DevParamReply p;
  std::memcpy(&p, paramReply, sizeof p);
  const long baud = BaudOf(p.baudIndex);
  const int volume = VolumeOf(p.volume);
  return std::sprintf(
      out,
      "DEVNAME:%s,SN:%s,MAXUSER:%u,USER:%u,SDMAXUSER:%u,SDUSER:%u,CARDMAXUSER:%u,CARDUSER:%u,VER:%s(%s),DEVID:%d,"
      "BAUD:%ld,SECURITY:%d,FINGERTIMEOUT:%d,REENROLLCHECK:%d,ONEFINGERCHECK:%d,VOLUME:%d,HW_TYPE:%d,NET_MODE:%d,"
      "NET_IP:%s,NET_GW:%s,NET_PORT:%d,NET_DHCP:%d,NET_SERVER_IP:%s,NET_SERVER_PORT:%d,WIFI_MODE:%d,WIFI_IP:%s,"
      "WIFI_GW:%s,WIFI_PORT:%d,WIFI_DHCP:%d,VERIFY_MODE:%d,OPENDOOR_MODE:%d,TWO_INTERVAL:%d,RELAY_DELAY:%d,",
      name, sn, maxUsers, users, NqGetU32(b + DPB_SDMAXUSER), NqGetU32(b + DPB_SDUSER),
      NqGetU32(b + DPB_CARDMAXUSER), NqGetU32(b + DPB_CARDUSER), FieldText(b + DPB_VER, 7).c_str(),
      FieldText(b + DPB_VER2, 15).c_str(), p.devId, baud, p.securityLevel, p.fingerTimeout, p.reenrollCheck,
      p.sameFingerCheck, volume, devType, b[DPB_NET_MODE], Ip(b + DPB_NET_IP).c_str(), Ip(b + DPB_NET_GW).c_str(),
      NqGetU16(b + DPB_NET_PORT), b[DPB_NET_DHCP], Ip(b + DPB_NET_SERVER_IP).c_str(), NqGetU16(b + DPB_NET_SERVER_PORT),
      b[DPB_WIFI_MODE], Ip(b + DPB_WIFI_IP).c_str(), Ip(b + DPB_WIFI_GW).c_str(), NqGetU16(b + DPB_WIFI_PORT),
      b[DPB_WIFI_DHCP], b[DPB_VERIFY_MODE], b[DPB_OPENDOOR_MODE], b[DPB_TWO_INTERVAL], b[DPB_RELAY_DELAY]);
}

// 0 with DPB_SIZE bytes in block, or 1 for any failure with block untouched: the query gives the
// length at reply bytes 1 and 2, that many bytes are read, and the area must start with 0x00 0xD7.
int ReadDevParamBlock(DeviceHandle* rec, uint8_t* block) {
  uint8_t reply[kPackDataSize] = {0};
  if (Query(rec, NQ_CMD_READ_PARAM_BLOCK, reply, false) != 0) return 1;
  const int len = NqGetU16(reply + 1);
  // Fewer than 736 bytes cannot be written back whole: the rest would be made up.
  if (len >= kDevParamReadArea || len < DPB_SIZE) return 1;
  uint8_t area[kDevParamReadArea] = {0};
  if (NQ_ReadData(rec->devAddress, NQ_CMD_READ_PARAM_BLOCK, area, len, rec) != 0) return 1;
  if (area[0] != 0x00 || area[1] != 0xD7) return 1;
  std::memcpy(block, area, DPB_SIZE);
  return 0;
}

int FV_GetDevParam(int handle, char* out) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec || !out) return -1;
  // Fingerprint modules take their own path and never get the queries below.
  if (rec->devType == kDevTypeFingerprint) return FingerprintText(rec, out);

  uint8_t reply[kPackDataSize] = {0};
  uint32_t users = 0, maxUsers = 0;
  // A failed user-number query is not fatal: both counts then show 0.
  if (Query(rec, NQ_CMD_GET_USER_NUM, reply, true) == 0) {
    NqUserNum u = NqDecodeUserNum(reply);
    users = u.users;
    maxUsers = u.maxUsers;
  }
  // Cleared so bytes the parameter reply does not fill read as zero, not as leftovers of the
  // user-number reply.
  std::memset(reply, 0, sizeof reply);
  int r = Query(rec, NQ_CMD_GET_PARAM, reply, false);
  if (r != 0) return r;  // the output stays untouched
  DevParamReply p;
  std::memcpy(&p, reply, sizeof p);
  const long baud = BaudOf(p.baudIndex);
  const int volume = VolumeOf(p.volume);
  const std::string name = FieldText(reinterpret_cast<const uint8_t*>(rec->devInfo), 15);
  const std::string sn = FieldText(reinterpret_cast<const uint8_t*>(rec->serialNumber), 15);
  // Minor takes two digits: 2 and 5 give 2.05.
  int n = std::sprintf(out,
                       "DEVNAME:%s,SN:%s,MAXUSER:%u,USER:%u,VER:%d.%02d,DEVID:%d,BAUD:%ld,SECURITY:%d,"
                       "FINGERTIMEOUT:%d,REENROLLCHECK:%d,ONEFINGERCHECK:%d,VOLUME:%d,HW_TYPE:%d",
                       name.c_str(), sn.c_str(), maxUsers, users, p.fwMajor, p.fwMinor, p.devId, baud,
                       p.securityLevel, p.fingerTimeout, p.reenrollCheck, p.sameFingerCheck, volume, rec->devType);
  WriteDebugLog("%s\n", out);
  uint8_t b[DPB_SIZE];
  // If the block read fails, the classic text and its length stand.
  if (!IsNetworkedModel(rec) || ReadDevParamBlock(rec, b) != 0) return n;
  n = DevParamBlockText(out, name.c_str(), sn.c_str(), maxUsers, users, reply, rec->devType, b);
  WriteDebugLog("%s\n", out);
  return n;
}
