// Lumora's main dialog: its bound members, the texts of the language table, the combo
// boxes, and the handlers of its message map. The dialog talks to the window system only
// through a dialog::DialogHost.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "demo/language.h"
#include "demo/lumora_state.h"
#include "platform/dialog/dialog_host.h"

// What a worker is started with, filled by its starter (one worker owns the module at a time).
struct WorkerArgs {
  int enrollTimes = 3;   // captures per enrolment: 1 or 3
  int verifyUserId = 0;  // the user of a 1:1 verification, 0 for 1:N
  char file[256] = {};   // the firmware or resource file, as the library opens it
};

// A combo box of the dialog template, reached by its id.
struct CComboBox {
  int id = 0;
};

class CLumoraDlg {
 public:
  explicit CLumoraDlg(dialog::DialogHost* host);
  ~CLumoraDlg();
  CLumoraDlg(const CLumoraDlg&) = delete;
  CLumoraDlg& operator=(const CLumoraDlg&) = delete;

  // Framework overrides.
  bool DoDataExchange(bool saveAndValidate);  // false when a field failed its rule
  bool UpdateData(bool saveAndValidate = true) { return DoDataExchange(saveAndValidate); }
  bool OnInitDialog();
  void OnOK();
  void OnCancel();
  void OnSysCommand(int id);
  // Routes a command of the message map.
  void OnCommand(int id);
  dialog::DialogHost* Host() const { return host_; }

  // Texts of the language table.
  const std::string& Msg(MsgId id) const { return m_strMsg[id]; }
  std::string m_strTitle;
  std::string m_strMsg[MSG_COUNT];
  std::string m_strSecurityLevel[3];
  std::string m_strYes, m_strNo;

  // Combo boxes.
  CComboBox m_cmbPort{1001}, m_cmbConnBaud{1002}, m_cmbSecurity{1006}, m_cmbOverReg{1008}, m_cmbDevBaud{1009},
      m_cmbSameFinger{1014}, m_cmbUsbMode{1016};

  // Bound values.
  int m_nConnAddr = 0;
  std::string m_strPassword;
  int m_nDevId = 0;
  int m_nTimeout = 5;
  std::string m_strNewPassword;
  std::string m_strCheckPassword;
  std::string m_strDevName;
  int m_nUserCount = 0;
  int m_nUserId = 1;
  int m_nBatchCount = 0;
  int m_nSoundLevel = 0;
  std::string m_strCompany, m_strWeb, m_strEmail, m_strHelp;
  int m_hIcon = 128;  // icon resource

  // TCP port of the connect over TCP/IP (the module listens on 8080), and its host from the
  // language table.
  int m_nServerPort = 8080;
  std::string m_strServerIp;
  // The open module: its packet address (-1 while none is connected; its low byte goes with
  // every request), its link, and the device type, serial number and library version read
  // at the connect.
  int m_nDevAddr = -1;
  DeviceHandle* m_hDevice = nullptr;
  unsigned char m_nDevType = 0;
  char m_szDevSN[20] = {};
  char m_szApiVersion[100] = {};
  // The working directory, taken at start: base of the voice, template and debug-file paths.
  std::string m_strWorkDir;
  // Receives one template from the module.
  unsigned char m_byTemplate[kTemplateBufferSize] = {};
  // What the running worker was started with.
  WorkerArgs m_work;
  // "Lumora.txt", opened at its first line.
  FILE* m_fpLog = nullptr;
  void CloseLogFile();
  // A log that cannot be written is named once a run: the notice waiting for the next status
  // text, and whether it was given.
  std::string m_strLogNoticeWaiting;
  bool m_bLogNoticeGiven = false;

  // Combo helpers.
  int GetCurSel(const CComboBox& c) const { return host_->ComboSelection(c.id); }
  void SetCurSel(const CComboBox& c, int i) { host_->ComboSelect(c.id, i); }

  // Module link and settings.
  void OnBtnConnect();
  void OnBtnClose();
  void OnBtnGetSetting();
  void OnBtnSetDevId();
  void OnBtnSetSecurity();
  void OnBtnSetTimeout();
  void OnBtnSetOverReg();
  void OnBtnSetBaud();
  void OnBtnSetSameFinger();
  void OnBtnSetUsbMode();
  void OnBtnSetSound();
  void OnBtnSetDevName();
  void OnBtnSetPassword();
  void OnBtnCheckPassword();
  void OnBtnFactory();
  void OnBtnReset();
  void OnBtnGetDebug() { OnOK(); }
  void OnBtnExit() { OnCancel(); }

  // Enrolment and verification.
  void OnBtnEnroll1();
  void OnBtnEnroll3();
  void OnBtnVerify();
  void OnBtnIdentify();
  void OnBtnFreeIdentify();
  void OnBtnStopFree();

  // Users and templates.
  void OnBtnGetEnrollUser();
  void OnBtnGetNullId();
  void OnBtnGetIdInfo();
  void OnBtnDelUser();
  void OnBtnDelAll();
  void OnBtnCheckFinger();
  void OnBtnReadEnroll();
  void OnBtnWriteEnroll();
  void OnBtnReadBatch();
  void OnBtnWriteBatch();

  // Firmware, resources and in-system programming.
  void OnBtnUpgrade();
  void OnBtnIsp();

  // A box owned by the dialog (or application-modal from a worker).
  int Box(const std::string& text, const std::string& caption = "", int type = dialog::kBoxOk);

 private:
  // The starters' checks: the busy guard, then the fields read.
  bool Starting() { return CheckReadyOk() && UpdateData(true); }
  bool CheckReadyOk();
  bool BatchCountOk();
  // When idle: clears the stop flag, sets the worker's parameters, enters state and starts
  // fn; false when the module is busy.
  bool StartWorker(int state, void (*fn)(void*), void* arg = nullptr, const std::function<void()>& params = {});
  bool SendPassword(int cmd, const std::string& pwd);

  dialog::DialogHost* host_;
  bool exchanged_ = false;  // the first copy into the controls caps the fields
};

// The About box (template 100).
class CAboutDlg {
 public:
  explicit CAboutDlg(dialog::DialogHost* host) : host_(host) {}
  void DoModal();

 private:
  dialog::DialogHost* host_;
};
