// A module simulator on loopback TCP opened through the text API's device-type text.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library/text_api/text_api.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_tcp_server.h"

namespace fvtest {

inline std::string IpText(uint16_t port) { return "IP:127.0.0.1,PORT:" + std::to_string(port); }

class FvConnected : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    handle_ = FV_ConnectDev(IpText(server_.port()).c_str(), nullptr);
    ASSERT_GT(handle_, 0);
    rec_ = FindFvDevice(handle_);
    ASSERT_NE(rec_, nullptr);
    module_.ClearLog();
  }
  void TearDown() override {
    if (handle_ > 0) FV_CloseDev(handle_);
  }
  // Requests of one command code the module received since the last ClearLog.
  std::vector<sim::Packet> Sent(uint8_t cmd) {
    std::vector<sim::Packet> out;
    for (const sim::Request& r : module_.Requests())
      if (r.packet.command == cmd) out.push_back(r.packet);
    return out;
  }

  sim::Module module_;
  sim::TcpServer server_{module_};
  int handle_ = 0;
  DeviceHandle* rec_ = nullptr;
};

}  // namespace fvtest
