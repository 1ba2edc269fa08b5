// The table of operations of each link kind, and how a link is hung on a handle.
#include "library/link/link_kinds.h"

namespace {
int NoSocket(const LinkObject*) { return -1; }

const LinkOps kSerialOps = {SerialSend, SerialRecv, CloseLink, NoSocket, kBlockSerial};
const LinkOps kUsbOps = {UsbSend, UsbRecv, CloseLink, NoSocket, kBlockUsb};
const LinkOps kHidOps = {HidSend, HidRecv, CloseLink, NoSocket, kBlockHid};
const LinkOps kTcpOps = {TcpSend, TcpRecv, CloseLink, TcpSocket, kBlockTcp};
}  // namespace

const LinkOps* LinkOpsOf(int kind) {
  switch (kind) {
    case kLinkSerial: return &kSerialOps;
    case kLinkUsb: return &kUsbOps;
    case kLinkHid: return &kHidOps;
    case kLinkTcp: return &kTcpOps;
    default: return nullptr;
  }
}

void AttachLink(DeviceHandle* h, LinkObject* link) {
  h->link = link;
  h->ops = LinkOpsOf(link->kind);
  h->linkKind = static_cast<uint8_t>(link->kind);
  h->blockSize = h->ops ? h->ops->blockSize : 0;
}
