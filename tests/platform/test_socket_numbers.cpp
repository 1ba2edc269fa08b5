// A process started with its standard descriptors closed gets no socket numbered 0, 1 or 2
// from the platform (the library's calls take a socket below 1 for none).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/socket.h"

namespace {

TEST(SocketNumbers, NoSocketTakesAStandardDescriptor) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Exit status: a bit for each call whose socket is below 3 (or failed).
    close(0);
    close(1);
    close(2);
    int bad = 0;
    const int listening = PlatTcpListen("127.0.0.1", 0, 4);
    if (listening < 3) bad |= 1;
    const uint16_t port = PlatTcpLocalPort(listening);
    const int client = PlatTcpConnect("127.0.0.1", true, port, 1000);
    if (client < 3) bad |= 2;
    char addr[16];
    int err = 0;
    if (PlatTcpAcceptPeer(listening, addr, &err) < 3) bad |= 4;
    const int other = PlatTcpConnect("127.0.0.1", true, port, 1000);
    if (other < 3 || PlatTcpAccept(listening, 1000) < 3) bad |= 8;
    _exit(bad);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << "listen 1, connect 2, accept 4, accept of a second peer 8";
}

}  // namespace
