// Images carried by net packets (command 15): converted by the text API's image routine,
// whose format text is what the caller left in the data area.
#include "library/net/net.h"
#include "library/text_api/text_api.h"

int NetImageText(const uint8_t* data, size_t n, char* out, size_t cap) {
  // The converted image replaces the format text: the area must hold the largest image text.
  if (cap != SIZE_MAX && cap < static_cast<size_t>(kFvImageTextSize)) return kNetNoMemory;
  return FV_GetImgFormData(data, static_cast<int>(n), out);
}
