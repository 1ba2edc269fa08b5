// Templates of users the module enrolled by capture: reading one delivers an enrol blob in
// the module's packed form (AES only) that names the user's finger, and writing such a blob
// back restores the user, finger and all. The ISP clear command of type-3 modules.
#include <cstring>

#include "core/vein_core.h"
#include "tools/simulator/sim_module.h"

namespace sim {

namespace {
// kMagic opens the raw template that CaptureEnrollBlob builds and that RestoreUserFromBlob checks
// for; kRawLen is the unpacked length.
constexpr char kMagic[8] = {'S', 'I', 'M', 'U', 'S', 'E', 'R', '1'};
constexpr uint32_t kRawLen = 64;
constexpr uint8_t kIspGuard[8] = {'N', 'Q', 'I', 'S', 'P', 'C', 'L', 'R'};

// Stored enrol data takes precedence over a blob built from the user record. An unknown user, or
// one with no templates and no stored data, fails with 7. The reply gives the blob length in four
// bytes, and later data reads of 0x22 serve the blob itself.
void ReadEnroll(Module& m, const Packet& p) {
  uint32_t id = GetU32(p.data);
  if (id == 0) return m.Fail(6);
  auto stored = m.enrollData.find(id);
  auto user = m.users.find(id);
  std::vector<uint8_t> blob;
  if (stored != m.enrollData.end()) blob = stored->second;
  else if (user != m.users.end() && user->second.templates > 0) blob = CaptureEnrollBlob(user->second);
  if (blob.empty()) return m.Fail(7);
  uint8_t size[4];
  PutU32(size, static_cast<uint32_t>(blob.size()));
  m.SetReadSource(0x22, std::move(blob));
  m.Reply(0, size, 4);
}

void IspClear(Module& m, const Packet& p) {
  // Only these exact 8 guard bytes pass; any other length or content fails with 5, and success
  // changes no module state.
  if (p.length != sizeof kIspGuard || std::memcmp(p.data, kIspGuard, sizeof kIspGuard) != 0) return m.Fail(5);
  m.Reply(0);
}
}  // namespace

std::vector<uint8_t> CaptureEnrollBlob(const User& u) {
  // raw is both the input and the output of EncodePayload. Its first 64 bytes hold the magic, the
  // finger at offset 8 and the template count at offset 12, and the whole vector is the room for
  // the packed result.
  std::vector<uint8_t> raw(EncodePayloadBound(kRawLen, PACK_AES) + kRawLen, 0);
  std::memcpy(raw.data(), kMagic, sizeof kMagic);
  PutU32(raw.data() + 8, u.finger);
  PutU32(raw.data() + 12, static_cast<uint32_t>(u.templates));
  std::vector<uint8_t> work(EncodePayloadWorkSize(kRawLen, PACK_AES));
  uint32_t packed = 0;
  EncodePayload(work.data(), static_cast<uint32_t>(work.size()), raw.data(), kRawLen,
                static_cast<uint32_t>(raw.size()), PACK_AES, &packed);
  if (packed == 0) return {};
  // The header holds the marker word, 1, header length 32, the pack type, the low byte of the
  // packed bytes' sum, raw length 64 and the packed length; the packed bytes follow it.
  std::vector<uint8_t> blob(32, 0);
  PutU32(blob.data(), 0xEDDEEDDEu);
  blob[4] = 1;
  blob[5] = 32;
  blob[6] = PACK_AES;
  blob[7] = static_cast<uint8_t>(ByteSum(raw.data(), packed));
  PutU32(blob.data() + 8, kRawLen);
  PutU32(blob.data() + 12, packed);
  blob.insert(blob.end(), raw.begin(), raw.begin() + packed);
  return blob;
}

void RestoreUserFromBlob(Module& m, uint32_t id, const std::vector<uint8_t>& blob) {
  // A blob of 32 bytes or fewer has no payload and is ignored; of the header, only byte 6 (the
  // pack type) is read.
  if (blob.size() <= 32) return;
  std::vector<uint8_t> data(blob.begin() + 32, blob.end());
  uint32_t len = static_cast<uint32_t>(data.size());
  data.resize(len + 4096);
  std::vector<uint8_t> work(DecodePayloadWorkSize(len, static_cast<uint32_t>(data.size())));
  uint32_t n = 0;
  DecodePayload(work.data(), static_cast<uint32_t>(work.size()), data.data(), len, static_cast<uint32_t>(data.size()),
                blob[6], &n);
  // A result under 16 bytes, or one without kMagic, leaves users untouched; otherwise users[id] is
  // created or overwritten.
  if (n < 16 || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0) return;
  User& u = m.users[id];
  u.finger = GetU32(data.data() + 8);
  u.templates = static_cast<int>(GetU32(data.data() + 12));
}

void InstallTemplateCommands(Module& m) {
  m.SetHandler(0x22, ReadEnroll);
  m.SetHandler(0x80, IspClear);
}

}  // namespace sim
