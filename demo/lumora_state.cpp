/*
 * Holds the records shared by the dialog's thread, its one worker and the library's progress
 * callback: the dialog pointer, the work state and the stop flag. It also holds the busy guard,
 * the status line and the log. A log line that cannot be written produces one notice per run.
 * WriteLog attaches that notice to the status text standing now, while WriteLogAhead parks it and
 * ShowMessage attaches it to the next status text. ResetSharedRecords closes the log and clears
 * the notice guard through the dialog.
 */
#include "demo/lumora_state.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "demo/lumora_dlg.h"
#include "demo/resource.h"
#include "platform/dialog/gbk.h"

// ShowMessage, WriteLog, WriteLogAhead, NoteLostLine and CloseLog do nothing while this is null.
CLumoraDlg* g_pMainDlg = nullptr;
std::atomic<int> g_nWorkState{WORK_IDLE};
std::atomic<int> g_bStop{0};

void ResetSharedRecords() {
  CloseLog();
  g_pMainDlg = nullptr;
  g_nWorkState = WORK_IDLE;
  g_bStop = 0;
}

// The link is checked before the work state, so a disconnected module gives 1 even while a state
// is set; states not listed give 3 without a box.
int CheckReady(CLumoraDlg* dlg) {
  if (dlg->m_nDevAddr < 0) {
    dlg->Box(dlg->Msg(MSG_OPEN_DEV));
    return 1;
  }
  switch (g_nWorkState.load()) {
    case WORK_IDLE: return 0;
    case WORK_ONLINE: dlg->Box(dlg->Msg(MSG_STOP_ONLINE)); return 2;
    case WORK_DELALL: dlg->Box(dlg->Msg(MSG_WAIT_DELALL)); return 3;
    case WORK_BATCH_READ: dlg->Box(dlg->Msg(MSG_WAIT_BATCH_READ)); return 3;
    case WORK_BATCH_WRITE:
    case WORK_UPGRADE: dlg->Box(dlg->Msg(MSG_WAIT_BATCH_WIRTE)); return 3;
    case WORK_ENROLL: dlg->Box(T("正在登记，请等登记完成")); return 3;
    case WORK_VERIFY: dlg->Box(T("正在验证，请等验证完成")); return 3;
    default: return 3;
  }
}

namespace {
// A status text with the notice of a lost log line after it.
std::string WithNotice(const std::string& text, const std::string& notice) {
  // An empty status text gives the notice alone, with no leading spaces.
  return text.empty() ? notice : text + "  " + notice;
}

// Writes a finished line; false when it was lost, with the notice saying why.
bool PutLogLine(FILE*& log, const char* line, std::string* notice) {
  // The log opens lazily in "wt" mode, which truncates it; a failed open leaves it null, so the
  // next line tries again.
  if (!log) log = std::fopen("Lumora.txt", "wt");
  if (log && std::fputs(line, log) >= 0 && std::fflush(log) == 0) return true;
  // errno is taken before getcwd, which can change it; if getcwd fails, the notice names the bare
  // file name.
  const int err = errno;
  char cwd[4096];
  const std::string dir = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
  *notice = CannotWriteText(dir + "Lumora.txt", std::strerror(err));
  return false;
}

// The run's one notice of a lost line: after the status text now, or after the next one.
void NoteLostLine(const std::string& notice, bool ahead) {
  CLumoraDlg* dlg = g_pMainDlg;
  // Only one notice per run: nothing happens once one was given or while one is waiting.
  if (!dlg || dlg->m_bLogNoticeGiven || !dlg->m_strLogNoticeWaiting.empty()) return;
  if (ahead) {
    dlg->m_strLogNoticeWaiting = notice;
    return;
  }
  dlg->m_bLogNoticeGiven = true;
  // Appends to the text on the status line now, so the result shown there stays readable.
  ShowText(WithNotice(dlg->Host()->GetText(IDC_STATIC_MESSAGE), notice));
}
}  // namespace

int ShowMessage(const char* fmt, ...) {
  CLumoraDlg* dlg = g_pMainDlg;
  if (!fmt || !dlg) return 0;
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  // Texts longer than 255 characters are cut.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (dlg->m_strLogNoticeWaiting.empty()) {
    dlg->Host()->SetText(IDC_STATIC_MESSAGE, buf);
    return 0;
  }
  // A waiting notice is used up by the first status text after it; the joined text is cut to 255
  // characters, trimming from the notice's end.
  const std::string text = WithNotice(buf, dlg->m_strLogNoticeWaiting);
  dlg->m_strLogNoticeWaiting.clear();
  dlg->m_bLogNoticeGiven = true;
  dlg->Host()->SetText(IDC_STATIC_MESSAGE, text.substr(0, sizeof buf - 1));
  return 0;
}

int WriteLog(const char* fmt, ...) {
  CLumoraDlg* dlg = g_pMainDlg;
  if (!dlg) return 0;  // the log is the dialog's
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::string notice;
  if (!PutLogLine(dlg->m_fpLog, buf, &notice)) NoteLostLine(notice, false);
  return 0;
}

int WriteLogAhead(const std::string& line) {
  CLumoraDlg* dlg = g_pMainDlg;
  if (!dlg) return 0;
  std::string notice;
  // Cut to 255 characters like WriteLog's buffer; the notice waits for the next status text.
  if (!PutLogLine(dlg->m_fpLog, line.substr(0, 255).c_str(), &notice)) NoteLostLine(notice, true);
  return 0;
}

std::string CannotWriteText(const std::string& nativePath, const std::string& reason) {
  // The path goes from UTF-8 to GBK for the status line.
  return T("无法写入文件：") + dialog::GbkFromUtf8(nativePath) + " (" + reason + ")";
}

void CloseLog() {
  if (g_pMainDlg) g_pMainDlg->CloseLogFile();
}

uint64_t GetTick100us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const double counter = static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
  const double frequency = 1e9;
  // Nanoseconds divided by 1e5 give 100 us units: 2.5 s of the monotonic clock gives 2.5e9 / 1e5 =
  // 25000.
  return static_cast<uint64_t>(counter / (frequency / 10000.0));
}

std::string Format(const char* tmpl, ...) {
  char buf[200];
  va_list ap;
  va_start(ap, tmpl);
  std::vsnprintf(buf, sizeof buf, tmpl, ap);
  va_end(ap);
  // Texts longer than 199 characters are cut.
  return buf;
}
