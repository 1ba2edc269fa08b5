// The module simulator: a finger-vein module's side of the wire protocol, fed with the bytes
// a host sends and answering with the bytes a module would send back.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/simulator/sim_fingerprint_store.h"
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

// Settings a module keeps: the reply of 0x03 and the commands that change it.
struct Settings {
  uint8_t fwMajor = 2;
  uint8_t fwMinor = 3;
  uint8_t baudIndex = 4;
  uint8_t security = 2;
  uint8_t fingerTimeout = 10;  // seconds
  uint8_t reenrollCheck = 1;
  uint8_t sameFingerCheck = 1;
  uint8_t usbMode = 0;
  uint8_t volume = 8;
};

// One enrolled user: the finger its templates came from and how many there are.
struct User {
  uint32_t finger = 0;
  int templates = 0;
};

class Module;
using Handler = std::function<void(Module&, const Packet&)>;

// A buffer written by block transfers; `done` runs once `size` bytes arrived.
struct WriteTarget {
  std::vector<uint8_t> data;
  uint32_t size = 0;
  uint32_t received = 0;
  std::function<void(Module&, const std::vector<uint8_t>&)> done;
  // Looks at the whole transfer before the last block is answered: 0 accepts it, another
  // value refuses it with that code (and done is not run).
  std::function<uint8_t(Module&, const std::vector<uint8_t>&)> check;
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

  // The whole command set (InstallCommandSet).
  Settings settings;
  std::string serialNumber = "SIM20260001";
  std::string devName;
  std::map<uint32_t, User> users;
  uint32_t maxUsers = 1000;
  uint8_t maxTempPerUser = 6;
  uint8_t clock[7] = {26, 12, 15, 12, 0, 0, 2};  // year - 2000, month, day, hour, minute, second, weekday
  std::string debugInfo = "NQ-SIM debug: all well";
  int resets = 0;
  // Captures (0x16, 0x17, 0x28) see this finger; 0 means no finger is placed.
  uint32_t placedFinger = 1;
  int captureStepMs = 0;        // pause before every progress and final reply of a capture
  uint8_t captureFailCode = 0;  // when not 0, the next capture ends with this code
  std::vector<uint8_t> chara;   // the characteristic 0x28 delivers; computed from the placed finger when empty

  // Data commands (InstallDataCommands).
  bool checkEnrollData = true;    // written enrol data must be a blob in the module's form
  std::vector<uint8_t> flash = std::vector<uint8_t>(65536, 0xFF);
  std::vector<uint8_t> firmware;  // the last image an upgrade accepted
  int upgrades = 0;
  std::vector<std::vector<uint8_t>> resources;
  int imageWidth = 320;           // images of 0x24 show the placed finger
  int imageHeight = 240;
  uint32_t imageCapture = 0;      // capture index of the next image

  // Networked model: the settings block (MakeNetworked fills it); empty for other modules.
  std::vector<uint8_t> paramBlock;
  int paramBlockWrites = 0;

  // Images (InstallImageCommands): a request with byte 8 "J" gets a VjpgImage when
  // compressImages is set; a reportWidth / reportHeight of 0 or more is the size the image
  // reply claims, whatever the picture is.
  bool compressImages = true;
  int reportWidth = -1;
  int reportHeight = -1;
  uint32_t imageValues[4] = {0x51A70001u, 0x51A70002u, 0x51A70003u, 0x51A70004u};  // attached to a VjpgImage
  std::vector<uint8_t> lastImage;  // the pixels of the last image delivered (bottom-up)

  // Access log, network module and configuration (InstallServiceCommands).
  std::vector<std::vector<uint8_t>> accessLog;  // 32-byte records
  std::string netConfigText;                    // the AT text last written with 0x2C
  std::map<uint8_t, std::string> netConfig;     // what 0x2B reads by selector
  uint8_t configChallenge[8] = {0x13, 0x57, 0x9B, 0xDF, 0x24, 0x68, 0xAC, 0xE0};
  uint8_t config[6] = {0};                      // the configuration bytes last accepted
  int configWrites = 0;

  // User records (InstallUserInfoCommands).
  std::map<uint32_t, std::vector<uint8_t>> userInfo;  // user id -> its 48-byte record
  int userInfoExtraBytes = 0;                         // added to the byte length a user read announces

  // Fingerprint-module mode: the module speaks the "SYNO-FP" packages instead.
  bool fingerprintMode = false;
  bool fpSerial = false;         // data phases in packages (a serial line) or as plain bytes
  uint32_t fpPassword = 0x3C5A619E;
  std::vector<uint8_t> fpChar;   // characteristic buffer: 0x08 uploads it, 0x09 downloads into it
  size_t fpRawDownload = 512;    // bytes a download brings on the links other than serial
  int fpNoiseBefore = 0;         // next answers preceded by stray bytes and a lone 0xEF
  int fpTemplates = 3;
  uint8_t fpFailCode = 0;        // when not 0, the next command is acknowledged with this code only
  int fpDataPackages = 0;        // data packages received
  FpStore fpStore;               // the fuller module (fpStore.enabled)
  // For the fingerprint commands: one package, or plain bytes, to the host.
  void FpSend(uint8_t type, const uint8_t* content, size_t n) { FingerprintSend(type, content, n); }
  void FpRaw(std::vector<uint8_t> bytes) { out_->push_back({std::move(bytes), 0}); }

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
  void FeedFingerprint();
  void FingerprintCommand(const uint8_t* content, size_t n);
  void FingerprintSend(uint8_t type, const uint8_t* content, size_t n);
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
  // Fingerprint mode: a download in progress (serial packages or plain bytes).
  bool fpDownloading_ = false;
  size_t fpRawLeft_ = 0;
};

// Installs the connection, finger-status and enrol-data read commands.
void InstallBaseCommands(Module& m);
// Installs the rest of the command set: settings, users, counts, captures, device texts.
void InstallCommandSet(Module& m);
// Installs the data commands: enrol data in the module's packed form, flash, firmware,
// resources and characteristics of the placed finger.
void InstallDataCommands(Module& m);
// Installs the settings block commands of networked models.
void InstallParamBlockCommands(Module& m);
// Turns the module into a networked model with a settings block of its own.
void MakeNetworked(Module& m);
// Reading the templates of users enrolled by capture, and the ISP clear command.
void InstallTemplateCommands(Module& m);
// The enrol blob (module form) of a user enrolled by capture, and the user it names.
std::vector<uint8_t> CaptureEnrollBlob(const User& u);
void RestoreUserFromBlob(Module& m, uint32_t id, const std::vector<uint8_t>& blob);
// Installs image capture (0x24 raw or compressed, 0x85 image regions).
void InstallImageCommands(Module& m);
// Installs the access log (0x33), the network module (0x2B, 0x2C) and the guarded
// configuration (0x81).
void InstallServiceCommands(Module& m);
// One access-log record: mark 0x77, event, user id, packed time, card number, name.
std::vector<uint8_t> LogRecord(uint8_t event, uint32_t userId, int year, int month, int day, int hour, int minute,
                               int second, uint32_t cardNo, const std::string& name);
// The fixed values of the guarded configuration.
extern const char kConfigGuardCode[17];
// Installs user-record reads and writes (0x51, 0x52).
void InstallUserInfoCommands(Module& m);
// The 1116-byte characteristic (AES-packed) the module computes from a capture of a finger;
// empty when the image gives no feature.
std::vector<uint8_t> ComputeChara(uint32_t finger, uint32_t capture);

}  // namespace sim
