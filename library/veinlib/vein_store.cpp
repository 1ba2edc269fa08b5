// The in-memory template store behind the core's two store callbacks.
#include <cstdlib>
#include <cstring>

#include "library/veinlib/veinlib.h"

namespace {
// The block's size sits in front of the bytes the core sees, so that the callbacks,
// which receive only the store's address, can bound every access by it.
constexpr size_t kStorePrefix = 16;

uint64_t& SizeOf(uint8_t* store) { return *reinterpret_cast<uint64_t*>(store - kStorePrefix); }

bool Inside(const uint8_t* store, uint32_t offset, uint16_t length) {
  return store && uint64_t(offset) + length <= TemplateStoreSize(store);
}
}  // namespace

uint8_t* AllocTemplateStore(uint64_t bytes) {
  auto* block = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(bytes) + kStorePrefix));
  if (!block) return nullptr;
  uint8_t* store = block + kStorePrefix;
  SizeOf(store) = bytes;
  return store;
}

void FreeTemplateStore(uint8_t* store) {
  if (store) std::free(store - kStorePrefix);
}

uint64_t TemplateStoreSize(const uint8_t* store) {
  return store ? SizeOf(const_cast<uint8_t*>(store)) : 0;
}

// A slot size raised beyond what the store was sized for (a larger MaxUpdate) moves the
// last users' offsets past the end: such reads give an empty slot, such writes are lost.
void StoreReadCallback(void* userData, uint8_t* buffer, uint32_t offset, uint16_t length) {
  const auto* store = static_cast<const uint8_t*>(userData);
  if (!buffer) return;
  if (!Inside(store, offset, length)) {
    std::memset(buffer, 0, length);
    return;
  }
  std::memcpy(buffer, store + offset, length);
}

void StoreWriteCallback(void* userData, const uint8_t* buffer, uint32_t offset, uint16_t length) {
  auto* store = static_cast<uint8_t*>(userData);
  if (!buffer || !Inside(store, offset, length)) return;
  std::memcpy(store + offset, buffer, length);
}
