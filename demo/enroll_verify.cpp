// Enrolment, 1:1 and 1:N verification and the online 1:N loop on the module: one command,
// then the module's stream of progress replies, each shown and spoken.
#include <cstring>
#include <ctime>
#include <functional>

#include "demo/device_request.h"
#include "demo/lumora_dlg.h"
#include "demo/resource.h"

namespace {
// Voice prompts under the working directory.
const char kVoicePlace[] = "\\voice\\请放手指.wav";
const char kVoiceAgain[] = "\\voice\\请再按一次.wav";
const char kVoiceBeep[] = "\\voice\\滴.wav";
const char kVoiceEnrollOk[] = "\\voice\\登记成功.wav";
const char kVoiceEnrollFail[] = "\\voice\\登记失败.wav";
const char kVoiceEnrollDup[] = "\\voice\\登记重复.wav";
const char kVoicePlaceRight[] = "\\voice\\请正确放置手指.wav";
const char kVoiceVerifyOk[] = "\\voice\\验证成功.wav";
const char kVoiceVerifyFail[] = "\\voice\\验证失败.wav";

// Passed as PlayWave's async argument; the enum values convert to the bool the call takes.
enum { kAsync = true, kSync = false };

// The full path is the dialog's working directory followed by the GBK form of the relative name.
void Voice(const char* name, bool async) { g_pMainDlg->Host()->PlayWave(g_pMainDlg->m_strWorkDir + T(name), async); }

void Pause(int ms) {
  // Splits milliseconds into seconds and nanoseconds: 500 gives {0, 500000000} and 1500 gives {1,
  // 500000000}.
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// Seconds since startTick, the tick taken when the module reported the finger read.
double Elapsed(uint64_t startTick) { return static_cast<double>(GetTick100us() - startTick) / 10000.0; }

const std::string& Msg(MsgId id) { return g_pMainDlg->Msg(id); }
// Formats a message that takes a single int, such as a user id.
std::string Text(MsgId id, int a) { return Format(Msg(id).c_str(), a); }

void WorkerBox(const std::string& text) { g_pMainDlg->Box(text); }

// Sends a capture command, then hands each reply to onReply until it returns false or no
// reply comes; the worker's state is idle afterwards.
void FollowCapture(int cmd, const uint8_t* req, int len, const std::function<bool(const uint8_t*)>& onReply) {
  // With a null pack, SendRequest only sends. Every reply is then read by the loop below. A failed
  // send has already put the failure on the status line, and a box is shown as well.
  if (SendRequest(cmd, req, len, nullptr) != 0) {
    WorkerBox(Msg(MSG_FAIL));
  } else {
    for (;;) {
      uint8_t p[kPacketBytes];
      // Each receive waits for the module's next progress reply. A failed receive ends the capture
      // with the failure shown.
      const int r = NQ_RecvPacket(DevAddr(), p, Device());
      if (r != 0) {
        ShowFailure(r);
        break;
      }
      if (!onReply(p)) break;
    }
  }
  // Reached on every path, so the state goes back to idle however the capture ended.
  g_nWorkState = WORK_IDLE;
}

// Request bytes 0 to 3 hold the user id in little-endian order, byte 5 the number of placements
// and byte 10 the value 10. All other bytes are zero, and SendRequest pads the 11 bytes to 16.
void EnrollThreadProc(void* arg) {
  const WorkerArgs* work = static_cast<const WorkerArgs*>(arg);
  // The id comes from the dialog field when the worker starts, not from WorkerArgs. The lambda
  // captures the id by value for its messages.
  const int userId = g_pMainDlg->m_nUserId;
  uint8_t req[11] = {0};
  PutU32(req, static_cast<uint32_t>(userId));
  req[5] = static_cast<uint8_t>(work->enrollTimes);
  req[10] = 10;
  FollowCapture(NQ_CMD_ENROLL, req, sizeof req, [userId](const uint8_t* p) {
    // s is reply byte d0 (the status) and code is d1.
    const uint8_t s = D(p, 0), code = D(p, 1);
    if (s == NQ_STATUS_WAIT_FINGER) {
      // While waiting for a finger, d1 of 0 asks for the first placement and any other value asks
      // for the finger again.
      ShowText(Msg(code == 0 ? MSG_INPUT_FINGER : MSG_INPUT_AGAIN));
      Voice(code == 0 ? kVoicePlace : kVoiceAgain, kAsync);
      return true;
    }
    if (s == NQ_STATUS_CAPTURED) {
      ShowText(Msg(MSG_OUTPUT_FINGER));
      Voice(kVoiceBeep, kAsync);
      return true;
    }
    if (s == NQ_STATUS_OK) {
      Voice(kVoiceEnrollOk, kAsync);
      ShowText(Text(MSG_ENROLL_OK1, userId));
      // Returning false ends FollowCapture's loop. Returning true waits for the next reply.
      return false;
    }
    if (s != NQ_STATUS_FAIL) {
      ShowText(Msg(MSG_FAIL));
      return false;
    }
    // A capture that was not the same finger, or failed, asks for the finger again.
    if (code == NQ_ERR_NOT_SAME_FINGER || code == NQ_ERR_IMAGE) {
      ShowText(T(code == NQ_ERR_NOT_SAME_FINGER ? "不是同一根手指，请再放一次" : "采集失败，请再放一次"));
      Voice(kVoicePlaceRight, kAsync);
      return true;
    }
    switch (code) {
      case NQ_ERR_INVALID_ID: ShowText(Text(MSG_ERR_ID, userId)); break;
      // The second number in the user-full message comes from reply byte d2.
      case NQ_ERR_USER_FULL: ShowText(Format(Msg(MSG_USER_FULL).c_str(), userId, D(p, 2))); break;
      case NQ_ERR_DUPLICATE: ShowText(Msg(MSG_OVER_REG)); break;
      case NQ_ERR_TIMEOUT: ShowText(Msg(MSG_INPUT_TIMEOUT)); break;
      case NQ_ERR_INTERRUPTED: ShowText(T("操作被外部中断")); break;
      default: ShowText(T("登记失败")); break;
    }
    // A duplicate has its own voice prompt; every other failure that ends enrolment plays the
    // general failure prompt.
    Voice(code == NQ_ERR_DUPLICATE ? kVoiceEnrollDup : kVoiceEnrollFail, kAsync);
    return false;
  });
}

// verifyUserId is the field's id for a 1:1 check and 0 when the button asks for 1:N. Only bytes 0
// to 3 of the request are set.
void VerifyThreadProc(void* arg) {
  const WorkerArgs* work = static_cast<const WorkerArgs*>(arg);
  uint8_t req[11] = {0};
  PutU32(req, static_cast<uint32_t>(work->verifyUserId));
  // Captured by reference and set when the finger is reported read. If no such reply came first,
  // Elapsed measures from tick 0.
  uint64_t startTick = 0;
  FollowCapture(NQ_CMD_VERIFY, req, sizeof req, [&startTick](const uint8_t* p) {
    const uint8_t s = D(p, 0), code = D(p, 1);
    if (s == NQ_STATUS_WAIT_FINGER) {
      ShowText(Msg(MSG_INPUT_FINGER));
      Voice(kVoicePlace, kAsync);
      return true;
    }
    if (s == NQ_STATUS_CAPTURED) {
      Voice(kVoiceBeep, kAsync);
      ShowText(Msg(MSG_OUTPUT_FINGER));
      startTick = GetTick100us();
      return true;
    }
    if (s == NQ_STATUS_OK) {
      const double secs = Elapsed(startTick);
      Voice(kVoiceVerifyOk, kAsync);
      // The matched user id is read as four bytes, d1 to d4.
      ShowText(Format(Msg(MSG_VERIFY_OK1).c_str(), static_cast<int>(DU32(p, 1)), secs));
      return false;
    }
    if (s != NQ_STATUS_FAIL) {
      // An unexpected status ends the check with a box rather than status text.
      WorkerBox(Msg(MSG_FAIL));
      return false;
    }
    switch (code) {
      case NQ_ERR_TIMEOUT:
        // A timeout and an unreadable image play their prompt with async false, before the text is
        // shown.
        Voice(kVoicePlaceRight, kSync);
        ShowText(Msg(MSG_INPUT_TIMEOUT));
        break;
      case NQ_ERR_VERIFY_FAIL: {
        const double secs = Elapsed(startTick);
        Voice(kVoiceVerifyFail, kAsync);
        ShowText(Format(Msg(MSG_VERIFY_FAIL1).c_str(), secs));
        break;
      }
      case NQ_ERR_INTERRUPTED: ShowText(T("操作被外部中断")); break;
      case NQ_ERR_IMAGE:
        Voice(kVoicePlaceRight, kSync);
        ShowText(Msg(MSG_NO_VEIN));
        break;
      // Any other failure code clears the status line.
      default: ShowText(""); break;
    }
    return false;
  });
}
}  // namespace

// The finger state (d1 of 0x10, 0 no finger); -1 after a failed send or a refusal, 0
// after a failed receive.
int GetDevFingerStatus() {
  // Sends the finger-status request with no data bytes and reads the reply. Failed send or receive
  // codes go to ShowMessage, not to the status line.
  uint8_t p[kPacketBytes];
  int r = NQ_SendPacket(DevAddr(), NQ_CMD_FINGER_STATUS, 0, 0, nullptr, Device());
  if (r != 0) {
    ShowMessage("send GetFingerStatus ret %d\n", r);
    return -1;
  }
  r = NQ_RecvPacket(DevAddr(), p, Device());
  if (r != 0) {
    ShowMessage("read GetFingerStatus ret %d\n", r);
    // A failed receive reads as no finger, so the online loop keeps polling instead of stopping.
    return 0;
  }
  return D(p, 0) == NQ_STATUS_OK ? D(p, 1) : -1;
}

namespace {
// Polls the finger state until stopped or until the state request fails. Each newly placed finger
// gets one verify request, whose replies are followed until a final one arrives.
void FreeIdentifyThreadProc(void*) {
  ShowText(Msg(MSG_INPUT_FINGER));
  bool armed = false;
  uint64_t startTick = 0;
  for (;;) {
    // Set by OnBtnStopFree. It is checked once per poll here and again when a receive fails.
    if (g_bStop) {
      WorkerBox(Msg(MSG_EXIT_ONLINE));
      break;
    }
    const int f = GetDevFingerStatus();
    if (f < 0) {
      WorkerBox(Msg(MSG_EXIT_ONLINE));
      break;
    }
    // No finger disarms the loop so that the next placement starts a new verify. Polling goes on
    // with no pause between requests.
    if (f == 0) {
      ShowText(T("请放手指..."));
      armed = false;
      continue;
    }
    if (armed) continue;  // the finger just identified is still there
    armed = true;
    // Sixteen zero bytes give user id 0, which asks for the 1:N search.
    uint8_t req[16] = {0};
    if (SendRequest(NQ_CMD_VERIFY, req, sizeof req, nullptr) != 0) {
      WorkerBox(Msg(MSG_FAIL));
      break;
    }
    // A reply that fails to come is waited for again (the module may still wait for the
    // finger), unless the link itself has ended.
    bool stopped = false, linkEnded = false;
    for (;;) {
      uint8_t p[kPacketBytes];
      const uint64_t asked = GetTick100us();
      const int r = NQ_RecvPacket(DevAddr(), p, Device());
      if (r != 0) {
        // A stop is checked before the link test, so a user stop shows the exit box rather than a
        // failure.
        stopped = g_bStop != 0;
        linkEnded = !stopped && LinkEnded(r, asked);
        if (linkEnded) ShowFailure(r);
        if (stopped || linkEnded) break;
        // Any other failed receive is retried with a fresh asked tick.
        continue;
      }
      const uint8_t s = D(p, 0), code = D(p, 1);
      if (s == NQ_STATUS_WAIT_FINGER) {
        ShowText(Msg(MSG_INPUT_FINGER));
        continue;
      }
      if (s == NQ_STATUS_CAPTURED) {
        ShowText(Msg(MSG_OUTPUT_FINGER));
        startTick = GetTick100us();
        Voice(kVoiceBeep, kAsync);
        continue;
      }
      if (s == NQ_STATUS_OK) {
        // Builds the id from two bytes, low byte first: d1=5 and d2=1 give 5 + 256 = 261. This
        // differs from VerifyThreadProc, which reads four bytes.
        const int id = D(p, 1) + 256 * D(p, 2);
        const std::string text = Format(Msg(MSG_VERIFY_OK1).c_str(), id, Elapsed(startTick));
        ShowText(text);
        Voice(kVoiceVerifyOk, kAsync);
        // An id of 0 logs the raw reply instead: header bytes 3 and 5, then data bytes d0 to d4.
        if (id != 0) WriteLog("%s\n", text.c_str());
        else WriteLog("CMD:%X,LEN:%X,DATA:%X,%X,%X,%X,%X\n", p[3], p[5], D(p, 0), D(p, 1), D(p, 2), D(p, 3), D(p, 4));
        // Waits 500 ms after a success, on top of the 50 ms pause below.
        Pause(500);
      } else if (s == NQ_STATUS_FAIL && code == NQ_ERR_VERIFY_FAIL) {
        const std::string text = Format(Msg(MSG_VERIFY_FAIL1).c_str(), Elapsed(startTick));
        ShowText(text);
        Voice(kVoiceVerifyFail, kAsync);
        WriteLog("%s\n", text.c_str());
      } else if (s == NQ_STATUS_FAIL && code == NQ_ERR_IMAGE) {
        ShowText(Msg(MSG_NO_VEIN));
        Voice(kVoicePlaceRight, kAsync);
        WriteLog("%s\n", Msg(MSG_NO_VEIN).c_str());
      } else if (s != NQ_STATUS_FAIL) {
        ShowText(Msg(MSG_FAIL));
      }
      // Every reply that is not a progress reply pauses and returns to polling. Because armed
      // stays true, the same finger is not checked again until it is lifted.
      Pause(50);
      break;
    }
    if (stopped) WorkerBox(Msg(MSG_EXIT_ONLINE));
    if (stopped || linkEnded) break;
  }
  g_nWorkState = WORK_IDLE;
}
}  // namespace

// The starters: guard, fields read, idle check, stop flag cleared, the worker's
// parameter, state, worker.
void CLumoraDlg::OnBtnEnroll1() {
  // The two enrol buttons differ only in enrollTimes, which EnrollThreadProc writes into request
  // byte 5.
  if (Starting()) StartWorker(WORK_ENROLL, EnrollThreadProc, &m_work, [this] { m_work.enrollTimes = 1; });
}

void CLumoraDlg::OnBtnEnroll3() {
  if (Starting()) StartWorker(WORK_ENROLL, EnrollThreadProc, &m_work, [this] { m_work.enrollTimes = 3; });
}

void CLumoraDlg::OnBtnVerify() {
  if (Starting()) StartWorker(WORK_VERIFY, VerifyThreadProc, &m_work, [this] { m_work.verifyUserId = m_nUserId; });
}

void CLumoraDlg::OnBtnIdentify() {
  // 1:N uses the same worker as 1:1, with user id 0.
  if (Starting()) StartWorker(WORK_VERIFY, VerifyThreadProc, &m_work, [this] { m_work.verifyUserId = 0; });
}

// The online loop takes no WorkerArgs and no setup step; CheckReady must return 0 before the
// worker starts.
void CLumoraDlg::OnBtnFreeIdentify() {
  // The fields are read before the guard here.
  if (UpdateData(true) && CheckReady(this) == 0) StartWorker(WORK_ONLINE, FreeIdentifyThreadProc);
}

void CLumoraDlg::OnBtnStopFree() {
  // A negative address means no device is open. Otherwise stopping only sets the flag, and the
  // worker leaves at its next check.
  if (m_nDevAddr < 0) {
    Box(Msg(MSG_OPEN_DEV));
    return;
  }
  g_bStop = 1;
}
