// The fuller fingerprint module: an image sensor, two characteristic buffers, a template
// library of pages, the notepad, the index table, system parameters and registers, the
// chip number and the information page. Off by default; the plain fingerprint mode then
// answers on its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

class Module;

struct FpStore {
  bool enabled = false;
  uint32_t imageFinger = 0;   // finger of the last image taken, 0 none
  uint32_t imageCapture = 0;  // its capture index
  uint32_t captures = 0;
  std::map<int, std::vector<uint8_t>> buffers;  // characteristic buffers 1 and 2
  std::map<int, std::vector<uint8_t>> pages;    // the template library
  int capacity = 300;
  uint8_t notepad[16][32] = {};
  uint16_t securityLevel = 3;  // 1..5
  uint16_t baudFactor = 6;     // baud rate / 9600
  uint16_t packetSize = 2;     // 0..3: 32, 64, 128, 256 bytes
  uint32_t deviceAddress = 0xFFFFFFFF;
  std::string chipSn = "SYFP-CHIP-0001-SIM-2026";
  std::string devName = "SYNOSIM";
  std::string version = "V1.20";
  std::string sensorName = "FPC1011";
  int cancels = 0;
  bool sleeping = false;
  std::vector<std::pair<int, int>> registers;  // every register write, in order
  size_t answerPad = 0;  // stray bytes behind every acknowledgement's result (a faulty module)
  int downTo = 0;  // buffer a characteristic download goes to, until the next command
};

// A characteristic of a capture of a finger (512 bytes).
std::vector<uint8_t> FpCharacteristic(uint32_t finger, uint32_t capture);
// Score of two characteristics: about 250 for one finger, near 0 for two.
int FpScore(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// The 256 x 288 image the sensor takes of a finger, top row first.
std::vector<uint8_t> FpImage(uint32_t finger, uint32_t capture);
// The 512-byte information page of the module's state.
std::vector<uint8_t> FpInfoPage(const Module& m);

// Answers one command in the fuller mode; false leaves it to the plain mode.
bool FingerprintStoreCommand(Module& m, const uint8_t* content, size_t n);

}  // namespace sim
