// The handle table of the text API.
#include "library/text_api/text_api.h"

namespace {
// A handle number is uses x 8192 + slot; uses runs 1..kMaxUses, so every number is a
// positive 31-bit value and a slot's numbers repeat only after kMaxUses registrations.
constexpr uint32_t kMaxUses = (1u << 18) - 1;
// The low 13 bits of a handle are the slot and the higher bits its use count. For example, slot 5
// in its third use gives 3 * 8192 + 5 = 24581.
constexpr uint32_t kSlotBits = 13;
static_assert((1 << kSlotBits) == FvHandleTable::kSlots, "the slot is the low part of a handle");
}  // namespace

int FvHandleTable::SlotOf(int handle) const {
  if (handle <= 0) return -1;
  uint32_t n = static_cast<uint32_t>(handle);
  int slot = static_cast<int>(n & (kSlots - 1));
  const Slot& s = slots_[slot];
  // A handle from an earlier use of the slot fails here, because the slot's use count has moved on
  // since then.
  if (!s.record || s.uses != (n >> kSlotBits)) return -1;
  return slot;
}

// Returns 0 for a null record, -2 when the record already sits in a slot, -1 when all 8192 slots
// are taken, else the new handle. The scan checks every slot for a duplicate before taking the
// first free one.
int FvHandleTable::Register(void* record, FvRecordKind kind) {
  if (!record) return 0;
  int free = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (slots_[i].record == record) return -2;
    if (!slots_[i].record && free < 0) free = i;
  }
  if (free < 0) return -1;
  Slot& s = slots_[free];
  // The count wraps to 1, never 0. The largest handle, kMaxUses shifted by 13 plus 8191, is
  // therefore 2^31 - 1 and still fits a positive int.
  s.uses = s.uses >= kMaxUses ? 1 : s.uses + 1;
  s.record = record;
  s.kind = kind;
  ++used_;
  return static_cast<int>((s.uses << kSlotBits) | static_cast<uint32_t>(free));
}

void* FvHandleTable::Find(int handle, FvRecordKind kind) const {
  int slot = SlotOf(handle);
  // A handle of the other kind yields null, so a vein-library handle never passes for a device
  // record.
  if (slot < 0 || slots_[slot].kind != kind) return nullptr;
  return slots_[slot].record;
}

FvRecordKind FvHandleTable::KindOf(int handle) const {
  int slot = SlotOf(handle);
  return slot < 0 ? FvRecordKind::None : slots_[slot].kind;
}

int FvHandleTable::Unregister(int handle) {
  // Handle 0 counts as nothing to free. A freed slot keeps its use count, so its next registration
  // gives a different number.
  if (handle == 0) return 0;
  int slot = SlotOf(handle);
  if (slot < 0) return -1;
  slots_[slot].record = nullptr;
  slots_[slot].kind = FvRecordKind::None;
  --used_;
  return 0;
}

FvHandleTable& FvHandles() {
  static FvHandleTable table;
  return table;
}

int RegisterFvHandle(void* record, FvRecordKind kind) { return FvHandles().Register(record, kind); }
void* FindFvHandle(int handle, FvRecordKind kind) { return FvHandles().Find(handle, kind); }
int UnregisterFvHandle(int handle) { return FvHandles().Unregister(handle); }
DeviceHandle* FindFvDevice(int handle) { return static_cast<DeviceHandle*>(FindFvHandle(handle, FvRecordKind::Device)); }
VeinLibHandle* FindFvVeinLib(int handle) {
  return static_cast<VeinLibHandle*>(FindFvHandle(handle, FvRecordKind::VeinLib));
}
