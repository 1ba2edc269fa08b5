// Timing of the speed benchmark: the fastest of several repetitions (what other tenants of
// a shared machine add is never negative), on the calling thread's CPU clock or, for work
// spread over threads, on the wall clock; the median over probes.
#pragma once
#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace bench_timing {

using Clock = std::chrono::steady_clock;

inline double Us(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline double ThreadCpuUs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Times fn() `reps` times on the thread's CPU clock, returns the fastest in microseconds.
template <typename F>
double Time(int reps, F&& fn) {
  double best = 0;
  for (int i = 0; i < reps; ++i) {
    const double a = ThreadCpuUs();
    fn();
    const double t = ThreadCpuUs() - a;
    if (i == 0 || t < best) best = t;
  }
  return best;
}

// The same on the wall clock.
template <typename F>
double TimeWall(int reps, F&& fn) {
  double best = 0;
  for (int i = 0; i < reps; ++i) {
    const auto a = Clock::now();
    fn();
    const double t = Us(a, Clock::now());
    if (i == 0 || t < best) best = t;
  }
  return best;
}

}  // namespace bench_timing
