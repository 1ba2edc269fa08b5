// Opening and closing the link objects.
#include <cstdlib>

#include "library/link/link_kinds.h"
#include "platform/hid.h"
#include "platform/serial.h"
#include "platform/usb_passthrough.h"

int OpenLink(LinkObject** out, int kind, int port, uint32_t baud, int addr, const char* name) {
  if (!out) return -1;
  *out = nullptr;
  // calloc leaves usb, hid and sock null or 0, so CloseLink releases only what an opener set; fd
  // needs -1 because 0 is a valid descriptor.
  LinkObject* link = static_cast<LinkObject*>(std::calloc(1, sizeof(LinkObject)));
  if (!link) return -1;
  link->kind = kind;
  link->bufferSize = 4096;
  link->fd = -1;
  int r = -1;
  switch (kind) {
    case kLinkSerial: r = SerialOpen(link, port, baud); break;
    case kLinkUsb: r = UsbOpen(link, name); break;
    case kLinkHid: r = HidOpen(link, name, addr); break;
    // Adopts the connected socket passed as port.
    case kLinkTcp:
      link->sock = port;
      r = port > 0 ? 0 : -1;
      break;
    default: break;
  }
  // Each opener sets its field only on success, so a failed open frees just the object.
  if (r != 0) {
    std::free(link);
    return -1;
  }
  *out = link;
  return 0;
}

int CloseLink(LinkObject* link) {
  if (!link) return 1;
  if (link->sock > 0) SocketCloseWait(link->sock);
  if (link->fd >= 0) PlatSerialClose(link->fd);
  delete link->usb;
  delete link->hid;
  std::free(link);
  return 0;
}
