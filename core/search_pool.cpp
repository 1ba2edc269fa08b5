/*
 * Holds the thread pool and per-context settings of the 1:N search. Run publishes a job pointer
 * and raises a generation under the mutex. Each worker wakes on the new generation, runs the job
 * with its own index and lowers pending, while the caller runs index 0 and then waits for pending
 * to reach zero. The SearchSetup pointer is kept in the context's scratch just past the matchers'
 * part, and the exported functions change its thread count and in-memory store.
 */
#include "core/search_pool.h"

#include <cstring>

namespace vein {

SearchPool::SearchPool(int threads) {
  for (int t = 1; t < threads; ++t) workers_.emplace_back(&SearchPool::Work, this, t);
}

SearchPool::~SearchPool() {
  {
    std::lock_guard<std::mutex> lk(m_);
    quit_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void SearchPool::Work(int index) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lk(m_);
  for (;;) {
    // Comparing generations makes each worker run each job once, even after a spurious wakeup.
    start_.wait(lk, [&] { return quit_ || generation_ != seen; });
    if (quit_) return;
    seen = generation_;
    const std::function<void(int)>* job = job_;
    // The lock is released during the job so that the threads run in parallel.
    lk.unlock();
    (*job)(index);
    lk.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

void SearchPool::Run(const std::function<void(int)>& job) {
  {
    std::lock_guard<std::mutex> lk(m_);
    job_ = &job;
    pending_ = static_cast<int>(workers_.size());
    ++generation_;
  }
  start_.notify_all();
  // The caller works as thread 0 while the workers run.
  job(0);
  std::unique_lock<std::mutex> lk(m_);
  done_.wait(lk, [&] { return pending_ == 0; });
  job_ = nullptr;
}

namespace {
// The setup's pointer sits on an 8-byte boundary behind the matchers' part, where leak
// checkers and debuggers find it.
constexpr size_t kMatcherScratch(uint32_t maxUser) { return (size_t(maxUser) * 12 + 65536 + 7) / 8 * 8; }
}  // namespace

// For example, maxUser 1000 gives 12000 + 65536 = 77536 bytes, already a multiple of 8, plus the
// pointer.
size_t SearchScratchBytes(uint32_t maxUser) { return kMatcherScratch(maxUser) + sizeof(SearchSetup*); }

void CreateSearchSetup(VeinCoreContext* c) {
  if (!c->SearchScratch) return;
  SearchSetup* s = new SearchSetup;
  // The pointer's bytes are copied into the byte scratch rather than stored through a typed
  // pointer.
  std::memcpy(c->SearchScratch + kMatcherScratch(c->MaxUser), &s, sizeof s);
}

SearchSetup* SearchSetupOf(VeinCoreContext* c) {
  if (!c->SearchScratch) return nullptr;
  SearchSetup* s;
  std::memcpy(&s, c->SearchScratch + kMatcherScratch(c->MaxUser), sizeof s);
  return s;
}

void DestroySearchSetup(VeinCoreContext* c) {
  delete SearchSetupOf(c);
  // Zeroing the slot makes a later SearchSetupOf return null.
  if (c->SearchScratch) std::memset(c->SearchScratch + kMatcherScratch(c->MaxUser), 0, sizeof(SearchSetup*));
}

}  // namespace vein

using namespace vein;

void VeinCore_SetSearchThreads(VeinCoreContext* ctx, uint32_t threads) {
  SearchSetup* s = SearchSetupOf(VeinCore_Ctx(ctx));
  if (!s) return;
  // A count of 0 means hardware concurrency, or 1 when that is unknown, capped at
  // kVeinMaxSearchThreads.
  if (threads == 0) threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  if (threads > kVeinMaxSearchThreads) threads = kVeinMaxSearchThreads;
  // A pool of another size is dropped; no pool is built here.
  if (s->pool && s->pool->Threads() != static_cast<int>(threads)) {
    delete s->pool;
    s->pool = nullptr;
  }
  s->threads = threads;
}

uint32_t VeinCore_GetSearchThreads(VeinCoreContext* ctx) {
  SearchSetup* s = SearchSetupOf(VeinCore_Ctx(ctx));
  return s ? s->threads : 1;
}

void VeinCore_SetStoreMemory(VeinCoreContext* ctx, const uint8_t* bytes, uint64_t size) {
  SearchSetup* s = SearchSetupOf(VeinCore_Ctx(ctx));
  if (!s) return;
  s->store = bytes;
  s->storeSize = bytes ? size : 0;
}
