// The device and settings panels: connect and close over USB, TCP/IP or a serial port, the
// module's settings, passwords, restart, factory reset, USB mode, sound level, device
// name and the debug text.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "demo/device_request.h"
#include "demo/lumora_dlg.h"
#include "demo/resource.h"
#include "platform/dialog/gbk.h"

namespace {
// Indexed by the module's baud index from the settings reply; index 4 gives 115200.
const int kBaudRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

// Any index outside the table's eight entries gives 0 rather than reading past the table.
int ModuleBaudRate(int i) { return i >= 0 && i < 8 ? kBaudRates[i] : 0; }

// The module's volume value of a sound level, and the level of a raw volume.
int VolumeOfLevel(int level) {
  // Level 0 sends 15, level 1 sends 5, level 2 sends 0 and level 3 sends 16.
  switch (level) {
    case 0: return 15;
    case 1: return 5;
    case 2: return 0;
    case 3: return 16;
    default: return 0;
  }
}
// Inverse of VolumeOfLevel: above 15 is level 3, 10 to 15 is level 0, 4 to 9 is level 1, below 4
// is level 2, so each level's own volume maps back to that level (for example 5 to 1, 16 to 3).
int LevelOfVolume(int v) {
  if (v > 15) return 3;
  if (v >= 10) return 0;
  if (v >= 4) return 1;
  return 2;
}

// The password the two password buttons send for an empty field: a setting of the
// program, so that no module keeps a password built into it.
std::string EmptyFieldPassword() {
  const char* s = std::getenv("LUMORA_EMPTY_PASSWORD");
  // The environment value is used only when it has 8 to 16 characters, the length SendPassword
  // accepts; otherwise the built-in text is used.
  return s && std::strlen(s) >= 8 && std::strlen(s) <= 16 ? s : "7261940385162739";
}

// A one-byte setting from a combo selection; a typed text that selects nothing is refused.
void SetFromCombo(CLumoraDlg* dlg, int cmd, int combo, MsgId ok, bool statusLine) {
  // CheckReady returns nonzero when the request must not be sent; it shows its own message.
  if (CheckReady(dlg)) return;
  if (!dlg->UpdateData(true)) return;
  const int sel = dlg->Host()->ComboSelection(combo);
  // A negative selection means no list entry is chosen, for example a typed text, so nothing is
  // sent.
  if (sel < 0) {
    dlg->Box(dlg->Msg(MSG_FAIL));
    return;
  }
  // The combo's selection index itself is the one-byte setting value.
  uint8_t b = static_cast<uint8_t>(sel), pack[kPacketBytes];
  if (!Good(SendRequest(cmd, &b, 1, pack), pack)) return;
  // The USB mode button passes false here and gets only the message box, not the status line.
  if (statusLine) ShowText(dlg->Msg(ok));
  dlg->Box(dlg->Msg(ok));
}
}  // namespace

// Serial number text of the module: its length, 0 on failure (out unchanged).
int ReadDevSerialNumber(char out[20]) {
  uint8_t pack[kPacketBytes];
  if (!Good(SendRequest(NQ_CMD_GET_SN, nullptr, 0, pack), pack)) return 0;
  // The data-length field counts the status byte; the text is the bytes after it.
  int n = pack[5] > static_cast<int>(kPacketDataBytes) ? static_cast<int>(kPacketDataBytes) : pack[5];
  n = n > 0 ? n - 1 : 0;
  // The caller's buffer receives n bytes plus a terminating zero.
  std::memcpy(out, pack + 7, static_cast<size_t>(n));
  out[n] = 0;
  return n;
}

void CLumoraDlg::OnBtnConnect() {
  switch (g_nWorkState.load()) {
    case WORK_IDLE: break;
    case WORK_ONLINE: Box(Msg(MSG_STOP_ONLINE)); return;
    case WORK_DELALL: Box(Msg(MSG_WAIT_DELALL)); return;
    // m_nDevAddr is zeroed only for this CheckReady call and then restored, so the stored link
    // state is unchanged by the message.
    default: {
      // The busy guard's answer for that state.
      const int addr = m_nDevAddr;
      m_nDevAddr = 0;
      CheckReady(this);
      m_nDevAddr = addr;
      return;
    }
  }
  // Any earlier link is closed first, so a second connect does not leave the old handle open.
  NQ_CloseDev(DevAddr(), m_hDevice);
  m_hDevice = nullptr;
  if (!UpdateData(true)) {
    // -1 is the "no device open" mark that OnOK and OnBtnClose test.
    m_nDevAddr = -1;
    return;
  }
  FV_SetDebug(1);
  NQ_GetComApiVer(m_szApiVersion);
  // Written before the connect; a notice that it was lost follows the connect's outcome.
  WriteLogAhead(std::string("ComApi Ver:") + m_szApiVersion + "\n");

  // The password as typed when it has 8 to 16 characters; else none, and the library
  // sends its default device password.
  unsigned char block[16] = {0};
  int pwdLen = 0;
  if (m_strPassword.size() >= 8 && m_strPassword.size() <= 16) {
    pwdLen = static_cast<int>(m_strPassword.size());
    std::memcpy(block, m_strPassword.data(), static_cast<size_t>(pwdLen));
  }
  // Both combo indexes are read before the branch; only the serial path uses the baud index.
  const int baud = GetCurSel(m_cmbConnBaud);
  const int port = GetCurSel(m_cmbPort);
  int r;
  if (port == 0 || port == 1) {
    // m_nDevAddr is set from the low byte of the connect address before the call that passes
    // DevAddr(); the field itself is limited to 0 to 255.
    m_nDevAddr = m_nConnAddr & 0xFF;
    if (NQ_DetectDev(nullptr, nullptr) <= 0) {
      Box(Msg(MSG_NO_DEVICE));
      const std::string text = Format(Msg(MSG_CONNECT_FAIL).c_str(), 1);
      ShowText(text);
      Box(text);
      m_nDevAddr = -1;
      return;
    }
    r = NQ_ConnectDev(0, 0, DevAddr(), block, pwdLen, &m_hDevice);
    // After a USB connect the stored address becomes 0, whatever address was typed.
    m_nDevAddr = 0;
  } else if (port == 2) {
    // At most 31 characters of the host text are passed to the socket connect.
    const std::string host = m_strServerIp.substr(0, 31);
    m_nDevAddr = m_nConnAddr & 0xFF;
    r = NQ_ConnectSocket(host.c_str(), m_nServerPort, DevAddr(), block, pwdLen, &m_hDevice);
  } else {
    m_nDevAddr = m_nConnAddr & 0xFF;
    // Combo entries from index 3 on are serial ports: index 3 passes port 1, index 4 passes port
    // 2, together with the baud combo's index.
    r = NQ_ConnectDev(port - 2, baud, DevAddr(), block, pwdLen, &m_hDevice);
  }
  if (r != 0) {
    // A password refusal gets its own text; every other code is shown as a number in the
    // connect-failure text.
    const std::string text = r == NQ_ERR_PASSWORD ? Msg(MSG_ERR_PWD) : Format(Msg(MSG_CONNECT_FAIL).c_str(), r);
    ShowText(text);
    Box(text);
    m_nDevAddr = -1;
    m_hDevice = nullptr;
    return;
  }
  // The block that carried the password is read back after the connect: byte 14 as the device type
  // and bytes 0 to 13, up to the first zero, as the device name.
  m_nDevType = block[14];
  ReadDevSerialNumber(m_szDevSN);
  m_strDevName.assign(reinterpret_cast<const char*>(block), strnlen(reinterpret_cast<const char*>(block), 14));
  const std::string ok = Format(Msg(MSG_CONNECT_OK).c_str(), m_strDevName.c_str());
  ShowMessage("%s,SN:%s", ok.c_str(), m_szDevSN);
  // The settings are read right away so the panel shows the connected module's values.
  OnBtnGetSetting();
}

void CLumoraDlg::OnBtnClose() {
  if (CheckReady(this)) return;
  // The link is marked closed only when the close call returns 0; on failure the handle and
  // address stay as they were.
  if (m_nDevAddr >= 0 && NQ_CloseDev(DevAddr(), m_hDevice) == 0) {
    ShowText(Msg(MSG_CLOSE_OK));
    Box(Msg(MSG_CLOSE_OK));
    m_nDevAddr = -1;
    m_hDevice = nullptr;
  }
}

void CLumoraDlg::OnBtnGetSetting() {
  if (CheckReady(this)) return;
  uint8_t p[kPacketBytes];
  if (!Good(SendRequest(NQ_CMD_GET_PARAM, nullptr, 0, p), p)) return;
  const DevParamReply r = ReplyAs<DevParamReply>(p);
  const std::string text =
      Format(T("Ver:%d.%02d，DevId:%d,Baud:%d,Level:%d,TimeOut:%d,Check:%d, SameFingerCheck:%d\n").c_str(),
             r.fwMajor, r.fwMinor, r.devId, ModuleBaudRate(r.baudIndex), r.securityLevel, r.fingerTimeout,
             r.reenrollCheck, r.sameFingerCheck);
  WriteLog("%s", text.c_str());
  Box(text);
  m_nDevId = r.devId;
  // Each combo takes the raw index from the reply, in the same order SetFromCombo sends.
  SetCurSel(m_cmbDevBaud, r.baudIndex);
  SetCurSel(m_cmbSecurity, r.securityLevel);
  m_nTimeout = r.fingerTimeout;
  SetCurSel(m_cmbOverReg, r.reenrollCheck);
  SetCurSel(m_cmbSameFinger, r.sameFingerCheck);
  SetCurSel(m_cmbUsbMode, r.usbMode);
  // The raw volume is turned back into the sound combo's level before UpdateData(false) pushes
  // every field to the dialog.
  m_nSoundLevel = LevelOfVolume(r.volume);
  UpdateData(false);
}

void CLumoraDlg::OnBtnSetDevId() {
  if (CheckReady(this)) return;
  if (!UpdateData(true)) return;
  // The exchange limits the ID field to 0 to 255, so the value fits the one byte sent.
  uint8_t b = static_cast<uint8_t>(m_nDevId), pack[kPacketBytes];
  if (Good(SendRequest(NQ_CMD_SET_DEVID, &b, 1, pack), pack)) Box(Msg(MSG_SET_OK));
}

void CLumoraDlg::OnBtnSetSecurity() { SetFromCombo(this, NQ_CMD_SET_SECURITY, IDC_CMB_SECURITY, MSG_SET_OK, true); }
void CLumoraDlg::OnBtnSetOverReg() {
  SetFromCombo(this, NQ_CMD_SET_REENROLL_CHECK, IDC_CMB_OVER_REG, MSG_SET_OK, true);
}
void CLumoraDlg::OnBtnSetBaud() { SetFromCombo(this, NQ_CMD_SET_BAUD, IDC_CMB_DEV_BAUD, MSG_BAUD_SET_OK, true); }
void CLumoraDlg::OnBtnSetSameFinger() {
  SetFromCombo(this, NQ_CMD_SET_ONEFINGER_CHECK, IDC_CMB_SAME_FINGER, MSG_SET_OK, true);
}
void CLumoraDlg::OnBtnSetUsbMode() { SetFromCombo(this, NQ_CMD_SET_USB_MODE, IDC_CMB_USB_MODE, MSG_SET_OK, false); }

void CLumoraDlg::OnBtnSetTimeout() {
  if (CheckReady(this)) return;
  // 0 to 60 is the same range the field exchange enforces; values outside it are never sent.
  if (!UpdateData(true) || m_nTimeout < 0 || m_nTimeout > 60) return;
  uint8_t b = static_cast<uint8_t>(m_nTimeout), pack[kPacketBytes];
  if (!Good(SendRequest(NQ_CMD_SET_TIMEOUT, &b, 1, pack), pack)) return;
  ShowText(Msg(MSG_SET_OK));
  Box(Msg(MSG_SET_OK));
}

void CLumoraDlg::OnBtnSetSound() {
  if (CheckReady(this)) return;
  if (!UpdateData(true)) return;
  // A two-byte device-control request: first byte 6, second byte the module volume of the chosen
  // level.
  uint8_t b[2] = {6, static_cast<uint8_t>(VolumeOfLevel(m_nSoundLevel))}, pack[kPacketBytes];
  SendRequest(NQ_CMD_DEV_CTRL, b, 2, pack);
}

void CLumoraDlg::OnBtnSetDevName() {
  if (CheckReady(this)) return;
  if (!UpdateData(true)) return;
  // At most 14 bytes are sent, the same length the connect reads back as the name.
  const int n = static_cast<int>(m_strDevName.size() > 14 ? 14 : m_strDevName.size());
  uint8_t pack[kPacketBytes];
  if (!Good(SendRequest(NQ_CMD_SET_DEVNAME, reinterpret_cast<const uint8_t*>(m_strDevName.data()), n, pack), pack))
    return;
  ShowMessage(T("更新设备名称为：%s\n").c_str(), m_strDevName.c_str());
}

// The password of a password button: the empty field's setting, or 8 to 16 characters as
// typed; 0 when sent and answered, -1 when refused here.
bool CLumoraDlg::SendPassword(int cmd, const std::string& typed) {
  // An empty field sends the program's configured password instead.
  std::string pwd = typed.empty() ? EmptyFieldPassword() : typed;
  if (pwd.size() < 8 || pwd.size() > 16) {
    Box(Msg(MSG_PWD_ERROR));
    return false;
  }
  uint8_t pack[kPacketBytes];
  // A transport failure returns false without any message from here.
  if (SendRequest(cmd, reinterpret_cast<const uint8_t*>(pwd.data()), static_cast<int>(pwd.size()), pack) != 0)
    return false;
  // The first data byte is the module's status for the password.
  const bool ok = D(pack, 0) == NQ_STATUS_OK;
  if (cmd == NQ_CMD_SET_PASSWORD) {
    // Setting and checking report differently: a failed set shows the generic failure, a failed
    // check shows the password-error text.
    if (ok) ShowText(Msg(MSG_SET_OK));
    Box(Msg(ok ? MSG_SET_OK : MSG_FAIL));
  } else {
    ShowText(Msg(ok ? MSG_VERIFY_PWD_OK : MSG_PWD_ERROR));
    Box(Msg(ok ? MSG_VERIFY_PWD_OK : MSG_PWD_ERROR));
  }
  return ok;
}

void CLumoraDlg::OnBtnSetPassword() {
  if (CheckReady(this) || !UpdateData(true)) return;
  SendPassword(NQ_CMD_SET_PASSWORD, m_strNewPassword);
}

void CLumoraDlg::OnBtnCheckPassword() {
  if (CheckReady(this) || !UpdateData(true)) return;
  SendPassword(NQ_CMD_CHECK_PASSWORD, m_strCheckPassword);
}

void CLumoraDlg::OnBtnFactory() {
  if (CheckReady(this)) return;
  uint8_t pack[kPacketBytes];
  if (!Good(SendRequest(NQ_CMD_FACTORY, nullptr, 0, pack), pack)) return;
  ShowText(Msg(MSG_FACTORY_OK));
  Box(Msg(MSG_FACTORY_OK));
  // The settings are read again so the panel shows the factory values.
  OnBtnGetSetting();
}

void CLumoraDlg::OnBtnReset() {
  if (CheckReady(this)) return;
  // No reply packet is requested for the reset.
  if (SendRequest(NQ_CMD_RESET, nullptr, 0, nullptr) != 0) return;
  Box(T("设备已复位，请重新连接"));
  // Only the open mark is cleared; the user has to connect again before any other request.
  m_nDevAddr = -1;
}

void CLumoraDlg::OnOK() {
  if (g_nWorkState.load() != WORK_IDLE) {
    Box(Msg(MSG_STOP_ONLINE));
    return;
  }
  if (m_nDevAddr < 0) {
    Box(Msg(MSG_OPEN_DEV));
    return;
  }
  uint8_t pack[kPacketBytes];
  bool ok = false;
  if (Good(SendRequest(NQ_CMD_GET_DEBUG_INFO, nullptr, 0, pack), pack)) {
    // The reply's first 32-bit value after the status byte is the size of the debug text.
    const uint32_t size = DU32(pack, 1);
    // The size must be positive and fit an int, since NQ_ReadData takes an int length.
    unsigned char* buf = size > 0 && size <= 0x7FFFFFFF ? static_cast<unsigned char*>(std::malloc(size)) : nullptr;
    if (buf && NQ_ReadData(DevAddr(), NQ_CMD_GET_DEBUG_INFO, buf, static_cast<int>(size), m_hDevice) == 0) {
      const std::string path = dialog::NativePath(m_strWorkDir + "\\Q7Debug.txt");
      errno = 0;
      FILE* f = std::fopen(path.c_str(), "wt");
      if (f) {
        // Success needs every byte written and a successful close.
        ok = std::fwrite(buf, 1, size, f) == size;
        ok = std::fclose(f) == 0 && ok;
      }
      // EIO is reported when the failure set no errno, for example a short write.
      if (!ok) ShowText(CannotWriteText(path, std::strerror(errno ? errno : EIO)));
    }
    std::free(buf);
  }
  Box(Msg(ok ? MSG_GET_DEBUG_OK : MSG_FAIL));
}
