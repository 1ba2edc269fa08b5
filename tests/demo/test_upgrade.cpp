// Firmware upgrade and resource download with their progress texts, and the program-flag
// clearing of type-3 modules.
#include "library/device_calls/device_calls.h"
#include "tests/demo/lumora_fixture.h"

namespace lumoratest {
namespace {

class Upgrade : public Lumora {
 protected:
  // A packed firmware file of a classic module: the raw image begins with 0x12345678.
  std::string Firmware(size_t size) {
    std::string raw(size, '\0');
    // Bytes of i * 7 + 3 keep the image from being uniform; the first four are then replaced by 78
    // 56 34 12, the little-endian form of 0x12345678.
    for (size_t i = 0; i < size; ++i) raw[i] = static_cast<char>(i * 7 + 3);
    const char tag[4] = {0x78, 0x56, 0x34, 0x12};
    raw.replace(0, 4, tag, 4);
    WriteFile(Path("fw.bin"), raw);
    // NQ_EncodeFile writes the packed file beside the raw one under the .nqp suffix, and that path
    // is returned.
    EXPECT_EQ(NQ_EncodeFile(Path("fw.bin").c_str()), 0);
    return Path("fw.bin.nqp");
  }
  // The progress texts shown, and the block size of the link.
  std::vector<std::string> Progress() {
    std::vector<std::string> out;
    for (const auto& s : StatusHistory())
      if (s.find("成功发送数据包") == 0) out.push_back(s);
    return out;
  }
  static std::vector<std::string> Expected(int blocks) {
    std::vector<std::string> out;
    for (int i = 1; i <= blocks; ++i)
      out.push_back("成功发送数据包" + std::to_string(i) + ",共有" + std::to_string(blocks) + "数据包\n");
    return out;
  }
};

TEST_F(Upgrade, FirmwareWithProgressThenARestart) {
  StartConnected();
  // 2627 bytes: five full blocks of 510 and a 77-byte tail, so five progress texts are expected.
  const std::string nqp = Firmware(510 * 5 + 77);
  host_.QueueFile(G(nqp));
  // Answers are used in the order the questions are asked: first the upgrade, then the restart.
  host_.QueueAnswer(dialog::kAnswerYes);  // upgrade?
  host_.QueueAnswer(dialog::kAnswerYes);  // restart now?
  host_.Press(IDC_BTN_UPGRADE);
  EXPECT_EQ(g_nWorkState.load(), WORK_UPGRADE);
  host_.JoinWorkers();
  EXPECT_EQ(module_.upgrades, 1);
  EXPECT_EQ(module_.firmware.size(), 510u * 5 + 77);
  // One text per full block; the last partial block has none.
  EXPECT_EQ(Progress(), Expected(5));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"确定升级程序?", "程序已写入设备，是否现在复位完成升级?",
                                               "程序成功下载，请手动重启设备以完成升级"}));
  EXPECT_EQ(host_.Boxes()[0].type, dialog::kBoxYesNo);
  EXPECT_EQ(U(host_.Boxes()[0].caption), "指静脉测试软件");
  EXPECT_EQ(module_.resets, 1);
  // After the restart the address is -1, so the program is no longer connected.
  EXPECT_EQ(dlg_.m_nDevAddr, -1);
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
}

TEST_F(Upgrade, AnsweringNoOrCancellingStartsNothing) {
  StartConnected();
  const std::string nqp = Firmware(2000);
  // An empty path is a cancelled file choice, and no question follows it.
  host_.QueueFile("");  // cancelled
  Run(IDC_BTN_UPGRADE);
  host_.QueueFile(G(nqp));
  host_.QueueAnswer(dialog::kAnswerNo);
  Run(IDC_BTN_UPGRADE);
  // Neither the cancel nor the No sent anything to the module.
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
  // No to the restart leaves the program connected.
  host_.QueueFile(G(nqp));
  host_.QueueAnswer(dialog::kAnswerYes);
  host_.QueueAnswer(dialog::kAnswerNo);
  Run(IDC_BTN_UPGRADE);
  EXPECT_EQ(module_.upgrades, 1);
  EXPECT_EQ(module_.resets, 0);
  // A No to the restart still writes the image, but there is no reset and the address stays 0.
  EXPECT_EQ(dlg_.m_nDevAddr, 0);
}

TEST_F(Upgrade, AnImageTheModuleRefusesIsAFailure) {
  StartConnected();
  // A module of type 4 refuses the classic image, so nothing is written and the link stays open.
  module_.devType = 4;  // takes another image form
  host_.QueueFile(G(Firmware(1500)));
  host_.QueueAnswer(dialog::kAnswerYes);
  Run(IDC_BTN_UPGRADE);
  EXPECT_EQ(Boxes().back(), "操作失败!");
  EXPECT_EQ(module_.upgrades, 0);
  EXPECT_EQ(dlg_.m_nDevAddr, 0);
}

TEST_F(Upgrade, ResourceDownloadAtAddressZero) {
  StartConnected();
  host_.Type(IDC_EDT_CONN_ADDR, "1");
  // Connecting again with address 1 shows that the download ignores the connect address.
  host_.Press(IDC_BTN_CONNECT);
  ASSERT_EQ(dlg_.m_nDevAddr, 1);
  module_.ClearLog();
  host_.ClearRecords();
  // 1540 bytes: three full blocks and a 10-byte tail, so three progress texts.
  WriteFile(Path("res.bin"), std::string(510 * 3 + 10, 'r'));
  host_.QueueFile(G(Path("res.bin")));
  host_.Press(IDC_BTN_ISP);
  // The resource download runs under the online work state.
  EXPECT_EQ(g_nWorkState.load(), WORK_ONLINE);
  host_.JoinWorkers();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"下载成功"});
  EXPECT_EQ(StatusHistory().at(0), "正在下载资源数据...");
  EXPECT_EQ(Progress(), Expected(3));
  ASSERT_EQ(module_.resources.size(), 1u);
  EXPECT_EQ(module_.resources[0].size(), 510u * 3 + 10);
  for (const auto& r : module_.Requests()) EXPECT_EQ(r.packet.address, 0);
  // Modules of this type get the download itself, never the program-flag clear.
  EXPECT_TRUE(Sent(NQ_CMD_ISP_CLEAR).empty());
  // A file that does not open.
  host_.ClearRecords();
  host_.QueueFile(G(Path("missing.bin")));
  Run(IDC_BTN_ISP);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"下载失败"});
}

TEST_F(Upgrade, TypeThreeModulesClearTheirProgramFlag) {
  module_.devType = 3;
  StartConnected();
  ASSERT_EQ(dlg_.m_nDevType, 3);
  // The queued file is never asked for: type 3 goes straight to the clear question.
  host_.QueueFile(G(Path("never asked.bin")));
  host_.QueueAnswer(dialog::kAnswerNo);
  Run(IDC_BTN_ISP);
  EXPECT_TRUE(Commands().empty());
  host_.QueueAnswer(dialog::kAnswerYes);
  Run(IDC_BTN_ISP);
  auto sent = Sent(NQ_CMD_ISP_CLEAR);
  ASSERT_EQ(sent.size(), 1u);
  // One clear command with 8 bytes of data follows the Yes; the No before it sent nothing.
  EXPECT_EQ(sent[0].length, 8);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"是否清除程序重新ISP编程?", "是否清除程序重新ISP编程?",
                                               "设备已清除程序标志，重新上电后通过ISP下载固件"}));
  EXPECT_EQ(U(host_.Boxes()[0].caption), "警告");
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
}

}  // namespace
}  // namespace lumoratest
