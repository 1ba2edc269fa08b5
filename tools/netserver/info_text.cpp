/*
 * Pulls fields out of texts the library reports, in which each value follows a fixed key.
 * ReadThree finds the first key, then the second key after it and the third after that, and cuts
 * out the values between them; the last value runs to the text's final "\r\n". The request and
 * packet readers differ only in their keys, and ReadErrorCode reads a single number.
 */
#include "tools/netserver/info_text.h"

#include <cstdlib>

namespace netserver {
namespace {
// Reads "<k1>v1<k2>v2<k3>v3\r\n" from the first k1 on: each value up to the next key, the
// last up to the final "\r\n".
bool ReadThree(const std::string& text, const char* k1, const char* k2, const char* k3, std::string* v1,
               std::string* v2, std::string* v3) {
  const std::string key1 = k1, key2 = k2, key3 = k3;
  size_t a = text.find(key1);
  if (a == std::string::npos) return false;
  a += key1.size();
  size_t b = text.find(key2, a);
  if (b == std::string::npos) return false;
  size_t c = text.find(key3, b + key2.size());
  size_t end = text.rfind("\r\n");
  // For example, "CMD:1,SN:A,DATA:x\r\ny\r\n" gives the data "x\r\ny". If any key or the "\r\n" is
  // missing, false is returned and the outputs are left untouched.
  if (c == std::string::npos || end == std::string::npos || end < c + key3.size()) return false;
  *v1 = text.substr(a, b - a);
  *v2 = text.substr(b + key2.size(), c - b - key2.size());
  *v3 = text.substr(c + key3.size(), end - c - key3.size());
  return true;
}
}  // namespace

bool ReadRequestText(const std::string& text, RequestText* out) {
  return ReadThree(text, "REQUEST:", ",PARAM:", ",BODYS:", &out->method, &out->target, &out->body);
}

bool ReadPacketText(const std::string& text, PacketText* out) {
  return ReadThree(text, "CMD:", ",SN:", ",DATA:", &out->cmd, &out->sn, &out->data);
}

int ReadErrorCode(const std::string& text) {
  size_t at = text.find("ERROR:");
  // atoi also gives 0 when no number follows "ERROR:", so such a text reads the same as a text
  // without an error.
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 6);
}

}  // namespace netserver
