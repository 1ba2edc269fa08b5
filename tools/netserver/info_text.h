// Reading the texts the library reports a message in: the accept's information and the
// HTTP receive's request text. The last field of each runs to the text's final "\r\n", so
// a body or data text that holds line breaks of its own comes out whole.
#pragma once
#include <string>

namespace netserver {

// "REQUEST:<method>,PARAM:<target>,BODYS:<body>\r\n" anywhere in text.
struct RequestText {
  std::string method, target, body;
};
bool ReadRequestText(const std::string& text, RequestText* out);

// A first net packet in the accept's information: "CMD:<cmd>,SN:<sn>,DATA:<data>\r\n".
struct PacketText {
  std::string cmd, sn, data;
};
bool ReadPacketText(const std::string& text, PacketText* out);

// The code of an "ERROR:<code>" line, 0 without one.
int ReadErrorCode(const std::string& text);

}  // namespace netserver
