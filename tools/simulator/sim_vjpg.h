// The compact JPEG form in which a module delivers a compressed image: "VJPG", the size,
// four capture values, then the JPEG stream from inside its scan header on.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

// A baseline grey JPEG of the picture (rows bottom-up in memory, as a BMP keeps them) with the module's fixed tables:
// quantisation table 0 (the example luminance table scaled to 15 %, entry 5 of the zigzag
// order 1) and the example Huffman tables. Empty when libjpeg fails.
std::vector<uint8_t> EncodeModuleJpeg(const uint8_t* pixels, int width, int height);
// The VjpgImage of that stream: the 32-byte header, then every byte after the scan
// header's component count. Empty when the stream has no scan.
std::vector<uint8_t> MakeVjpg(const uint8_t* pixels, int width, int height, const uint32_t values[4]);

}  // namespace sim
