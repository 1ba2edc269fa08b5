// The instruction-set level the core's fast kernels run at: the highest the machine has,
// capped by the environment variable KESTRUM_KERNEL_LEVEL ("plain", "avx2" or "avx512"),
// so that a benchmark or a test can run a lower level's kernels on a machine that has a
// higher one. Chosen once, when the first kernel is picked.
#pragma once

namespace vein {

enum KernelLevel : int { kKernelPlain = 0, kKernelAvx2 = 1, kKernelAvx512 = 2 };

// What this machine's processor runs (AVX-512 counts with BW, VL and BITALG).
KernelLevel MachineKernelLevel();
// What the kernels run at: the machine's level, capped by KESTRUM_KERNEL_LEVEL.
KernelLevel ActiveKernelLevel();
const char* KernelLevelName(KernelLevel level);

}  // namespace vein
