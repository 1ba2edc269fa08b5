// AES-128 over runs of 16-byte blocks (ECB): the portable table code, and the AES-NI form
// the packing calls use where the processor has the instructions (chosen at run time).
// Both take the 176-byte FIPS-197 key schedule of Aes128ExpandKey.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vein {

bool AesNiAvailable();
void Aes128EcbEncryptTable(const uint8_t schedule[176], const uint8_t* in, uint8_t* out, size_t blocks);
void Aes128EcbDecryptTable(const uint8_t schedule[176], const uint8_t* in, uint8_t* out, size_t blocks);
// Only where AesNiAvailable().
void Aes128EcbEncryptNi(const uint8_t schedule[176], const uint8_t* in, uint8_t* out, size_t blocks);
void Aes128EcbDecryptNi(const uint8_t schedule[176], const uint8_t* in, uint8_t* out, size_t blocks);
// The fastest form this machine has. in and out may be the same; otherwise they do not
// overlap.
void Aes128EcbEncrypt(const uint8_t schedule[176], const uint8_t* in, uint8_t* out, size_t blocks);
void Aes128EcbDecrypt(const uint8_t schedule[176], const uint8_t* in, uint8_t* out, size_t blocks);

}  // namespace vein
