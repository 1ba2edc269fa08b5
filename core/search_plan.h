// The plan of a 1:N search: what one search fixes before it looks at a user (window size,
// grid, bounds, probe windows), from the context, the search record and the numbers of
// the table below.
#pragma once
#include <cstdint>
#include <vector>

#include "core/search_scan.h"
#include "core/vein_core.h"

namespace vein {

// The numbers of the 1:N search, each with what it bounds.
struct SearchNumbers {
  static constexpr int kSampledColumns = 12;         // samples a window row in each sampled-XOR phase
  static constexpr int kSampleSpacing = 8;           // columns 0, 8, ..., 88; the odd phases 4 on: 4, ..., 92
  static constexpr int kWindows = 5;                 // probe windows of a large library
  static constexpr int kAllWindows = 9;              // small libraries, small ranges, Level 0, custom modes
  static constexpr uint32_t kSmallLibrary = 20;      // fewer enrolled users: all nine windows
  static constexpr uint32_t kSmallRange = 10;        // fewer user indexes in the range: all nine windows
  static constexpr int kBackgroundLimit = 42;        // common background (Y) above which o, U, V are lowered
  static constexpr int kCustomBackgroundLimit = 60;  // the same in modes 0x97..0x99
  static constexpr int kStatTolerance = 150;         // stored centre value against the probe window's
  static constexpr int kCustomStatTolerance = 280;
  static constexpr int kCentreXorPerArea = 16;       // differing centre pixels at most: area / 16 + 60
  static constexpr int kCentreXorExtra = 60;
  static constexpr int kCustomCentreXor = 480;
  static constexpr int kRefineMoves = 3;             // refinement moves from a grid origin
  static constexpr int kRefineMovesStep3 = 6;        // with grid step 3 (moves of two pixels too)
  static constexpr int kWideGridLastColumn = 26;     // wide grid: even origins up to column 26 (lane 13)
  static constexpr uint16_t kQualityLines = 12;      // quality check: near-full columns and rows a window may hold
  static constexpr uint16_t kQualityBand1 = 1000;    // quality check: vein pixels of the 8 (20) edge rows (columns)
  static constexpr uint16_t kQualityBand2 = 1500;    // quality check: the same of the 16 (40) edge rows (columns)
  static constexpr int kSlackFrom = 10;              // quality figure above which U and V lose half the excess
  static constexpr uint8_t kGuessMode = 0x98;        // the 1:1 check of the best guess
  static constexpr int kGuessScoreRaise = 1;         // its Z: the search's Z plus this
  static constexpr int kGuessOverlapRaise = 2;       // its A: the search's A plus this
  static constexpr uint8_t kGuessRows = 16;          // its row range
  static constexpr uint8_t kGuessColumns = 32;       // its column range (40 when ExOffsetX is 40)
};

// Plans the search of record r: the range [first, end) of user indexes, the enrolled users
// of the range (their tallies cleared), the candidate list cleared, and the plan. False
// (nothing changed but the log) when the record names no range (RamMode without an open
// record).
bool PlanSearch(VeinCoreContext* c, const VeinSearch* r, SearchPlan* plan, uint32_t* first, uint32_t* end,
                std::vector<uint32_t>* enrolled);

}  // namespace vein
