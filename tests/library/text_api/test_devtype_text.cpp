// What a device-type text names, key by key, without opening anything.
#include <gtest/gtest.h>

#include <string>

#include "library/text_api/text_api.h"

namespace {

TEST(DevTypeText, KeysAndTheirValues) {
  using K = FvLinkTarget;
  struct Case {
    const char* text;
    int result;
    K::Kind kind;
    int port, baud, addr;
    std::string host;
    int usb;
    std::string prefix;
  } cases[] = {
      {"COM:3,BAUD:921600", 0, K::Serial, 3, 4, 0, "", 0, ""},
      {"COM:3,BAUD:2", 0, K::Serial, 3, 2, 0, "", 0, ""},
      {"COM:3,BAUD:57600", 0, K::Serial, 3, 3, 0, "", 0, ""},
      {"COM:3,BAUD:-1", 0, K::Serial, 3, 4, 0, "", 0, ""},
      {"COM:3", 0, K::Serial, 3, 4, 0, "", 0, ""},
      {"ADDR:5,COM:12", 0, K::Serial, 12, 4, 5, "", 0, ""},
      {"USB:1,COM:2", 0, K::Serial, 2, 4, 0, "", 0, ""},  // COM: wins over the rest
      {"IP:192.168.1.20,PORT:5005", 0, K::TcpHost, 5005, 4, 0, "192.168.1.20", 0, ""},
      {"IP:10.0.0.1", 0, K::TcpHost, 8080, 4, 0, "10.0.0.1", 0, ""},
      {"WEB:vein.example.org,PORT:81", 0, K::TcpHost, 81, 4, 0, "vein.example.org", 0, ""},
      {"WEB:vein.example.org", 0, K::TcpHost, 8080, 4, 0, "vein.example.org", 0, ""},
      {"SOCKET:17", 0, K::TcpSocket, 17, 4, 0, "", 0, ""},
      {"SOCKET:", 0, K::TcpSocket, 0, 4, 0, "", 0, ""},
      {"USB", 0, K::Usb, 0, 4, 0, "", 0, ""},
      {"ABUSB:2", 0, K::Usb, 0, 4, 0, "", 2, "AB"},
      {"XUSB:2", 0, K::Usb, 0, 4, 0, "", 2, ""},  // "USB" at character 1: no family
      {"ABCUSB", 0, K::Usb, 0, 4, 0, "", 0, ""},
      {"", 0, K::Usb, 0, 4, 0, "", 0, ""},
      {"serial please", 0, K::Usb, 0, 4, 0, "", 0, ""},
      {"COM:0", 5, K::Usb, 0, 4, 0, "", 0, ""},
      {"COM:x", 5, K::Usb, 0, 4, 0, "", 0, ""},
      {"COM:256", 5, K::Usb, 0, 4, 0, "", 0, ""},
      {"COM:1,ADDR:-1", 5, K::Usb, 0, 4, 0, "", 0, ""},
      {"IP:1.2.3", 5, K::Usb, 0, 4, 0, "", 0, ""},
      {"IP:1.2.3.256", 5, K::Usb, 0, 4, 0, "", 0, ""},
      {"IP:1.2.3.4,PORT:0", 5, K::Usb, 0, 4, 0, "", 0, ""},
      {"WEB:", 5, K::Usb, 0, 4, 0, "", 0, ""},
      {"SOCKET:-3", 5, K::Usb, 0, 4, 0, "", 0, ""},
      {"USB:200", 0, K::Usb, 0, 4, 0, "", 200, ""},  // the fingerprint probe
      {"ABUSB:255", 0, K::Usb, 0, 4, 0, "", 255, "AB"},
      {"USB:256", 5, K::Usb, 0, 4, 0, "", 0, ""},
      {"USB:-1", 5, K::Usb, 0, 4, 0, "", 0, ""},
  };
  for (const Case& c : cases) {
    FvLinkTarget t;
    ASSERT_EQ(ParseDevTypeText(c.text, &t), c.result) << c.text;
    // Refused texts skip the field checks.
    if (c.result != 0) continue;
    EXPECT_EQ(t.kind, c.kind) << c.text;
    EXPECT_EQ(t.port, c.port) << c.text;
    EXPECT_EQ(t.baudIndex, c.baud) << c.text;
    EXPECT_EQ(t.addr, c.addr) << c.text;
    EXPECT_EQ(t.host, c.host) << c.text;
    EXPECT_EQ(t.usbNumber, c.usb) << c.text;
    // The prefix is compared as two characters, or as empty when its first character is zero.
    EXPECT_EQ(std::string(t.prefix, t.prefix[0] ? 2 : 0), c.prefix) << c.text;
  }
  FvLinkTarget t;
  // A null text is accepted as a USB target.
  EXPECT_EQ(ParseDevTypeText(nullptr, &t), 0);
  EXPECT_EQ(t.kind, K::Usb);
  // A host name is cut at 255 characters.
  std::string longHost = "WEB:" + std::string(300, 'h') + ",PORT:90";
  ASSERT_EQ(ParseDevTypeText(longHost.c_str(), &t), 0);
  EXPECT_EQ(t.host.size(), 255u);
  EXPECT_EQ(t.port, 90);
}

}  // namespace
