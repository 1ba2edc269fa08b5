// Lumora's dialog under the scripted back end, with a module simulator on loopback TCP and
// a fresh working directory of its own.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "library/protocol/command_set.h"
#include "demo/language.h"
#include "demo/lumora_dlg.h"
#include "demo/lumora_state.h"
#include "demo/resource.h"
#include "platform/dialog/gbk.h"
#include "platform/dialog/scripted_host.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_tcp_server.h"

namespace lumoratest {

using dialog::ScriptedHost;

// A UTF-8 text of the test in the program's code page, and back.
inline std::string G(const std::string& utf8) { return dialog::GbkFromUtf8(utf8); }
inline std::string U(const std::string& gbk) { return dialog::Utf8FromGbk(gbk); }

inline std::vector<std::string> BoxTexts(ScriptedHost& h) {
  std::vector<std::string> out;
  for (const auto& b : h.Boxes()) out.push_back(U(b.text));
  return out;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::string ReadText(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<char>(c));
  std::fclose(f);
  return out;
}

class Lumora : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/lumora_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // The log file goes to the process's current directory: one of its own per test.
    ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_TRUE(server_.Start());
    ResetSharedRecords();
    host_.SetCurrentDirectory(dir_);
  }
  void TearDown() override {
    host_.JoinWorkers();
    ResetSharedRecords();
    ASSERT_EQ(chdir(oldCwd_), 0);
    std::system(("rm -rf " + dir_).c_str());
  }

  // Starts the dialog (reading "config.ini" from the working directory, when there is one).
  void Start() {
    dlg_.m_nServerPort = server_.port();
    dlg_.OnInitDialog();
  }
  // Starts the dialog and connects over TCP/IP to the simulator.
  void StartConnected() {
    Start();
    Connect();
    ASSERT_GE(dlg_.m_nDevAddr, 0) << U(host_.GetText(IDC_STATIC_MESSAGE));
    host_.ClearRecords();
    module_.ClearLog();
  }
  void Connect() {
    host_.Choose(IDC_CMB_PORT, 2);
    host_.Press(IDC_BTN_CONNECT);
  }
  // Presses a button and waits for the worker it started, if any.
  void Run(int id) {
    host_.Press(id);
    host_.JoinWorkers();
  }
  std::string Status() { return U(host_.GetText(IDC_STATIC_MESSAGE)); }
  std::vector<std::string> StatusHistory() {
    std::vector<std::string> out;
    for (const auto& s : host_.TextsSetOn(IDC_STATIC_MESSAGE)) out.push_back(U(s));
    return out;
  }
  std::vector<std::string> Boxes() { return BoxTexts(host_); }
  // Commands the module received (the connect excluded when cleared after it).
  std::vector<uint8_t> Commands() {
    std::vector<uint8_t> out;
    for (const auto& r : module_.Requests()) out.push_back(r.packet.command);
    return out;
  }
  // Waits (a few seconds at most) until the module has seen n requests: a request whose
  // reply nobody reads may still be on its way.
  void AwaitRequests(size_t n) {
    for (int i = 0; i < 500 && module_.Requests().size() < n; ++i) usleep(10000);
  }
  std::vector<sim::Packet> Sent(uint8_t cmd) {
    std::vector<sim::Packet> out;
    for (const auto& r : module_.Requests())
      if (r.packet.command == cmd) out.push_back(r.packet);
    return out;
  }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }

  std::string dir_;
  char oldCwd_[4096];
  sim::Module module_;
  sim::TcpServer server_{module_};
  ScriptedHost host_;
  CLumoraDlg dlg_{&host_};
};

}  // namespace lumoratest
