// Speed of NQ_Verify, the public call most users of the kit make: 1:1 with a claimed id and
// 1:N over small and larger libraries, beside the same call on the core's plain paths and
// a word-wide brute force of the same templates.
#pragma once
#include <string>
#include <vector>

#include "tests/core/generated_features.h"

namespace public_bench {

// Rows of the before-and-after summary ("| measure | plain | fast | ratio |").
void Run(core2::GeneratedFeatures& src, bool quick, std::vector<std::string>* summary, bool* same);

}  // namespace public_bench
