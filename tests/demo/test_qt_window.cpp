// The real window on Qt 6 under the offscreen platform: captions from "config.ini", the
// connect button against the module simulator, the fields' limits, a screenshot, and the
// status line of the online loop.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "demo/lumora_dlg.h"
#include "demo/lumora_state.h"
#include "demo/resource.h"
#include "platform/dialog/gbk.h"
#include "platform/dialog/qt_host.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_tcp_server.h"
#include "tests/demo/lumora_fixture.h"

// Qt's font database starts fontconfig (FcInit) and never ends it, since other users in the
// process may still need it; what fontconfig allocated while parsing its configuration files
// is given back only by FcFini, and at exit the leak checker reports a block of it as
// unreferenced (a plain C program that calls FcInit alone shows the same 288 bytes). Only
// stacks through fontconfig are excused.
// The sanitizer runtime looks this hook up by name, so it must be visible.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {

using lumoratest::ReadText;

class QtWindow : public ::testing::Test {
 protected:
  // One application object for the whole process: the suite is set up again on every
  // repetition (--gtest_repeat), and Qt allows a single instance.
  static void SetUpTestSuite() {
    if (app_) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "lumora-test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    if (QFontDatabase::families().contains("WenQuanYi Zen Hei")) app_->setFont(QFont("WenQuanYi Zen Hei", 10));
  }
  void SetUp() override {
    char dir[] = "/tmp/lumora_qt_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ResetSharedRecords();
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    ResetSharedRecords();
    ASSERT_EQ(chdir("/"), 0);
    std::system(("rm -rf " + dir_).c_str());
  }
  // The shipped language table with one text changed, so that its source is seen.
  void WriteConfig() {
    std::string ini = ReadText(LUMORA_SOURCE_DIR "/config.ini");
    const std::string from = dialog::GbkFromUtf8("BTN_CONNECT=连接设备");
    const std::string to = dialog::GbkFromUtf8("BTN_CONNECT=连接模块");
    ASSERT_NE(ini.find(from), std::string::npos);
    ini.replace(ini.find(from), from.size(), to);
    FILE* f = std::fopen("config.ini", "wb");
    std::fwrite(ini.data(), 1, ini.size(), f);
    std::fclose(f);
  }
  QString Text(int id) {
    QWidget* w = host_.Widget(id);
    if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return {};
  }

  // Connects over TCP/IP with the connect button.
  void StartConnected(CLumoraDlg* dlg) {
    dlg->m_nServerPort = server_.port();
    host_.SetAutoAnswer(true);
    dlg->OnInitDialog();
    host_.Dialog()->show();
    qobject_cast<QComboBox*>(host_.Widget(IDC_CMB_PORT))->setCurrentIndex(2);
    qobject_cast<QPushButton*>(host_.Widget(IDC_BTN_CONNECT))->click();
    ASSERT_GE(dlg->m_nDevAddr, 0) << Text(IDC_STATIC_MESSAGE).toStdString();
  }
  std::string Status() { return Text(IDC_STATIC_MESSAGE).toStdString(); }
  void Click(int id) { qobject_cast<QPushButton*>(host_.Widget(id))->click(); }
  // Runs the window (a worker sets the status line through it) until done holds, for ten
  // seconds at most; whether it holds.
  template <class Done>
  bool Await(Done done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      app_->processEvents(QEventLoop::AllEvents, 10);
      usleep(10000);
    }
    return done();
  }
  bool Idle() { return g_nWorkState.load() == WORK_IDLE; }
  // Ends the online loop, when it still runs.
  void StopOnline() {
    if (Idle()) return;
    Click(IDC_BTN_STOP_FREE);
    Await([this] { return Idle(); });
  }
  // Commands the module received.
  std::vector<uint8_t> Commands() {
    std::vector<uint8_t> out;
    for (const sim::Request& r : module_.Requests()) out.push_back(r.packet.command);
    return out;
  }

  static QApplication* app_;
  std::string dir_;
  sim::Module module_;
  sim::TcpServer server_{module_};
  dialog::QtHost host_;
};
QApplication* QtWindow::app_ = nullptr;

TEST_F(QtWindow, CaptionsComeFromTheLanguageTableAndConnectReachesTheModule) {
  WriteConfig();
  CLumoraDlg dlg(&host_);
  dlg.m_nServerPort = server_.port();
  host_.SetAutoAnswer(true);
  dlg.OnInitDialog();
  QDialog* d = host_.Dialog();
  d->resize(d->sizeHint());
  d->show();
  EXPECT_EQ(d->windowTitle(), QString::fromUtf8("指静脉测试软件"));
  EXPECT_EQ(Text(IDC_BTN_CONNECT), QString::fromUtf8("连接模块"));
  EXPECT_EQ(Text(IDC_GB_SETTING), QString::fromUtf8("参数设置"));
  EXPECT_EQ(Text(IDC_TEXT_SAME_FINGER), QString::fromUtf8("相同手指检查："));
  EXPECT_EQ(Text(IDC_STATIC_MESSAGE), QString("Message:"));
  EXPECT_FALSE(host_.Widget(IDC_BTN_GET_CHARA_ENROLL)->isVisible());
  EXPECT_TRUE(host_.Widget(IDC_BTN_CONNECT)->isVisible());

  // Password fields are masked and take 16 characters.
  auto* pwd = qobject_cast<QLineEdit*>(host_.Widget(IDC_EDT_PASSWORD));
  ASSERT_NE(pwd, nullptr);
  EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
  EXPECT_EQ(pwd->maxLength(), 16);
  EXPECT_EQ(qobject_cast<QLineEdit*>(host_.Widget(IDC_EDT_DEV_NAME))->maxLength(), 14);

  qobject_cast<QComboBox*>(host_.Widget(IDC_CMB_PORT))->setCurrentIndex(2);
  qobject_cast<QPushButton*>(host_.Widget(IDC_BTN_CONNECT))->click();
  ASSERT_GE(dlg.m_nDevAddr, 0);
  EXPECT_TRUE(Text(IDC_STATIC_MESSAGE).startsWith(QString::fromUtf8("打开设备成功：设备名(NQ-SIM),SN:SIM20260001")))
      << Text(IDC_STATIC_MESSAGE).toStdString();
  // The settings read after the connect loaded the fields.
  EXPECT_EQ(qobject_cast<QLineEdit*>(host_.Widget(IDC_EDT_TIMEOUT))->text(), QString("10"));
  EXPECT_EQ(qobject_cast<QComboBox*>(host_.Widget(IDC_CMB_SOUND))->currentText(), QString("MID"));

  // Every control of the groups lies inside the dialog and keeps its size hint's height.
  for (int id : {IDC_BTN_CONNECT, IDC_BTN_FACTORY, IDC_BTN_WRITE_BATCH, IDC_STATIC_EMAIL, IDCANCEL}) {
    QWidget* w = host_.Widget(id);
    QRect r(w->mapTo(d, QPoint(0, 0)), w->size());
    EXPECT_TRUE(d->rect().contains(r)) << id;
    EXPECT_GE(w->height(), w->minimumSizeHint().height()) << id;
  }
  EXPECT_LE(d->width(), 1280);
  EXPECT_LE(d->height(), 800);
  EXPECT_TRUE(host_.SaveScreenshot(LUMORA_SCREENSHOT));

  // Exit closes the module.
  qobject_cast<QPushButton*>(host_.Widget(IDCANCEL))->click();
  EXPECT_EQ(dlg.m_nDevAddr, -1);
  EXPECT_FALSE(d->isVisible());
}

// The name and password fields take as many bytes of GBK text as their limits state (a
// Chinese character is two): what the field accepts, the set button accepts too.
TEST_F(QtWindow, NameAndPasswordFieldsCountBytesOfTheCodePage) {
  CLumoraDlg dlg(&host_);
  dlg.m_nServerPort = server_.port();
  host_.SetAutoAnswer(true);
  dlg.OnInitDialog();
  host_.Dialog()->show();
  auto* name = qobject_cast<QLineEdit*>(host_.Widget(IDC_EDT_DEV_NAME));
  auto* pwd = qobject_cast<QLineEdit*>(host_.Widget(IDC_EDT_PASSWORD));
  ASSERT_NE(name, nullptr);
  ASSERT_NE(pwd, nullptr);
  qobject_cast<QComboBox*>(host_.Widget(IDC_CMB_PORT))->setCurrentIndex(2);
  qobject_cast<QPushButton*>(host_.Widget(IDC_BTN_CONNECT))->click();
  ASSERT_GE(dlg.m_nDevAddr, 0);
  module_.ClearLog();
  name->clear();  // the connect loaded the module's name
  struct Step {
    QLineEdit* field;
    const char* typed;
    const char* shown;  // the field's text afterwards
  } steps[] = {
      {name, "门禁一号二号三号", ""},  // 16 bytes: refused
      {name, "门禁一号二号三", "门禁一号二号三"},
      {name, "号", "门禁一号二号三"},
      {name, "x", "门禁一号二号三"},
      {pwd, "密码一二三四五六", "密码一二三四五六"},
      {pwd, "7", "密码一二三四五六"},
  };
  for (const Step& s : steps) {
    s.field->setFocus();
    s.field->end(false);
    s.field->insert(QString::fromUtf8(s.typed));
    EXPECT_EQ(s.field->text(), QString::fromUtf8(s.shown)) << s.typed;
  }
  pwd->clear();
  pwd->insert("0123456789abcdef");
  EXPECT_EQ(pwd->text(), QString("0123456789abcdef"));
  pwd->clear();
  const size_t boxes = host_.BoxTexts().size();
  qobject_cast<QPushButton*>(host_.Widget(IDC_BTN_SET_DEV_NAME))->click();
  EXPECT_EQ(host_.BoxTexts().size(), boxes);  // no "too long" box
  const std::string sent = dialog::GbkFromUtf8("门禁一号二号三");
  bool found = false;
  for (const sim::Request& r : module_.Requests())
    if (r.packet.command == 0x34)
      found = std::string(reinterpret_cast<const char*>(r.packet.data), r.packet.length) == sent;
  EXPECT_TRUE(found);
}

TEST_F(QtWindow, AStatusTextFromAWorkerReachesTheWindow) {
  CLumoraDlg dlg(&host_);
  dlg.OnInitDialog();
  host_.Dialog()->show();
  std::atomic<bool> done{false};
  std::thread worker([&]() {
    ShowText(dialog::GbkFromUtf8("请放入手指... 100%"));
    done = true;
  });
  while (!done) app_->processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(Text(IDC_STATIC_MESSAGE), QString::fromUtf8("请放入手指... 100%"));
}

// A log that cannot be written is named once, after the result on the status line: the
// connect's outcome and the online loop's results stay readable.
TEST_F(QtWindow, AnUnwritableLogIsNamedOnceBesideTheResults) {
  ASSERT_EQ(mkdir("Lumora.txt", 0755), 0);  // even root cannot open a folder as a file
  {
    std::lock_guard<std::mutex> g(module_.lock());
    module_.users[1] = {4, 1};
    module_.fingerState = 1;
    module_.placedFinger = 4;
  }
  CLumoraDlg dlg(&host_);
  StartConnected(&dlg);
  const std::string notice = "无法写入文件：" + dir_ + "/Lumora.txt (Is a directory)";
  EXPECT_EQ(Status(), "打开设备成功：设备名(NQ-SIM),SN:SIM20260001  " + notice);

  module_.ClearLog();
  Click(IDC_BTN_FREE_IDENTIFY);
  // Once the loop asks for the finger again, the match is shown and its log line lost.
  const bool polled = Await([this] {
    const auto c = Commands();
    return std::count(c.begin(), c.end(), NQ_CMD_VERIFY) == 1 && c.back() == NQ_CMD_FINGER_STATUS &&
           std::count(c.begin(), c.end(), NQ_CMD_FINGER_STATUS) >= 3;
  });
  const std::string shown = Status();
  StopOnline();
  ASSERT_TRUE(polled);
  EXPECT_EQ(shown.find("用户1认证成功，耗时"), 0u) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 3), "秒") << shown;
}

// A link that ends under the online loop ends the loop, with the failure on the status line
// and the work state idle; no stop is needed.
TEST_F(QtWindow, TheOnlineLoopEndsWhenTheLinkEnds) {
  module_.fingerState = 1;
  module_.SetHandler(NQ_CMD_VERIFY, [this](sim::Module& m, const sim::Packet&) {
    server_.CloseAfterNextOutput();
    m.Reply(NQ_STATUS_WAIT_FINGER);
  });
  CLumoraDlg dlg(&host_);
  StartConnected(&dlg);
  const size_t boxes = host_.BoxTexts().size();
  Click(IDC_BTN_FREE_IDENTIFY);
  const bool ended = Await([this] { return Idle(); });
  StopOnline();
  EXPECT_TRUE(ended) << "the loop ran on until stopped";
  EXPECT_EQ(Status(), "操作失败! (2)");
  EXPECT_EQ(host_.BoxTexts().size(), boxes);
  // The next operation is accepted (no busy answer) and meets the lost link.
  Click(IDC_BTN_GET_SETTING);
  EXPECT_EQ(Status().find("操作失败! ("), 0u) << Status();
  EXPECT_EQ(host_.BoxTexts().size(), boxes);
}

}  // namespace
