// Serial ports: 8N1 at the rate of the module's baud-rate index.
#include "library/link/link_kinds.h"
#include "platform/serial.h"

uint32_t BaudOfIndex(int index) {
  static const uint32_t kBaud[8] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
  return index >= 0 && index < 8 ? kBaud[index] : 0;
}

int SerialOpen(LinkObject* link, int port, uint32_t baud) {
  if (port < 1 || port > 32) return -1;
  const std::string path = PlatSerialPath(port);
  int fd = PlatSerialOpen(path.c_str(), baud);
  if (fd < 0) return -1;
  PlatSerialPurge(fd);
  link->fd = fd;
  return 0;
}

int SerialSend(LinkObject* link, const uint8_t* bytes, int len) {
  // Unread input is discarded first, so a stale reply never answers a new command. Output
  // still queued for the line is the previous send's and is left to go out.
  if (PlatSerialPurgeInput(link->fd) != 0) return 0;
  // A write that the line does not take within 1000 ms fails the send.
  return PlatSerialWrite(link->fd, bytes, len, 1000) == len ? len : 0;
}

int SerialRecv(LinkObject* link, uint8_t* buf, int len, int timeoutMs) {
  // The read's total time-out: the caller's time-out plus 2 ms per byte.
  return PlatSerialRead(link->fd, buf, len, (timeoutMs < 0 ? 0 : timeoutMs) + 2 * len);
}
