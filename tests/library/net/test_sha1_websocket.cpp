// SHA-1 against the standard's vectors and OpenSSL; the opening handshake; building frames.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/net/net.h"
#include "library/util/util.h"

namespace {

// Two lower-case hex digits per byte, high nibble first: 0xAB gives "ab".
std::string Hex(const uint8_t* d, size_t n) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += k[d[i] >> 4];
    s += k[d[i] & 15];
  }
  return s;
}

// Sha1Digest takes the input, then the 20-byte output, then the length.
std::string Sha1Hex(const std::string& m) {
  char d[20];
  Sha1Digest(m.data(), d, static_cast<unsigned>(m.size()));
  return Hex(reinterpret_cast<uint8_t*>(d), 20);
}

// The cases cover an empty message, one block, a 56-byte message whose padding needs a second
// block, and a million bytes.
TEST(Sha1, StandardVectors) {
  struct Case {
    std::string msg, digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sha1Hex(c.msg), c.digest) << c.msg.size();
}

TEST(Sha1, MatchesOpenSslAtEveryPaddingBoundaryAndInPieces) {
  // A fixed seed gives the same random messages on every run.
  std::mt19937 rng(11);
  // At 55 bytes the 0x80 byte and 8-byte length still fit in the last 64-byte block; at 56 and 57
  // they spill into another one, as at 119 and 120; 63, 64, 65, 127 and 128 sit on block edges.
  for (size_t n : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 1000u, 4097u}) {
    std::string m(n, '\0');
    for (auto& c : m) c = static_cast<char>(rng());
    uint8_t ref[20];
    SHA1(reinterpret_cast<const uint8_t*>(m.data()), m.size(), ref);
    EXPECT_EQ(Sha1Hex(m), Hex(ref, 20)) << n;
    // Fed in uneven pieces, the same digest.
    Sha1Context c;
    Sha1Init(&c);
    for (size_t at = 0; at < n;) {
      // Pieces of 1 to 70 bytes, never past the end, so updates split blocks at uneven offsets.
      size_t piece = std::min<size_t>(n - at, 1 + rng() % 70);
      Sha1Update(&c, m.data() + at, static_cast<unsigned>(piece));
      at += piece;
    }
    Sha1Final(&c);
    // After Sha1Final the digest is read from the first 20 bytes of c.buf.
    EXPECT_EQ(Hex(c.buf, 20), Hex(ref, 20)) << n;
  }
}

// The answer is written over the request in the same buffer; a result of 0 or less gives an empty
// string.
std::string Handshake(const std::string& request) {
  std::vector<char> buf(4096, 0);
  std::memcpy(buf.data(), request.data(), request.size());
  int n = WebSocketHandshake(buf.data(), static_cast<int>(buf.size()));
  return std::string(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(WebSocketHandshake, AnswersTheRfcExampleKey) {
  std::string r = Handshake(
      "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  EXPECT_EQ(r,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

TEST(WebSocketHandshake, KeyWithoutBlankLosesItsFirstCharacter) {
  std::string r = Handshake("GET / HTTP/1.1\r\nSec-WebSocket-Key:dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos);
  // The accept value is that of the key without its first character.
  char d[20], accept[40] = {0};
  // The key without its 'd', joined to the handshake's fixed suffix, hashed and base64-encoded, is
  // the accept value that must appear.
  std::string keyed = std::string("GhlIHNhbXBsZSBub25jZQ==") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  Sha1Digest(keyed.data(), d, static_cast<unsigned>(keyed.size()));
  EncodeBase64(reinterpret_cast<uint8_t*>(d), accept, 20);
  EXPECT_NE(r.find(accept), std::string::npos);
}

TEST(WebSocketHandshake, TextsThatAreNoUpgradeGiveZero) {
  // The key sits behind the blank line, inside the request target, or after an unfinished header
  // block, or there is no text at all: none of these is answered.
  for (const char* t : {"GET / HTTP/1.1\r\nHost: a\r\n\r\nSec-WebSocket-Key: x\r\n\r\n",
                        "GET / HTTP/1.1\r\n\r\nSec-WebSocket-Key: x\r\n\r\n",
                        // The request line is no field line, whatever its target holds.
                        "GET /?Sec-WebSocket-Key:x HTTP/1.1\r\nHost: a\r\n\r\n",
                        "GET / HTTP/1.1\r\nHost: a\r\nno line end", ""}) {
    std::vector<char> buf(512, 0);
    std::strcpy(buf.data(), t);
    EXPECT_EQ(WebSocketHandshake(buf.data(), 512), 0) << t;
  }
  // A key header shorter than its name and blank still answers, with an empty key.
  std::vector<char> buf(512, 0);
  std::strcpy(buf.data(), "Sec-WebSocket-Key:");
  EXPECT_GT(WebSocketHandshake(buf.data(), 512), 0);
}

TEST(WebSocketHandshake, LongLinesAreCutNotOverrun) {
  // Together about 3450 bytes, which fits the 4096-byte buffer with its NUL.
  std::string r = Handshake("GET / HTTP/1.1\r\nX-Long: " + std::string(3000, 'x') +
                            "\r\nSec-WebSocket-Key: " + std::string(400, 'k') + "\r\n\r\n");
  EXPECT_EQ(r.compare(0, 12, "HTTP/1.1 101"), 0);
}

TEST(ReadCrlfLine, CopiesUpToTheLineEnd) {
  char line[256];
  const char* t = "ab\r\ncd";
  // 4 is the offset just past "\r\n"; with no line end, -1 is returned, yet the rest, "cd", is
  // still copied.
  EXPECT_EQ(ReadCrlfLine(0, line, t), 4);
  EXPECT_STREQ(line, "ab");
  EXPECT_EQ(ReadCrlfLine(4, line, t), -1);
  EXPECT_STREQ(line, "cd");
}

// Up to 125 the length sits in the second byte; 126 adds two big-endian bytes, and 127 adds eight:
// 65536 is 0x10000, so 0,0,0,0,0,1,0,0.
TEST(BuildWsFrame, HeaderSizesByLength) {
  struct Case {
    unsigned len;
    size_t header;
    std::vector<uint8_t> lengthBytes;
  } cases[] = {
      {0, 2, {0x00}},
      {125, 2, {125}},
      {126, 4, {126, 0, 126}},
      {65535, 4, {126, 0xFF, 0xFF}},
      {65536, 10, {127, 0, 0, 0, 0, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    std::string payload(c.len, 'p');
    // Filling with 0x55 shows that the byte after the payload was written as 0.
    std::vector<char> out(c.len + 64, 0x55);
    int n = BuildWsFrame(0, static_cast<int>(out.size()), 1, payload.data(), c.len, out.data());
    ASSERT_EQ(n, static_cast<int>(c.header + c.len)) << c.len;
    EXPECT_EQ(static_cast<uint8_t>(out[0]), 0x81);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.begin() + 1 + c.lengthBytes.size()), c.lengthBytes);
    EXPECT_EQ(std::string(out.data() + c.header, c.len), payload);
    EXPECT_EQ(out[c.header + c.len], 0);  // terminated
  }
}

TEST(BuildWsFrame, OpcodesAndCapacity) {
  char out[64];
  struct Case {
    int opcode, first;
  } cases[] = {{0, 0x00}, {1, 0x81}, {2, 0x82}, {8, 0x88}, {10, 0x8A}, {9, -1}, {3, -1}, {15, -1}};
  for (const auto& c : cases) {
    int n = BuildWsFrame(0, sizeof out, c.opcode, "hi", 2, out);
    if (c.first < 0) {
      EXPECT_EQ(n, -1) << c.opcode;
    } else {
      ASSERT_EQ(n, 4) << c.opcode;
      EXPECT_EQ(static_cast<uint8_t>(out[0]), c.first);
    }
  }
  EXPECT_EQ(BuildWsFrame(0, 1, 1, "hi", 2, out), -1);
  EXPECT_EQ(BuildWsFrame(0, 4, 1, "hi", 2, out), -1);  // header, payload and the NUL need 5
  // Two header bytes, two payload bytes and the NUL fit exactly in 5.
  EXPECT_EQ(BuildWsFrame(0, 5, 1, "hi", 2, out), 4);
  std::string big(300, 'b');
  std::vector<char> small(3);
  // A 300-byte payload needs a 4-byte header, far beyond a capacity of 3.
  EXPECT_EQ(BuildWsFrame(0, 3, 1, big.data(), 300, small.data()), -1);
}

TEST(BuildWsFrame, MaskedFramesUnmaskToThePayload) {
  std::string payload = "a masked text frame";
  char out[64];
  int n = BuildWsFrame(1, sizeof out, 1, payload.data(), static_cast<unsigned>(payload.size()), out);
  ASSERT_EQ(n, static_cast<int>(2 + 4 + payload.size()));
  // 0x80 is the mask bit, plus a length of 19; the 4-byte key follows at 2 to 5, and the payload
  // starts at 6.
  EXPECT_EQ(static_cast<uint8_t>(out[1]), 0x80 | payload.size());
  for (int i = 2; i < 6; ++i) EXPECT_NE(out[i], 0);  // key bytes are never 0
  // XOR with the key at out + 2, done in place, restores the payload.
  UnmaskWsPayload(out + 6, static_cast<int>(payload.size()), out + 2);
  EXPECT_EQ(std::string(out + 6, payload.size()), payload);
}

}  // namespace
