// The public header seen from C++: the same layouts, and the calls with C linkage.
#include <kestrum/kestrum.h>

#include <cstddef>
#include <type_traits>

static_assert(sizeof(Pack24) == 24 && offsetof(Pack24, Data) == 6, "Pack24 layout");
static_assert(sizeof(VeinImageContainer) == 32 && offsetof(VeinImageContainer, Width) == 12,
              "VeinImageContainer layout");
static_assert(sizeof(EnrollDataHeader) == 32 && offsetof(EnrollDataHeader, UserIndex) == 16,
              "EnrollDataHeader layout");
static_assert(std::is_same<decltype(&NQ_ConnectDev), int (*)(int, int, int, unsigned char*, int, DeviceHandle**)>::value,
              "NQ_ConnectDev signature");

extern "C" int kestrum_check_cxx_view(void) {
  // A C++ caller names the result codes and handles the same way.
  VeinLibHandle* lib = nullptr;
  if (NQ_CreateVein(&lib, 1) != NQ_OK) return 1;
  int maxUsers = 0;
  const int r = NQ_GetEnrollNum(lib, &maxUsers, nullptr, nullptr, nullptr);
  NQ_DestroyVein(lib);
  return r == NQ_OK && maxUsers == 1 ? 0 : 1;
}
