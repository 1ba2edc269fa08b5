// The device and settings panels against the simulator: connect over TCP/IP and a serial
// line, the settings line and the fields it loads, every setter, passwords, factory reset,
// restart, the debug text and close.
#include <cstring>
#include <functional>

#include "library/device_calls/device_calls.h"
#include "tests/demo/lumora_fixture.h"
#include "tools/simulator/sim_pty_server.h"

namespace lumoratest {
namespace {

using Bytes = std::vector<uint8_t>;

// The payload bytes of a request, for comparing with the expected data.
Bytes Data(const sim::Packet& p) { return Bytes(p.data, p.data + p.length); }
// The expected bytes of a name once converted to the program's code page.
Bytes Gbk(const std::string& utf8) {
  const std::string g = G(utf8);
  return Bytes(g.begin(), g.end());
}

class LinkSettings : public Lumora {};

TEST_F(LinkSettings, ConnectOverTcpReadsTheModule) {
  Start();
  Connect();
  // A TCP/IP link has address 0; -1 means not connected.
  ASSERT_EQ(dlg_.m_nDevAddr, 0);
  ASSERT_NE(dlg_.m_hDevice, nullptr);
  EXPECT_EQ(StatusHistory().at(0), "打开设备成功：设备名(NQ-SIM),SN:SIM20260001");
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "Ver:2.03，DevId:1,Baud:115200,Level:2,TimeOut:10,Check:1, SameFingerCheck:1\n"});
  // A connect sends three requests in this order: connect, serial number, settings.
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{NQ_CMD_CONNECT, NQ_CMD_GET_SN, NQ_CMD_GET_PARAM}));
  EXPECT_EQ(std::string(dlg_.m_szDevSN), "SIM20260001");
  EXPECT_EQ(dlg_.m_nDevType, 1);
  // The fields show the module's settings and its name.
  EXPECT_EQ(host_.GetText(IDC_EDT_DEV_ID), "1");
  EXPECT_EQ(host_.GetText(IDC_EDT_TIMEOUT), "10");
  EXPECT_EQ(host_.GetText(IDC_EDT_DEV_NAME), "NQ-SIM");
  // Item 4 of the module's baud list matches the 115200 in the settings line.
  EXPECT_EQ(host_.ComboSelection(IDC_CMB_DEV_BAUD), 4);
  EXPECT_EQ(host_.ComboSelection(IDC_CMB_SECURITY), 2);
  EXPECT_EQ(host_.ComboSelection(IDC_CMB_OVER_REG), 1);
  EXPECT_EQ(host_.ComboSelection(IDC_CMB_SOUND), 1);  // volume 8: mid
  // The log holds the library version and the settings line.
  const std::string log = ReadText("Lumora.txt");
  EXPECT_EQ(log.find("ComApi Ver:"), 0u) << log;
  EXPECT_NE(log.find(G("Ver:2.03，DevId:1")), std::string::npos) << log;
}

TEST_F(LinkSettings, ConnectPasswords) {
  struct Case {
    std::string module, typed;
    bool connects;
  };
  const Case cases[] = {
      {"41730562", "", true},                   // none typed: the default device password
      {"41730562", "1234567", true},            // fewer than 8: the default as well
      {"87654321", "87654321", true},           // 8 and more: as typed
      {"0123456789abcdef", "0123456789abcdef", true},
      {"87654321", "12345678", false},
  };
  // Each case builds its own host and dialog, so no case inherits the link or the fields of the
  // one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    module_.password = c.module;
    ResetSharedRecords();
    ScriptedHost host;
    host.SetCurrentDirectory(dir_);
    CLumoraDlg dlg(&host);
    dlg.m_nServerPort = server_.port();
    dlg.OnInitDialog();
    host.Type(IDC_EDT_PASSWORD, c.typed);
    host.Choose(IDC_CMB_PORT, 2);
    host.Press(IDC_BTN_CONNECT);
    // A connect counts as made when the dialog holds an address of 0 or more.
    EXPECT_EQ(dlg.m_nDevAddr >= 0, c.connects);
    if (!c.connects) {
      // A wrong password shows in the status line and a box, and no device handle is kept.
      EXPECT_EQ(U(host.GetText(IDC_STATIC_MESSAGE)), "密码错误!");
      EXPECT_EQ(BoxTexts(host), std::vector<std::string>{"密码错误!"});
      EXPECT_EQ(dlg.m_hDevice, nullptr);
    }
  }
}

TEST_F(LinkSettings, AConnectThatFailsLeavesNoLink) {
  Start();
  server_.Stop();
  Connect();
  // A failed connect leaves the address at -1 and no handle.
  EXPECT_EQ(dlg_.m_nDevAddr, -1);
  EXPECT_EQ(dlg_.m_hDevice, nullptr);
  EXPECT_EQ(Status().find("打开设备失败, 错误代码："), 0u) << Status();
  // The failure box repeats the status line word for word.
  EXPECT_EQ(Boxes(), std::vector<std::string>{Status()});
  // Over USB without a module: the no-device box, then the failure with code 1.
  host_.ClearRecords();
  // Item 1 of the port list is USB, which finds no module in the test.
  host_.Choose(IDC_CMB_PORT, 1);
  host_.Press(IDC_BTN_CONNECT);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"没有检测到USB静脉识别模块!", "打开设备失败, 错误代码：1"}));
  EXPECT_EQ(dlg_.m_nDevAddr, -1);
}

TEST_F(LinkSettings, ConnectOverASerialLine) {
  sim::PtyServer pty(module_);
  ASSERT_TRUE(pty.Start());
  // COM2 resolves to the simulator's pseudo-terminal through this variable, which is set only for
  // the connect.
  setenv("KESTRUM_COM2", pty.path().c_str(), 1);
  Start();
  host_.Choose(IDC_CMB_PORT, 4);  // COM2
  // Item 4 of the connect baud list opens the line at 115200, as checked below.
  host_.Choose(IDC_CMB_CONN_BAUD, 4);
  host_.Type(IDC_EDT_CONN_ADDR, "1");
  host_.Press(IDC_BTN_CONNECT);
  unsetenv("KESTRUM_COM2");
  EXPECT_EQ(dlg_.m_nDevAddr, 1);
  EXPECT_EQ(StatusHistory().at(0), "打开设备成功：设备名(NQ-SIM),SN:SIM20260001");
  // Every request carries the typed address 1.
  for (const auto& r : module_.Requests()) EXPECT_EQ(r.packet.address, 1);
  EXPECT_EQ(pty.Baud(), 115200u);
}

TEST_F(LinkSettings, TheSettingsLineAndTheFieldsItLoads) {
  struct Case {
    uint8_t baud, volume;
    const char* rate;
    int sound;
  };
  // Baud indexes 0 to 7 name a rate and a combo item; index 8 shows rate 0 and no selection.
  // Volumes 16, 10, 9, 3 and 15 select sound items 3, 0, 1, 2 and 0.
  const Case cases[] = {{6, 16, "460800", 3}, {0, 10, "9600", 0}, {7, 9, "921600", 1}, {4, 3, "115200", 2},
                        {8, 15, "0", 0}};
  StartConnected();
  for (const Case& c : cases) {
    module_.settings.baudIndex = c.baud;
    module_.settings.volume = c.volume;
    // A minor version of 7 makes the line read "Ver:2.07".
    module_.settings.fwMinor = 7;
    host_.ClearRecords();
    host_.Press(IDC_BTN_GET_SETTING);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Ver:2.07，DevId:1,Baud:" + std::string(c.rate) +
                                                ",Level:2,TimeOut:10,Check:1, SameFingerCheck:1\n"});
    EXPECT_EQ(host_.ComboSelection(IDC_CMB_DEV_BAUD), c.baud < 8 ? c.baud : -1);
    EXPECT_EQ(host_.ComboSelection(IDC_CMB_SOUND), c.sound) << int(c.volume);
  }
}

TEST_F(LinkSettings, EverySetterSendsItsCommand) {
  struct Case {
    int button;
    std::function<void(ScriptedHost&)> fill;
    uint8_t cmd;
    Bytes data;
    std::vector<std::string> boxes;
    std::string status;  // "" when the setter shows nothing there
  };
  // The device id and USB mode setters show only a box, the sound setter sends control 6 with
  // volume 16 for item 3 and 15 for item 0, and the name setter shows only a status line.
  const Case cases[] = {
      {IDC_BTN_SET_DEV_ID, [](ScriptedHost& h) { h.Type(IDC_EDT_DEV_ID, "7"); }, NQ_CMD_SET_DEVID, {7}, {"设置成功!"}, ""},
      {IDC_BTN_SET_SECURITY, [](ScriptedHost& h) { h.Choose(IDC_CMB_SECURITY, 0); }, NQ_CMD_SET_SECURITY, {0},
       {"设置成功!"}, "设置成功!"},
      {IDC_BTN_SET_TIMEOUT, [](ScriptedHost& h) { h.Type(IDC_EDT_TIMEOUT, "60"); }, NQ_CMD_SET_TIMEOUT, {60},
       {"设置成功!"}, "设置成功!"},
      {IDC_BTN_SET_OVER_REG, [](ScriptedHost& h) { h.Choose(IDC_CMB_OVER_REG, 0); }, NQ_CMD_SET_REENROLL_CHECK, {0},
       {"设置成功!"}, "设置成功!"},
      {IDC_BTN_SET_BAUD, [](ScriptedHost& h) { h.Choose(IDC_CMB_DEV_BAUD, 5); }, NQ_CMD_SET_BAUD, {5},
       {"波特率设置成功，模块重启后生效!"}, "波特率设置成功，模块重启后生效!"},
      {IDC_BTN_SET_SAME_FINGER, [](ScriptedHost& h) { h.Choose(IDC_CMB_SAME_FINGER, 0); }, NQ_CMD_SET_ONEFINGER_CHECK,
       {0}, {"设置成功!"}, "设置成功!"},
      {IDC_BTN_SET_USB_MODE, [](ScriptedHost& h) { h.Choose(IDC_CMB_USB_MODE, 1); }, NQ_CMD_SET_USB_MODE, {1},
       {"设置成功!"}, ""},
      {IDC_BTN_SET_SOUND, [](ScriptedHost& h) { h.Choose(IDC_CMB_SOUND, 3); }, NQ_CMD_DEV_CTRL, {6, 16}, {}, ""},
      {IDC_BTN_SET_SOUND, [](ScriptedHost& h) { h.Choose(IDC_CMB_SOUND, 0); }, NQ_CMD_DEV_CTRL, {6, 15}, {}, ""},
      {IDC_BTN_SET_DEV_NAME, [](ScriptedHost& h) { h.Type(IDC_EDT_DEV_NAME, "Gate-3"); }, NQ_CMD_SET_DEVNAME,
       {'G', 'a', 't', 'e', '-', '3'}, {}, "更新设备名称为：Gate-3\n"},
      // The field takes 14 bytes of GBK text and never half a character.
      {IDC_BTN_SET_DEV_NAME, [](ScriptedHost& h) { h.Type(IDC_EDT_DEV_NAME, G("a门禁一号二号三号")); },
       NQ_CMD_SET_DEVNAME, Gbk("a门禁一号二号"), {}, "更新设备名称为：a门禁一号二号\n"},
      {IDC_BTN_SET_DEV_NAME, [](ScriptedHost& h) { h.Type(IDC_EDT_DEV_NAME, G("门禁一号二号三号")); },
       NQ_CMD_SET_DEVNAME, Gbk("门禁一号二号三"), {}, "更新设备名称为：门禁一号二号三\n"},
      {IDC_BTN_SET_DEV_NAME, [](ScriptedHost& h) { h.Type(IDC_EDT_DEV_NAME, ""); }, NQ_CMD_SET_DEVNAME, {}, {},
       "更新设备名称为：\n"},
  };
  StartConnected();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Records and the module's log are cleared per case, so each checks only its own single
    // request.
    host_.ClearRecords();
    module_.ClearLog();
    c.fill(host_);
    host_.Press(c.button);
    auto sent = Sent(c.cmd);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Data(sent[0]), c.data);
    EXPECT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(StatusHistory(), c.status.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.status});
  }
  // The module keeps the last value of each setter: volume 15 from the second sound case, an empty
  // name from the last name case, and address 7 from the device id setter.
  EXPECT_EQ(module_.settings.security, 0);
  EXPECT_EQ(module_.settings.fingerTimeout, 60);
  EXPECT_EQ(module_.settings.baudIndex, 5);
  EXPECT_EQ(module_.settings.usbMode, 1);
  EXPECT_EQ(module_.settings.volume, 15);
  EXPECT_EQ(module_.devName, "");
  EXPECT_EQ(module_.address, 7);
}

TEST_F(LinkSettings, FieldsOutOfTheirRangeSendNothing) {
  struct Case {
    int field;
    const char* typed;
    int button;
    const char* box;
  };
  // Timeouts run from 0 to 60 and ids from 0 to 255; pressing the sound setter still checks the
  // connect address field.
  const Case cases[] = {
      {IDC_EDT_TIMEOUT, "61", IDC_BTN_SET_TIMEOUT, "请输入一个介于 0 和 60 之间的整数。"},
      {IDC_EDT_DEV_ID, "300", IDC_BTN_SET_DEV_ID, "请输入一个介于 0 和 255 之间的整数。"},
      {IDC_EDT_DEV_ID, "abc", IDC_BTN_SET_DEV_ID, "请输入一个整数。"},
      {IDC_EDT_USER_ID, "12x", IDC_BTN_DEL_USER, "请输入一个整数。"},
      {IDC_EDT_CONN_ADDR, "256", IDC_BTN_SET_SOUND, "请输入一个介于 0 和 255 之间的整数。"},
  };
  StartConnected();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    host_.ClearRecords();
    module_.ClearLog();
    host_.Type(c.field, c.typed);
    host_.Press(c.button);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    EXPECT_TRUE(Commands().empty());
    // The field is set back to a valid value, since a later button also checks fields other than
    // its own.
    host_.Type(c.field, "1");
  }
  // A combo box whose typed text selects no item sends nothing either.
  host_.ClearRecords();
  // A selection of -1 stands for typed text that matches no item.
  host_.Choose(IDC_CMB_SECURITY, -1);
  host_.Press(IDC_BTN_SET_SECURITY);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"操作失败!"});
  EXPECT_TRUE(Commands().empty());
}

TEST_F(LinkSettings, Passwords) {
  StartConnected();
  struct Case {
    int field, button;
    std::string typed;
    std::vector<std::string> boxes;
    bool sent;
  };
  // A new password under 8 characters is refused without sending; an empty field is sent as the
  // default, and a wrong 8-character check is sent and refused by the module.
  const Case cases[] = {
      {IDC_EDT_NEW_PASSWORD, IDC_BTN_SET_PASSWORD, "1234567", {"密码错误！请重新输入大于8位密码"}, false},
      {IDC_EDT_NEW_PASSWORD, IDC_BTN_SET_PASSWORD, "", {"设置成功!"}, true},
      {IDC_EDT_CHECK_PASSWORD, IDC_BTN_CHECK_PASSWORD, "", {"密码验证正确"}, true},
      {IDC_EDT_NEW_PASSWORD, IDC_BTN_SET_PASSWORD, "abcdefgh", {"设置成功!"}, true},
      {IDC_EDT_CHECK_PASSWORD, IDC_BTN_CHECK_PASSWORD, "abcdefgh", {"密码验证正确"}, true},
      {IDC_EDT_CHECK_PASSWORD, IDC_BTN_CHECK_PASSWORD, "abcdefgi", {"密码错误！请重新输入大于8位密码"}, true},
      {IDC_EDT_CHECK_PASSWORD, IDC_BTN_CHECK_PASSWORD, "abc", {"密码错误！请重新输入大于8位密码"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    host_.ClearRecords();
    module_.ClearLog();
    host_.Type(c.field, c.typed);
    host_.Press(c.button);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(Commands().size(), c.sent ? 1u : 0u);
    if (c.sent && c.typed.empty()) {
      auto p = module_.Requests().at(0).packet;
      // An empty field sends this 16-character text, not the one typed.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(p.data), p.length), "7261940385162739");
    }
  }
  // The last password set was "abcdefgh".
  EXPECT_EQ(module_.password, "abcdefgh");
}

TEST_F(LinkSettings, FactorySettingsThenTheSettingsRead) {
  StartConnected();
  // Values changed on the module that the factory reset must undo.
  module_.settings.fingerTimeout = 30;
  module_.settings.security = 4;
  host_.Press(IDC_BTN_FACTORY);
  EXPECT_EQ(StatusHistory(), std::vector<std::string>{"恢复出厂设置成功!"});
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes().at(0), "恢复出厂设置成功!");
  // After the reset the dialog reads the settings again, so its fields show the factory timeout of
  // 10.
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{NQ_CMD_FACTORY, NQ_CMD_GET_PARAM}));
  EXPECT_EQ(host_.GetText(IDC_EDT_TIMEOUT), "10");
}

TEST_F(LinkSettings, ResetEndsTheConnection) {
  StartConnected();
  host_.Press(IDC_BTN_RESET);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"设备已复位，请重新连接"});
  EXPECT_EQ(dlg_.m_nDevAddr, -1);
  // The reset's reply may still be on its way when the dialog has let go of the link.
  AwaitRequests(1);
  EXPECT_EQ(Commands(), std::vector<uint8_t>{NQ_CMD_RESET});
  host_.ClearRecords();
  host_.Press(IDC_BTN_GET_SETTING);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"请先打开设备!"});
  // After a reset a plain connect works again.
  Connect();
  EXPECT_EQ(dlg_.m_nDevAddr, 0);
}

TEST_F(LinkSettings, DebugTextIntoItsFile) {
  // A text longer than 3000 characters must reach the file whole.
  module_.debugInfo = std::string(3000, 'd') + "\nend of the module's debug text\n";
  StartConnected();
  host_.Press(IDOK);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"成功读取调试信息，文件名为Q7Debug.txt"});
  EXPECT_EQ(ReadText(Path("Q7Debug.txt")), module_.debugInfo);
  // A file that cannot be written shows the failure.
  host_.ClearRecords();
  // A work directory that does not exist makes the write fail; the status names the path and the
  // system's error text.
  dlg_.m_strWorkDir = G(Path("no such folder"));
  host_.Press(IDOK);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"操作失败!"});
  EXPECT_EQ(Status(), "无法写入文件：" + Path("no such folder/Q7Debug.txt") + " (No such file or directory)");
}

TEST_F(LinkSettings, CloseThenConnectAgain) {
  StartConnected();
  host_.Press(IDC_BTN_CLOSE);
  EXPECT_EQ(StatusHistory(), std::vector<std::string>{"设备关闭成功!"});
  EXPECT_EQ(Boxes(), std::vector<std::string>{"设备关闭成功!"});
  // Closing drops both the address and the handle, and a new connect then gets both again.
  EXPECT_EQ(dlg_.m_nDevAddr, -1);
  EXPECT_EQ(dlg_.m_hDevice, nullptr);
  Connect();
  EXPECT_EQ(dlg_.m_nDevAddr, 0);
  EXPECT_NE(dlg_.m_hDevice, nullptr);
}

TEST_F(LinkSettings, ASerialNumberOfFifteenCharactersIsReadWhole) {
  // All fifteen characters of the serial number reach the dialog.
  module_.serialNumber = "ABCDEFGHIJKLMNO";
  StartConnected();
  EXPECT_EQ(std::string(dlg_.m_szDevSN), "ABCDEFGHIJKLMNO");
}

}  // namespace
}  // namespace lumoratest
