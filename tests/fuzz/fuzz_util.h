// Small helpers shared by the fuzz targets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

// Reads the fuzz input front to back; past its end every read gives zeros.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  Reader(const uint8_t* d, size_t n) : data(d), size(n) {}
  uint8_t U8() { return pos < size ? data[pos++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() { return U16() | (uint32_t(U16()) << 16); }
  size_t Left() const { return size - pos; }
  // The rest of the input.
  std::vector<uint8_t> Rest() {
    std::vector<uint8_t> v(data + pos, data + size);
    pos = size;
    return v;
  }
};

}  // namespace fuzz
