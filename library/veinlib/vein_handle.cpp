// Opening and closing a PC vein library.
#include <cstdlib>
#include <cstring>

#include "library/util/util.h"
#include "library/veinlib/veinlib.h"

namespace {

void FreeHandle(VeinLibHandle* h) {
  FreeTemplateStore(h->TemplateStore);
  std::free(h->CoreContext);
  std::free(h);
}

// Enrol and update templates per user by library size.
void RecordsFor(uint32_t users, uint8_t* maxReg, uint8_t* maxUpdate) {
  *maxReg = users <= 500 ? 6 : 3;
  *maxUpdate = users <= 1000 ? 6 : 3;
}

// Threads of the 1:N search: the setting KESTRUM_SEARCH_THREADS (1 turns them off), by
// default one a core (0).
uint32_t SearchThreadsSetting() {
  const char* env = std::getenv("KESTRUM_SEARCH_THREADS");
  if (!env || !*env) return 0;
  char* end = nullptr;
  const unsigned long n = std::strtoul(env, &end, 10);
  if (*end != '\0' || n > kVeinMaxSearchThreads) return 0;
  return static_cast<uint32_t>(n);
}

}  // namespace

int NQ_GetVeinLibVer(char* out) {
  if (!out) return NQ_ERR_PARAM;
  VeinCore_GetVersion(out);
  return 0;
}

int NQ_RamMode(int, int) { return 0; }

int NQ_CreateVein(VeinLibHandle** out, unsigned int users) {
  if (!out || users > kVeinLibMaxUsers) return NQ_ERR_PARAM;
  char version[8];
  WriteDebugLog("VeinCoreVer:%s UserNum %d\n", VeinCore_GetVersion(version), static_cast<int>(users));
  WriteDebugLog("Release:%s, %s\n", __DATE__, __TIME__);

  auto* h = static_cast<VeinLibHandle*>(std::calloc(1, sizeof(VeinLibHandle)));
  if (!h) {
    WriteDebugLog("1-memory error!\n");
    return NQ_ERR_MEMORY;
  }
  const uint32_t contextSize = VeinCore_GetContextSize();
  h->CoreContext = static_cast<VeinCoreContext*>(std::calloc(1, contextSize));
  if (!h->CoreContext) {
    WriteDebugLog("2-memory error!\n");
    FreeHandle(h);
    return NQ_ERR_MEMORY;
  }
  VeinCoreConfig header{};
  header.Tag = kVeinConfigTag;
  header.FunConfig = 0x100;
  VeinCoreReadCallback read = nullptr;
  VeinCoreWriteCallback write = nullptr;
  if (users <= 1) {
    // One user lives in the core's open record alone.
    header.MaxUser = 1;
    header.MaxReg = 6;
    header.MaxUpdate = 6;
  } else {
    // A fixed 16208 bytes a user: the record size of a null context would follow whatever
    // a null-context call left in the core's default context.
    h->TemplateStore = AllocTemplateStore(uint64_t(users) * kVeinLibStoreBytesPerUser);
    if (!h->TemplateStore) {
      WriteDebugLog("3-memory error!\n");
      FreeHandle(h);
      return NQ_ERR_MEMORY;
    }
    header.MaxUser = users;
    RecordsFor(users, &header.MaxReg, &header.MaxUpdate);
    read = StoreReadCallback;
    write = StoreWriteCallback;
  }
  header.UserData = h->TemplateStore;
  std::memcpy(h->CoreContext, &header, sizeof header);

  uint32_t size = contextSize;
  const uint16_t r = VeinCore_Init(h->CoreContext, &size, read, write, WriteDebugLog);
  if (r != 0) {
    WriteDebugLog("VeinLib Open fail! ret = 0x%X\n", r);
    VeinCore_Release(h->CoreContext);
    FreeHandle(h);
    *out = nullptr;
    return r;
  }
  if (h->TemplateStore) {
    // The store is ours and in memory: the 1:N search may read it in place, on threads.
    VeinCore_SetStoreMemory(h->CoreContext, h->TemplateStore, TemplateStoreSize(h->TemplateStore));
    VeinCore_SetSearchThreads(h->CoreContext, SearchThreadsSetting());
  }
  *out = h;
  h->ThresholdScore = 100;
  h->SecurityLevel = 100;
  uint16_t funConfig = 0, maxReg = 0, tempSize = 0;
  uint32_t maxUser = 0;
  VeinCore_GetConfig(h->CoreContext, &funConfig, &maxUser, &maxReg, &tempSize);
  WriteDebugLog("VeinLib Open success!\n");
  WriteDebugLog("MaxUser %d, MaxReg %d, FunConfig %x, TempSize %d\n", static_cast<int>(maxUser), maxReg, funConfig,
                tempSize);
  h->MaxUser = maxUser;
  return 0;
}

int NQ_DestroyVein(VeinLibHandle* h) {
  WriteDebugLog("NQ_DestroyVein\n");
  if (!h) return 0;
  VeinCore_Release(h->CoreContext);
  FreeHandle(h);
  return 0;
}
