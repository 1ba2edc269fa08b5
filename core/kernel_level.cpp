/*
 * Reports the processor's kernel level and the level the kernels run at. The running level is the
 * processor's level, lowered by a name in KESTRUM_KERNEL_LEVEL, and is computed once per process.
 */
#include "core/kernel_level.h"

#include <cstdlib>
#include <cstring>

namespace vein {

KernelLevel MachineKernelLevel() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512bitalg"))
    return kKernelAvx512;
  if (__builtin_cpu_supports("avx2")) return kKernelAvx2;
#endif
  return kKernelPlain;
}

KernelLevel ActiveKernelLevel() {
  static const KernelLevel level = [] {
    const KernelLevel machine = MachineKernelLevel();
    const char* cap = std::getenv("KESTRUM_KERNEL_LEVEL");
    if (!cap) return machine;
    // The name is matched against each level's name in turn; a match above the machine's level
    // yields the machine's level.
    for (int l = kKernelPlain; l <= kKernelAvx512; ++l)
      if (std::strcmp(cap, KernelLevelName(static_cast<KernelLevel>(l))) == 0)
        return l < machine ? static_cast<KernelLevel>(l) : machine;
    return machine;  // an unknown name caps nothing
  }();
  return level;
}

const char* KernelLevelName(KernelLevel level) {
  switch (level) {
    case kKernelPlain: return "plain";
    case kKernelAvx2: return "avx2";
    case kKernelAvx512: return "avx512";
  }
  return "?";
}

}  // namespace vein
