// The dialog's frame: the busy guard by work state, starters refusing a second operation,
// fields and their limits, the status line, the log, exit and the About box.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "library/device_calls/device_calls.h"
#include "tests/demo/lumora_fixture.h"

namespace lumoratest {
namespace {

class Shell : public Lumora {};

// Buttons that talk to the module.
const int kGuarded[] = {IDC_BTN_CLOSE, IDC_BTN_GET_SETTING, IDC_BTN_SET_DEV_ID, IDC_BTN_SET_SECURITY,
                        IDC_BTN_SET_TIMEOUT, IDC_BTN_SET_OVER_REG, IDC_BTN_SET_BAUD, IDC_BTN_FACTORY,
                        IDC_BTN_GET_ENROLL_USER, IDC_BTN_GET_NULL_ID, IDC_BTN_ENROLL1, IDC_BTN_ENROLL3,
                        IDC_BTN_VERIFY, IDC_BTN_IDENTIFY, IDC_BTN_DEL_USER, IDC_BTN_DEL_ALL,
                        IDC_BTN_CHECK_FINGER, IDC_BTN_FREE_IDENTIFY, IDC_BTN_RESET, IDC_BTN_SET_PASSWORD,
                        IDC_BTN_CHECK_PASSWORD, IDC_BTN_GET_ID_INFO, IDC_BTN_READ_ENROLL, IDC_BTN_WRITE_ENROLL,
                        IDC_BTN_UPGRADE, IDC_BTN_SET_SAME_FINGER, IDC_BTN_READ_BATCH, IDC_BTN_WRITE_BATCH,
                        IDC_BTN_SET_USB_MODE, IDC_BTN_SET_DEV_NAME, IDOK, IDC_BTN_ISP, IDC_BTN_SET_SOUND,
                        IDC_BTN_STOP_FREE};

// Only Start, with no connect: each guarded button must answer with exactly the one "open the
// device first" box, and nothing may reach the module or leave the work state busy.
TEST_F(Shell, BeforeAnyConnectDeviceButtonsAskForTheDevice) {
  Start();
  for (int id : kGuarded) {
    SCOPED_TRACE(id);
    // Clearing before each press keeps Boxes() to this button's answer alone; without it the list
    // grows by one per button and the equality fails from the second button on.
    host_.ClearRecords();
    host_.Press(id);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"请先打开设备!"});
  }
  // Workers are joined before the request log is read, so an operation started by mistake would
  // have finished sending and show up as a request.
  host_.JoinWorkers();
  EXPECT_TRUE(module_.Requests().empty());
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
}

TEST_F(Shell, TheBusyGuardAnswersByWorkState) {
  struct Case {
    WorkState state;
    const char* answer;
  };
  const Case cases[] = {
      {WORK_ONLINE, "请先停止在线识别!"},     {WORK_DELALL, "请等待全部删除完成!"},
      {WORK_BATCH_READ, "请等待批量读取完成!"}, {WORK_BATCH_WRITE, "请等待批量下载完成!"},
      {WORK_UPGRADE, "请等待批量下载完成!"},    {WORK_ENROLL, "正在登记，请等登记完成"},
      {WORK_VERIFY, "正在验证，请等验证完成"},
  };
  StartConnected();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The state is set directly and no worker runs, so the answers depend on g_nWorkState alone;
    // WORK_UPGRADE, for example, gets the same answer as WORK_BATCH_WRITE.
    g_nWorkState = c.state;
    // The connect button is guarded too, so a second connect cannot start under a running
    // operation.
    for (int id : {IDC_BTN_DEL_USER, IDC_BTN_VERIFY, IDC_BTN_READ_BATCH, IDC_BTN_CONNECT}) {
      host_.ClearRecords();
      host_.Press(id);
      EXPECT_EQ(Boxes(), std::vector<std::string>{c.answer}) << id;
    }
    // The debug button asks to stop whatever runs.
    host_.ClearRecords();
    // IDOK answers with the online-loop text whatever state is set, unlike the other buttons.
    host_.Press(IDOK);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"请先停止在线识别!"});
  }
  // Back to idle before joining, so the following checks and later tests do not start from a busy
  // state.
  g_nWorkState = WORK_IDLE;
  host_.JoinWorkers();
  EXPECT_TRUE(module_.Requests().empty());
}

TEST_F(Shell, ASecondOperationIsRefusedWhileAWorkerRuns) {
  StartConnected();
  // Each simulated capture step takes 150 ms, so the enrolment worker is still running when the
  // next two buttons are pressed.
  module_.captureStepMs = 150;
  host_.Press(IDC_BTN_ENROLL3);
  // The state is set when the button is pressed, before the worker has done anything, and that is
  // what the guard reads.
  EXPECT_EQ(g_nWorkState.load(), WORK_ENROLL);
  host_.Press(IDC_BTN_VERIFY);
  host_.Press(IDC_BTN_GET_ENROLL_USER);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"正在登记，请等登记完成", "正在登记，请等登记完成"}));
  host_.JoinWorkers();
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
  // Only the enrolment reached the module: the two refused presses sent nothing.
  EXPECT_EQ(Commands(), std::vector<uint8_t>{NQ_CMD_ENROLL});
  EXPECT_EQ(Status(), "用户1注册成功");
}

TEST_F(Shell, AWorkerThatFailsAtOnceLeavesTheStateIdle) {
  StartConnected();
  // The dialog still holds its address after the server stops, so the guard lets the operation
  // start and the failure comes from the link itself.
  server_.Stop();  // the module goes away: the request or its reply fails
  auto failed = [this]() {
    // A failure counts whether it is shown as a box or as the status line with a code.
    return Boxes() == std::vector<std::string>{"操作失败!"} || MatchesTemplate(G(Status()), G("操作失败! (%d)"));
  };
  Run(IDC_BTN_VERIFY);
  EXPECT_TRUE(failed());
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
  host_.ClearRecords();
  Run(IDC_BTN_ENROLL1);
  // The second operation is accepted only if the failed worker set the state back to idle.
  EXPECT_TRUE(failed()) << "accepted, not refused as busy";
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
}

// After the module went away, each request's failure and the library's code replace the
// connect's success on the status line, whether a worker or the dialog sent it.
TEST_F(Shell, AfterTheLinkIsLostARequestShowsItsFailureAndCode) {
  StartConnected();
  const std::string connected = Status();
  server_.Stop();
  const struct {
    int button;
    const char* what;
  } cases[] = {
      {IDC_BTN_GET_SETTING, "settings read"}, {IDC_BTN_GET_ENROLL_USER, "user counts"},
      {IDC_BTN_SET_TIMEOUT, "a setter"},      {IDC_BTN_GET_ID_INFO, "template count"},
      {IDC_BTN_READ_ENROLL, "template read"}, {IDC_BTN_ENROLL3, "enrolment"},
      {IDC_BTN_IDENTIFY, "1:N verification"},
  };
  for (const auto& c : cases) {
    // The connect text is put back before each case, so a failure text on the status line must
    // come from this request and not from the previous case.
    ShowText(connected);
    host_.ClearRecords();
    Run(c.button);
    const std::string status = Status();
    int code = 0;
    EXPECT_TRUE(MatchesTemplate(G(status), G("操作失败! (%d)"))) << c.what << ": " << status;
    // The number after the first '(' is read, e.g. "操作失败! (2)" gives 2, and must then equal one of
    // the two library codes.
    EXPECT_EQ(std::sscanf(status.c_str() + status.find('(') + 1, "%d", &code), 1) << c.what;
    EXPECT_TRUE(code == NQ_ERR_FAIL || code == NQ_ERR_NOT_OPEN) << c.what << ": " << status;
    EXPECT_EQ(g_nWorkState.load(), WORK_IDLE) << c.what;
  }
}
TEST_F(Shell, FieldsRefuseTextBeyondTheirLimits) {
  Start();
  EXPECT_EQ(host_.TextLimit(IDC_EDT_PASSWORD), 16);
  EXPECT_EQ(host_.TextLimit(IDC_EDT_NEW_PASSWORD), 16);
  EXPECT_EQ(host_.TextLimit(IDC_EDT_CHECK_PASSWORD), 16);
  EXPECT_EQ(host_.TextLimit(IDC_EDT_DEV_NAME), 14);
  // The limits count bytes of the GBK text, as the messages that state them; typing never
  // leaves half a character behind.
  struct Case {
    int field;
    const char* typed;
    const char* kept;
  } cases[] = {
      {IDC_EDT_PASSWORD, "0123456789abcdefX", "0123456789abcdef"},
      {IDC_EDT_PASSWORD, "x密码一二三四五六七", "x密码一二三四五"},
      {IDC_EDT_DEV_NAME, "门禁一号二号三号", "门禁一号二号三"},
      {IDC_EDT_DEV_NAME, "a门禁一号二号三号", "a门禁一号二号"},
      {IDC_EDT_DEV_NAME, "Gate-3", "Gate-3"},
  };
  for (const Case& c : cases) {
    // The limits count GBK bytes with two per Chinese character: "x密码一二三四五六七" is 1 + 9×2 = 19
    // bytes, and with a limit of 16 the field keeps x and seven characters (15 bytes), because an
    // eighth would make 17.
    host_.Type(c.field, G(c.typed));
    EXPECT_EQ(host_.GetText(c.field), G(c.kept)) << c.typed;
  }
}

TEST_F(Shell, StartValuesOfTheDialog) {
  Start();
  EXPECT_EQ(host_.ComboSelection(IDC_CMB_PORT), 0);
  EXPECT_EQ(host_.ComboItems(IDC_CMB_PORT).size(), 18u);
  EXPECT_EQ(host_.ComboItems(IDC_CMB_PORT).back(), "COM15");
  EXPECT_EQ(host_.ComboSelection(IDC_CMB_CONN_BAUD), 4);
  EXPECT_EQ(host_.ComboSelection(IDC_CMB_SECURITY), 2);
  EXPECT_EQ(host_.ComboSelection(IDC_CMB_DEV_BAUD), 4);
  EXPECT_EQ(host_.ComboItems(IDC_CMB_DEV_BAUD).back(), "921600");
  EXPECT_EQ(host_.ComboSelection(IDC_CMB_USB_MODE), 0);
  EXPECT_EQ(host_.ComboSelection(IDC_CMB_SOUND), 0);
  EXPECT_EQ(host_.GetText(IDC_EDT_TIMEOUT), "5");
  EXPECT_EQ(host_.GetText(IDC_EDT_USER_ID), "1");
  EXPECT_EQ(host_.GetText(IDC_EDT_PASSWORD), "");
  EXPECT_EQ(dlg_.m_nDevAddr, -1);
  EXPECT_EQ(dlg_.m_work.enrollTimes, 3);
  // The working directory is the fixture's temporary directory, held in GBK form.
  EXPECT_EQ(dlg_.m_strWorkDir, G(dir_));
  for (int id : {1042, 1048, 1049, 1054, 1057, 1058, 1060, 1068, 1069, 1086, 1090, 1093, 1096})
    EXPECT_TRUE(host_.Hidden(id)) << id;
  EXPECT_FALSE(host_.Hidden(IDC_BTN_CONNECT));
  // The template buffer holds the largest enrol blob the library hands back.
  EXPECT_EQ(sizeof dlg_.m_byTemplate, EnrollBlobMax());
}

TEST_F(Shell, TheStatusLineShowsFinishedTextsUnchanged) {
  Start();
  // ShowText shows its text as it is, so the percent signs are not read as format signs.
  ShowText("100% %d %s");
  EXPECT_EQ(host_.GetText(IDC_STATIC_MESSAGE), "100% %d %s");
  ShowMessage("%s-%d", "a", 7);
  EXPECT_EQ(host_.GetText(IDC_STATIC_MESSAGE), "a-7");
  // A null format leaves the previous text on the status line.
  ShowMessage(nullptr);
  EXPECT_EQ(host_.GetText(IDC_STATIC_MESSAGE), "a-7");
  ShowText(std::string(400, 'x'));
  // Longer text is cut to 255 bytes.
  EXPECT_EQ(host_.GetText(IDC_STATIC_MESSAGE), std::string(255, 'x'));
}

TEST_F(Shell, TheLogKeepsFinishedLines) {
  Start();
  // The text is passed as an argument, so "50%" goes into the log as written.
  WriteLog("%s\n", "50% done");
  WriteLog("%s", std::string(300, 'y').c_str());
  // Each line is cut to 255 bytes, like the status line.
  EXPECT_EQ(ReadText("Lumora.txt"), "50% done\n" + std::string(255, 'y'));
}

// A log that cannot be written is named once a run, after the text on the status line, so
// that the result the lost line records stays readable; the next line tries the file again.
TEST_F(Shell, ALogThatCannotBeWrittenIsNamedOnceAfterTheResult) {
  // A directory with the log's name makes opening the log fail.
  ASSERT_EQ(mkdir(Path("Lumora.txt").c_str(), 0755), 0);  // even root cannot open a folder as a file
  Start();
  const std::string result = "用户7认证成功，耗时0.250000秒";
  ShowText(G(result));
  WriteLog("%s\n", G(result).c_str());
  const std::string notice = "无法写入文件：" + Path("Lumora.txt") + " (Is a directory)";
  // The notice follows the result after two spaces, so the result stays first on the line.
  EXPECT_EQ(Status(), result + "  " + notice);
  // Later lost lines, the connect's among them, leave their results alone.
  Connect();
  EXPECT_EQ(Status(), "打开设备成功：设备名(NQ-SIM),SN:SIM20260001");
  size_t notices = 0;
  // The notice appears once in the whole history, and the connect's status shows none.
  for (const std::string& t : StatusHistory()) notices += t.find("无法写入文件") != std::string::npos;
  EXPECT_EQ(notices, 1u);
  // With the directory gone, the next line opens the file again and writes to it without any
  // status text.
  ASSERT_EQ(rmdir(Path("Lumora.txt").c_str()), 0);
  host_.ClearRecords();
  WriteLog("%s\n", "again");
  EXPECT_TRUE(StatusHistory().empty());
  EXPECT_EQ(ReadText("Lumora.txt"), "again\n");
}

TEST_F(Shell, CopyingTheMembersReplacesTypedText) {
  StartConnected();
  host_.Type(IDC_EDT_USER_ID, "55");
  host_.Press(IDC_BTN_GET_ENROLL_USER);
  // The button writes the dialog's members back into the fields; "55" was never read into the
  // member, so the field shows 1 again.
  EXPECT_EQ(host_.GetText(IDC_EDT_USER_ID), "1");
}

TEST_F(Shell, ExitClosesTheModule) {
  StartConnected();
  host_.Press(IDCANCEL);
  EXPECT_EQ(StatusHistory(), std::vector<std::string>{"设备关闭成功!"});
  EXPECT_EQ(Boxes(), std::vector<std::string>{"设备关闭成功!"});
  EXPECT_EQ(dlg_.m_nDevAddr, -1);
  EXPECT_EQ(dlg_.m_hDevice, nullptr);
  EXPECT_TRUE(host_.Ended());
  // The log file is closed as well, and g_bStop is set.
  EXPECT_EQ(dlg_.m_fpLog, nullptr);
  EXPECT_EQ(g_bStop.load(), 1);
}

TEST_F(Shell, ExitDuringTheOnlineLoopStopsItFirst) {
  StartConnected();
  module_.fingerState = 0;
  host_.Press(IDC_BTN_FREE_IDENTIFY);
  host_.Press(IDCANCEL);
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
  EXPECT_EQ(dlg_.m_hDevice, nullptr);
  // Exit first shows the online stop box and ends the loop, and only then closes the module.
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"退出在线识别...", "设备关闭成功!"}));
  EXPECT_TRUE(host_.Ended());
}

TEST_F(Shell, TheSystemMenuOpensTheAboutBox) {
  Start();
  EXPECT_EQ(host_.SystemMenu(), std::vector<std::string>{G("关于 Lumora(&A)...")});
  host_.PressSysCommand(0x10);
  ASSERT_EQ(host_.Boxes().size(), 1u);
  EXPECT_EQ(U(host_.Boxes()[0].caption), "关于 Lumora");
  host_.PressSysCommand(0xF060);
  // The second system command opens no further box, so the count stays one.
  EXPECT_EQ(host_.Boxes().size(), 1u);
}

}  // namespace
}  // namespace lumoratest
