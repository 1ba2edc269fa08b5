// The cascade of the 1:N search over one user's templates: stored statistics, four phases
// of sampled pixels against cumulative bounds, the centre region, the bands, the full
// score, then the refinement around positions that score well.
#include "core/search_scan.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "core/store.h"

namespace vein {

namespace {
const uint8_t kZeroTemplate[kTemplateSize] = {};
}

UserScanner::UserScanner(const SearchPlan& plan, UserTally* tally, VeinSearch* r, std::vector<ScanEvent>* events,
                         uint8_t* image)
    : p_(plan), c_(plan.c), tally_(tally), r_(r), events_(events), image_(image) {}

// Reads the template in place when the store's bytes are at hand (a read past the store
// gives the zeros the library's read callback gives), else through the loader.
bool UserScanner::LoadTemplate(uint32_t i, bool update, int slot) {
  unpacked_ = masked_ = false;
  bool ok;
  if (p_.store && StoreMode(c_)) {
    const uint32_t at = update ? UserOffset(c_, i) + (c_->MaxReg + slot) * kTemplateSize + 2 * kHeaderSize + 16
                               : UserOffset(c_, i) + kHeaderSize + kTemplateSize * slot + 16;
    tpl_ = uint64_t(at) + (kTemplateSize - 38) <= p_.storeSize ? p_.store + at - 16 : kZeroTemplate;
    ok = Rd16(tpl_ + kStatsPart) == kStatsTag;
  } else {
    tpl_ = buf_;
    ok = LoadTemplateRecord(c_, i, update, static_cast<uint8_t>(slot), buf_, kTemplateSize) == VEIN_OK;
  }
  if (ok) {
    lastOk_.any = true;
    lastOk_.update = update;
    lastOk_.user = i;
    lastOk_.slot = slot;
    lastOk_.bits = tpl_;
  }
  lastOk_.inBuffer = ok || tpl_ != buf_;
  return ok;
}

void UserScanner::Prefetch(uint32_t i) const {
  if (!p_.store || !StoreMode(c_) || i >= c_->MaxUser) return;
  const int enrol = EnrolCount(c_, i);
  if (enrol == 0) return;
  for (int k = 0; k < p_.templates; ++k) {
    if (!TemplateCounted(c_, i, k, enrol)) continue;
    const bool isUpdate = k < c_->ActiveUpdate;
    const int slot = isUpdate ? k : k - c_->ActiveUpdate;
    const uint64_t at = isUpdate ? uint64_t(UserOffset(c_, i)) + (c_->MaxReg + slot) * kTemplateSize + 2 * kHeaderSize
                                 : uint64_t(UserOffset(c_, i)) + kHeaderSize + kTemplateSize * slot;
    if (at + kTemplateSize > p_.storeSize) continue;
    for (uint32_t b = 16; b < kStatsOffset + 2 * kLoadedStatSlots; b += 64) __builtin_prefetch(p_.store + at + b);
  }
}

bool UserScanner::ReadHeader(uint32_t i, uint8_t* header) const {
  if (!StoreMode(c_)) {
    std::memcpy(header, c_->OpenEnrol, kHeaderSize);
  } else if (p_.store) {
    const uint32_t at = UserOffset(c_, i);
    if (uint64_t(at) + kHeaderSize <= p_.storeSize)
      std::memcpy(header, p_.store + at, kHeaderSize);
    else
      std::memset(header, 0, kHeaderSize);
  } else {
    StorageRead(c_, header, UserOffset(c_, i), kHeaderSize);
  }
  return IsEnrolled(header, c_->MaxReg) && PassesFilter(p_.filter, header);
}

void UserScanner::Unpack() {
  if (!unpacked_) UnpackBits(tpl_ + kCharaBitsOffset, image_, c_->FeatureWidth, c_->FeatureHeight);
  unpacked_ = true;
}

void UserScanner::UnpackLast() {
  if (!lastOk_.any) return;
  if (!lastOk_.inBuffer)
    LoadTemplateRecord(c_, lastOk_.user, lastOk_.update, static_cast<uint8_t>(lastOk_.slot), buf_, kTemplateSize);
  UnpackBits(lastOk_.bits + kCharaBitsOffset, image_, c_->FeatureWidth, c_->FeatureHeight);
}

void UserScanner::Finish(ScoreTerms* s, const ProbeWindow& w) const {
  ApplyBackgroundCorrection(s, p_.bgLimit);
  if (w.slack > 0 && s->U > w.slack && s->V > w.slack) {
    s->U -= w.slack;
    s->V -= w.slack;
  }
}

bool UserScanner::Rules(uint32_t i, int k, int slot, const ScoreTerms& s, int step) {
  UserTally& t = tally_[i];
  if (s.U >= p_.Z && s.V >= p_.Z && s.o >= p_.A) {
    ++t.Hits;
    if (t.Hits >= 3) {
      if (r_) {
        r_->UserId = i + 1;
        RecordScores(r_, slot, s);
        VEIN_LOG(c_, "1:N->A:%d, %d,%d,%d,%d,%d,%d\n", i + 1, slot, s.U, s.V, s.o, s.Y, step);
      } else {
        events_->push_back({ScanEvent::kMatchA, static_cast<uint8_t>(slot), static_cast<uint8_t>(step), i, s});
      }
      return true;
    }
  }
  if (RuleB(s, p_.Z, p_.A, 5) && Hit(i, k, s, ScanEvent::kMatchB, "1:N->B:%d, %d,%d,%d,%d, %d\n")) return true;
  if (RuleC(s, p_.Z, p_.A, 5) && Hit(i, k, s, ScanEvent::kMatchC, "1:N->C:%d, %d,%d,%d,%d, %d\n")) return true;
  return false;
}

// A queued hit can only matter when it beats the user's earlier hits: the record's best
// agreement is at least theirs by the time the replay reaches it.
bool UserScanner::Hit(uint32_t i, int k, const ScoreTerms& s, ScanEvent::Kind kind, const char* fmt) {
  UserTally& t = tally_[i];
  ++t.Hits;
  if (r_) {
    if (s.o > r_->CustomOverlap) {
      RecordScores(r_, k, s);
      r_->RangeEnd = i + 1;
      PushCandidate(c_, static_cast<uint16_t>(i + 1));
    }
  } else if (s.o > userBest_) {
    userBest_ = s.o;
    events_->push_back({ScanEvent::kRecord, static_cast<uint8_t>(k), 0, i, s});
  }
  if (t.Hits >= 13) {
    if (r_) {
      r_->UserId = i + 1;
      PushCandidate(c_, static_cast<uint16_t>(i + 1));
      VEIN_LOG(c_, fmt, i + 1, k, s.U, s.V, s.o, s.Y);
    } else {
      events_->push_back({kind, static_cast<uint8_t>(k), 0, i, s});
    }
    return true;
  }
  return false;
}

// Differing pixels of the sampled columns 0, 8, ..., 88 (odd false) or 4, 12, ..., 92
// (odd true) of the window rows from row0 on in steps of 8, all inside the window.
int UserScanner::SampledXor(const ProbeWindow& w, const GridPos& pos, int row0, bool odd) const {
  const int col = pos.col + (odd ? 4 : 0);
  const int phase = col & 7, shift = col >> 3;
  const uint16_t* probe = odd ? w.s.odd : w.s.even;
  const uint16_t mask = odd ? p_.mask2 : p_.mask1;
  int n = 0;
  for (int r = row0; r < p_.H; r += 8) n += Pop12((probe[r / 4] ^ (masks_.m[pos.row + r][phase] >> shift)) & mask);
  return n;
}

// The same count from the sample lanes of a wide grid.
int UserScanner::LaneXor(const ProbeWindow& w, const GridPos& pos, int row0, bool odd) const {
  const int lane = (pos.col + (odd ? 4 : 0)) / 2;
  const uint16_t* probe = odd ? w.s.odd : w.s.even;
  const uint16_t* t = &lanes_.lanes[static_cast<unsigned>(pos.row + row0) / 2][lane];
  int n = 0;
  for (int r = row0; r < p_.H; r += 8, t += 4 * 16) n += Pop12(probe[r / 4] ^ *t);
  return n;
}

// The cascade at one grid position; true on a match.
bool UserScanner::Cascade(uint32_t i, int k, int slot, const ProbeWindow& w, int g, const uint16_t* twoPhases) {
  const int stat = Rd16(tpl_ + kStatsOffset + 2 * g);
  if (std::abs(stat - w.Pc) > p_.statTol) return false;
  const GridPos& pos = p_.grid[g];
  int sampled;
  if (twoPhases) {
    // Within both bounds, or the prefilter would not have passed the position.
    sampled = twoPhases[pos.col / 2];
    sampled += LaneXor(w, pos, 4, false);
    if (sampled > 3 * p_.X1 + 4) return false;
    sampled += LaneXor(w, pos, 4, true);
  } else {
    if (!masked_) BuildSampleMasks(tpl_ + kCharaBitsOffset, &masks_);
    masked_ = true;
    sampled = SampledXor(w, pos, 0, false);
    if (sampled > p_.X1 + 4) return false;
    sampled += SampledXor(w, pos, 0, true);
    if (sampled > 2 * p_.X1 + 4) return false;
    sampled += SampledXor(w, pos, 4, false);
    if (sampled > 3 * p_.X1 + 4) return false;
    sampled += SampledXor(w, pos, 4, true);
  }
  if (sampled > p_.X4 + 4) return false;
  Unpack();
  const int fw = p_.fw, W = p_.W, H = p_.H, h4 = p_.h4, w4 = p_.w4;
  const uint8_t* pw = w.pixels;
  const uint8_t* tw = image_ + pos.row * fw + pos.col;

  OverlapTotals centre{0, 0, 0, 0};
  OverlapCounts(tw + h4 * fw, pw + h4 * fw, H - 2 * h4, w4, W - w4, fw, fw, &centre);
  const int sc = static_cast<int>(centre.S);
  if (2 * sc <= w.Pc && 2 * sc <= stat) return false;
  if (static_cast<int>(centre.X) > p_.centreBound) return false;

  OverlapTotals band{0, 0, 0, 0};
  OverlapCounts(tw, pw, h4, 0, W, fw, fw, &band);
  int S = sc + static_cast<int>(band.S);
  int T = stat + static_cast<int>(band.T);
  if (2 * S + 20 < T) return false;
  const int bottom = H - h4;
  OverlapCounts(tw + bottom * fw, pw + bottom * fw, h4, 0, W, fw, fw, &band);
  S = sc + static_cast<int>(band.S);
  T = stat + static_cast<int>(band.T);
  if (2 * S < T) return false;
  const int sideRows = H / 2;  // rows H/4 .. H/2 + H/4 - 1
  OverlapCounts(tw + h4 * fw, pw + h4 * fw, sideRows, 0, w4, fw, fw, &band);
  OverlapCounts(tw + h4 * fw, pw + h4 * fw, sideRows, W - w4, W, fw, fw, &band);
  S = sc + static_cast<int>(band.S);
  T = stat + static_cast<int>(band.T);
  const uint32_t X = centre.X + band.X;

  ScoreTerms s = ScoreFromCounts(static_cast<uint32_t>(S), static_cast<uint32_t>(T), w.P, X, p_.area);
  Finish(&s, w);
  if (Rules(i, k, slot, s, 0)) return true;

  // Refinement around a position that scores well: single-pixel moves from the grid
  // origin, scored on plain counts over the whole windows.
  static const int kMoves[6][2] = {{1, 0}, {0, 1}, {1, 1}, {2, 0}, {0, 2}, {2, 2}};
  for (int step = 0;; ++step) {
    if (!PassesRefineGate(s.U, s.V, s.o)) break;
    TallyRefined(&tally_[i], s.U, s.V, s.o);
    // Moves that would leave the image are skipped; the next one is tried.
    int col = 0, row = 0;
    do {
      if (step >= p_.refineLimit) return false;
      col = pos.col + kMoves[step][0];
      row = pos.row + kMoves[step][1];
      if (p_.InsideImage(col, row)) break;
      ++step;
    } while (true);
    OverlapTotals all{0, 0, 0, 0};
    OverlapCounts(image_ + row * fw + col, pw, H, 0, W, fw, fw, &all);
    s = ScoreFromCounts(all.S, all.T, all.P, all.X, p_.area);
    Finish(&s, w);
    if (Rules(i, k, slot, s, step + 1)) return true;
  }
  return false;
}

// Every window of template k in order, every grid position of a window in number order,
// as far as a match. A window that lies above or below every stored statistic of the
// template is passed over: the cascade's first test at every position at once. On a wide
// grid the first two sampled phases of every position of every window are taken at once,
// and only the positions within their bounds run the rest of the cascade, from their
// count; a window where none is within them ends at once.
bool UserScanner::ScanTemplate(uint32_t i, int k, int slot) {
  const StatRange stats = StatRangeOf(tpl_ + kStatsOffset, p_.gridCount);
  int windows[9];
  const ProbeSamples* probes[9];
  int n = 0;
  for (int j = 0; j < p_.windows; ++j) {
    if (!p_.win[j].used || !stats.Meets(p_.win[j].Pc, p_.statTol)) continue;
    windows[n] = j;
    probes[n++] = &p_.win[j].s;
  }
  if (n == 0) return false;
  static const GridPrefilterForm wide = WideGridPrefilter();
  if (!p_.wideGrid || !wide.fn) {
    for (int m = 0; m < n; ++m)
      for (int g = 0; g < p_.gridCount; ++g)
        if (p_.grid[g].inside && Cascade(i, k, slot, p_.win[windows[m]], g, nullptr)) return true;
    return false;
  }
  wide.fill(tpl_ + kCharaBitsOffset, &lanes_);
  const int rows = p_.ny;
  for (uint32_t any = wide.fn(lanes_, probes, n, p_.gridRows, rows, p_.H, p_.X1 + 4, 2 * p_.X1 + 4, pass_, sums_);
       any; any &= any - 1) {
    const int m = __builtin_ctz(any);
    const ProbeWindow& w = p_.win[windows[m]];
    for (int gr = 0; gr < rows; ++gr) {
      const int at = m * rows + p_.passOfRow[gr];
      // Lane order to grid-column order, so that the positions run in number order.
      uint32_t columns = 0;
      for (uint32_t lanes = pass_[at] & p_.gridLanes; lanes; lanes &= lanes - 1)
        columns |= 1u << p_.columnOfLane[__builtin_ctz(lanes)];
      for (; columns; columns &= columns - 1)
        if (Cascade(i, k, slot, w, gr * p_.nx + __builtin_ctz(columns), sums_[at])) return true;
    }
  }
  return false;
}

bool UserScanner::ScanUser(uint32_t i) {
  userBest_ = 0;
  if (StoreMode(c_) && EnrolCount(c_, i) == 0) return false;
  if (p_.filter.on) {
    uint8_t header[kHeaderSize];
    if (!ReadHeader(i, header)) return false;
  }
  const int enrolled = StoreMode(c_) ? EnrolCount(c_, i) : c_->OpenEnrol[kHdrCount];
  for (int k = 0; k < p_.templates; ++k) {
    if (!TemplateCounted(c_, i, k, enrolled)) continue;
    const bool update = k < c_->ActiveUpdate;
    const int slot = update ? k : k - c_->ActiveUpdate;
    if (LoadTemplate(i, update, slot) && ScanTemplate(i, k, slot)) return true;
  }
  return false;
}

StatRange StatRangePortable(const uint8_t* stats, int count) {
  StatRange r{0xFFFF, 0};
  for (int g = 0; g < count; ++g) {
    const int v = Rd16(stats + 2 * g);
    if (v < r.min) r.min = v;
    if (v > r.max) r.max = v;
  }
  return r;
}

StatRange StatRangeOf(const uint8_t* stats, int count) {
  static const StatRangeKernel kernel = StatRangeForm();
  return kernel(stats, count);
}

void BuildGridLanes(const SampleMasks& m, uint16_t mask, uint16_t* lanes, int stride, int count) {
  for (int R = 0; R < kMaskRows; R += 2) {
    for (int l = 0; l < count; ++l) {
      const int col = 2 * l;
      lanes[R * stride + l] = static_cast<uint16_t>((m.m[R][col & 7] >> (col >> 3)) & mask);
    }
  }
}

void FillGridLanesPortable(const uint8_t* bits, GridLanes* t) {
  SampleMasks m;
  BuildSampleMasks(bits, &m);
  BuildGridLanes(m, 0xFFF, &t->lanes[0][0], 8, 16);
  for (int l = 0; l < 16; ++l) t->lanes[kGridLaneRows - 1][l] = 0;
  for (int i = 0; i < kGridLaneRows; ++i)
    for (int l = 0; l < 16; ++l) {
      const int v = t->lanes[i][l], next = i + 4 < kGridLaneRows ? t->lanes[i + 4][l] : 0;
      t->low[i][l] = static_cast<uint8_t>(v & 0xF);
      t->low[i][16 + l] = static_cast<uint8_t>(v >> 8 & 0xF);
      t->pairs[i][l] = static_cast<uint8_t>(v >> 4 & 0xF);
      t->pairs[i][16 + l] = static_cast<uint8_t>(next >> 4 & 0xF);
    }
}

void SplitProbeSamples(ProbeSamples* s, int H) {
  const int rows = (H + 7) / 8;
  // The sixteen tables made once: they are copied for every window of every search, 1:1
  // included, where counting them out each time cost as much as the comparison.
  static constexpr auto kTables = [] {
    std::array<std::array<uint8_t, 16>, 16> t{};
    for (int n = 0; n < 16; ++n)
      for (int x = 0; x < 16; ++x)
        for (int b = x ^ n; b; b &= b - 1) ++t[n][x];
    return t;
  }();
  const auto table = [](uint8_t* out, int nibble) { std::memcpy(out, kTables[nibble].data(), 16); };
  for (int side = 0; side < 2; ++side) {
    const uint16_t* probe = side ? s->odd : s->even;
    ProbeSamples::Tables& t = side ? s->oddTables : s->evenTables;
    t = {};
    for (int q = 0; q < rows && q < kMaskRows / 8; ++q) {
      table(t.low[q], probe[2 * q] & 0xF);
      table(t.low[q] + 16, probe[2 * q] >> 8 & 0xF);
      if (q % 2) continue;
      table(t.pairs[q / 2], probe[2 * q] >> 4 & 0xF);
      if (q + 1 < rows) table(t.pairs[q / 2] + 16, probe[2 * q + 2] >> 4 & 0xF);
    }
  }
}

namespace {

uint32_t WindowPrefilterPortable(const GridLanes& t, const ProbeSamples& probe, const int* rows, int count, int H,
                                 int bound1, int bound2, uint32_t* pass, uint16_t (*sums)[16]) {
  const uint16_t (*lanes)[16] = t.lanes;
  uint32_t any = 0;
  for (int g = 0; g < count; ++g) {
    pass[g] = 0;
    for (int l = 0; l < 14; ++l) {
      int n = 0;
      for (int r = 0; r < H; r += 8) n += Pop12(probe.even[r / 4] ^ lanes[(rows[g] + r) / 2][l]);
      if (n > bound1) continue;
      for (int r = 0; r < H; r += 8) n += Pop12(probe.odd[r / 4] ^ lanes[(rows[g] + r) / 2][l + 2]);
      sums[g][l] = static_cast<uint16_t>(n);
      if (n <= bound2) pass[g] |= 1u << l;
    }
    any |= pass[g];
  }
  return any;
}

}  // namespace

uint32_t GridPrefilterPortable(const GridLanes& t, const ProbeSamples* const* probes, int windows, const int* rows,
                               int count, int H, int bound1, int bound2, uint32_t* pass, uint16_t (*sums)[16]) {
  return EveryWindow(WindowPrefilterPortable, t, probes, windows, rows, count, H, bound1, bound2, pass, sums);
}

uint32_t ShiftRowPrefilterPortable(const uint16_t* even, const uint16_t* odd, int stride, const uint16_t* probeEven,
                                   const uint16_t* probeOdd, int dy, int H, int bound) {
  uint32_t pass = 0;
  for (int l = 0; l < 16; ++l) {
    int n = 0;
    for (int r = 0; r < H; r += 4) {
      const int at = (dy + r) * stride + l;
      n += Pop12(probeEven[r / 4] ^ even[at]) + Pop12((probeEven[r / 4] ^ even[at]) >> 12);
      n += Pop12(probeOdd[r / 4] ^ odd[at]) + Pop12((probeOdd[r / 4] ^ odd[at]) >> 12);
    }
    if (n <= bound) pass |= 1u << l;
  }
  return pass;
}

}  // namespace vein
