// The language table: built-in texts without "config.ini", a section that lacks keys, the
// combo boxes it fills, and translated messages with their placeholders.
#include "tests/demo/lumora_fixture.h"

namespace lumoratest {
namespace {

// Writes "config.ini" in the program's code page and reads captions and combo items back as UTF-8.
class Language : public Lumora {
 protected:
  void Ini(const std::string& utf8) { WriteFile(Path("config.ini"), G(utf8)); }
  std::string Caption(int id) { return U(host_.GetText(id)); }
  std::vector<std::string> Items(int id) {
    std::vector<std::string> out;
    for (const auto& s : host_.ComboItems(id)) out.push_back(U(s));
    return out;
  }
};

TEST_F(Language, WithoutTheFileEveryTextIsItsDefault) {
  Start();
  EXPECT_EQ(U(host_.Title()), "指静脉测试软件");
  EXPECT_EQ(Caption(IDC_BTN_CONNECT), "连接设备");
  EXPECT_EQ(Caption(IDC_GB_BUD), "数据批量上传下载");
  EXPECT_EQ(Caption(IDC_TEXT_BAUD), "波特率：");
  EXPECT_EQ(Caption(IDC_TEXT_DEV_BAUD), "波特率：");
  EXPECT_EQ(Caption(IDC_BTN_SET_SOUND), "设置");
  // Fifteen bytes of UTF-8 are the five three-byte characters "识别困难：".
  EXPECT_EQ(Caption(IDC_STATIC_HELP3).substr(0, 15), "识别困难：");
  EXPECT_EQ(Caption(IDC_STATIC_HELP).find("使用说明：\n1、先连接设备\n"), 0u);
  // Captions without a key keep the template's.
  EXPECT_EQ(Caption(IDC_BTN_SET_USB_MODE), "设置重启");
  EXPECT_EQ(Caption(IDC_BTN_ISP), "ISP模式");
  EXPECT_EQ(Caption(IDC_STATIC_MESSAGE), "Message:");
  // With no file, the server address falls back to 127.0.0.1.
  EXPECT_EQ(dlg_.m_strServerIp, "127.0.0.1");
  // Without a connection the settings button shows the box and sends the module nothing.
  host_.Press(IDC_BTN_GET_SETTING);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"请先打开设备!"});
  EXPECT_TRUE(module_.Requests().empty());
}

TEST_F(Language, ASectionLackingKeysShowsTheirDefaults) {
  // The lowercase key "btn_connect", the spaces around "=" and the quotes round MSG_OPEN_DEV are
  // all accepted; BTN_CLOSE sits in a section that is not chosen and stays unread.
  Ini("[LANGUE]\r\nLANGUE=English\r\n[ENGLISH]\r\nAPP = Vein tester\r\nbtn_connect=Connect\r\n"
      "MSG_OPEN_DEV=\"Open the device first!\"\r\nSTR_YES=Yes\r\nSTR_NO=No\r\nSECURITY_LEVEL2=High\r\n"
      "IP_ADDRESS=10.0.0.7\r\n[CHINESE]\r\nBTN_CLOSE=wrong section\r\n");
  Start();
  // Plain ASCII is the same in both code pages, so the title is compared without conversion.
  EXPECT_EQ(host_.Title(), "Vein tester");
  EXPECT_EQ(dlg_.m_strTitle, "Vein tester");
  EXPECT_EQ(Caption(IDC_BTN_CONNECT), "Connect");
  EXPECT_EQ(Caption(IDC_BTN_CLOSE), "关闭设备");
  EXPECT_EQ(dlg_.m_strServerIp, "10.0.0.7");
  // SECURITY_LEVEL2 replaces only the second item; the others keep the built-in text.
  EXPECT_EQ(Items(IDC_CMB_SECURITY), (std::vector<std::string>{"普通", "High", "最高"}));
  EXPECT_EQ(Items(IDC_CMB_OVER_REG), (std::vector<std::string>{"No", "Yes"}));
  EXPECT_EQ(Items(IDC_CMB_SAME_FINGER), (std::vector<std::string>{"No", "Yes"}));
  // The start items of the dialog override those of the table.
  EXPECT_EQ(host_.ComboSelection(IDC_CMB_SECURITY), 2);
  EXPECT_EQ(host_.ComboSelection(IDC_CMB_OVER_REG), 0);
  host_.Press(IDC_BTN_DEL_USER);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Open the device first!"});
}

TEST_F(Language, AMissingSectionGivesTheDefaults) {
  // LANGUE names a section the file does not have, so every text falls back to the built-in one
  // and the CHINESE section is not read.
  Ini("[LANGUE]\r\nLANGUE=KLINGON\r\n[CHINESE]\r\nAPP=never read\r\n");
  Start();
  EXPECT_EQ(U(host_.Title()), "指静脉测试软件");
}

TEST_F(Language, TranslatedMessagesKeepTheirPlaceholders) {
  Ini("[LANGUE]\r\nLANGUE=E\r\n[E]\r\nMSG_CONNECT_FAIL=Open failed, code %d\r\n"
      "MSG_ERR_ID=bad %s\r\nMSG_NULL_ID=%n%n%n\r\n");
  Start();
  EXPECT_EQ(dlg_.Msg(MSG_CONNECT_FAIL), "Open failed, code %d");
  // Other conversions would read the handler's arguments wrongly: the default stands.
  EXPECT_EQ(U(dlg_.Msg(MSG_ERR_ID)), "用户ID %d 非法");
  EXPECT_EQ(U(dlg_.Msg(MSG_NULL_ID)), "获取可用用户编号为：%d");
  // A connect that fails shows the code in the translated text.
  server_.Stop();
  Connect();
  EXPECT_EQ(Status(), "Open failed, code " + std::to_string(NQ_ERR_FAIL)) << Status();
}

TEST_F(Language, LongValuesAreCutTo999Characters) {
  // A 1500-character value ends up as 999 characters in the field and on the control.
  Ini("[LANGUE]\r\nLANGUE=E\r\n[E]\r\nWEB=" + std::string(1500, 'w') + "\r\n");
  Start();
  EXPECT_EQ(dlg_.m_strWeb, std::string(999, 'w'));
  EXPECT_EQ(host_.GetText(IDC_STATIC_WEB), std::string(999, 'w'));
}

TEST_F(Language, TheShippedFileHoldsTheBuiltInTexts) {
  WriteFile(Path("config.ini"), ReadText(LUMORA_SOURCE_DIR "/config.ini"));
  Start();
  CLumoraDlg plain(&host_);
  // A second dialog on its own host, in a directory without "config.ini", gives the built-in texts
  // to compare against.
  ScriptedHost other;
  CLumoraDlg defaults(&other);
  other.SetCurrentDirectory("/nonexistent");
  defaults.OnInitDialog();
  // Every message of the shipped file equals its built-in default.
  for (int i = 0; i < MSG_COUNT; ++i) EXPECT_EQ(dlg_.Msg(MsgId(i)), defaults.Msg(MsgId(i))) << i;
  for (const auto& c : {IDC_BTN_CONNECT, IDC_GB_DEVICE, IDC_TEXT_SAME_FINGER, IDC_STATIC_HELP2, IDCANCEL})
    EXPECT_EQ(host_.GetText(c), other.GetText(c)) << c;
  EXPECT_EQ(dlg_.m_strHelp, defaults.m_strHelp);
  EXPECT_EQ(host_.Title(), other.Title());
  g_pMainDlg = &dlg_;
}

// Whether a shown text is a message with some values: what the scripted walk judges its
// steps by.
TEST(MessageTemplates, ATextMatchesTheTemplateThatGaveIt) {
  // The cases show that %d takes an optional sign and at least one digit, %f takes a decimal, %s
  // takes any text (even an empty one), %X takes hex digits, %% is a literal percent, %c never
  // matches, and text after the template makes it fail.
  const struct {
    const char* text;
    const char* tmpl;
    bool match;
  } cases[] = {
      {"用户12注册成功", "用户%d注册成功", true},
      {"用户-3注册成功", "用户%d注册成功", true},
      {"用户注册成功", "用户%d注册成功", false},
      {"用户x注册成功", "用户%d注册成功", false},
      {"用户12注册成功!", "用户%d注册成功", false},
      {"用户1认证成功，耗时0.012300秒", "用户%d认证成功，耗时%f秒", true},
      {"验证失败!!!!!!，耗时0.5秒", "用户%d认证成功，耗时%f秒", false},
      {"打开设备成功：设备名(NQ A(1)),SN:7", "打开设备成功：设备名(%s),SN:%s", true},
      {"打开设备成功：设备名(),SN:", "打开设备成功：设备名(%s),SN:%s", true},
      {"Ver:1.05，DevId:0", "Ver:%d.%02d，DevId:%d", true},
      {"CMD:1F,LEN:A", "CMD:%X,LEN:%X", true},
      {"100% done", "100%% done", true},
      {"100 done", "100%% done", false},
      {"操作失败! (2)", "操作失败! (%d)", true},
      {"操作失败!", "操作失败! (%d)", false},
      {"", "", true},
      {"a", "%c", false},
  };
  // Both sides go to the program's code page first, as shown texts are held in it.
  for (const auto& c : cases) EXPECT_EQ(MatchesTemplate(G(c.text), G(c.tmpl)), c.match) << c.text << " | " << c.tmpl;
}

}  // namespace
}  // namespace lumoratest
