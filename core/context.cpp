// The context block: initialisation, release and every setting call.
#include <cstdlib>
#include <cstring>

#include "core/search_pool.h"
#include "core/store.h"
#include "core/vein_core.h"

// Sets up and adjusts the vein core's context block. Init keeps the caller's header, loads
// defaults into a fresh block or frees the heap of a block initialised before, then runs SetConfig
// and SetExOffset, counts users, allocates the search and store heap blocks and scans the store.
// The per-level thresholds derive from the extraction offsets, so each accepted SetExOffset
// reloads them, while SetThScore overrides them. Record sizes follow MaxReg and MaxUpdate, and the
// process-wide MaxRegCap limits MaxReg across contexts. Release and a failed allocation both give
// the heap back through FreeHeap.
char* VeinCore_GetVersion(char out[7]) {
  std::memcpy(out, "V02.20", 7);
  return out;
}

uint32_t VeinCore_GetContextSize() { return kVeinContextSize; }

// With the default offsets (24, 16) no branch fires: level k gets score 60 + 2k, overlap 78 + k,
// xor step 24 - k and xor total 90 - 2k.
void LoadDefaultThresholds(VeinCoreContext* c) {
  const int x = c->ExOffsetX, y = c->ExOffsetY;
  int score = 60, overlap = 78, xorStep = 24, xorTotal = 90;
  if (y > 24) {
    score = 61;
    overlap = 79;
  }
  if (y > 16) {
    xorStep = 22;
    xorTotal = 82;
  }
  // Tested after the y > 16 case so the larger offset wins: y = 32 ends with 20 and 74, and score
  // 61 and overlap 79.
  if (y > 24) {
    xorStep = 20;
    xorTotal = 74;
  }
  if (x > 32) {
    score += 1;
    overlap += 1;
  }
  for (int k = 0; k < kVeinLevels; ++k) {
    c->ScoreTh[k] = static_cast<uint8_t>(score + 2 * k);
    c->OverlapTh[k] = static_cast<uint8_t>(overlap + k);
    c->XorStepTh[k] = static_cast<uint8_t>(xorStep - k);
    c->XorTotalTh[k] = static_cast<uint8_t>(xorTotal - 2 * k);
  }
}

void LoadDefaultConfig(VeinCoreContext* c) {
  c->MaxReg = 6;
  c->MaxUpdate = 6;
  c->ActiveUpdate = 3;
  c->SettingsMark = kVeinSettingsMark;
  c->MaxUser = 0;
  c->FunConfig = 0;
  c->EnrolRecordSize = kVeinOpenEnrolSize;
  c->UpdateRecordSize = kVeinOpenEnrolSize;
  c->LevelCount = kVeinLevels;
  c->FeatureWidth = kVeinFeatureWidth;
  c->FeatureHeight = kVeinFeatureHeight;
  c->ExOffsetX = 24;
  c->ExOffsetY = 16;
  c->ExOffsetStep = 2;
  c->SmoothPasses = 4;
  c->StretchGain = 200;
  c->Level = 1;
  c->ColourMode = 0;
  // Must follow the ExOffset assignments above, which the thresholds are read from.
  LoadDefaultThresholds(c);
  c->EnrolledUsers = 0;
  c->ReadCallback = nullptr;
  c->WriteCallback = nullptr;
  // OpenEnrol is the record inside the block itself.
}

void VeinCore_SetConfig(VeinCoreContext* ctx, uint8_t maxReg, uint8_t maxUpdate, uint8_t active) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  // A zero argument keeps the current value; ActiveUpdate is only taken together with a nonzero
  // maxUpdate and is clamped to it below.
  if (maxReg) c->MaxReg = maxReg;
  if (maxUpdate) {
    c->MaxUpdate = maxUpdate;
    c->ActiveUpdate = active;
  }
  if (c->MaxReg > kVeinMaxReg) c->MaxReg = kVeinMaxReg;
  if (c->ActiveUpdate > c->MaxUpdate) c->ActiveUpdate = c->MaxUpdate;
  // A context without enrol templates (MaxReg 0) must not take them from every later one.
  if (c->MaxReg >= 1) MaxRegCap = c->MaxReg;
  // With the 1340-byte template and 64-byte header, MaxReg 4 gives 4 x 1340 + 64 = 5424 bytes.
  c->EnrolRecordSize = uint32_t(c->MaxReg) * kVeinTemplateSize + kVeinRecordHeaderSize;
  c->UpdateRecordSize = uint32_t(c->MaxUpdate) * kVeinTemplateSize + kVeinRecordHeaderSize;
  VEIN_LOG(c, "SetConfig:%d, %d, %d, %d, %d\n", c->MaxReg, c->MaxUpdate, c->ActiveUpdate,
           static_cast<int>(c->EnrolRecordSize), static_cast<int>(c->UpdateRecordSize));
}

void VeinCore_SetExOffset(VeinCoreContext* ctx, uint8_t x, uint8_t y, uint8_t step) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  // Zero arguments keep the stored values, so Init can pass the current ones straight back in.
  const int ex = x ? x : c->ExOffsetX;
  const int ey = y ? y : c->ExOffsetY;
  const int es = step ? step : c->ExOffsetStep;
  // The grid must fit the 117 statistics slots of a template; a zero step (a context
  // that never loaded its defaults) has no grid at all.
  if (es == 0 || (ex / es) * (ey / es) >= 118) return;
  c->ExOffsetX = static_cast<uint8_t>(ex);
  c->ExOffsetY = static_cast<uint8_t>(ey);
  c->ExOffsetStep = static_cast<uint8_t>(es);
  // Reloading here discards thresholds set by SetThScore.
  LoadDefaultThresholds(c);
  const int w = c->FeatureWidth;
  // Nine window positions (centre, edge midpoints, corners) as indices x + FeatureWidth * y; ex 24
  // and ey 16 put the centre at 12 + 8 x FeatureWidth.
  const int pos[9][2] = {{ex / 2, ey / 2}, {ex / 2, 0}, {ex / 2, ey}, {0, ey / 2}, {ex, ey / 2},
                         {0, ey},          {ex, ey},    {0, 0},       {ex, 0}};
  for (int i = 0; i < 9; ++i) c->WindowOffsets[i] = static_cast<uint16_t>(pos[i][0] + w * pos[i][1]);
  VEIN_LOG(c, "EXOFFSET:%d, %d, %d\n", ex, ey, es);
}

uint16_t VeinCore_SetThScore(VeinCoreContext* ctx, uint32_t score, uint32_t agree, uint8_t xorStep,
                             uint8_t xorTotal) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  // The end values 0 and 100 of score or agree restore the defaults; any other pair is written
  // unchanged to every level, without the per-level steps.
  if (score == 0 || score == 100 || agree == 0 || agree == 100) {
    LoadDefaultThresholds(c);
    return VEIN_OK;
  }
  for (int k = 0; k < kVeinLevels; ++k) {
    c->ScoreTh[k] = static_cast<uint8_t>(score);
    c->OverlapTh[k] = static_cast<uint8_t>(agree);
    c->XorStepTh[k] = xorStep;
    c->XorTotalTh[k] = xorTotal;
  }
  return VEIN_OK;
}

uint16_t VeinCore_SetSecurity(VeinCoreContext* ctx, uint8_t level) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (c->LevelCount == 0) return VEIN_ERR_FAIL;
  // Levels above the last are clamped: with LevelCount 4, level 9 becomes 3.
  c->Level = level < c->LevelCount - 1 ? level : static_cast<uint8_t>(c->LevelCount - 1);
  return VEIN_OK;
}

uint16_t VeinCore_SetFilterParam(VeinCoreContext* ctx, uint8_t gain, uint8_t passes) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  c->StretchGain = gain;
  c->SmoothPasses = passes;
  return VEIN_OK;
}

uint16_t VeinCore_GetConfig(VeinCoreContext* ctx, uint16_t* funConfig, uint32_t* maxUser, uint16_t* maxReg,
                            uint16_t* tempSize) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (funConfig) *funConfig = c->FunConfig;
  if (maxUser) *maxUser = c->MaxUser;
  if (maxReg) *maxReg = c->MaxReg;
  // Computed from MaxReg, not read from EnrolRecordSize, and cut to 16 bits.
  if (tempSize) *tempSize = static_cast<uint16_t>(c->MaxReg * kVeinTemplateSize + kVeinRecordHeaderSize);
  return VEIN_OK;
}

uint32_t VeinCore_GetUserRecordSize(VeinCoreContext* ctx) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (c->MaxReg >= 1 && c->MaxReg <= kVeinMaxReg) return VeinCore_UserSlotSize(c);
  // Fallback for an out-of-range MaxReg: the slot of six enrol plus six update templates.
  return (6 + 6) * kVeinTemplateSize + 2 * kVeinRecordHeaderSize;  // 16208
}

// An enrolled user's header: tag 0xDD64 and a template count of 1..MaxReg in byte 13.
static bool IsEnrolHeader(const uint8_t* h, unsigned maxReg) {
  return h[0] == 0x64 && h[1] == 0xDD && h[13] >= 1 && h[13] <= maxReg;
}

uint16_t VeinCore_CountUsers(VeinCoreContext* ctx, uint32_t* users, uint32_t* templates) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  const uint32_t slot = VeinCore_UserSlotSize(c);
  uint32_t nUsers = 0, nTemplates = 0;
  // Each header is read into a buffer of its own: the open enrolment stays as it was.
  uint8_t h[kVeinRecordHeaderSize];
  // Without a read callback outside RAM mode each header stays zero and counts no user; in RAM
  // mode each index reads the same open enrolment header.
  for (uint32_t i = 0; i < c->MaxUser; ++i) {
    if (c->RamMode) {
      std::memcpy(h, c->OpenEnrol, sizeof h);
    } else {
      std::memset(h, 0, sizeof h);
      if (c->ReadCallback) c->ReadCallback(c->UserData, h, i * slot, kVeinRecordHeaderSize);
    }
    if (IsEnrolHeader(h, c->MaxReg)) {
      ++nUsers;
      nTemplates += h[13];
    }
  }
  if (users) *users = nUsers;
  if (templates) *templates = nTemplates;
  c->EnrolledUsers = nUsers;
  return VEIN_OK;
}

static void FreeHeap(VeinCoreContext* c) {
  vein::DestroySearchSetup(c);
  std::free(c->SearchScratch);
  std::free(c->SearchOrder);
  std::free(c->UserCounts);
  // Nulling the pointers lets a later release or re-initialisation free them again harmlessly.
  c->SearchScratch = nullptr;
  c->SearchOrder = nullptr;
  c->UserCounts = nullptr;
}

void VeinCore_Release(VeinCoreContext* ctx) { FreeHeap(VeinCore_Ctx(ctx)); }

// Store scan: the enrol and update template counts of every user.
static void ScanStore(VeinCoreContext* c) {
  const uint32_t n = c->MaxUser;
  const uint32_t slot = VeinCore_UserSlotSize(c);
  uint8_t h[16];
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t enrol = 0, update = 0;
    if (c->ReadCallback) {
      c->ReadCallback(c->UserData, h, i * slot, sizeof h);
      if (IsEnrolHeader(h, c->MaxReg)) {
        enrol = h[13];
        // The update header sits right behind the enrol record in the user's slot; it is only read
        // for an enrolled user.
        c->ReadCallback(c->UserData, h, i * slot + c->MaxReg * kVeinTemplateSize + kVeinRecordHeaderSize,
                        sizeof h);
        if (h[0] == 0x64 && h[1] == 0xEE && h[13] >= 1 && h[13] <= c->MaxUpdate) update = h[13];
      }
    }
    c->UserCounts[i] = enrol;
    c->UserCounts[n + i] = update;
  }
}

uint16_t VeinCore_Init(VeinCoreContext* ctx, uint32_t* size, VeinCoreReadCallback read,
                       VeinCoreWriteCallback write, VeinCoreLogCallback log) {
  if (!ctx || !size) return VEIN_ERR_MEMORY;
  // A too-small block reports the size it needs through size.
  if (*size < kVeinContextMinSize) {
    *size = kVeinContextMinSize;
    return VEIN_ERR_MEMORY;
  }
  VeinCoreContext* c = ctx;
  VeinCoreConfig header;
  // Copied before anything is written, since clearing a fresh block would erase the caller's
  // configuration.
  std::memcpy(&header, c, sizeof header);
  c->Initialised = 0;
  DefaultContext.LogCallback = log;
  if (c->SettingsMark != kVeinSettingsMark) {
    // A fresh block: the settings (never the image areas) start from the defaults.
    std::memset(c, 0, kVeinSettingsSize);
    LoadDefaultConfig(c);
  } else {
    // Initialised again without a release: the earlier heap blocks (and search threads)
    // are given back before the new capacity is read.
    FreeHeap(c);
  }
  c->ReadCallback = read;
  c->WriteCallback = write;
  c->LogCallback = log;
  // Only a tagged header overrides the defaults; ActiveUpdate takes MaxUpdate here.
  if (header.Tag == kVeinConfigTag) {
    c->MaxUser = header.MaxUser;
    c->FunConfig = header.FunConfig;
    if (header.MaxReg) c->MaxReg = header.MaxReg;  // 0 keeps the default of 6
    c->UserData = header.UserData;
    c->MaxUpdate = header.MaxUpdate;
    c->ActiveUpdate = header.MaxUpdate;
  }
  // Clamped before SetConfig, which recomputes the record sizes from the clamped values.
  if (c->MaxReg > MaxRegCap) c->MaxReg = MaxRegCap;
  if (c->MaxReg > kVeinMaxReg) c->MaxReg = kVeinMaxReg;
  if (c->ActiveUpdate > 6) c->ActiveUpdate = 6;
  VeinCore_SetConfig(c, c->MaxReg, c->MaxUpdate, c->ActiveUpdate);
  VeinCore_SetExOffset(c, c->ExOffsetX, c->ExOffsetY, c->ExOffsetStep);
  if (log) {
    const uint32_t enrolAll = c->EnrolRecordSize * c->MaxUser;
    const uint32_t updateAll = c->UpdateRecordSize * c->MaxUser;
    const uint32_t total = (c->EnrolRecordSize + c->UpdateRecordSize) * c->MaxUser;
    log("VeinCore Init Ok, MaxUser:%d, MaxReg:%d, MaxUpdate:%d, FunConfig:0x%x\n", static_cast<int>(c->MaxUser),
        c->MaxReg, c->ActiveUpdate, c->FunConfig);
    log("********************************************************\n");
    log("VeinLib:%s,%s\n", __DATE__, __TIME__);
    log("VeinSaveData_t:%d\n", static_cast<int>(c->MaxReg * kVeinTemplateSize + kVeinRecordHeaderSize));
    log("EnrollSize %d, UpdateSize %d, TotalSize %d\n", static_cast<int>(enrolAll), static_cast<int>(updateAll),
        static_cast<int>(total));
  }
  // Either callback missing puts the context in RAM mode, with the open enrolment as its only
  // record.
  c->RamMode = (read && write) ? 0 : 1;
  VeinCore_CountUsers(c, nullptr, nullptr);
  c->Initialised = 1;
  // Replaces the Level set earlier: MaxUser 300, for example, gives level 1, and above 1000 gives
  // 3.
  c->Level = c->MaxUser <= 100 ? 0 : c->MaxUser <= 500 ? 1 : c->MaxUser <= 1000 ? 2 : 3;

  const size_t n = c->MaxUser;
  c->SearchScratch = static_cast<uint8_t*>(std::calloc(vein::SearchScratchBytes(c->MaxUser), 1));
  // The store's work (scratch record, RAM mode's open enrolment) follows the counts.
  c->UserCounts = static_cast<uint8_t*>(std::calloc(vein::StoreWorkOffset(c->MaxUser) + vein::kStoreWorkBytes, 1));
  // One entry beyond MaxUser, so a count of zero still allocates.
  c->SearchOrder = static_cast<uint16_t*>(std::calloc(n + 1, sizeof(uint16_t)));
  if (!c->SearchScratch || !c->UserCounts || !c->SearchOrder) {
    // Without its heap blocks the context cannot search: it stays unusable.
    FreeHeap(c);
    c->Initialised = 0;
    return VEIN_ERR_MEMORY;
  }
  // The search setup and ScanStore both need the heap blocks allocated just above.
  vein::CreateSearchSetup(c);
  ScanStore(c);
  uint32_t enrolled = 0;
  // The search starts in index order.
  for (uint32_t i = 0; i < c->MaxUser; ++i) {
    c->SearchOrder[i] = static_cast<uint16_t>(i);
    if (c->UserCounts[i]) ++enrolled;
  }
  VEIN_LOG(c, "USERNUM:%d\n", static_cast<int>(enrolled));
  BuildFilterTables();
  return VEIN_OK;
}

uint16_t BuildConfigAnswer(VeinCoreContext* /*ctx*/, uint8_t block[36], uint8_t flag) {
  // A nonzero flag only reports the answer size and leaves the block untouched.
  if (flag != 0) return 36;
  uint8_t challenge[8], config[6];
  std::memcpy(challenge, block, 8);
  std::memcpy(config, block + 8, 6);
  // Challenge and configuration are saved first because the block is cleared and rewritten in
  // place: tag in bytes 0 and 1, challenge in 2 to 9, answer in 10 to 25, configuration in 28 to
  // 33.
  std::memset(block, 0, 36);
  block[0] = static_cast<uint8_t>(kConfigAnswerTag);
  block[1] = static_cast<uint8_t>(kConfigAnswerTag >> 8);
  std::memcpy(block + 2, challenge, 8);
  // answer[k] = rotl(challenge[k mod 8] ^ 0xA5, k mod 8) + 17 k, modulo 256
  for (int k = 0; k < 16; ++k) {
    const unsigned v = challenge[k & 7] ^ 0xA5u;
    const unsigned r = k & 7;
    // Masking the right shift with 7 makes a zero rotation shift by 0, so at k = 0 the answer byte
    // is just challenge[0] ^ 0xA5.
    const unsigned rot = ((v << r) | (v >> ((8 - r) & 7))) & 0xFFu;
    block[10 + k] = static_cast<uint8_t>(rot + 17u * k);
  }
  std::memcpy(block + 28, config, 6);
  return 36;
}
