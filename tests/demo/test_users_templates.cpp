// The user and batch panels against the simulator: counts, the first free id, deleting,
// the finger check, and templates between the module and their files, singly and in
// batches, a template read back restoring its user.
#include <sys/stat.h>

#include "tests/demo/lumora_fixture.h"

namespace lumoratest {
namespace {

class UsersTemplates : public Lumora {
 protected:
  void Enrolled(uint32_t id, uint32_t finger, int templates = 1) {
    std::lock_guard<std::mutex> g(module_.lock());
    module_.users[id] = {finger, templates};
  }
  std::string Nqd(int id) { return Path("nqd/FV_U" + std::to_string(id) + ".nqd"); }
  bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
  }
};

TEST_F(UsersTemplates, CountsAndTheFirstFreeId) {
  StartConnected();
  Enrolled(1, 11, 3);
  Enrolled(2, 12, 2);
  Run(IDC_BTN_GET_ENROLL_USER);
  EXPECT_EQ(Status(), "注册用户数：2,模板数：5,最大用户数：1000,每用户最多6模板");
  EXPECT_EQ(Boxes(), std::vector<std::string>{Status()});
  EXPECT_EQ(host_.GetText(IDC_EDT_USER_COUNT), "2");
  Run(IDC_BTN_GET_NULL_ID);
  EXPECT_EQ(Status(), "获取可用用户编号为：3");
  EXPECT_EQ(host_.GetText(IDC_EDT_USER_ID), "3");
  EXPECT_EQ(dlg_.m_nUserId, 3);
  // A full module keeps the id field as it was.
  module_.maxUsers = 2;
  host_.ClearRecords();
  Run(IDC_BTN_GET_NULL_ID);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"登录用户已满!已无可用空ID"});
  EXPECT_EQ(dlg_.m_nUserId, 3);
  // The template count of one user.
  host_.ClearRecords();
  host_.Type(IDC_EDT_USER_ID, "1");
  Run(IDC_BTN_GET_ID_INFO);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"用户1有3模板"});
  host_.ClearRecords();
  host_.Type(IDC_EDT_USER_ID, "5000");
  Run(IDC_BTN_GET_ID_INFO);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"操作失败!"});
}

TEST_F(UsersTemplates, DeletingUsers) {
  StartConnected();
  Enrolled(4, 1);
  struct Case {
    const char* id;
    const char* box;
  };
  const Case cases[] = {{"4", "成功删除注册用户4"}, {"4", "用户4无登记"}, {"0", "用户ID 0 非法"}};
  for (const Case& c : cases) {
    host_.ClearRecords();
    host_.Type(IDC_EDT_USER_ID, c.id);
    Run(IDC_BTN_DEL_USER);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
  }
  Enrolled(5, 1);
  // Answering No to the question sends nothing.
  host_.ClearRecords();
  module_.ClearLog();
  host_.QueueAnswer(dialog::kAnswerNo);
  Run(IDC_BTN_DEL_ALL);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(module_.users.size(), 1u);
  ASSERT_EQ(host_.Boxes().size(), 1u);
  EXPECT_EQ(U(host_.Boxes()[0].caption), "静脉识别");
  EXPECT_EQ(host_.Boxes()[0].type, dialog::kBoxYesNo);
  host_.ClearRecords();
  host_.QueueAnswer(dialog::kAnswerYes);
  Run(IDC_BTN_DEL_ALL);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"确定删除所有登记数据?", "成功删除所有注册用户"}));
  EXPECT_TRUE(module_.users.empty());
}

TEST_F(UsersTemplates, FingerCheck) {
  StartConnected();
  Run(IDC_BTN_CHECK_FINGER);
  module_.fingerState = 1;
  Run(IDC_BTN_CHECK_FINGER);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"没有检测到手指，或手指没有正确放置", "检测到手指"}));
}

TEST_F(UsersTemplates, ATemplateReadAndWrittenBackRestoresItsUser) {
  StartConnected();
  Enrolled(7, 21);
  host_.Type(IDC_EDT_USER_ID, "7");
  Run(IDC_BTN_READ_ENROLL);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"成功读取用户7模板数据"});
  const std::string file = ReadText(Nqd(7));
  ASSERT_GT(file.size(), 32u);
  EXPECT_EQ(static_cast<uint8_t>(file[0]), 0xDE);
  // The module loses the user; the file brings it back, and the finger verifies.
  Run(IDC_BTN_DEL_USER);
  ASSERT_FALSE(module_.users.count(7));
  host_.ClearRecords();
  Run(IDC_BTN_WRITE_ENROLL);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"成功写入用户7模板数据"});
  EXPECT_EQ(ReadText(Nqd(7)), file) << "the file keeps its bytes";
  module_.placedFinger = 21;
  Run(IDC_BTN_VERIFY);
  EXPECT_EQ(Status().find("用户7认证成功"), 0u) << Status();
}

TEST_F(UsersTemplates, SingleTransfersThatFail) {
  StartConnected();
  ASSERT_EQ(mkdir(Path("nqd").c_str(), 0755), 0);
  WriteFile(Nqd(8), "not a template");
  std::string cut = std::string("\xDE\xED\xDE\xED", 4) + std::string(28, '\0');
  cut[5] = 32;
  cut[12] = 100;  // 100 stored bytes announced, none there
  WriteFile(Nqd(9), cut);
  struct Case {
    int button;
    const char* id;
    const char* text;
  };
  const Case cases[] = {
      {IDC_BTN_READ_ENROLL, "0", "用户ID 0 非法"},   {IDC_BTN_READ_ENROLL, "-3", "用户ID -3 非法"},
      {IDC_BTN_READ_ENROLL, "30", "用户30无登记"},
      {IDC_BTN_WRITE_ENROLL, "30", "用户30无登记"},  {IDC_BTN_WRITE_ENROLL, "8", "模板数据错误"},
      {IDC_BTN_WRITE_ENROLL, "9", "模板数据错误"},   {IDC_BTN_WRITE_ENROLL, "0", "用户ID 0 非法"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    host_.ClearRecords();
    module_.ClearLog();
    host_.Type(IDC_EDT_USER_ID, c.id);
    Run(c.button);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.text});
  }
  EXPECT_TRUE(module_.enrollData.empty());
}

// A template file that cannot be written is a failure, shown with the file and the reason,
// singly and in a batch; never the read's success.
TEST_F(UsersTemplates, ATemplateFileThatCannotBeWrittenShowsOnTheStatusLine) {
  StartConnected();
  Enrolled(4, 14);
  ASSERT_EQ(mkdir(Path("nqd").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Nqd(4).c_str(), 0755), 0);  // a folder in the file's place
  // The path as the program opens it ("//nqd//FV_U%d.nqd" after the working folder).
  const std::string text = "无法写入文件：" + dir_ + "//nqd//FV_U4.nqd (Is a directory)";
  host_.Type(IDC_EDT_USER_ID, "4");
  Run(IDC_BTN_READ_ENROLL);
  EXPECT_EQ(Status(), text);
  EXPECT_EQ(Boxes(), std::vector<std::string>{text});
  host_.ClearRecords();
  host_.Type(IDC_EDT_BATCH_COUNT, "4");
  Run(IDC_BTN_READ_BATCH);
  EXPECT_EQ(StatusHistory(), (std::vector<std::string>{"用户1无登记", "用户2无登记", "用户3无登记", text}));
}

TEST_F(UsersTemplates, AVersionTheModuleRefuses) {
  StartConnected();
  Enrolled(2, 5);
  host_.Type(IDC_EDT_USER_ID, "2");
  Run(IDC_BTN_READ_ENROLL);
  // The module refuses the template's version.
  {
    std::lock_guard<std::mutex> g(module_.lock());
    module_.SetHandler(NQ_CMD_WRITE_ENROLL, [](sim::Module& m, const sim::Packet&) { m.Fail(NQ_ERR_VERSION); });
  }
  host_.ClearRecords();
  Run(IDC_BTN_WRITE_ENROLL);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"模板版本错误"});
  host_.ClearRecords();
  host_.Type(IDC_EDT_BATCH_COUNT, "2");
  Run(IDC_BTN_WRITE_BATCH);
  EXPECT_EQ(Status(), "操作失败!") << "in a batch the same code is a failure";
}

TEST_F(UsersTemplates, BatchReadAndWrite) {
  StartConnected();
  for (uint32_t id = 1; id <= 3; ++id) Enrolled(id, 30 + id);
  host_.Type(IDC_EDT_BATCH_COUNT, "3");
  Run(IDC_BTN_READ_BATCH);
  EXPECT_EQ(StatusHistory(),
            (std::vector<std::string>{"成功读取用户1模板数据", "成功读取用户2模板数据", "成功读取用户3模板数据"}));
  for (int id = 1; id <= 3; ++id) EXPECT_TRUE(Exists(Nqd(id))) << id;
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
  // Onto an empty module, with user 2's file gone.
  module_.users.clear();
  std::remove(Nqd(2).c_str());
  host_.ClearRecords();
  Run(IDC_BTN_WRITE_BATCH);
  EXPECT_EQ(StatusHistory(),
            (std::vector<std::string>{"成功写入用户1模板数据", "用户2无登记", "成功写入用户3模板数据"}));
  EXPECT_EQ(module_.users.size(), 2u);
  EXPECT_EQ(module_.users[3].finger, 33u);
}

TEST_F(UsersTemplates, BatchCountsAndTheStopButton) {
  StartConnected();
  host_.Type(IDC_EDT_BATCH_COUNT, "0");
  Run(IDC_BTN_READ_BATCH);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"用户ID 0 非法"});
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
  EXPECT_TRUE(Commands().empty());
  // A long batch stopped by the stop button ends with the failure text.
  host_.Type(IDC_EDT_BATCH_COUNT, "1000");
  host_.Press(IDC_BTN_READ_BATCH);
  EXPECT_EQ(g_nWorkState.load(), WORK_BATCH_READ);
  host_.Press(IDC_BTN_STOP_FREE);
  host_.JoinWorkers();
  EXPECT_EQ(Status(), "操作失败!");
  EXPECT_LT(Sent(NQ_CMD_READ_ENROLL).size(), 1000u);
}

}  // namespace
}  // namespace lumoratest
