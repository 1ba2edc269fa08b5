// AES-128 with the AES-NI instructions, eight blocks in flight so that the pipelined
// rounds overlap. The FIPS-197 key schedule is the instructions' encryption schedule;
// decryption runs the equivalent inverse cipher on its InvMixColumns-transformed keys.
#include <cstring>

#include "core/aes_dispatch.h"
#include "core/vein_core.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only on x86 targets. Elsewhere the Ni forms run the table code, and AesNiAvailable
// returns false.
#define KESTRUM_AESNI 1
#endif

namespace vein {

// Runs one block at a time through Aes128EncryptBlock, which copies its input before writing, so
// in and out may be the same buffer.
void Aes128EcbEncryptTable(const uint8_t schedule[176], const uint8_t* in, uint8_t* out, size_t blocks) {
  for (size_t b = 0; b < blocks; ++b) Aes128EncryptBlock(schedule, in + 16 * b, out + 16 * b);
}

void Aes128EcbDecryptTable(const uint8_t schedule[176], const uint8_t* in, uint8_t* out, size_t blocks) {
  for (size_t b = 0; b < blocks; ++b) Aes128DecryptBlock(schedule, in + 16 * b, out + 16 * b);
}

#ifdef KESTRUM_AESNI

bool AesNiAvailable() {
  // The function-local static makes the CPU check run once; later calls return the stored answer.
  static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
  return has;
}

namespace {

// All N blocks advance together one round at a time. Each round key is then applied by N
// independent aesenc instructions, whose latencies overlap.
template <int N>
__attribute__((target("aes,sse2"), always_inline)) inline void EncryptN(const __m128i* k, const uint8_t* in,
                                                                         uint8_t* out) {
  __m128i s[N];
#pragma GCC unroll 8
  // Round 0 is the plain XOR with k[0]. aesenc does rounds 1 to 9 and aesenclast does round 10
  // without MixColumns. Every block is loaded before any is stored, so in == out works.
  for (int i = 0; i < N; ++i)
    s[i] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), k[0]);
#pragma GCC unroll 9
  for (int r = 1; r < 10; ++r)
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) s[i] = _mm_aesenc_si128(s[i], k[r]);
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_aesenclast_si128(s[i], k[10]));
}

template <int N>
__attribute__((target("aes,sse2"), always_inline)) inline void DecryptN(const __m128i* k, const uint8_t* in,
                                                                         uint8_t* out) {
  __m128i s[N];
#pragma GCC unroll 8
  // Decryption mirrors encryption: XOR with k[10], aesdec with keys 9 down to 1, then aesdeclast
  // with k[0].
  for (int i = 0; i < N; ++i)
    s[i] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), k[10]);
#pragma GCC unroll 9
  for (int r = 9; r > 0; --r)
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) s[i] = _mm_aesdec_si128(s[i], k[r]);
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_aesdeclast_si128(s[i], k[0]));
}

}  // namespace

__attribute__((target("aes,sse2"))) void Aes128EcbEncryptNi(const uint8_t schedule[176], const uint8_t* in,
                                                            uint8_t* out, size_t blocks) {
  __m128i k[11];
  // The FIPS-197 schedule serves aesenc as stored; the loads are unaligned, so the schedule needs
  // no alignment.
  for (int r = 0; r < 11; ++r) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(schedule + 16 * r));
  size_t b = 0;
  for (; b + 8 <= blocks; b += 8) EncryptN<8>(k, in + 16 * b, out + 16 * b);
  for (; b < blocks; ++b) EncryptN<1>(k, in + 16 * b, out + 16 * b);
}

__attribute__((target("aes,sse2"))) void Aes128EcbDecryptNi(const uint8_t schedule[176], const uint8_t* in,
                                                            uint8_t* out, size_t blocks) {
  __m128i k[11];
  k[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(schedule));
  k[10] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(schedule + 160));
  // The equivalent inverse cipher needs InvMixColumns applied to round keys 1 to 9, while keys 0
  // and 10 stay as they are. The transform is done once per call, not once per block.
  for (int r = 1; r < 10; ++r) k[r] = _mm_aesimc_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(schedule + 16 * r)));
  size_t b = 0;
  // Whole groups of eight come first, then single blocks. Example: 19 blocks run as two groups of
  // eight and three single blocks.
  for (; b + 8 <= blocks; b += 8) DecryptN<8>(k, in + 16 * b, out + 16 * b);
  for (; b < blocks; ++b) DecryptN<1>(k, in + 16 * b, out + 16 * b);
}

#else

bool AesNiAvailable() { return false; }
void Aes128EcbEncryptNi(const uint8_t schedule[176], const uint8_t* in, uint8_t* out, size_t blocks) {
  Aes128EcbEncryptTable(schedule, in, out, blocks);
}
void Aes128EcbDecryptNi(const uint8_t schedule[176], const uint8_t* in, uint8_t* out, size_t blocks) {
  Aes128EcbDecryptTable(schedule, in, out, blocks);
}

#endif

void Aes128EcbEncrypt(const uint8_t schedule[176], const uint8_t* in, uint8_t* out, size_t blocks) {
  // Each call chooses the form anew; after the first call, the check is only a read of the cached
  // flag.
  if (AesNiAvailable())
    Aes128EcbEncryptNi(schedule, in, out, blocks);
  else
    Aes128EcbEncryptTable(schedule, in, out, blocks);
}

void Aes128EcbDecrypt(const uint8_t schedule[176], const uint8_t* in, uint8_t* out, size_t blocks) {
  if (AesNiAvailable())
    Aes128EcbDecryptNi(schedule, in, out, blocks);
  else
    Aes128EcbDecryptTable(schedule, in, out, blocks);
}

}  // namespace vein
