// Opening devices from device-type texts: TCP by address, host name and accepted socket,
// serial on a pseudo-terminal, USB through the simulated pass-through; passwords, the
// serial number, closing, addresses and the full handle table.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/fingerprint/sy_package.h"
#include "tests/library/link/link_test_util.h"
#include "tests/library/text_api/fv_fixture.h"
#include "tools/simulator/sim_pty_server.h"
#include "tools/simulator/sim_usb_backend.h"

namespace {
using fvtest::FvConnected;
using fvtest::IpText;

std::string ConnectData(sim::Module& m) {
  for (const sim::Request& r : m.Requests())
    if (r.packet.command == 0x01)
      return std::string(reinterpret_cast<const char*>(r.packet.data), r.packet.length);
  return "";
}

TEST_F(FvConnected, OpenReadsTheSerialNumberAndClosesForGood) {
  EXPECT_STREQ(rec_->serialNumber, "SIM20260001");
  EXPECT_EQ(rec_->devAddress, 0);
  EXPECT_GT(FV_GetDevHandleSocket(handle_), 0);

  // A second module gets a handle of its own; closing it leaves the first one working.
  sim::Module other;
  sim::TcpServer otherServer{other};
  ASSERT_TRUE(otherServer.Start());
  int second = FV_ConnectDev(IpText(otherServer.port()).c_str(), nullptr);
  ASSERT_GT(second, 0);
  EXPECT_NE(second, handle_);
  EXPECT_EQ(FV_CloseDev(second), 0);
  module_.fingerState = 1;
  EXPECT_EQ(FV_CheckFinger(handle_), 1);

  // Every call on the closed handle is refused with -1 and sends nothing.
  char hex[33];
  char b64[4096];
  size_t before = other.Requests().size();
  struct Case {
    const char* call;
    int result;
  } cases[] = {
      {"FV_CloseDev", FV_CloseDev(second)},
      {"FV_SetDevAddr", FV_SetDevAddr(second, 3, nullptr)},
      {"FV_SendCmdPacket", FV_SendCmdPacket(second, 0x3B, nullptr)},
      {"FV_RecvCmdPacket", FV_RecvCmdPacket(second, hex, 100)},
      {"FV_PlayDevSound", FV_PlayDevSound(second, 1)},
      {"FV_CtrlDevLed", FV_CtrlDevLed(second, 1, 2, 3, 4)},
      {"FV_CheckFinger", FV_CheckFinger(second)},
      {"FV_GetVeinChara", FV_GetVeinChara(second, b64, 10)},
      {"FV_SetDatetime", FV_SetDatetime(second, 2026, 1, 1, 0, 0, 0)},
      {"FV_CheckFinger on handle 0", FV_CheckFinger(0)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, -1) << c.call;
  EXPECT_EQ(other.Requests().size(), before);
  // An unknown handle reads the socket of the library's default record (not a TCP link).
  EXPECT_EQ(FV_GetDevHandleSocket(second), -1);
}

TEST(FvConnect, PasswordTextsAndHostForms) {
  sim::Module m;
  sim::TcpServer server{m};
  ASSERT_TRUE(server.Start());
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string text;
    const char* password;
    const char* modulePassword;
    std::string sent;  // password bytes of the connect packet; empty: refused before connecting
    int expected;      // > 0: a handle
  } cases[] = {
      {IpText(server.port()), nullptr, "41730562", "41730562", 1},
      {IpText(server.port()), "1234567", "41730562", "41730562", 1},      // too short: the default
      {IpText(server.port()), "ABCDEFGHIJKL", "ABCDEFGH", "ABCDEFGH", 1},  // the first 8
      {IpText(server.port()), "87654321", "41730562", "87654321", -4},   // the module refuses it
      {"WEB:localhost,PORT:" + port, nullptr, "41730562", "41730562", 1},
      {"WEB:127.0.0.1,X:1,PORT:" + port, nullptr, "41730562", "41730562", 1},
      {"IP:300.0.0.1,PORT:" + port, nullptr, "41730562", "", -5},
      {"IP:127.0.0.1,PORT:70000", nullptr, "41730562", "", -5},
      {"IP:localhost", nullptr, "41730562", "", -5},
      {"WEB:,PORT:" + port, nullptr, "41730562", "", -5},
      {"COM:0", nullptr, "41730562", "", -5},
      {"COM:300", nullptr, "41730562", "", -5},
      {"COM:1,ADDR:256", nullptr, "41730562", "", -5},
  };
  for (const Case& c : cases) {
    m.password = c.modulePassword;
    m.ClearLog();
    int h = FV_ConnectDev(c.text.c_str(), c.password);
    if (c.expected > 0) {
      EXPECT_GT(h, 0) << c.text;
      EXPECT_EQ(FV_CloseDev(h), 0) << c.text;
    } else {
      EXPECT_EQ(h, c.expected) << c.text;
    }
    EXPECT_EQ(ConnectData(m), c.sent) << c.text;
  }
}

TEST(FvConnect, AcceptedSocket) {
  sim::Module m;
  sim::TcpServer server{m};
  ASSERT_TRUE(server.Start());
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(server.port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int h = FV_ConnectDev(("SOCKET:" + std::to_string(s)).c_str(), nullptr);
  ASSERT_GT(h, 0);
  EXPECT_EQ(FV_GetDevHandleSocket(h), s);
  EXPECT_STREQ(FindFvDevice(h)->serialNumber, "SIM20260001");
  EXPECT_EQ(FV_CloseDev(h), 0);
}

TEST(FvConnect, DefaultTcpPortIs8080) {
  sim::Module m;
  sim::TcpServer server{m};
  if (!server.Start(8080)) GTEST_SKIP() << "port 8080 is taken on this machine";
  for (const char* text : {"IP:127.0.0.1", "WEB:localhost"}) {
    int h = FV_ConnectDev(text, nullptr);
    EXPECT_GT(h, 0) << text;
    EXPECT_EQ(FV_CloseDev(h), 0) << text;
  }
}

TEST(FvConnect, SerialTextsSetRateAndAddress) {
  sim::Module m;
  sim::PtyServer pty{m};
  ASSERT_TRUE(pty.Start());
  setenv("KESTRUM_COM3", pty.path().c_str(), 1);
  struct Case {
    const char* text;
    uint32_t baud;
    uint8_t addr;
  } cases[] = {
      {"COM:3,BAUD:921600", 115200, 0}, {"COM:3,BAUD:2", 38400, 0},   {"COM:3,BAUD:19200", 19200, 0},
      {"COM:3", 115200, 0},             {"COM:3,ADDR:5", 115200, 5},
  };
  for (const Case& c : cases) {
    m.address = c.addr == 0 ? 1 : c.addr;
    m.ClearLog();
    int h = FV_ConnectDev(c.text, nullptr);
    ASSERT_GT(h, 0) << c.text;
    EXPECT_EQ(pty.Baud(), c.baud) << c.text;
    EXPECT_EQ(FindFvDevice(h)->devAddress, c.addr) << c.text;
    m.fingerState = 1;
    EXPECT_EQ(FV_CheckFinger(h), 1) << c.text;
    // Every packet, the connect included, went to the text's address.
    for (const sim::Request& r : m.Requests()) EXPECT_EQ(r.packet.address, c.addr) << c.text;
    EXPECT_EQ(FV_CloseDev(h), 0);
  }
  unsetenv("KESTRUM_COM3");
}

TEST(FvConnect, UsbTextsChooseDeviceNumberAndPrefix) {
  sim::Module nq0, nq2, ab2;
  sim::UsbSimBackend usb;
  nq2.address = ab2.address = 2;  // the connect goes to the device number
  usb.AddDrive("/dev/sg0", "NQ SIM", &nq0);
  usb.AddDrive("/dev/sg1", "NQ02 SIM", &nq2);
  usb.AddDrive("/dev/sg2", "AB02 SIM", &ab2);
  PlatSetUsbPassBackend(&usb);
  struct Case {
    const char* text;
    sim::Module* module;
  } cases[] = {
      {"USB", &nq0}, {"USB:2", &nq2}, {"ABUSB:2", &ab2}, {"", &nq0}, {"nothing known", &nq0},
  };
  for (const Case& c : cases) {
    for (sim::Module* m : {&nq0, &nq2, &ab2}) m->ClearLog();
    int h = FV_ConnectDev(c.text, nullptr);
    ASSERT_GT(h, 0) << c.text;
    EXPECT_FALSE(c.module->Requests().empty()) << c.text;
    for (sim::Module* m : {&nq0, &nq2, &ab2}) {
      if (m != c.module) {
        EXPECT_TRUE(m->Requests().empty()) << c.text;
      }
    }
    EXPECT_EQ(FV_CloseDev(h), 0);
  }
  int h = FV_ConnectDev(nullptr, nullptr);
  EXPECT_GT(h, 0);
  EXPECT_EQ(FV_CloseDev(h), 0);
  EXPECT_EQ(FV_ConnectDev("USB:256", nullptr), -5);
  PlatSetUsbPassBackend(nullptr);
}

// Device numbers 200 to 255 open the link without the connect command and find a
// fingerprint module by its acknowledgement; its instructions then run on the handle.
TEST(FvConnect, UsbProbeNumbersOpenAFingerprintModule) {
  sim::Module fp, vein;
  fp.fingerprintMode = true;
  fp.fpStore.enabled = true;
  fp.fingerState = 1;
  fp.placedFinger = 7;
  sim::UsbSimBackend usb;
  usb.AddDrive("/dev/sg0", "NQ SYNO", &fp);
  PlatSetUsbPassBackend(&usb);
  for (const char* text : {"USB:200", "USB:255"}) {
    fp.ClearLog();
    int h = FV_ConnectDev(text, nullptr);
    ASSERT_GT(h, 0) << text;
    DeviceHandle* rec = FindFvDevice(h);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->devType, kDevTypeFingerprint) << text;
    EXPECT_STREQ(rec->devInfo, "SYNO-FP") << text;
    EXPECT_EQ(rec->devAddress, 0) << text;
    std::vector<sim::Request> r = fp.Requests();
    ASSERT_FALSE(r.empty()) << text;
    EXPECT_EQ(r[0].packet.command, 0x01) << text;  // the probe's take-image, no connect command
    EXPECT_EQ(FP_SynoCmd(h, "PS_GETIMAGE", nullptr), 0) << text;
    EXPECT_EQ(FP_SynoCmd(h, "PS_GENCHAR:1", nullptr), 0) << text;
    char buf[32] = {0};
    EXPECT_EQ(FP_SynoCmd(h, "PS_VALIDTEMPLETENUM", buf), 0) << text;
    EXPECT_STREQ(buf, "0") << text;
    EXPECT_EQ(FV_CloseDev(h), 0) << text;
  }
  // A vein module behind the drive does not answer the probe: no handle.
  sim::UsbSimBackend veinUsb;
  veinUsb.AddDrive("/dev/sg0", "NQ SIM", &vein);
  PlatSetUsbPassBackend(&veinUsb);
  EXPECT_EQ(FV_ConnectDev("USB:230", nullptr), -1);
  EXPECT_TRUE(vein.Requests().empty());
  PlatSetUsbPassBackend(nullptr);
}

TEST(FvConnect, FullTableClosesTheNewLinkAndGivesMinusOne) {
  sim::Module m;
  sim::TcpServer server{m};
  ASSERT_TRUE(server.Start());
  std::vector<char> dummies(FvHandleTable::kSlots);
  std::vector<int> taken;
  for (char& d : dummies) {
    int h = RegisterFvHandle(&d, FvRecordKind::VeinLib);
    if (h > 0) taken.push_back(h);
  }
  int fds = linktest::OpenDescriptors();
  EXPECT_EQ(FV_ConnectDev(IpText(server.port()).c_str(), nullptr), -1);
  EXPECT_EQ(linktest::OpenDescriptors(), fds);  // the link was closed again
  for (int h : taken) EXPECT_EQ(UnregisterFvHandle(h), 0);
  int h = FV_ConnectDev(IpText(server.port()).c_str(), nullptr);
  EXPECT_GT(h, 0);
  EXPECT_EQ(FV_CloseDev(h), 0);
}

TEST_F(FvConnected, SetDevAddrWithAndWithoutPassword) {
  // Without a password the record simply sends to the new address.
  module_.address = 7;
  ASSERT_EQ(FV_SetDevAddr(handle_, 7, nullptr), 0);
  EXPECT_EQ(rec_->devAddress, 7);
  // With a password the connect command runs at the new address first.
  module_.address = 9;
  module_.password = "0123456789AB";
  const char* pwd = "0123456789AB";
  EXPECT_EQ(FV_SetDevAddr(handle_, 9, "wrong-password"), -4);
  EXPECT_EQ(rec_->devAddress, 7);
  EXPECT_EQ(FV_SetDevAddr(handle_, 9, "0123456789ABCDEFG"), -1);  // longer than 16
  EXPECT_EQ(rec_->devAddress, 7);
  EXPECT_EQ(FV_SetDevAddr(handle_, 0x109, pwd), 0);
  EXPECT_EQ(rec_->devAddress, 9);
  EXPECT_STREQ(pwd, "0123456789AB");  // the module's answer never lands in the caller's text
  std::vector<sim::Packet> connects = Sent(0x01);
  ASSERT_EQ(connects.size(), 2u);  // the too-long password was never sent
  EXPECT_EQ(connects[1].address, 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(connects[1].data), connects[1].length), pwd);
  // A short password falls back to the library's default.
  module_.password = "41730562";
  EXPECT_EQ(FV_SetDevAddr(handle_, 9, "short"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Sent(0x01).back().data), 8), "41730562");
}

}  // namespace
