// The main dialog's frame: data exchange with its validation rules, start-up, the message
// map, the busy-guarded starters, exit and the About box.
#include "demo/lumora_dlg.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "demo/dialog_template.h"
#include "demo/lumora_state.h"
#include "demo/resource.h"

CLumoraDlg::CLumoraDlg(dialog::DialogHost* host) : host_(host) {}

CLumoraDlg::~CLumoraDlg() {
  // A module still open as the dialog goes is closed, unless a worker still holds it.
  if (m_hDevice && g_nWorkState.load() == WORK_IDLE) NQ_CloseDev(m_nDevAddr & 0xFF, m_hDevice);
  CloseLogFile();
  if (g_pMainDlg == this) g_pMainDlg = nullptr;
}

void CLumoraDlg::CloseLogFile() {
  if (m_fpLog) std::fclose(m_fpLog);
  // Clearing the pointer makes a second call do nothing.
  m_fpLog = nullptr;
}

int CLumoraDlg::Box(const std::string& text, const std::string& caption, int type) {
  return host_->MessageBox(text, caption, type);
}

namespace {
// One direction of the exchange of the dialog's fields, stopping at the first field that
// fails its rule (its value is stored, the fields after it are not read).
class Exchange {
 public:
  Exchange(CLumoraDlg* dlg, bool save, bool limit) : dlg_(dlg), host_(dlg->Host()), save_(save), limit_(limit) {}
  bool ok() const { return ok_; }

  // On load the value is written as decimal text; on save the text is parsed and range-checked.
  void Int(int id, int* value, int lo = INT_MIN, int hi = INT_MAX) {
    if (!ok_) return;
    if (!save_) {
      host_->SetText(id, std::to_string(*value));
      return;
    }
    const std::string text = host_->GetText(id);
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // An empty or non-numeric text (end == s), trailing garbage, or an out-of-range long is
    // refused before anything is stored.
    if (end == s || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
      Fail(T("请输入一个整数。"));
      return;
    }
    *value = static_cast<int>(v);
    // The value is stored before the range check, so "300" for 0 to 255 leaves 300 in the member
    // and shows the range message.
    if (*value < lo || *value > hi) Fail(Format(T("请输入一个介于 %d 和 %d 之间的整数。").c_str(), lo, hi));
  }

  void Text(int id, std::string* value, int maxChars) {
    if (!ok_) return;
    if (!save_) {
      host_->SetText(id, *value);
      // The input length limit is set only on the first load (limit_).
      if (limit_ && maxChars > 0) host_->SetTextLimit(id, maxChars);
      return;
    }
    *value = host_->GetText(id);
    if (maxChars > 0 && static_cast<int>(value->size()) > maxChars)
      Fail(Format(T("输入不能超过 %d 个字符。").c_str(), maxChars));
  }

  void Show(int id, const std::string& value) {
    // Display-only texts are written on load and never read back.
    if (!save_) host_->SetText(id, value);
  }

  void ComboIndex(int id, int* index) {
    if (!ok_) return;
    if (save_) *index = host_->ComboSelection(id);
    else host_->ComboSelect(id, *index);
  }

 private:
  // Shows the rule's message and stops every later field in this exchange.
  void Fail(const std::string& text) {
    dlg_->Box(text);
    ok_ = false;
  }
  CLumoraDlg* dlg_;
  dialog::DialogHost* host_;
  bool save_, limit_, ok_ = true;
};
}  // namespace

bool CLumoraDlg::DoDataExchange(bool save) {
  // limit is true only on the first load, so the edit limits are applied once.
  Exchange dx(this, save, !save && !exchanged_);
  if (!save) exchanged_ = true;
  // The order matters: a field that fails stops all fields after it from being read.
  dx.Int(IDC_EDT_CONN_ADDR, &m_nConnAddr, 0, 255);
  dx.Text(IDC_EDT_PASSWORD, &m_strPassword, 16);
  dx.Int(IDC_EDT_DEV_ID, &m_nDevId, 0, 255);
  dx.Int(IDC_EDT_TIMEOUT, &m_nTimeout, 0, 60);
  dx.Text(IDC_EDT_NEW_PASSWORD, &m_strNewPassword, 16);
  dx.Text(IDC_EDT_CHECK_PASSWORD, &m_strCheckPassword, 16);
  dx.Text(IDC_EDT_DEV_NAME, &m_strDevName, 14);
  dx.Int(IDC_EDT_USER_COUNT, &m_nUserCount);
  dx.Int(IDC_EDT_USER_ID, &m_nUserId);
  dx.Int(IDC_EDT_BATCH_COUNT, &m_nBatchCount);
  dx.ComboIndex(IDC_CMB_SOUND, &m_nSoundLevel);
  dx.Show(IDC_STATIC_COMPANY, m_strCompany);
  dx.Show(IDC_STATIC_WEB, m_strWeb);
  dx.Show(IDC_STATIC_EMAIL, m_strEmail);
  dx.Show(IDC_STATIC_HELP, m_strHelp);
  return dx.ok();
}

bool CLumoraDlg::OnInitDialog() {
  host_->Create(
      LumoraTemplate(), [this](int id) { OnCommand(id); }, [this](int id) { OnSysCommand(id); });
  const std::string about = T("关于 Lumora(&A)...");
  if (!about.empty()) host_->AppendSystemMenu(IDM_ABOUTBOX, about);
  // The big and the small icon are the template's icon (m_hIcon).
  g_pMainDlg = this;
  LoadLanguage(this);
  // No device is open at start.
  m_nDevAddr = -1;
  SetCurSel(m_cmbPort, 0);
  SetCurSel(m_cmbConnBaud, 4);
  SetCurSel(m_cmbSecurity, 2);
  SetCurSel(m_cmbOverReg, 0);
  SetCurSel(m_cmbDevBaud, 4);
  SetCurSel(m_cmbSameFinger, 0);
  SetCurSel(m_cmbUsbMode, 0);
  host_->ComboSelect(IDC_CMB_SOUND, 0);
  // The working folder is taken with a 200-character limit; OnOK writes the debug file there.
  m_strWorkDir = host_->CurrentDirectory(200);
  // This pushes the members and combo defaults to the controls; as the first load it also applies
  // the text limits.
  UpdateData(false);
  return true;
}

void CLumoraDlg::OnSysCommand(int id) {
  // Only system command ids 0x10 to 0x1F open the About box.
  if (id >= 0x10 && id <= 0x1F) CAboutDlg(host_).DoModal();
}

void CAboutDlg::DoModal() { host_->ShowAbout(T("关于 Lumora"), T("Lumora 1.0 版\n指静脉模块测试程序")); }

void CLumoraDlg::OnCancel() {
  // Asks any running worker to stop before the link is closed.
  g_bStop = 1;
  if (m_nDevAddr >= 0) {
    // A worker still holds the link: give it the time its reply time-outs need to end.
    for (int i = 0; i < 1500 && g_nWorkState.load() != WORK_IDLE; ++i) {
      host_->Pump();
      struct timespec ts = {0, 10 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
    // The link is closed only when the worker has finished; otherwise the dialog ends with it
    // still open.
    if (g_nWorkState.load() == WORK_IDLE && NQ_CloseDev(m_nDevAddr & 0xFF, m_hDevice) == 0) {
      ShowText(Msg(MSG_CLOSE_OK));
      Box(Msg(MSG_CLOSE_OK));
      m_nDevAddr = -1;
      m_hDevice = nullptr;
    }
  }
  CloseLog();
  host_->EndDialog(IDCANCEL);
}

bool CLumoraDlg::CheckReadyOk() { return CheckReady(this) == 0; }

bool CLumoraDlg::StartWorker(int state, void (*fn)(void*), void* arg, const std::function<void()>& params) {
  // Only one worker runs at a time; a busy state refuses the start.
  if (g_nWorkState.load() != WORK_IDLE) return false;
  g_bStop = 0;
  // params runs while the state is still idle, so it can read the fields before the worker exists.
  if (params) params();
  // The state is set before the thread starts, so every other button already sees the work state.
  g_nWorkState = state;
  host_->StartWorker(fn, arg);
  return true;
}

void CLumoraDlg::OnCommand(int id) {
  switch (id) {
    case IDC_BTN_CONNECT: return OnBtnConnect();
    case IDC_BTN_CLOSE: return OnBtnClose();
    case IDC_BTN_GET_SETTING: return OnBtnGetSetting();
    case IDC_BTN_SET_DEV_ID: return OnBtnSetDevId();
    case IDC_BTN_SET_SECURITY: return OnBtnSetSecurity();
    case IDC_BTN_SET_TIMEOUT: return OnBtnSetTimeout();
    case IDC_BTN_SET_OVER_REG: return OnBtnSetOverReg();
    case IDC_BTN_SET_BAUD: return OnBtnSetBaud();
    case IDC_BTN_FACTORY: return OnBtnFactory();
    case IDC_BTN_GET_ENROLL_USER: return OnBtnGetEnrollUser();
    case IDC_BTN_GET_NULL_ID: return OnBtnGetNullId();
    case IDC_BTN_ENROLL1: return OnBtnEnroll1();
    case IDC_BTN_ENROLL3: return OnBtnEnroll3();
    case IDC_BTN_VERIFY: return OnBtnVerify();
    case IDC_BTN_IDENTIFY: return OnBtnIdentify();
    case IDC_BTN_DEL_USER: return OnBtnDelUser();
    case IDC_BTN_DEL_ALL: return OnBtnDelAll();
    case IDC_BTN_CHECK_FINGER: return OnBtnCheckFinger();
    case IDC_BTN_FREE_IDENTIFY: return OnBtnFreeIdentify();
    case IDC_BTN_STOP_FREE: return OnBtnStopFree();
    case IDC_BTN_RESET: return OnBtnReset();
    case IDC_BTN_SET_PASSWORD: return OnBtnSetPassword();
    case IDC_BTN_CHECK_PASSWORD: return OnBtnCheckPassword();
    case IDC_BTN_GET_ID_INFO: return OnBtnGetIdInfo();
    case IDC_BTN_READ_ENROLL: return OnBtnReadEnroll();
    case IDC_BTN_WRITE_ENROLL: return OnBtnWriteEnroll();
    case IDC_BTN_UPGRADE: return OnBtnUpgrade();
    case IDC_BTN_SET_SAME_FINGER: return OnBtnSetSameFinger();
    case IDC_BTN_READ_BATCH: return OnBtnReadBatch();
    case IDC_BTN_WRITE_BATCH: return OnBtnWriteBatch();
    case IDC_BTN_SET_USB_MODE: return OnBtnSetUsbMode();
    case IDC_BTN_SET_DEV_NAME: return OnBtnSetDevName();
    // The OK and Cancel ids lead to the debug-text and exit handlers.
    case IDOK: return OnBtnGetDebug();
    case IDC_BTN_ISP: return OnBtnIsp();
    case IDC_BTN_SET_SOUND: return OnBtnSetSound();
    case IDCANCEL: return OnBtnExit();
    default: return;
  }
}
