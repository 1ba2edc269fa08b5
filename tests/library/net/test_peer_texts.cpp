// What a peer's texts and packets may write into the caller's areas: WebSocket terminal
// texts whose values outgrow their outputs, and images that arrive in pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "library/text_api/text_api.h"
#include "tests/library/guarded_buffer.h"
#include "tests/library/net/net_test_util.h"

namespace {
using nettest::Bytes;
using nettest::Packet;
using nettest::Pair;
using nettest::PixelText;
using nettest::WsPair;

// The outputs as the header sizes them, each ending right before a page that faults.
struct Outputs {
  guarded::Buffer cmd{Bytes(KESTRUM_NET_CMD_MAX, 0)};
  guarded::Buffer sn{Bytes(KESTRUM_NET_SN_MAX, 0)};
  guarded::Buffer data{Bytes(KESTRUM_NET_DATA_MAX, 0)};
  Outputs() {
    // The sentinels "zz" and "keep" are copied with their NUL, so a refused text that leaves cmd
    // and data alone reads them back unchanged; sn has no sentinel and must stay empty.
    std::memcpy(cmd.data(), "zz", 3);
    std::memcpy(data.data(), "keep", 5);
  }
  std::string Cmd() { return reinterpret_cast<char*>(cmd.data()); }
  // strnlen stops at the area's end, so a serial number that fills the area with no NUL inside it
  // is read without touching the guarded page.
  std::string Sn() {
    const char* s = reinterpret_cast<char*>(sn.data());
    return std::string(s, strnlen(s, KESTRUM_NET_SN_MAX));
  }
  std::string Data() { return reinterpret_cast<char*>(data.data()); }
};

TEST(SocketRecvPack, TerminalTextValuesStayInsideTheirAreas) {
  // With its NUL this fills the sn area exactly, so the case after it, one 'A' longer, must be
  // refused with kNetNoMemory and leave every area as it was.
  const std::string longest(KESTRUM_NET_SN_MAX - 1, 'A');
  struct Case {
    const char* name;
    std::string text;
    bool withSn;
    int result;
    std::string cmd, sn, data;
  } cases[] = {
      {"the longest serial number", "TERMINAL=1\r\nDUID:" + longest + "\r\nTEMP:3q2+7w==\r\n", true, 8, "03", longest,
       "3q2+7w=="},
      {"one character more", "TERMINAL=1\r\nDUID:" + longest + "A\r\nTEMP:3q2+7w==\r\n", true, kNetNoMemory, "zz", "",
       "keep"},
      {"a device sending 400 characters", "TERMINAL=1\r\nDUID:" + std::string(400, 'A') + "\r\nTEMP:3q2+7w==\r\n",
       true, kNetNoMemory, "zz", "", "keep"},
      {"a serial number to the end of the text", "TERMINAL=1\r\nPASSWORD:1\r\nDUID:" + std::string(5000, 'B'), true,
       kNetNoMemory, "zz", "", "keep"},
      {"no serial number asked for", "TERMINAL=1\r\nDUID:" + std::string(400, 'A') + "\r\nPASSWORD:4173", false, 4,
       "0B", "", "4173"},
  };
  // One connection carries every case in turn, so each refused text must leave the stream framed
  // for the next one.
  WsPair p;
  for (const auto& c : cases) {
    Outputs o;
    // 0x81 is a final text frame: the FIN bit plus opcode 1.
    nettest::Send(p.client, nettest::ClientFrame(0x81, c.text));
    // With withSn false, sn is null: in the last case the 400-character DUID is then not refused,
    // and PASSWORD's value is served as data.
    int r = FV_SocketRecvPack(p.server, reinterpret_cast<char*>(o.cmd.data()),
                              c.withSn ? reinterpret_cast<char*>(o.sn.data()) : nullptr,
                              reinterpret_cast<char*>(o.data.data()));
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(o.Cmd(), c.cmd) << c.name;
    EXPECT_EQ(o.Sn(), c.sn) << c.name;
    EXPECT_EQ(o.Data(), c.data) << c.name;
  }
  // A refused text ends nothing: the connection serves on.
  Outputs o;
  nettest::Send(p.client, nettest::ClientFrame(0x81, "TERMINAL=1\r\nDUID:DEV-9\r\nCHARA:AAAA"));
  // The result is the data's length, as in the cases above: 4 for "AAAA" here, 8 for "3q2+7w==", 4
  // for "4173".
  EXPECT_EQ(FV_SocketRecvPack(p.server, reinterpret_cast<char*>(o.cmd.data()), reinterpret_cast<char*>(o.sn.data()),
                              reinterpret_cast<char*>(o.data.data())),
            4);
  EXPECT_EQ(o.Sn(), "DEV-9");
  EXPECT_EQ(o.Cmd(), "02");
}

TEST(SocketRecvPack, LongestPacketTextsFitTheirAreas) {
  // 255 serial-number characters and 65280 data bytes as hex: the largest a packet can carry.
  Pair p;
  std::string sn(255, 'S');
  // 65535 - 255 = 65280 data bytes, so serial number and data together fill 65535.
  nettest::Send(p.client, Packet(0x21, sn, Bytes(65535 - 255, 0xAB)));
  Outputs o;
  int r = FV_SocketRecvPack(p.server, reinterpret_cast<char*>(o.cmd.data()), reinterpret_cast<char*>(o.sn.data()),
                            reinterpret_cast<char*>(o.data.data()));
  // 65280 bytes become 130560 hex characters; the data area must hold these plus a NUL, or the
  // write reaches the faulting page.
  EXPECT_EQ(r, 2 * (65535 - 255));
  EXPECT_EQ(o.Sn(), sn);
  EXPECT_EQ(o.Cmd(), "21");
}

TEST(SocketRecvPack, AnImageKeepsTheFormatAskedForHoweverItArrives) {
  // The 14th serial-number character 'A' marks a networked device: it sends the next piece
  // of an image when the server acknowledges the last.
  const std::string serial = "KS00000000001A";
  Bytes pixels = PixelText();
  Bytes packet = Packet(0x0F, serial, pixels);
  struct Case {
    const char* name;
    const char* format;
    size_t piece;  // bytes a piece; the whole packet at once when 0
    const char* starts;
  } cases[] = {
      {"whole", "BASE64_BMP", 0, "Qk"},
      {"two pieces", "BASE64_BMP", packet.size() / 2 + 1, "Qk"},
      {"many pieces", "BASE64_BMP", 700, "Qk"},
      {"many pieces, default form", "", 700, "/9j/"},
  };
  for (const auto& c : cases) {
    // The same pixels converted directly, with the same format text, give the result and text
    // length the received image must match.
    std::vector<char> direct(kFvImageTextSize, 0);
    std::strcpy(direct.data(), c.format);
    int expect = FV_GetImgFormData(pixels.data(), static_cast<int>(pixels.size()), direct.data());
    ASSERT_GT(expect, 0) << c.name;

    Pair p;
    // "two pieces" uses size / 2 + 1 so that exactly two pieces come: for a 1001-byte packet the
    // step is 501, with pieces at 0 and 501.
    size_t step = c.piece ? c.piece : packet.size();
    int acks = 0, pieces = 0;
    // Before every piece but the first, the device waits for the 4-byte acknowledgment {1,0,0,0};
    // any other reply stops it, so the check on acks below shows the server acknowledged each
    // piece.
    std::thread device([&] {
      for (size_t at = 0; at < packet.size(); at += step) {
        if (at) {
          Bytes ack = nettest::Recv(p.client, 4);
          if (ack != Bytes{1, 0, 0, 0}) return;
          ++acks;
        }
        nettest::Send(p.client, Bytes(packet.begin() + at, packet.begin() + std::min(packet.size(), at + step)));
        ++pieces;
      }
    });
    std::vector<char> data(KESTRUM_NET_DATA_MAX, 0);
    // The receive reads the wanted format from the start of the data area, as FV_GetImgFormData
    // reads it from direct; an empty text asks for the default form.
    std::strcpy(data.data(), c.format);
    char cmd[KESTRUM_NET_CMD_MAX] = {0}, sn[KESTRUM_NET_SN_MAX] = {0};
    int r = FV_SocketRecvPack(p.server, cmd, sn, data.data());
    // The join comes before acks and pieces are read, since the device thread writes them.
    device.join();
    EXPECT_EQ(r, expect) << c.name;
    EXPECT_EQ(std::string(data.data()).compare(0, std::strlen(c.starts), c.starts), 0) << c.name;
    EXPECT_EQ(std::strlen(data.data()), std::strlen(direct.data())) << c.name;
    EXPECT_STREQ(cmd, "0F") << c.name;
    // Only the serial's own length is compared.
    EXPECT_EQ(std::string(sn, serial.size()), serial) << c.name;
    EXPECT_EQ(acks, pieces - 1) << c.name;
  }
}

}  // namespace
