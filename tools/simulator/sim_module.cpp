/*
 * Simulates a module's side of the packet protocol. Feed buffers the host's bytes under the mutex,
 * finds 24-byte packets that start with 0xBB 0xAA, and drops any with a bad sum or another
 * module's address. It logs each accepted packet and dispatches it by command code: 0x20 and 0x21
 * are handled here as block reads and announced block writes, and every other code goes to
 * handlers installed by the constructor. Replies are appended to the vector that out_ points to
 * only while Feed runs. After a block write is announced, Feed takes raw bytes (data plus a 2-byte
 * trailer) until the block is complete, then goes back to hunting for packets.
 */
#include "tools/simulator/sim_module.h"

#include <algorithm>
#include <cstring>

namespace sim {

// SetHandler assigns by code, so if two installers register the same command, the later one wins.
Module::Module() {
  InstallBaseCommands(*this);
  InstallCommandSet(*this);
  InstallDataCommands(*this);
  InstallParamBlockCommands(*this);
  InstallTemplateCommands(*this);
  InstallImageCommands(*this);
  InstallServiceCommands(*this);
  InstallUserInfoCommands(*this);
}

void Module::SetFaults(const Faults& f) {
  std::lock_guard<std::mutex> g(mu_);
  faults = f;
}

std::vector<Request> Module::Requests() {
  std::lock_guard<std::mutex> g(mu_);
  return requests;
}

std::vector<BlockEvent> Module::Blocks() {
  std::lock_guard<std::mutex> g(mu_);
  return blocks;
}

void Module::ClearLog() {
  std::lock_guard<std::mutex> g(mu_);
  requests.clear();
  blocks.clear();
}

void Module::Feed(const uint8_t* bytes, size_t n, std::vector<Output>* out) {
  std::lock_guard<std::mutex> g(mu_);
  out_ = out;
  if (n > 0) inbuf_.insert(inbuf_.end(), bytes, bytes + n);
  // Fingerprint mode skips the packet framing below entirely.
  if (fingerprintMode) {
    FeedFingerprint();
    out_ = nullptr;
    return;
  }
  for (;;) {
    if (awaitingBlock_) {
      // The data and its 2-byte trailer must all be buffered; e.g. blockLen_ 100 waits for 102
      // bytes, possibly across several Feed calls.
      if (inbuf_.size() < blockLen_ + 2u) break;
      FinishWriteBlock();
      continue;
    }
    // Hunt for the start bytes of a packet; stray bytes are dropped.
    size_t start = 0;
    while (start + 1 < inbuf_.size() && !(inbuf_[start] == 0xBB && inbuf_[start + 1] == 0xAA)) ++start;
    // The loop stops one byte short of the end, so a trailing 0xBB stays buffered in case its 0xAA
    // arrives in the next feed.
    if (start > 0) inbuf_.erase(inbuf_.begin(), inbuf_.begin() + static_cast<long>(start));
    if (inbuf_.size() < 24) break;
    Packet p;
    bool ok = DecodePacket(inbuf_.data(), &p);
    // The 24 bytes are consumed whether or not they decode.
    inbuf_.erase(inbuf_.begin(), inbuf_.begin() + 24);
    if (!ok) continue;  // a module drops a packet whose sum is wrong
    // Address 0 is accepted whatever this module's address is.
    if (p.address != 0 && p.address != address) continue;  // addressed to another module
    // Only packets that reach dispatch are logged.
    requests.push_back({p});
    HandlePacket(p);
  }
  out_ = nullptr;
}

void Module::HandlePacket(const Packet& p) {
  // Recorded so that Reply's default cmd of 0xFF echoes the request's command.
  currentCmd_ = p.command;
  if (p.command == 0x20) return HandleReadData(p);
  if (p.command == 0x21) return HandleWriteData(p);
  auto it = handlers_.find(p.command);
  // An unknown command gets status 1 with code 16.
  if (it == handlers_.end()) return Fail(16);
  it->second(*this, p);
}

void Module::ReplyRaw(const Packet& p, int extraDelayMs) {
  Packet q = p;
  // dropReply is checked first, so a dropped reply uses up no other fault counter. Each of the
  // other counters that is above 0 is decremented once per reply; wrongAddress turns address 1
  // into 2.
  if (faults.dropReply > 0) {
    --faults.dropReply;
    return;
  }
  if (faults.wrongAddress > 0) {
    --faults.wrongAddress;
    q.address = static_cast<uint8_t>(q.address + 1);
  }
  std::vector<uint8_t> raw = EncodePacket(q);
  if (faults.corruptChecksum > 0) {
    --faults.corruptChecksum;
    // Flips bits of byte 22 of the encoded packet after encoding, so the bytes sent no longer
    // match their sum.
    raw[22] ^= 0x5A;
  }
  if (faults.badStart > 0) {
    --faults.badStart;
    raw[0] = 0xCC;
  }
  if (faults.shortReply > 0) {
    --faults.shortReply;
    raw.resize(10);
  }
  // A late reply's lateMs adds to the caller's extra delay.
  int delay = extraDelayMs;
  if (faults.lateReply > 0) {
    --faults.lateReply;
    delay += faults.lateMs;
  }
  out_->push_back({std::move(raw), delay});
}

void Module::Reply(uint8_t status, const uint8_t* bytes, int n, uint8_t cmd) {
  Packet p;
  p.address = address;
  p.command = cmd == 0xFF ? currentCmd_ : cmd;
  p.data[0] = status;
  // At most 15 payload bytes follow the status, so length runs from 1 to 16; a negative n still
  // gives length 1.
  n = std::min(n, 15);
  if (bytes && n > 0) std::memcpy(p.data + 1, bytes, static_cast<size_t>(n));
  p.length = static_cast<uint8_t>(1 + std::max(n, 0));
  ReplyRaw(p);
}

// Status 1, with the code as the single data byte.
void Module::Fail(uint8_t code) { Reply(1, &code, 1); }

void Module::HandleReadData(const Packet& p) {
  uint8_t code = p.data[0];
  uint32_t off = GetU32(p.data + 1);
  uint32_t len = GetU32(p.data + 5);
  BlockEvent ev{false, code, off, len, false};
  // off is compared with the size before len is compared with size - off, so the unsigned
  // subtraction cannot wrap; e.g. a size of 8 and an off of 10 is refused at the first test.
  auto it = readSources_.find(code);
  // A block outside the data is not answered: the host runs into its time-out.
  if (it == readSources_.end() || len == 0 || off > it->second.size() || len > it->second.size() - off) {
    blocks.push_back(ev);
    return;
  }
  std::vector<uint8_t> b = EncodeBlock(it->second.data() + off, len);
  if (faults.dropBlock > 0) {
    --faults.dropBlock;
    blocks.push_back(ev);
    return;
  }
  if (faults.corruptBlock > 0) {
    --faults.corruptBlock;
    // Flips the byte at index len, the first one after the len data bytes.
    b[len] ^= 0xFF;
  } else {
    ev.good = true;
  }
  blocks.push_back(ev);
  // A read block bypasses ReplyRaw, so the reply faults do not apply to it, and it is sent with no
  // delay.
  out_->push_back({std::move(b), 0});
}

void Module::HandleWriteData(const Packet& p) {
  // No reply goes out here; the answer follows once FinishWriteBlock has the whole block.
  awaitingBlock_ = true;
  blockCode_ = p.data[0];
  blockOffset_ = GetU32(p.data + 1);
  blockLen_ = GetU32(p.data + 5);
  // The limit is 16777216 bytes.
  if (blockLen_ > (1u << 24)) {  // nothing sensible follows; go back to packets
    awaitingBlock_ = false;
    Fail(3);
  }
}

void Module::FinishWriteBlock() {
  awaitingBlock_ = false;
  // Set so that Reply and Fail answer with command 0x21.
  currentCmd_ = 0x21;
  uint32_t n = blockLen_;
  std::vector<uint8_t> raw(inbuf_.begin(), inbuf_.begin() + n + 2);
  inbuf_.erase(inbuf_.begin(), inbuf_.begin() + n + 2);
  BlockEvent ev{true, blockCode_, blockOffset_, n, false};
  // The trailer is a little-endian 16-bit value; e.g. raw[n] 0x34 and raw[n+1] 0x12 give 0x1234.
  bool sumOk = ByteSum(raw.data(), n) == (raw[n] | (raw[n + 1] << 8));
  auto it = writeTargets_.find(blockCode_);
  // A refusal takes precedence over the sum and bounds checks; the data is discarded and the
  // target stays in place.
  if (faults.refuseBlock > 0) {
    --faults.refuseBlock;
    blocks.push_back(ev);
    return Fail(faults.refuseCode);
  }
  if (!sumOk || it == writeTargets_.end() || blockOffset_ > it->second.size ||
      n > it->second.size - blockOffset_) {
    blocks.push_back(ev);
    return Fail(3);
  }
  WriteTarget& t = it->second;
  std::memcpy(t.data.data() + blockOffset_, raw.data(), n);
  // received is the furthest end written, not a count of bytes. With size 736, a single block at
  // offset 512 of length 224 raises it to 736 and completes the transfer.
  t.received = std::max(t.received, blockOffset_ + n);
  ev.good = true;
  blocks.push_back(ev);
  if (t.received < t.size) return Reply(0);
  // The last block: the module looks at the whole transfer before it answers.
  WriteTarget done = std::move(t);
  // The target is erased before check and done run, so a callback that sets a new target for the
  // same code keeps it; a later block for this code with no new target is refused with code 3.
  writeTargets_.erase(it);
  // A target without check is accepted.
  uint8_t code = done.check ? done.check(*this, done.data) : 0;
  if (code) return Fail(code);
  Reply(0);
  // done runs only after the success reply has been queued.
  if (done.done) done.done(*this, done.data);
}

}  // namespace sim
