// The example server's reading of the library's information and request texts, which carry
// what peers sent: each field read must stand in the text exactly where the form puts it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/netserver/info_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  netserver::RequestText q;
  if (netserver::ReadRequestText(text, &q) &&
      text.find("REQUEST:" + q.method + ",PARAM:" + q.target + ",BODYS:" + q.body + "\r\n") == std::string::npos)
    __builtin_trap();
  netserver::PacketText p;
  if (netserver::ReadPacketText(text, &p) &&
      text.find("CMD:" + p.cmd + ",SN:" + p.sn + ",DATA:" + p.data + "\r\n") == std::string::npos)
    __builtin_trap();
  netserver::ReadErrorCode(text);
  return 0;
}
