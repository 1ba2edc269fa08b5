// Firmware upgrade, resource download with progress on the status line, and clearing the
// program flag of modules that reload their firmware through their ISP loader.
#include <cstring>

#include "demo/device_request.h"
#include "demo/lumora_dlg.h"
#include "demo/resource.h"
#include "platform/dialog/gbk.h"

// The code a module of type 3 compares before it clears its program flag.
const uint8_t kIspClearGuard[8] = {'N', 'Q', 'I', 'S', 'P', 'C', 'L', 'R'};

namespace {
// Workers call this too, so it reaches the texts through g_pMainDlg rather than a dialog pointer.
const std::string& Msg(MsgId id) { return g_pMainDlg->Msg(id); }

// The library's progress callback, which writes the block count to the status line and returns 0
// for every block.
int DownloadProgressProc(int totalBlocks, int blockNumber) {
  ShowMessage(T("成功发送数据包%d,共有%d数据包\n").c_str(), blockNumber, totalBlocks);
  return 0;
}

void UpgradeThreadProc(void* arg) {
  // The path is read in place from the dialog's m_work, which OnBtnUpgrade filled before the
  // start.
  const char* path = static_cast<const WorkerArgs*>(arg)->file;
  NQ_SetCallBack(Device(), DownloadProgressProc);
  const int r = NQ_Upgrade(DevAddr(), path, Device());
  if (r != 0) {
    ShowFailure(r);
    g_pMainDlg->Box(Msg(MSG_FAIL));
  } else if (g_pMainDlg->Box(Msg(MSG_REBOOT), g_pMainDlg->m_strTitle, dialog::kBoxYesNo) == dialog::kAnswerYes) {
    uint8_t p[kPacketBytes];
    if (Good(SendRequest(NQ_CMD_RESET, nullptr, 0, p), p)) {
      g_pMainDlg->Box(Msg(MSG_UPGRADE_OK));
      // A reset module counts as disconnected, so CheckReady asks for a new connect before the
      // next request.
      g_pMainDlg->m_nDevAddr = -1;
    }
  }
  // Cleared on every path, including failure and a declined reset, so later starters are not
  // refused.
  g_nWorkState = WORK_IDLE;
}

void DownloadResThreadProc(void* arg) {
  char path[256];
  // The path is copied to a local buffer, cut at 255 characters.
  std::snprintf(path, sizeof path, "%s", static_cast<const WorkerArgs*>(arg)->file);
  const int r = NQ_DownLoadRes(0, path, Device());
  if (r != 0) ShowFailure(r);
  g_pMainDlg->Box(T(r == 0 ? "下载成功" : "下载失败"));
  g_nWorkState = WORK_IDLE;
}

// The path of a file choice as the library opens it; false when it does not fit.
bool CopyPath(const std::string& chosen, char* out, size_t room) {
  const std::string native = dialog::NativePath(chosen);
  // With room of 256 here, a native path of up to 255 bytes plus its terminator fits; a 256-byte
  // path is refused.
  if (native.size() >= room || native.size() > 255) return false;
  std::memcpy(out, native.c_str(), native.size() + 1);
  return true;
}
}  // namespace

void CLumoraDlg::OnBtnUpgrade() {
  if (CheckReady(this)) return;
  std::string path;
  if (!Host()->ChooseFile("Upgrade file(*.nqp)|*.nqp||", "nqp", dialog::kFileHideReadOnly | dialog::kFileOverwritePrompt,
                          &path))
    return;
  if (Box(Msg(MSG_UPGRADE), m_strTitle, dialog::kBoxYesNo) != dialog::kAnswerYes) return;
  // The work state is checked again after the file choice and the question; a path that does not
  // fit ends the handler with no message.
  if (g_nWorkState.load() != WORK_IDLE || !CopyPath(path, m_work.file, sizeof m_work.file)) return;
  StartWorker(WORK_UPGRADE, UpgradeThreadProc, &m_work);
}

void CLumoraDlg::OnBtnIsp() {
  if (CheckReady(this)) return;
  // A type 3 module takes no file: a single request carrying the guard code clears its program
  // flag.
  if (m_nDevType == 3) {
    if (Box(T("是否清除程序重新ISP编程?"), T("警告"), dialog::kBoxYesNo) != dialog::kAnswerYes) return;
    uint8_t p[kPacketBytes];
    if (Good(SendRequest(NQ_CMD_ISP_CLEAR, kIspClearGuard, sizeof kIspClearGuard, p), p))
      Box(T("设备已清除程序标志，重新上电后通过ISP下载固件"));
    return;
  }
  std::string path;
  if (!Host()->ChooseFile(T("升级文件(*.bin)|*.bin||"), "bin", dialog::kFileHideReadOnly | dialog::kFileOverwritePrompt,
                          &path))
    return;
  if (g_nWorkState.load() != WORK_IDLE || !CopyPath(path, m_work.file, sizeof m_work.file)) return;
  ShowText(T("正在下载资源数据..."));
  // The callback is set on the dialog's thread before the worker starts.
  NQ_SetCallBack(m_hDevice, DownloadProgressProc);
  StartWorker(WORK_ONLINE, DownloadResThreadProc, &m_work);
}
