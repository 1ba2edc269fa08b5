// Settings and worker pool of the 1:N search. A search over a store whose bytes are in
// memory can be split over several threads; the setup lives with the matchers' heap
// scratch, from VeinCore_Init to VeinCore_Release.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/search_scan.h"
#include "core/vein_core.h"

namespace vein {

// The fewest users a search must scan before it takes the pool's threads: below it their
// start and the replay cost more than they save (measured with the speed benchmark, the
// default window count, eight threads: even at about 160 to 200 users).
constexpr uint32_t kThreadedMinUsers = 256;

// Runs one job on a fixed set of threads: the caller and the pool's workers.
class SearchPool {
 public:
  explicit SearchPool(int threads);  // threads - 1 workers besides the caller
  ~SearchPool();
  SearchPool(const SearchPool&) = delete;
  SearchPool& operator=(const SearchPool&) = delete;
  int Threads() const { return static_cast<int>(workers_.size()) + 1; }
  // job(t) on every thread t = 0 .. Threads() - 1 (0 is the caller); returns when all
  // are done.
  void Run(const std::function<void(int)>& job);

 private:
  void Work(int index);
  std::vector<std::thread> workers_;
  std::mutex m_;
  std::condition_variable start_, done_;
  const std::function<void(int)>* job_ = nullptr;
  uint64_t generation_ = 0;
  int pending_ = 0;
  bool quit_ = false;
};

// What a block of consecutive search positions left for the replay.
struct ScanBlock {
  std::vector<ScanEvent> events;
  const uint8_t* last = nullptr;  // bits of the template loaded last in the block
  bool matched = false;
};

struct SearchSetup {
  const uint8_t* store = nullptr;  // the store's bytes, readable in place (null: callbacks only)
  uint64_t storeSize = 0;
  uint32_t threads = 1;
  SearchPool* pool = nullptr;
  std::vector<ScanBlock> blocks;
  std::vector<std::vector<uint8_t>> images;  // template images of the threads
  std::vector<uint32_t> enrolled, scanUsers;  // the users of the current search (search_users.h)
  ~SearchSetup() { delete pool; }
};

// Heap scratch of a context of maxUser users: the matchers' part, then the setup's place.
size_t SearchScratchBytes(uint32_t maxUser);
// After VeinCore_Init allocated the scratch; null when it has none.
void CreateSearchSetup(VeinCoreContext* c);
SearchSetup* SearchSetupOf(VeinCoreContext* c);
void DestroySearchSetup(VeinCoreContext* c);

}  // namespace vein
