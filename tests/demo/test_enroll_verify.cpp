// Enrolment, 1:1 and 1:N verification and the online 1:N loop against the simulator: the
// requests, the progress replies shown and spoken, the outcomes and the loop's log.
#include <algorithm>
#include <cctype>
#include <functional>

#include "tests/demo/lumora_fixture.h"

namespace lumoratest {
namespace {

using Bytes = std::vector<uint8_t>;

// head, seconds with six decimals, tail.
bool Timed(const std::string& text, const std::string& head, const std::string& tail) {
  // Accepts only head, then at least one digit, a dot and exactly six decimals, then tail. The
  // size guard asks for eight characters between head and tail: one digit, the dot and six
  // decimals.
  if (text.size() < head.size() + tail.size() + 8 || text.compare(0, head.size(), head) != 0 ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  // The seconds text is what lies between head and tail, for example "0.012300" in
  // "用户3认证成功，耗时0.012300秒".
  const std::string secs = text.substr(head.size(), text.size() - head.size() - tail.size());
  const size_t dot = secs.find('.');
  // For "0.012300" the dot is at 1 and 8 − 1 − 1 = 6 decimals remain; "0.5" or ".123456" fail
  // here.
  if (dot == std::string::npos || dot == 0 || secs.size() - dot - 1 != 6) return false;
  // Every character but the dot must be a digit, so a sign or a second dot fails.
  for (size_t i = 0; i < secs.size(); ++i)
    if (i != dot && !std::isdigit(static_cast<unsigned char>(secs[i]))) return false;
  return true;
}

// Adds to the Lumora fixture the played prompts, changes to the simulator's state under its lock,
// and a wait on the loop's log file.
class EnrollVerify : public Lumora {
 protected:
  // The voice prompts played, by file name, with "~" after an asynchronous one.
  std::vector<std::string> Voices() {
    std::vector<std::string> out;
    for (const auto& s : host_.Sounds()) {
      std::string p = U(s.path);
      // Each prompt must come from the "voice" folder of the test's working directory, written
      // with backslashes.
      EXPECT_EQ(p.find(dir_ + "\\voice\\"), 0u) << p;
      // Only the file name after the last backslash is kept, so "…\voice\滴.wav" played
      // asynchronously becomes "滴.wav~".
      out.push_back(p.substr(p.rfind('\\') + 1) + (s.async ? "~" : ""));
    }
    return out;
  }
  void Enrolled(uint32_t id, uint32_t finger) {
    // The simulator answers on its own thread, so its user table is changed under its lock; the
    // pair is the finger and the number of templates, as the full-user case with {1, 6} shows.
    std::lock_guard<std::mutex> g(module_.lock());
    module_.users[id] = {finger, 1};
  }
  void Set(std::function<void(sim::Module&)> f) {
    std::lock_guard<std::mutex> g(module_.lock());
    f(module_);
  }
  // Waits a few seconds at most for the log to hold n lines after those of the connect.
  std::string AwaitLog(size_t lines) {
    // After a connect the log starts with the library version line and the settings line (the one
    // holding "，DevId:"); those two lines are skipped so that the count covers only the loop's
    // lines.
    const size_t connectLines = ReadText("Lumora.txt").find(G("，DevId:")) != std::string::npos ? 2 : 0;
    std::string log;
    // Polls at most 500 times 10 ms, rereading the whole file each time; a log still too short is
    // returned as it stands, so the caller's check fails instead of hanging.
    for (int i = 0; i < 500; ++i) {
      log = ReadText("Lumora.txt");
      for (size_t k = 0; k < connectLines; ++k) log.erase(0, log.find('\n') + 1);
      if (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= lines) break;
      usleep(10000);
    }
    return log;
  }
};

TEST_F(EnrollVerify, EnrolmentWithThreeCaptures) {
  StartConnected();
  host_.Type(IDC_EDT_USER_ID, "12");
  Run(IDC_BTN_ENROLL3);
  auto sent = Sent(NQ_CMD_ENROLL);
  ASSERT_EQ(sent.size(), 1u);
  // The typed id 12 is in the first byte and byte 5 holds the number of captures, 3 here; the
  // single capture below checks that byte as 1.
  EXPECT_EQ(Bytes(sent[0].data, sent[0].data + sent[0].length), (Bytes{12, 0, 0, 0, 0, 3, 0, 0, 0, 0, 10}));
  // Each capture asks for the finger to be lifted, and each capture after the first asks for a new
  // press.
  EXPECT_EQ(StatusHistory(), (std::vector<std::string>{"请放入手指...", "请拿开手指...", "请再按一次...", "请拿开手指...",
                                                       "请再按一次...", "请拿开手指...", "用户12注册成功"}));
  EXPECT_EQ(Voices(), (std::vector<std::string>{"请放手指.wav~", "滴.wav~", "请再按一次.wav~", "滴.wav~", "请再按一次.wav~",
                                                "滴.wav~", "登记成功.wav~"}));
  EXPECT_EQ(module_.users[12].templates, 1);
  // The worker puts the shared work state back to idle once the enrolment ends.
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
  // A single capture asks once.
  host_.ClearRecords();
  host_.Type(IDC_EDT_USER_ID, "13");
  // Placing finger 5 keeps this capture apart from the finger just enrolled for user 12.
  Set([](sim::Module& m) { m.placedFinger = 5; });
  Run(IDC_BTN_ENROLL1);
  EXPECT_EQ(Sent(NQ_CMD_ENROLL).back().data[5], 1);
  EXPECT_EQ(StatusHistory(), (std::vector<std::string>{"请放入手指...", "请拿开手指...", "用户13注册成功"}));
}

TEST_F(EnrollVerify, EnrolmentsThatEnd) {
  struct Case {
    const char* id;
    std::function<void(sim::Module&)> setup;
    std::string status, voice;
  };
  // In order: id 0 is refused, a user with six templates leaves no room, the same finger under
  // another user counts as a duplicate with its own prompt, no finger times out, and capture codes
  // 14 and 22 end the enrolment.
  const Case cases[] = {
      {"0", [](sim::Module&) {}, "用户ID 0 非法", "登记失败.wav~"},
      {"1", [](sim::Module& m) { m.users[1] = {1, 6}; }, "用户1已有6模板，无足够空间注册", "登记失败.wav~"},
      {"1", [](sim::Module& m) { m.users[2] = {1, 1}; }, "此用户已登记，检测到相似用户", "登记重复.wav~"},
      {"1", [](sim::Module& m) { m.placedFinger = 0; }, "没有检测到手指放入，超时退出...", "登记失败.wav~"},
      {"1", [](sim::Module& m) { m.captureFailCode = 14; }, "操作被外部中断", "登记失败.wav~"},
      {"1", [](sim::Module& m) { m.captureFailCode = 22; }, "登记失败", "登记失败.wav~"},
  };
  StartConnected();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Every case starts from an empty user table with finger 1 placed, so no case sees the users
    // of the one before.
    Set([](sim::Module& m) {
      m.users.clear();
      m.placedFinger = 1;
    });
    Set(c.setup);
    host_.ClearRecords();
    host_.Type(IDC_EDT_USER_ID, c.id);
    Run(IDC_BTN_ENROLL1);
    EXPECT_EQ(Status(), c.status);
    ASSERT_FALSE(Voices().empty());
    // Only the last prompt is checked; the ones before it differ with the point at which the
    // enrolment stops.
    EXPECT_EQ(Voices().back(), c.voice);
    EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
  }
}

TEST_F(EnrollVerify, ACaptureOfAnotherFingerOrNoVeinKeepsTheEnrolmentGoing) {
  StartConnected();
  // A module that answers each capture problem and then asks for the finger again.
  module_.SetHandler(NQ_CMD_ENROLL, [](sim::Module& m, const sim::Packet& p) {
    auto reply = [&](uint8_t s, uint8_t d1) {
      sim::Packet q;
      q.address = m.address;
      q.command = p.command;
      q.length = 2;
      q.data[0] = s;
      q.data[1] = d1;
      m.ReplyRaw(q);
    };
    reply(0x20, 0);
    reply(0x21, 0);
    reply(1, 9);
    reply(0x20, 1);
    reply(1, 17);
    reply(0x20, 1);
    reply(0x21, 0);
    reply(0, 1);
  });
  Run(IDC_BTN_ENROLL3);
  // The eight replies give the eight lines one for one: a wrong finger (1, 9) and a failed capture
  // (1, 17) are each followed by a new request to press.
  EXPECT_EQ(StatusHistory(),
            (std::vector<std::string>{"请放入手指...", "请拿开手指...", "不是同一根手指，请再放一次", "请再按一次...",
                                      "采集失败，请再放一次", "请再按一次...", "请拿开手指...", "用户1注册成功"}));
  EXPECT_EQ(Voices().at(2), "请正确放置手指.wav~");
}

TEST_F(EnrollVerify, VerificationOneToOne) {
  StartConnected();
  Enrolled(3, 1);
  host_.Type(IDC_EDT_USER_ID, "3");
  Run(IDC_BTN_VERIFY);
  auto sent = Sent(NQ_CMD_VERIFY);
  ASSERT_EQ(sent.size(), 1u);
  // Unlike the enrolment payload, the count byte and the last byte are zero here; only the id 3 is
  // sent.
  EXPECT_EQ(Bytes(sent[0].data, sent[0].data + sent[0].length), (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  auto h = StatusHistory();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0], "请放入手指...");
  EXPECT_EQ(h[1], "请拿开手指...");
  // The last line carries the elapsed time, so it is checked by its form and not by its value.
  EXPECT_TRUE(Timed(h[2], "用户3认证成功，耗时", "秒")) << h[2];
  EXPECT_EQ(Voices(), (std::vector<std::string>{"请放手指.wav~", "滴.wav~", "验证成功.wav~"}));
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
}

TEST_F(EnrollVerify, VerificationsThatFail) {
  struct Case {
    std::function<void(sim::Module&)> setup;
    std::string status;  // with the elapsed seconds where timed
    std::vector<std::string> voices;
    bool timed = false;
  };
  // Finger 2 does not match user 3's finger 1 and gives a timed failure; a timeout and a capture
  // without vein end with a prompt played synchronously; an interrupt plays no closing prompt; a
  // missing template empties the line.
  const Case cases[] = {
      {[](sim::Module& m) { m.placedFinger = 2; }, "验证失败!!!!!!，耗时", {"请放手指.wav~", "滴.wav~", "验证失败.wav~"}, true},
      {[](sim::Module& m) { m.placedFinger = 0; }, "没有检测到手指放入，超时退出...", {"请放手指.wav~", "请正确放置手指.wav"}},
      {[](sim::Module& m) { m.captureFailCode = 17; }, "没有检测到静脉.....",
       {"请放手指.wav~", "滴.wav~", "请正确放置手指.wav"}},
      {[](sim::Module& m) { m.captureFailCode = 14; }, "操作被外部中断", {"请放手指.wav~", "滴.wav~"}},
      {[](sim::Module& m) { m.users.erase(3); }, "", {}},  // no template: the line is emptied
  };
  StartConnected();
  host_.Type(IDC_EDT_USER_ID, "3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // User 3 is enrolled again before every case, since one case erases it.
    Enrolled(3, 1);
    Set([](sim::Module& m) { m.placedFinger = 1; });
    Set(c.setup);
    host_.ClearRecords();
    Run(IDC_BTN_VERIFY);
    if (c.timed) {
      EXPECT_TRUE(Timed(Status(), c.status, "秒")) << Status();
    } else {
      EXPECT_EQ(Status(), c.status);
    }
    EXPECT_EQ(Voices(), c.voices);
    // No failed verification opens a message box.
    EXPECT_TRUE(Boxes().empty());
  }
}

TEST_F(EnrollVerify, IdentificationShowsTheWholeId) {
  StartConnected();
  // The simulator's user limit is raised so that an id above 65535 can be enrolled.
  Set([](sim::Module& m) { m.maxUsers = 100000; });
  Enrolled(70000, 4);
  Set([](sim::Module& m) { m.placedFinger = 4; });
  host_.Type(IDC_EDT_USER_ID, "9");
  Run(IDC_BTN_IDENTIFY);
  // Identification sends id 0 whatever the user field holds, here "9".
  EXPECT_EQ(Sent(NQ_CMD_VERIFY).at(0).data[0], 0);
  EXPECT_EQ(Status().find("用户70000认证成功，耗时"), 0u) << Status();
}

TEST_F(EnrollVerify, TheOnlineLoopIdentifiesEachNewFingerOnce) {
  StartConnected();
  Set([](sim::Module& m) {
    m.maxUsers = 100000;
    // A finger state of 1 tells the loop that a finger is present.
    m.fingerState = 1;
    m.placedFinger = 4;
  });
  Enrolled(70000, 4);
  // Pressed without joining, because the loop keeps running until it is stopped.
  host_.Press(IDC_BTN_FREE_IDENTIFY);
  EXPECT_EQ(g_nWorkState.load(), WORK_ONLINE);
  // The first log line is the identification of user 70000, which shows as 70000 − 65536 = 4464.
  std::string log = AwaitLog(1);
  // The loop shows the low 16 bits of the id.
  EXPECT_EQ(log.find(G("用户4464认证成功，耗时")), 0u) << U(log);
  // The same finger stays: no second identification; lifting it re-arms the loop.
  for (int i = 0; i < 30; ++i) usleep(10000);
  // About 0.3 s later the loop still has sent only one verification for the finger that stayed.
  EXPECT_EQ(Sent(NQ_CMD_VERIFY).size(), 1u);
  Set([](sim::Module& m) { m.fingerState = 0; });
  // Waits up to 5 s for the lifted finger to bring back the prompt to place one.
  for (int i = 0; i < 500 && Status() != "请放手指..."; ++i) usleep(10000);
  EXPECT_EQ(Status(), "请放手指...");
  Set([](sim::Module& m) {
    m.fingerState = 1;
    m.placedFinger = 9;  // nobody's finger
  });
  // The second log line is the failure for finger 9, which no user has.
  log = AwaitLog(2);
  EXPECT_NE(log.find(G("验证失败!!!!!!，耗时")), std::string::npos) << U(log);
  host_.Press(IDC_BTN_STOP_FREE);
  host_.JoinWorkers();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"退出在线识别..."});
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
  EXPECT_EQ(Sent(NQ_CMD_VERIFY).size(), 2u);
  // Each request of the loop carries 16 zero bytes, not the 11 of the buttons' verifications.
  for (const auto& p : Sent(NQ_CMD_VERIFY)) EXPECT_EQ(Bytes(p.data, p.data + p.length), Bytes(16, 0));
}

TEST_F(EnrollVerify, TheOnlineLoopLogsTheRawReplyOfIdZero) {
  StartConnected();
  Set([](sim::Module& m) { m.fingerState = 1; });
  // A success reply whose first bytes give id 0.
  module_.SetHandler(NQ_CMD_VERIFY, [](sim::Module& m, const sim::Packet&) {
    uint8_t b[4] = {0, 0, 0x12, 0x34};
    m.Reply(0, b, 4);
  });
  host_.Press(IDC_BTN_FREE_IDENTIFY);
  const std::string log = AwaitLog(1);
  host_.Press(IDC_BTN_STOP_FREE);
  host_.JoinWorkers();
  // LEN 5 counts the status byte and the four data bytes; the bytes appear in hex, so 0x12 shows
  // as "12".
  EXPECT_EQ(log, "CMD:17,LEN:5,DATA:0,0,0,12,34\n");
}

TEST_F(EnrollVerify, StopEndsTheOnlineLoopWhileAReplyNeverComes) {
  StartConnected();
  Set([](sim::Module& m) {
    m.fingerState = 1;
    // With a verify that never gets a reply, Stop must still end the loop.
    m.SetHandler(NQ_CMD_VERIFY, [](sim::Module&, const sim::Packet&) {});  // never answers
  });
  host_.Press(IDC_BTN_FREE_IDENTIFY);
  // Stop is pressed only once the verify has gone out, so the loop is waiting on its reply.
  for (int i = 0; i < 500 && Sent(NQ_CMD_VERIFY).empty(); ++i) usleep(10000);
  host_.Press(IDC_BTN_STOP_FREE);
  host_.JoinWorkers();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"退出在线识别..."});
  EXPECT_EQ(g_nWorkState.load(), WORK_IDLE);
}

TEST_F(EnrollVerify, AFingerQueryThatFailsEndsTheOnlineLoop) {
  StartConnected();
  Set([](sim::Module& m) {
    // Every finger-state query fails, which ends the loop without Stop; Run's join returns once it
    // does.
    m.SetHandler(NQ_CMD_FINGER_STATUS, [](sim::Module& mod, const sim::Packet&) { mod.Fail(1); });
  });
  Run(IDC_BTN_FREE_IDENTIFY);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"退出在线识别..."});
  EXPECT_EQ(StatusHistory().at(0), "请放入手指...");
}

}  // namespace
}  // namespace lumoratest
