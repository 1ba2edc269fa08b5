// A module simulator on loopback TCP with a connected device handle.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library/link/link.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_tcp_server.h"

namespace simtest {

// SetUp starts the loopback server, connects h_ and clears the module's request log, so each test
// sees only its own requests. TearDown closes the handle only if connecting set it, then deletes
// every path in files_.
class Connected : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    unsigned char info[16] = {0};
    ASSERT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info, 0, &h_), 0);
    module_.ClearLog();
  }
  void TearDown() override {
    if (h_) NQ_CloseDev(0, h_);
    for (const std::string& f : files_) std::remove(f.c_str());
  }
  // A file with these bytes; removed after the test.
  std::string File(const std::vector<uint8_t>& bytes) {
    char path[] = "/tmp/kestrum_file_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    files_.push_back(path);
    return path;
  }
  // Forget creates nothing. It only records a path made elsewhere so that TearDown deletes it too.
  void Forget(const std::string& path) { files_.push_back(path); }

  sim::Module module_;
  sim::TcpServer server_{module_};
  DeviceHandle* h_ = nullptr;
  std::vector<std::string> files_;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A missing or unreadable file gives an empty vector, so a later size check fails instead of
  // crashing.
  if (!f) return out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return out;
}

}  // namespace simtest
