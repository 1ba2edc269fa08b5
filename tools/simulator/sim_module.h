// The module simulator: a finger-vein module's side of the wire protocol, fed with the bytes
// a host sends and answering with the bytes a module would send back.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/simulator/sim_wire.h"

namespace sim {

// Bytes to send back, after a pause.
struct Output {
  std::vector<uint8_t> bytes;
  int delayMs = 0;
};

// Misbehaviour on request: each count applies to that many next events, then runs out.
struct Faults {
  int corruptChecksum = 0;  // reply packets with a wrong sum
  int wrongAddress = 0;     // reply packets from another address
  int dropReply = 0;        // reply packets not sent at all
  int lateReply = 0;        // reply packets sent after lateMs
  int lateMs = 0;
  int shortReply = 0;       // reply packets cut to 10 bytes
  int badStart = 0;         // reply packets with wrong start bytes
  int corruptBlock = 0;     // read blocks with a wrong trailer
  int dropBlock = 0;        // read blocks not sent
  int refuseBlock = 0;      // written blocks answered with status 1 and refuseCode
  uint8_t refuseCode = 3;
};

// What the host did, for tests to look at.
struct Request {
  Packet packet;
};

struct BlockEvent {
  bool write = false;
  uint8_t code = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
  bool good = false;
};

class Module;
using Handler = std::function<void(Module&, const Packet&)>;

// A buffer written by block transfers; `done` runs once `size` bytes arrived.
struct WriteTarget {
  std::vector<uint8_t> data;
  uint32_t size = 0;
  uint32_t received = 0;
  std::function<void(Module&, const std::vector<uint8_t>&)> done;
};

class Module {
 public:
  Module();

  // Feeds bytes from the host; appends what the module sends back.
  void Feed(const uint8_t* bytes, size_t n, std::vector<Output>* out);

  // State (lock() around direct access from other threads).
  std::mutex& lock() { return mu_; }
  uint8_t address = 1;
  std::string password = "41730562";
  std::string devInfo = "NQ-SIM";
  uint8_t devType = 1;
  int fingerState = 0;
  Faults faults;
  std::map<uint32_t, std::vector<uint8_t>> enrollData;  // user id -> template data as stored
  std::vector<Request> requests;
  std::vector<BlockEvent> blocks;

  // Command handlers by code; the base set is installed by the constructor.
  void SetHandler(uint8_t cmd, Handler h) { handlers_[cmd] = std::move(h); }
  // For handlers: answer the current request.
  void Reply(uint8_t status, const uint8_t* bytes = nullptr, int n = 0, uint8_t cmd = 0xFF);
  void Fail(uint8_t code);
  void ReplyRaw(const Packet& p, int extraDelayMs = 0);
  // Data that the next block reads of `code` fetch.
  void SetReadSource(uint8_t code, std::vector<uint8_t> data) { readSources_[code] = std::move(data); }
  void SetWriteTarget(uint8_t code, WriteTarget t) { writeTargets_[code] = std::move(t); }

  // Thread-safe helpers for tests.
  void SetFaults(const Faults& f);
  std::vector<Request> Requests();
  std::vector<BlockEvent> Blocks();
  void ClearLog();

 private:
  void HandlePacket(const Packet& p);
  void HandleReadData(const Packet& p);
  void HandleWriteData(const Packet& p);
  void FinishWriteBlock();

  std::mutex mu_;
  std::map<uint8_t, Handler> handlers_;
  std::map<uint8_t, std::vector<uint8_t>> readSources_;
  std::map<uint8_t, WriteTarget> writeTargets_;
  std::vector<uint8_t> inbuf_;
  std::vector<Output>* out_ = nullptr;
  uint8_t currentCmd_ = 0;
  // An announced write block: the raw bytes that follow are its data and trailer.
  bool awaitingBlock_ = false;
  uint8_t blockCode_ = 0;
  uint32_t blockOffset_ = 0;
  uint32_t blockLen_ = 0;
};

// Installs the connection, finger-status and enrol-data commands.
void InstallBaseCommands(Module& m);

}  // namespace sim
