// Net packets as a peer may send them, binary or as hex text: the exported parser with
// areas of the largest text a 16-bit length can give, and the bounded parser of the server,
// whose texts must stay inside their areas.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/net/net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  std::vector<char> in(data, data + size);
  in.push_back(0);
  char cmd[8], sn[256];
  std::vector<char> text(2 * 65536 + 64, 0);
  FV_NetPackParse(in.data(), static_cast<int>(size), cmd, sn, text.data());

  std::vector<char> again(data, data + size);
  std::vector<char> small(300, 0x7F);
  int r = NetPackParse(again.data(), static_cast<int>(again.size()), cmd, sn, small.data(), 256);
  if (r >= 0 && (r > 255 || std::strlen(small.data()) != static_cast<size_t>(r))) __builtin_trap();
  if (small[256] != 0x7F) __builtin_trap();
  return 0;
}
