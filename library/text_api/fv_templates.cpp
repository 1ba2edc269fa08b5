// A module's templates through the text API: read as Base64, delete.
#include <cstring>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"
#include "library/util/util.h"

namespace {
constexpr int kWorkSize = 40960;
static_assert(kWorkSize >= 21804, "the work buffer holds the largest enrol blob");

// Templates the module holds for the user, or -1.
int GetDevTempCount(int userId, DeviceHandle* rec) {
  uint8_t req[4];
  NqReqUserId(req, static_cast<uint32_t>(userId));
  uint8_t reply[kPackDataSize] = {0};
  if (FvExchange(rec, NQ_CMD_GET_USER_TEMP_NUM, req, 4, reply) != 0) return -1;
  return reply[0] == NQ_STATUS_OK ? reply[1] : -1;
}
}  // namespace

int FvTemplateBase64Size() { return static_cast<int>(4 * ((EnrollBlobMax() + 2) / 3) + 4); }

int FV_ReadDevTemp(int handle, int userId, char* buf) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec || userId <= 0 || !buf) return -1;
  if (GetDevTempCount(userId, rec) < 1) return 0;
  std::vector<uint8_t> work(kWorkSize, 0);
  // Exactly "STUDY" and its zero ask for the learned template.
  if (std::memcmp(buf, "STUDY", 6) == 0) work[0] = NQ_ENROLL_LEARNED;
  int size = 0;
  int r = NQ_ReadDevEnrollData(rec->devAddress, userId, work.data(), &size, rec);
  if (r != 0) return FvCode(r);
  return EncodeBase64(work.data(), buf, size);
}

int FV_DeleteDevTemp(int handle, int userId) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec || userId < 0) return -1;
  uint8_t req[kPackDataSize] = {0};  // a packet's data area: the transport copies all 16 bytes
  uint8_t reply[kPackDataSize] = {0};
  int r;
  if (userId > 0) {
    NqReqUserId(req, static_cast<uint32_t>(userId));
    r = NQ_SendPacket(rec->devAddress, NQ_CMD_DEL_USER, 0, 4, req, rec);
  } else {
    r = NQ_SendPacket(rec->devAddress, NQ_CMD_DEL_ALL, 0, 0, req, rec);
  }
  if (r != 0) return FvCode(r);
  r = RecvReplyInfo(reply, rec);
  if (r < 0) return r;
  return FvReplyCode(reply);
}
