// Parsing net packets, and the packets FV_SocketSendPack puts on the wire.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "library/net/net.h"
#include "library/text_api/text_api.h"
#include "tests/library/net/net_test_util.h"

namespace {
using nettest::Bytes;
using nettest::Packet;
using nettest::Text;

struct Parsed {
  int result;
  std::string cmd, sn, data;
};

Parsed Parse(Bytes in, bool withData = true) {
  char cmd[8] = {0}, sn[300] = {0};
  std::vector<char> data(140000, 0);
  Parsed p;
  p.result = FV_NetPackParse(reinterpret_cast<char*>(in.data()), static_cast<int>(in.size()), cmd, sn,
                             withData ? data.data() : nullptr);
  p.cmd = cmd;
  p.sn = sn;
  p.data = data.data();
  return p;
}

std::string HexText(const Bytes& b) {
  static const char k[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t v : b) {
    s += k[v >> 4];
    s += k[v & 15];
  }
  return s;
}

// user 7, work number 1200, card 99, 2023-02-05 03:53:43, name "Li"
Bytes AccessRecord() {
  uint32_t t = (23u << 26) | (2u << 22) | (5u << 17) | (3u << 12) | (53u << 6) | 43u;
  Bytes d;
  for (uint32_t v : {7u, 1200u, 99u, t})
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
  d.push_back('L');
  d.push_back('i');
  d.push_back(0);
  return d;
}

TEST(NetPackParse, DataFormsByCommand) {
  struct Case {
    uint8_t cmd;
    Bytes data;
    std::string text;
  } cases[] = {
      {0x00, Text("hello terminal"), "hello terminal"},
      {0x0B, Text("4173\0junk"), "4173"},
      {0xF3, Text("status"), "status"},
      {0x01, Text("ignored"), ""},
      {0x02, {0xBD, 0xBD, 0x02}, "vb0C"},
      {0x03, {1, 2, 3, 4}, "AQIDBA=="},
      {0x0C, {0xFF}, "/w=="},
      {0x04, AccessRecord(), "ID:7,DATE:2023-02-05,TIME:03:53:43,CARDNO:99,NAME:Li,WORKNO:1200\r\n"},
      {0x21, {0x00, 0xAB, 0x7F}, "00AB7F"},
      {0x05, {0x12}, "12"},
  };
  for (const auto& c : cases) {
    Parsed p = Parse(Packet(c.cmd, "SN01", c.data));
    EXPECT_EQ(p.data, c.text) << int(c.cmd);
    EXPECT_EQ(p.result, static_cast<int>(c.text.size())) << int(c.cmd);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", c.cmd);
    EXPECT_EQ(p.cmd, hex);
    EXPECT_EQ(p.sn, "SN01");
  }
}

TEST(NetPackParse, MalformedInputs) {
  Bytes good = Packet(0x21, "", Bytes(20, 0x11));
  Bytes shortBy12(good.begin(), good.end() - 12);
  Bytes appended = good;
  appended.push_back(0);
  Bytes badSum = good;
  badSum[10] ^= 1;
  // S larger than L: the data would have a negative length.
  Bytes serialPastL = Packet(0x21, "", {});
  serialPastL[2] = 5;
  serialPastL[6] = static_cast<uint8_t>(serialPastL[6] + 5);
  struct Case {
    const char* name;
    Bytes in;
    int result;
    std::string data;
  } cases[] = {
      {"one byte", {0xDD}, kNetShort, ""},
      {"no start", Text("no packet in here"), kNetNoStart, ""},
      {"12 bytes short", shortBy12, kNetShort, "00000012\r\n"},
      {"header cut", {0x41, 0xDD, 0xCC, 0x00}, kNetShort, "00000005\r\n"},
      {"a byte behind the sum", appended, kNetBadSum, ""},
      {"bad sum", badSum, kNetBadSum, ""},
      {"serial past L", serialPastL, kNetBadSum, ""},
  };
  for (const auto& c : cases) {
    Parsed p = Parse(c.in);
    EXPECT_EQ(p.result, c.result) << c.name;
    EXPECT_EQ(p.data, c.data) << c.name;
  }
}

TEST(NetPackParse, FoundBehindLeadingBytesAndWithoutOutputs) {
  Bytes in = Text("xyz");
  Bytes pk = Packet(0x00, "", Text("abc"));
  in.insert(in.end(), pk.begin(), pk.end());
  EXPECT_EQ(Parse(in).data, "abc");
  // S = 0 leaves the serial-number area alone; without a data area the result is 0.
  char cmd[8] = {0}, sn[8] = "keep";
  Bytes p2 = Packet(0x21, "", {1, 2});
  EXPECT_EQ(FV_NetPackParse(reinterpret_cast<char*>(p2.data()), static_cast<int>(p2.size()), cmd, sn, nullptr), 0);
  EXPECT_STREQ(cmd, "21");
  EXPECT_STREQ(sn, "keep");
  // The parse wrote its NUL over the first checksum byte: a second parse sees a bad sum.
  EXPECT_EQ(FV_NetPackParse(reinterpret_cast<char*>(p2.data()), static_cast<int>(p2.size()), nullptr, nullptr, nullptr),
            kNetBadSum);
  p2 = Packet(0x21, "", {1, 2});
  EXPECT_EQ(FV_NetPackParse(reinterpret_cast<char*>(p2.data()), static_cast<int>(p2.size()), nullptr, nullptr, nullptr), 0);
}

TEST(NetPackParse, HexTextParsesLikeItsBinaryForm) {
  for (const Bytes& pk : {Packet(0x00, "T1", Text("text data")), Packet(0x21, "", {0xDE, 0xAD}),
                          Packet(0x03, "ABCDEFGH", Bytes(40, 0x5A))}) {
    std::string hex = HexText(pk);
    Bytes asText(hex.begin(), hex.end());
    Parsed a = Parse(pk), b = Parse(asText);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.cmd, b.cmd);
    EXPECT_EQ(a.sn, b.sn);
    EXPECT_EQ(a.data, b.data);
    // Lower case and separators are read too; the text need not end in a NUL.
    std::string spaced;
    for (size_t i = 0; i < hex.size(); i += 2) spaced += hex.substr(i, 2) + " ";
    Bytes noNul(spaced.begin(), spaced.end() - 1);
    EXPECT_EQ(Parse(noNul).data, a.data);
  }
}

TEST(NetPackParse, ShortAccessRecordReadsMissingFieldsAsZero) {
  Parsed p = Parse(Packet(0x04, "", {9, 0, 0, 0}));
  EXPECT_EQ(p.data, "ID:9,DATE:2000-00-00,TIME:00:00:00,CARDNO:0,NAME:,WORKNO:0\r\n");
}

TEST(NetPackParse, BoundedDataTextRefusesWhatWouldNotFit) {
  Bytes pk = Packet(0x21, "", Bytes(100, 0xAB));
  char data[150];
  EXPECT_EQ(NetPackParse(reinterpret_cast<char*>(pk.data()), static_cast<int>(pk.size()), nullptr, nullptr, data,
                         sizeof data),
            kNetNoMemory);
  pk = Packet(0x21, "", Bytes(74, 0xAB));
  EXPECT_EQ(NetPackParse(reinterpret_cast<char*>(pk.data()), static_cast<int>(pk.size()), nullptr, nullptr, data,
                         sizeof data),
            148);
}

// What FV_SocketSendPack puts on a net-packet connection.
Bytes Sent(int cmd, const char* data) {
  nettest::Pair pair;  // a silent peer: a net-packet connection
  EXPECT_GT(FV_SocketSendPack(pair.server, cmd, data), 0);
  return nettest::RecvPacket(pair.client);
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

TEST(SocketSendPack, DataFormsOnTheWire) {
  Bytes ab(16, 0);
  ab[0] = 0x12;
  ab[1] = 0x34;
  Bytes chars = Text("QUJD=");
  chars.resize(16, 0);
  Bytes b64 = Text("ABC");
  b64.resize(16, 0);
  Bytes raw = Text("a b:c, longer than sixteen");
  struct Case {
    const char* name;
    int cmd;
    const char* data;
    Bytes expect;  // S serial bytes and data, as sent
  } cases[] = {
      {"hex text", 0x21, "1234", ab},
      {"Base64 with =", 0x00, "QUJD=", chars},
      {"Base64", 0x02, "QUJD", b64},
      {"raw text", 0x00, "a b:c, longer than sixteen", raw},
      {"no data", 0x01, nullptr, Zeros(16)},
      {"empty text", 0xFF, "", Zeros(16)},
      {"explicit length, first byte 0", 0x050000 | 0x21, "\0abcd", Zeros(16)},
  };
  for (const auto& c : cases) {
    Bytes got = Sent(c.cmd, c.data);
    ASSERT_GE(got.size(), 8u) << c.name;
    EXPECT_EQ(Bytes(got.begin() + 6, got.end() - 2), c.expect) << c.name;
    EXPECT_EQ(got[3], static_cast<uint8_t>(c.cmd)) << c.name;
    // The library's packet parses with the tests' own builder's rules.
    EXPECT_EQ(Packet(got[3], "", Bytes(got.begin() + 6, got.end() - 2)), got) << c.name;
  }
}

TEST(SocketSendPack, SerialLengthAndExplicitLengthBits) {
  Bytes got = Sent(0x0815, "SERIAL01rest of data");
  ASSERT_GE(got.size(), 8u);
  EXPECT_EQ(got[2], 8);
  EXPECT_EQ(got[3], 0x15);
  got = Sent(0x0800, "SERIAL01rest of data");
  Parsed p = Parse(got);
  EXPECT_EQ(p.sn, "SERIAL01");
  EXPECT_EQ(p.data, "rest of data");
  // An explicit length sends that many bytes of a text that is neither hex nor Base64.
  got = Sent(0x140000 | 0x30, "twenty bytes: !!!!!!and not these");
  EXPECT_EQ(got.size(), 20u + 8);
}

TEST(SocketSendPack, RefusesWhatDoesNotFitAndBadSockets) {
  nettest::Pair pair;
  std::string huge(2 * kNetMaxSendData + 4, 'A');  // hex text of 65530 bytes
  EXPECT_EQ(FV_SocketSendPack(pair.server, 0x21, huge.c_str()), kNetNoMemory);
  std::string raw(70000, ' ');
  EXPECT_EQ(FV_SocketSendPack(pair.server, 0, raw.c_str()), kNetNoMemory);
  std::string most(2 * kNetMaxSendData, 'B');
  EXPECT_EQ(FV_SocketSendPack(pair.server, 0x21, most.c_str()), kNetMaxSendData + 8);
  EXPECT_EQ(nettest::RecvPacket(pair.client).size(), size_t(kNetMaxSendData) + 8);
  EXPECT_EQ(FV_SocketSendPack(0, 1, "x"), -1);
  EXPECT_EQ(FV_SocketSendPack(-3, 1, "x"), -1);
}

}  // namespace

namespace {
using nettest::Bytes;
using nettest::Packet;
TEST(NetPackParse, ImageDataBecomesTheImageTextTheCallerAsksFor) {
  Bytes data = nettest::PixelText();
  std::vector<char> direct(kFvImageTextSize + 16, 0);
  int expect = FV_GetImgFormData(data.data(), static_cast<int>(data.size()), direct.data());
  ASSERT_GT(expect, 0);
  Bytes pk = Packet(0x0F, "", data);
  std::vector<char> out(kFvImageTextSize + 16, 0);  // empty format: the routine's default form
  EXPECT_EQ(FV_NetPackParse(reinterpret_cast<char*>(pk.data()), static_cast<int>(pk.size()), nullptr, nullptr,
                            out.data()),
            expect);
  // The text carries a mark with the second it was made in: a text made just after the
  // parse stands in when a second began between the first and the parse.
  if (std::strcmp(out.data(), direct.data()) != 0) {
    ASSERT_EQ(FV_GetImgFormData(data.data(), static_cast<int>(data.size()), direct.data()), expect);
  }
  EXPECT_STREQ(out.data(), direct.data());
  // An area smaller than the largest image text is refused by the bounded parser.
  pk = Packet(0x0F, "", data);
  std::vector<char> small(20480, 0);
  EXPECT_EQ(NetPackParse(reinterpret_cast<char*>(pk.data()), static_cast<int>(pk.size()), nullptr, nullptr,
                         small.data(), small.size()),
            kNetNoMemory);
}
}  // namespace
