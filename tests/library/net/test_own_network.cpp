// The tests' network of their own writes tcp_wmem only where the setting is the namespace's
// own (Linux 4.15 on): on an older kernel, run as root, the write would change the host's.
#include <gtest/gtest.h>

#include "tests/library/net/own_network.h"

namespace {

TEST(OwnNetwork, WritesTcpWmemOnlyOnAKernelThatKeepsItPerNamespace) {
  const struct {
    const char* release;
    bool own;
  } kReleases[] = {
      {"4.15.0-213-generic", true}, {"4.14.336", false}, {"5.10.0-21-amd64", true}, {"6.1.0", true},
      {"3.10.0-1160.el7.x86_64", false}, {"4.9.337", false}, {"10.0.0", true}, {"4.100.1", true},
      {"", false}, {"unknown", false},
  };
  for (const auto& k : kReleases) EXPECT_EQ(nettest::TcpWmemIsPerNamespace(k.release), k.own) << k.release;
}

}  // namespace
