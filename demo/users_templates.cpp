// The user and batch panels: counts, the first free id, deleting users, the finger check,
// and templates between the module and "FV_U<id>.nqd" files, singly or for users 1 to n.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "demo/device_request.h"
#include "demo/lumora_dlg.h"
#include "demo/resource.h"
#include "platform/dialog/gbk.h"

namespace {
std::string TemplateFileName(int userId) {
  char name[40];
  std::snprintf(name, sizeof name, "//nqd//FV_U%d.nqd", userId);
  return g_pMainDlg->m_strWorkDir + name;
}

const std::string& Msg(MsgId id) { return g_pMainDlg->Msg(id); }
std::string Text(MsgId id, int a) { return Format(Msg(id).c_str(), a); }
}  // namespace

// One user's template from the module into its file: 0, the library's code, or minus the
// system's error number when the file cannot be written.
int ReadTemplateToFile(int userId) {
  int size = 0;
  std::memset(g_pMainDlg->m_byTemplate, 0, 4);  // no read options
  int r = NQ_ReadDevEnrollData(DevAddr(), userId, g_pMainDlg->m_byTemplate, &size, Device());
  if (r != 0) return r;
  if (size < 0 || size > kTemplateBufferSize) return NQ_ERR_DATA;
  // The template folder is made on first use.
  mkdir(dialog::NativePath(g_pMainDlg->m_strWorkDir + "\\nqd").c_str(), 0755);
  FILE* f = std::fopen(dialog::NativePath(TemplateFileName(userId)).c_str(), "wb");
  if (!f) return -(errno ? errno : EIO);
  errno = 0;
  bool ok = std::fwrite(g_pMainDlg->m_byTemplate, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
  ok = std::fclose(f) == 0 && ok;
  return ok ? 0 : -(errno ? errno : EIO);
}

// One user's template from its file to the module.
int WriteTemplateFromFile(int userId) {
  FILE* f = std::fopen(dialog::NativePath(TemplateFileName(userId)).c_str(), "rb");
  if (!f) return NQ_ERR_NO_TEMPLATE;
  std::vector<unsigned char> buf;
  unsigned char chunk[4096];
  size_t n;
  // A file larger than any enrol blob is not a template; stop reading past that.
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && buf.size() <= static_cast<size_t>(kTemplateBufferSize))
    buf.insert(buf.end(), chunk, chunk + n);
  std::fclose(f);
  // The record must be whole: its header's lengths within the file, the file no larger
  // than the largest blob.
  if (buf.size() < kTemplateHeaderBytes || buf.size() > static_cast<size_t>(kTemplateBufferSize) ||
      GetU32(buf.data()) != KESTRUM_ENROLL_TAG || buf[5] + static_cast<uint64_t>(GetU32(buf.data() + 12)) > buf.size())
    return NQ_ERR_DATA;
  // Files hold the library's packed form; modules take their own, which the library makes.
  std::vector<unsigned char> moduleForm(kTemplateBufferSize);
  int len = NQ_DecodeEnrollData(buf.data(), moduleForm.data());
  if (len <= 0) return NQ_ERR_DATA;
  return NQ_WriteDevEnrollData(DevAddr(), userId, moduleForm.data(), Device());
}

void CLumoraDlg::OnBtnGetEnrollUser() {
  if (CheckReady(this)) return;
  uint8_t p[kPacketBytes];
  if (!Good(SendRequest(NQ_CMD_GET_USER_NUM, nullptr, 0, p), p)) return;
  const DevUserNumReply r = ReplyAs<DevUserNumReply>(p);
  m_nUserCount = static_cast<int>(GetU32(r.users));
  const std::string text = Format(Msg(MSG_ENROLL_INFO).c_str(), m_nUserCount, static_cast<int>(GetU32(r.templates)),
                                  static_cast<int>(GetU32(r.maxUsers)), r.maxTempPerUser);
  ShowText(text);
  Box(text);
  UpdateData(false);
}

void CLumoraDlg::OnBtnGetNullId() {
  if (CheckReady(this)) return;
  uint8_t p[kPacketBytes];
  const int r = SendRequest(NQ_CMD_GET_EMPTY_ID, nullptr, 0, p);
  if (Good(r, p)) {
    m_nUserId = static_cast<int>(DU32(p, 1));
    const std::string text = Text(MSG_NULL_ID, m_nUserId);
    ShowText(text);
    Box(text);
    UpdateData(false);
  } else if (r == kRequestOk && D(p, 0) == NQ_STATUS_FAIL && D(p, 1) == NQ_ERR_NO_EMPTY_ID) {
    ShowText(Msg(MSG_ENROLL_FULL));
    Box(Msg(MSG_ENROLL_FULL));
  }
}

void CLumoraDlg::OnBtnGetIdInfo() {
  if (CheckReady(this) || !UpdateData(true)) return;
  uint8_t req[4], p[kPacketBytes];
  PutU32(req, static_cast<uint32_t>(m_nUserId));
  const int r = SendRequest(NQ_CMD_GET_USER_TEMP_NUM, req, 4, p);
  if (!Good(r, p)) {
    // A failed link has put its code on the status line already.
    if (r == kRequestOk) ShowText(Msg(MSG_FAIL));
    Box(Msg(MSG_FAIL));
    return;
  }
  const int n = D(p, 1);
  const std::string text = Format(Msg(MSG_USER_TEMP_NUM).c_str(), m_nUserId, n);
  ShowText(text);
  Box(text);
  UpdateData(false);
}

void CLumoraDlg::OnBtnDelUser() {
  if (CheckReady(this) || !UpdateData(true)) return;
  uint8_t req[4], p[kPacketBytes];
  PutU32(req, static_cast<uint32_t>(m_nUserId));
  const int r = SendRequest(NQ_CMD_DEL_USER, req, 4, p);
  if (r != kRequestOk) return;
  if (D(p, 0) == NQ_STATUS_OK) Box(Text(MSG_DEL_OK, m_nUserId));
  else if (D(p, 0) == NQ_STATUS_FAIL && D(p, 1) == NQ_ERR_INVALID_ID) Box(Text(MSG_ERR_ID, m_nUserId));
  else if (D(p, 0) == NQ_STATUS_FAIL && D(p, 1) == NQ_ERR_NO_TEMPLATE) Box(Text(MSG_USER_NO_TEMP, m_nUserId));
}

void CLumoraDlg::OnBtnDelAll() {
  if (CheckReady(this)) return;
  if (Box(Msg(MSG_DELALL), T("静脉识别"), dialog::kBoxYesNo) != dialog::kAnswerYes) return;
  uint8_t p[kPacketBytes];
  if (Good(SendRequest(NQ_CMD_DEL_ALL, nullptr, 0, p), p)) Box(Msg(MSG_DELALL_OK));
}

void CLumoraDlg::OnBtnCheckFinger() {
  if (CheckReady(this)) return;
  uint8_t p[kPacketBytes];
  if (Good(SendRequest(NQ_CMD_FINGER_STATUS, nullptr, 0, p), p)) Box(Msg(D(p, 1) == 0 ? MSG_NO_FINGER : MSG_FINGER_OK));
}

namespace {
// The text of a single or batch transfer's result.
std::string TransferText(bool write, bool batch, int r, int id) {
  if (r < 0) return CannotWriteText(dialog::NativePath(TemplateFileName(id)), std::strerror(-r));
  switch (r) {
    case 0: return Text(write ? MSG_WRITE_TEMP_OK : MSG_READ_TEMP_OK, id);
    case NQ_ERR_DATA:
      return write && !batch ? Msg(MSG_DATA_ERROR) : Msg(MSG_FAIL);
    case NQ_ERR_PARAM: return Msg(write ? MSG_DATA_ERROR : MSG_FAIL);
    case NQ_ERR_INVALID_ID: return Text(MSG_ERR_ID, id);
    case NQ_ERR_NO_TEMPLATE: return Text(MSG_USER_NO_TEMP, id);
    case NQ_ERR_VERSION: return write && !batch ? T("模板版本错误") : Msg(MSG_FAIL);
    default: return FailureText(r);
  }
}

void SingleTransfer(CLumoraDlg* dlg, bool write) {
  if (CheckReady(dlg) || !dlg->UpdateData(true)) return;
  const int id = dlg->m_nUserId;
  if (id <= 0) {
    dlg->Box(Text(MSG_ERR_ID, id));
    return;
  }
  const int r = write ? WriteTemplateFromFile(id) : ReadTemplateToFile(id);
  const std::string text = TransferText(write, false, r, id);
  ShowText(text);
  dlg->Box(text);
}

void Batch(bool write) {
  for (int i = 1; i <= g_pMainDlg->m_nBatchCount; ++i) {
    if (g_bStop) {
      ShowText(Msg(MSG_FAIL));
      break;
    }
    const int r = write ? WriteTemplateFromFile(i) : ReadTemplateToFile(i);
    ShowText(TransferText(write, true, r, i));
  }
  g_nWorkState = WORK_IDLE;
}

void BatchReadThreadProc(void*) { Batch(false); }
void BatchWriteThreadProc(void*) { Batch(true); }
}  // namespace

void CLumoraDlg::OnBtnReadEnroll() { SingleTransfer(this, false); }
void CLumoraDlg::OnBtnWriteEnroll() { SingleTransfer(this, true); }

// The batch starters: a count of users 1 to n, at least 1.
bool CLumoraDlg::BatchCountOk() {
  if (!Starting()) return false;
  if (m_nBatchCount > 0) return true;
  Box(Text(MSG_ERR_ID, m_nBatchCount));
  return false;
}

void CLumoraDlg::OnBtnReadBatch() {
  if (BatchCountOk()) StartWorker(WORK_BATCH_READ, BatchReadThreadProc);
}

void CLumoraDlg::OnBtnWriteBatch() {
  if (BatchCountOk()) StartWorker(WORK_BATCH_WRITE, BatchWriteThreadProc);
}
