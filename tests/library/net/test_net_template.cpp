// Fetching a template from a networked device: a fake device on 127.0.0.1 answers the
// request (command 3) with what each case gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "library/link/link.h"
#include "library/net/net.h"
#include "library/text_api/text_api.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/veinlib/veinlib_fixture.h"

namespace {
using nettest::Bytes;

// Enrol data of one generated finger, in the library's export form.
Bytes EnrolData() {
  VeinLibHandle* lib = nullptr;
  EXPECT_EQ(NQ_CreateVein(&lib, 4), 0);
  EXPECT_EQ(vlib::EnrolFinger(lib, 1, 21), 0);
  Bytes out(40960);
  int len = static_cast<int>(out.size());
  EXPECT_EQ(NQ_GetEnrollData(lib, 1, out.data(), &len), 0);
  NQ_DestroyVein(lib);
  out.resize(static_cast<size_t>(len));
  return out;
}

struct Fetched {
  int result;
  std::string text;
  Bytes request;
};

// The device reads the request, then answers (or closes when answer is empty), pausing
// stallMs after the first stallAt bytes when asked. With throughHandle the host asks through
// a registered TCP device record.
Fetched Fetch(const Bytes& answer, bool throughHandle = false, size_t stallAt = 0, int stallMs = 0) {
  nettest::Listener l;
  int dev = -1;
  std::thread device;
  int host = nettest::Connect(l.port);
  dev = PlatTcpAccept(l.sock, 3000);
  Fetched f;
  device = std::thread([&] {
    f.request = nettest::RecvPacket(dev);
    if (answer.empty()) {
      PlatTcpShutdown(dev);
    } else if (stallAt) {
      nettest::Send(dev, Bytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(stallAt)));
      PlatSleepMs(stallMs);
      nettest::Send(dev, Bytes(answer.begin() + static_cast<std::ptrdiff_t>(stallAt), answer.end()));
    } else {
      nettest::Send(dev, answer);
    }
  });
  std::vector<char> out(65536, 0);
  if (throughHandle) {
    DeviceHandle rec{};
    LinkObject tcp{};
    tcp.kind = kLinkTcp;
    tcp.sock = host;
    AttachLink(&rec, &tcp);
    int handle = RegisterFvHandle(&rec, FvRecordKind::Device);
    f.result = FV_GetTempFormNet(handle, out.data());
    UnregisterFvHandle(handle);
  } else {
    f.result = NetFetchTemplate(host, out.data());
  }
  device.join();
  f.text = out.data();
  PlatTcpClose(dev);
  PlatTcpClose(host);
  return f;
}

TEST(NetTemplate, DeviceTemplateComesOutInTheLibraryExportForm) {
  Bytes enrol = EnrolData();
  Fetched f = Fetch(nettest::Packet(0x03, "DEV0001", enrol));
  ASSERT_GT(f.result, 24);
  EXPECT_EQ(f.result, static_cast<int>(f.text.size()));
  // The request: command 3, no serial number, 16 zero bytes.
  EXPECT_EQ(f.request, nettest::Packet(0x03, "", Bytes(16, 0)));
  // The text imports into another library.
  VeinLibHandle* lib = nullptr;
  ASSERT_EQ(NQ_CreateVein(&lib, 4), 0);
  EXPECT_EQ(NQ_SaveEnrollData(lib, 2, 0, reinterpret_cast<unsigned char*>(&f.text[0]),
                              static_cast<unsigned short>(f.text.size())),
            0);
  int users = 0;
  NQ_GetEnrollNum(lib, nullptr, nullptr, &users, nullptr);
  EXPECT_EQ(users, 1);
  NQ_DestroyVein(lib);
}

TEST(NetTemplate, OtherAnswers) {
  Bytes shortText(16, 0);
  shortText[0] = 'O';
  shortText[1] = 'K';
  struct Case {
    const char* name;
    Bytes answer;
    int result;
    std::string text;
  } cases[] = {
      {"short answer text", nettest::Packet(0x03, "", shortText), 2, "OK"},
      {"another command", nettest::Packet(0x02, "", Bytes(40, 1)), -1, ""},
      {"not a template", nettest::Packet(0x03, "", Bytes(100, 0x42)), -NQ_ERR_DATA, ""},
      {"connection closed", {}, -1, ""},
      {"answer too large", nettest::Packet(0x03, "", Bytes(40000, 7)), kNetNoMemory, ""},
  };
  for (const auto& c : cases) {
    Fetched f = Fetch(c.answer);
    EXPECT_EQ(f.result, c.result) << c.name;
    EXPECT_EQ(f.text, c.text) << c.name;
  }
  EXPECT_EQ(NetFetchTemplate(0, nullptr), -1);
}

TEST(NetTemplate, TheRetryTakesNoPacketFromInsideATimedOutAnswer) {
  // The answer stalls longer than a packet's time after its first 2006 bytes, where a whole
  // packet stands in its data: the retry must not take that packet for the answer.
  const Bytes inner = nettest::Packet(0x03, "", nettest::Text("ABC"));
  Bytes data(4000, 0x11);
  std::copy(inner.begin(), inner.end(), data.begin() + 2000);
  Fetched f = Fetch(nettest::Packet(0x03, "", data), true, 2006, 3500);
  EXPECT_EQ(f.result, kNetTimeout);
  EXPECT_EQ(f.text, "");
}

TEST(NetTemplate, ThroughADeviceHandle) {
  Bytes enrol = EnrolData();
  Fetched f = Fetch(nettest::Packet(0x03, "", enrol), true);
  EXPECT_GT(f.result, 24);
  EXPECT_EQ(f.result, static_cast<int>(f.text.size()));
  char out[64];
  EXPECT_EQ(FV_GetTempFormNet(12345, out), -1);  // not registered
  DeviceHandle serial{};
  LinkObject port{};
  port.kind = kLinkSerial;
  port.fd = 5;
  AttachLink(&serial, &port);
  int h = RegisterFvHandle(&serial, FvRecordKind::Device);
  EXPECT_EQ(FV_GetTempFormNet(h, out), -1);  // not a TCP link
  UnregisterFvHandle(h);
}

}  // namespace
