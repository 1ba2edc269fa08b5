// Images carried by net packets (command 15).
#include "library/net/net.h"

int NetImageText(const uint8_t* data, size_t n, char* out, size_t cap) {
  // The image converter of the text API is not part of this build yet.
  return -16;
}
