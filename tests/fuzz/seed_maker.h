// Seed makers: each seeds_<name>.cpp registers functions that write the inputs of one fuzz
// target, made with the library's own encoders.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SeedSink {
  virtual ~SeedSink() = default;
  // Stores one input of the target as the file <target>/<file>.
  virtual void Add(const std::string& file, const std::vector<uint8_t>& bytes) = 0;
};

typedef void (*SeedMakerFun)(SeedSink& sink);

// An input of a target that reads a selector byte before the bytes.
inline std::vector<uint8_t> Prefixed(uint8_t first, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> v(1 + bytes.size());
  v[0] = first;
  for (size_t i = 0; i < bytes.size(); ++i) v[1 + i] = bytes[i];
  return v;
}

struct SeedMaker {
  SeedMaker(const char* target, SeedMakerFun fun);
};

// Defines a seed maker for a target: KESTRUM_SEEDS(enroll_blob) { sink.Add(...); }
#define KESTRUM_SEEDS_CAT2(a, b) a##b
#define KESTRUM_SEEDS_CAT(a, b) KESTRUM_SEEDS_CAT2(a, b)
#define KESTRUM_SEEDS(target)                                                        \
  static void KESTRUM_SEEDS_CAT(MakeSeeds_##target##_, __LINE__)(SeedSink & sink); \
  static SeedMaker KESTRUM_SEEDS_CAT(seedMaker_##target##_, __LINE__)(               \
      #target, KESTRUM_SEEDS_CAT(MakeSeeds_##target##_, __LINE__));                  \
  static void KESTRUM_SEEDS_CAT(MakeSeeds_##target##_, __LINE__)(SeedSink & sink)
