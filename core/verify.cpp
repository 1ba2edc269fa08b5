// 1:1 verification: the probe against the templates of one user or a small range of
// users, over a grid of shifts, with hit rules that accept at once and a ranking of the
// near misses when no rule is met.
#include <cstring>

#include "core/match.h"
#include "core/records.h"
#include "core/sample_masks.h"
#include "core/search_decision.h"
#include "core/search_filter.h"
#include "core/search_scan.h"
#include "core/store.h"

using namespace vein;

namespace {

constexpr uint32_t kRecordCopy = kVeinOpenEnrolSize;  // the tallies follow the record copy
constexpr int kMaxTemplates = 6 + 6;                   // ActiveUpdate + MaxReg
constexpr int kSampleRows = kMaskRows / 4 + 1;

inline int Pop15(uint32_t v) { return Pop12(v) + Pop12(v >> 12); }

// The prefilter's sampled pixels (every 4th row and column) of one probe window as bit
// masks: columns 0, 8, 16, ... (even) and 4, 12, 20, ... (odd) of rows 0, 4, 8, ...
struct WindowSamples {
  uint16_t even[kSampleRows], odd[kSampleRows];
};

struct VerifyRun {
  VeinCoreContext* c;
  VeinSearch* r;
  UserTally* tally;
  const uint8_t* record;  // the user's enrol record (copy in SearchScratch)
  int W, H, rowRange, colRange;
  uint32_t area;
  int Z, A, bgLimit;
  bool swapped;  // the role-swap pass: probe and template images exchanged
  // Sampled pixels of the probe windows, and of the templates of the user being
  // compared, so that the prefilter reads no unpacked image.
  WindowSamples probeSamples[9];
  SampleMasks tplMasks[kMaxTemplates];
  bool masked[kMaxTemplates];
  int nEven, nOdd;
  uint16_t maskEven, maskOdd;
  const uint8_t* unpackedFrom;  // the template TemplateImage holds
  // Sample lanes of the template being compared (even and odd sample columns; one set
  // when both masks are equal), where the machine can take the prefilter of sixteen
  // column shifts at once.
  static constexpr int kLaneStride = 48;
  alignas(32) uint16_t lanes[2][kMaskRows * kLaneStride];
  const uint8_t* lanedFrom;
  bool wide;

  void BuildLanes(const uint8_t* tpl) {
    if (lanedFrom == tpl) return;
    static const GridLaneBuilder build = WideGridLaneBuilder();
    build(tpl + kCharaBitsOffset, maskEven, lanes[0], kLaneStride, 3);
    if (maskOdd != maskEven) build(tpl + kCharaBitsOffset, maskOdd, lanes[1], kLaneStride, 3);
    lanedFrom = tpl;
  }

  void Unpack(const uint8_t* tpl) {
    if (unpackedFrom == tpl) return;
    UnpackBits(tpl + kCharaBitsOffset, c->TemplateImage, c->FeatureWidth, c->FeatureHeight);
    unpackedFrom = tpl;
  }

  // A window that would reach past the image (search ranges smaller than the context's)
  // is left out.
  bool WindowFits(int off) const {
    const int fw = c->FeatureWidth;
    return fw > 0 && off % fw + W <= fw && off / fw + H <= c->FeatureHeight;
  }

  void PrepareProbe() {
    const int fw = c->FeatureWidth;
    nEven = (W + 7) / 8;
    nOdd = W > 4 ? (W - 4 + 7) / 8 : 0;
    maskEven = static_cast<uint16_t>((1u << nEven) - 1);
    maskOdd = static_cast<uint16_t>((1u << nOdd) - 1);
    for (int j = 0; j < 9; ++j) {
      const int off = c->WindowOffsets[j];
      if (!WindowFits(off)) continue;
      const uint8_t* pw = c->ProbeImage + off;
      for (int r = 0; r < H && r / 4 < kSampleRows; r += 4) {
        probeSamples[j].even[r / 4] = RowSamples(pw + r * fw, nEven);
        probeSamples[j].odd[r / 4] = RowSamples(pw + r * fw + 4, nOdd);
      }
    }
    // Lanes reach column 2 x 47 + 8 x 14; shifts up to 62 and rows within the image.
    static const ShiftRowPrefilter prefilter = VerifyShiftPrefilter();
    wide = prefilter && WideGridLaneBuilder() && colRange <= 60 && rowRange >= 1 && H <= kMaskRows &&
           (rowRange + H) <= kMaskRows;
    lanedFrom = nullptr;
  }

  // Bit dx / 2 set: the prefilter passes shift (dx, dy), for every even dx below colRange.
  uint32_t PassingShifts(int j, int dy) const {
    static const ShiftRowPrefilter prefilter = VerifyShiftPrefilter();
    const WindowSamples& p = probeSamples[j];
    const uint16_t* odd = lanes[maskOdd != maskEven ? 1 : 0];
    const int bound = static_cast<int>(area / 64);
    uint32_t pass = prefilter(lanes[0], odd + 2, kLaneStride, p.even, p.odd, dy, H, bound);
    if (colRange > 32)
      pass |= prefilter(lanes[0] + 16, odd + 18, kLaneStride, p.even, p.odd, dy, H, bound) << 16;
    return pass;
  }

  // ImageXorSum of probe window j and the template window at (dx, dy), every 4th row and
  // column, from the sample masks.
  int SampledXor(int j, int k, int dx, int dy) const {
    const WindowSamples& p = probeSamples[j];
    const SampleMasks& m = tplMasks[k];
    const int pe = dx & 7, se = dx >> 3, po = (dx + 4) & 7, so = (dx + 4) >> 3;
    int n = 0;
    for (int r = 0; r < H; r += 4) {
      const uint16_t* row = m.m[dy + r];
      n += Pop15((p.even[r / 4] ^ (row[pe] >> se)) & maskEven);
      n += Pop15((p.odd[r / 4] ^ (row[po] >> so)) & maskOdd);
    }
    return n;
  }

  // Rules A, B and C at one scored position; true on a match.
  bool Rules(uint32_t u, int k, const ScoreTerms& s) {
    UserTally& t = tally[u];
    if (s.U >= Z && s.V >= Z && s.o >= A) {
      ++t.Hits;
      if (t.Hits >= 3) {
        r->UserId = u + 1;
        RecordScores(r, k, s);
        VEIN_LOG(c, "1:1->A:%d, %d,%d,%d,%d,%d\n", u + 1, k, s.U, s.V, s.o, s.Y);
        return true;
      }
    }
    if (RuleB(s, Z, A, 6) && Hit(u, k, s, "1:1->B:%d, %d,%d,%d,%d,%d\n")) return true;
    if (RuleC(s, Z, A, 6) && Hit(u, k, s, "1:1->C:%d, %d,%d,%d,%d,%d\n")) return true;
    return false;
  }

  // A rule B or C hit: the best agreement so far is recorded; 13 hits match.
  bool Hit(uint32_t u, int k, const ScoreTerms& s, const char* fmt) {
    UserTally& t = tally[u];
    ++t.Hits;
    if (s.o > r->CustomOverlap) {
      RecordScores(r, k, s);
      r->RangeEnd = u + 1;
    }
    if (t.Hits >= 13) {
      r->UserId = u + 1;
      VEIN_LOG(c, fmt, u + 1, k, s.U, s.V, s.o, s.Y);
      return true;
    }
    return false;
  }

  ScoreTerms Score(const uint8_t* pw, int dx, int dy) const {
    const uint8_t* tw = c->TemplateImage + dy * c->FeatureWidth + dx;
    OverlapTotals t{0, 0, 0, 0};
    OverlapCounts(tw, pw, H, 0, W, c->FeatureWidth, c->FeatureWidth, &t);
    ScoreTerms s = ScoreFromCounts(t.S, t.T, t.P, t.X, area);
    ApplyBackgroundCorrection(&s, bgLimit);
    return s;
  }

  // The template of comparison index k: update slots first, then enrol slots.
  const uint8_t* TemplateAt(int k) const {
    if (k < c->ActiveUpdate) return c->UpdateBuffer + kHeaderSize + kTemplateSize * k;
    return record + kHeaderSize + kTemplateSize * (k - c->ActiveUpdate);
  }

  const uint8_t* lastCompared;

  // Every probe window against every template of user u over the shift grid.
  bool CompareUser(uint32_t u) {
    // The record buffers now hold this user's templates.
    for (bool& m : masked) m = false;
    lanedFrom = nullptr;
    unpackedFrom = nullptr;
    const int fw = c->FeatureWidth;
    const int templates = c->ActiveUpdate + c->MaxReg;
    const uint16_t prefilterBound = static_cast<uint16_t>(area / 64);
    for (int j = 0; j < 9; ++j) {
      const int off = c->WindowOffsets[j];
      if (!WindowFits(off)) continue;
      const uint8_t* pw = c->ProbeImage + off;
      for (int k = 0; k < templates; ++k) {
        if (!TemplateCounted(c, u, k, record[kHdrCount])) continue;
        const uint8_t* tpl = TemplateAt(k);
        if (Rd16(tpl) != kCharaTag) continue;
        if (swapped) {
          UnpackBits(tpl + kCharaBitsOffset, c->TemplateImage, c->FeatureWidth, c->FeatureHeight);
          std::memcpy(c->ProbeImage, c->TemplateImage, kVeinFeatureBytes);
          std::memcpy(c->TemplateImage, c->WorkArea, kVeinFeatureBytes);
          unpackedFrom = nullptr;
        } else if (wide) {
          BuildLanes(tpl);
        } else if (!masked[k]) {
          BuildSampleMasks(tpl + kCharaBitsOffset, &tplMasks[k]);
          masked[k] = true;
        }
        lastCompared = tpl;
        for (int dy = 0; dy < rowRange; dy += 2) {
          const uint32_t passing = !swapped && wide ? PassingShifts(j, dy) : 0;
          for (int dx = 0; dx < colRange; dx += 2) {
            if (swapped) {
              if (ImageXorSum(pw, c->TemplateImage + dy * fw + dx, W, H, fw, fw, 4, 4) > prefilterBound) continue;
            } else if (wide) {
              if (!((passing >> (dx / 2)) & 1)) continue;
              Unpack(tpl);
            } else {
              if (SampledXor(j, k, dx, dy) > prefilterBound) continue;
              Unpack(tpl);
            }
            for (int step = 0;; ++step) {
              const int px = dx + (step & 1), py = dy + (step >> 1);
              const ScoreTerms s = Score(pw, px, py);
              if (Rules(u, k, s)) return true;
              if (!PassesRefineGate(s.U, s.V, s.o)) break;
              TallyRefined(&tally[u], s.U, s.V, s.o);
              if (step >= 3) break;
            }
          }
        }
      }
    }
    return false;
  }

  // No rule was met: the decision that the 1:N search shares, over the users of the range.
  void Decide(uint32_t first, uint32_t end) {
    const Ranking k = RankUsers(c, tally, nullptr, 0, first, end, A, kVerifyDecision);
    if (end - first > 1) {
      const RecordedPosition recorded = RecordedIn(r);
      switch (DecideRanked(c, k, recorded, Z, A, kVerifyDecision)) {
        case Decided::kRuleE:
          r->UserId = recorded.hint;
          r->RangeEnd = 0;
          r->Admin = 1;
          return;
        case Decided::kRuleF:
          r->UserId = k.best + 1;
          r->Admin = 1;
          return;
        case Decided::kNone:
          break;
      }
    }
    // The hint: the best user, when no recorded position named one.
    if (k.b.refined != 0 && r->RangeEnd == 0) r->RangeEnd = k.best + 1;
  }
};

}  // namespace

uint32_t VeinCore_Verify(VeinCoreContext* ctx, VeinSearch* r, uint8_t rowRange, uint8_t colRange) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (!r) return 0;
  if (IsAcceptMode(r)) return AcceptClaimedId(c, r);
  if (!c->SearchScratch) return 0;

  VerifyRun run;
  run.c = c;
  run.r = r;
  run.tally = reinterpret_cast<UserTally*>(c->SearchScratch + kRecordCopy);
  run.record = c->SearchScratch;
  run.rowRange = rowRange;
  run.colRange = colRange;
  run.H = static_cast<uint8_t>(c->FeatureHeight - rowRange);
  run.W = static_cast<uint8_t>(c->FeatureWidth - colRange);
  run.area = static_cast<uint32_t>(run.W) * run.H;
  run.bgLimit = 42;
  run.swapped = false;
  run.unpackedFrom = nullptr;
  run.lastCompared = nullptr;

  const SearchFilter filter = ReadFilter(c, r);
  uint32_t first = 0, end = 0;
  if (!SearchRange(c, r, &first, &end)) return 0;
  for (uint32_t u = first; u < end; ++u) run.tally[u] = UserTally{0, 0, 0, 0, 0};

  run.Z = c->ScoreTh[c->Level];
  run.A = c->OverlapTh[c->Level];
  if (IsCustomMode(r->Mode)) {
    run.Z = r->CustomScore;
    run.A = r->CustomOverlap;
    if (r->Mode == 0x99 && c->Level == 0) run.bgLimit = 48;
  }
  std::memset(r, 0, sizeof *r);

  run.PrepareProbe();
  const uint32_t enrolBytes = EnrolRecordBytes(c);
  bool matched = false;
  for (uint32_t u = first; u < end && !matched; ++u) {
    if (StoreMode(c)) {
      if (EnrolCount(c, u) == 0) continue;
      StorageRead(c, c->SearchScratch, UserOffset(c, u), static_cast<uint16_t>(enrolBytes));
    } else {
      std::memcpy(c->SearchScratch, c->OpenEnrol, enrolBytes);
    }
    const uint8_t* h = c->SearchScratch;
    if (Rd16(h) != kEnrolTag || h[kHdrCount] == 0) continue;
    if (filter.on && !PassesFilter(filter, h)) continue;
    if (StoreMode(c)) {
      if (UpdateCount(c, u) != 0)
        StorageRead(c, c->UpdateBuffer, UpdateOffset(c, u), static_cast<uint16_t>(UpdateRecordBytes(c)));
      else
        std::memset(c->UpdateBuffer, 0, UpdateRecordBytes(c));
    }
    matched = run.CompareUser(u);
  }

  if (!matched && end - first == 1 && end > first && run.tally[first].Hits >= 6) {
    VEIN_LOG(c, "CHANGE->");
    std::memcpy(c->WorkArea, c->ProbeImage, kVeinFeatureBytes);
    run.tally[first].Hits = 0;
    run.swapped = true;
    matched = run.CompareUser(first);
  }
  if (!matched && end > first) run.Decide(first, end);
  if (run.swapped) {
    std::memcpy(c->ProbeImage, c->WorkArea, kVeinFeatureBytes);
  } else if (run.lastCompared) {
    run.Unpack(run.lastCompared);  // TemplateImage is left holding the last template compared
  }
  if (r->UserId != 0) {
    c->LastMatchedId = r->UserId;
    c->LastMatchedTemplate = r->Admin;
    return r->UserId;
  }
  return 0;
}
