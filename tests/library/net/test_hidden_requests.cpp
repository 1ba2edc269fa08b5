// A request refused because a field does not fit its area still has a known end: without a
// Content-Length its body runs to the next blank line. That body is taken off with it, so
// that a request written into it ("get /hidden HTTP/1.1" here, which a lenient reader might
// serve) never is, and the request sent behind it is served next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/net/net.h"
#include "tests/library/net/net_test_util.h"

namespace {
using nettest::PeerSends;
using nettest::Where;

TEST(HiddenRequests, TheBodyOfARequestRefusedForItsTargetIsTakenOffWithIt) {
  const std::string body = "get /hidden HTTP/1.1";
  const std::string after = "GET /after HTTP/1.1\r\n\r\n";
  struct Case {
    size_t target;  // characters of the request target; its area holds 255
    std::string first;
  } cases[] = {
      {300, "HTTP\r\nERROR:-18\r\n"},
      {256, "HTTP\r\nERROR:-18\r\n"},
      // One that fits is served, with the same body.
      {255, "HTTP\r\nREQUEST:GET,PARAM:/" + std::string(254, 't') + ",BODYS:" + body + "\r\n"},
  };
  for (const auto& c : cases) {
    const std::string target = "/" + std::string(c.target - 1, 't');
    const std::string bytes = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n" + body + "\r\n\r\n" + after;
    for (Where where : {nettest::kAtAccept, nettest::kAcceptWithoutInfo, nettest::kKept}) {
      const std::string name = "target of " + std::to_string(c.target) + ", " + nettest::WhereName(where);
      PeerSends p(where, [&bytes](int s) { nettest::Send(s, bytes); });
      EXPECT_EQ(p.first, c.first) << name;
      EXPECT_EQ(p.Next(), "HTTP\r\nREQUEST:GET,PARAM:/after,BODYS:\r\n") << name;
    }
  }
}

}  // namespace
