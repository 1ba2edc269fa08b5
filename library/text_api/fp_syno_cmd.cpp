// FP_SynoCmd: a fingerprint module's command text on the device behind a text-API handle.
#include "library/fingerprint/sy_package.h"
#include "library/text_api/text_api.h"

int FP_SynoCmd(int handle, const char* text, char* buf) {
  DeviceHandle* h = FindFvDevice(handle);
  if (!h || !text) return -1;
  return SY_SynoCmdOn(h, text, buf);
}
