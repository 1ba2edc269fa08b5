// A template fetched from a networked device over its open TCP link.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/link/connection.h"
#include "library/net/net.h"
#include "library/protocol/transport.h"
#include "library/text_api/text_api.h"
#include "library/util/util.h"
#include "library/veinlib/veinlib.h"

// Debug texts are written in the GBK code page, as every log text of the library.

namespace {
enum { kSerialArea = 256, kDataArea = 40960, kAttempts = 10, kShortAnswer = 24, kExportArea = 40960 };

// "SN:%s,CMD:0x%02X,数据长度:%d,耗时:%d\n"
constexpr char kLogTemplateAnswer[] = "SN:%s,CMD:0x%02X,\xCA\xFD\xBE\xDD\xB3\xA4\xB6\xC8:%d,\xBA\xC4\xCA\xB1:%d\n";
}  // namespace

int NetFetchTemplate(int socket, char* templateOut) {
  if (socket < 1 || !templateOut) return -1;
  NetConn c(socket);  // the link's number stays its own while the template comes
  int sent = SendPack(c, 3, nullptr);
  if (sent <= 0) return sent;
  char cmd[8] = {0};
  char sn[kSerialArea] = {0};
  std::vector<char> data(kDataArea, 0);
  int r = -1, attempts = 0;
  // A receive that times out is tried again, a few times; an answer too large for the data
  // area, a closed connection or one whose reading ended (an answer that did not come whole,
  // whose rest must not be read as packets) ends the wait.
  while (attempts < kAttempts && !c.Ended() && !c.Closing()) {
    ++attempts;
    r = RecvNetPack(c, cmd, sn, data.data(), data.size());
    if (r >= 0 || r == kNetNoMemory) break;
  }
  WriteDebugLog(kLogTemplateAnswer, sn, static_cast<int>(std::strtol(cmd, nullptr, 16)), r, attempts);
  if (r < 0) return r == kNetNoMemory ? r : kNetTimeout;
  if (std::strcmp(cmd, "03") != 0) return -1;
  size_t len = std::strlen(data.data());
  if (len <= kShortAnswer) {
    // A short answer text of the device, not a template.
    int n = FV_DecodeBase64(data.data(), reinterpret_cast<unsigned char*>(templateOut));
    templateOut[n] = 0;
    return static_cast<int>(std::strlen(templateOut));
  }
  VeinLibHandle* lib = nullptr;
  int e = NQ_CreateVein(&lib, 1);
  if (e != 0) return -e;
  e = NQ_SaveEnrollData(lib, 1, 0, reinterpret_cast<unsigned char*>(data.data()), static_cast<unsigned short>(len));
  if (e != 0) {
    NQ_DestroyVein(lib);
    return -e;
  }
  std::vector<unsigned char> blob(kExportArea, 0);
  int blobLen = static_cast<int>(blob.size());
  e = NQ_GetEnrollData(lib, 1, blob.data(), &blobLen);
  NQ_DestroyVein(lib);
  if (e != 0) return -e;
  EncodeBase64(blob.data(), templateOut, blobLen);
  return static_cast<int>(std::strlen(templateOut));
}

int FV_GetTempFormNet(int handle, char* templateOut) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec || rec->linkKind != kLinkTcp || !templateOut) return -1;
  int sock = GetLinkSocket(rec);
  if (sock < 1) return -1;
  return NetFetchTemplate(sock, templateOut);
}
