// The records every handler, worker and the progress callback share, the busy guard, the
// status line, the log file and the 100 us tick.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "demo/kestrum_calls.h"

class CLumoraDlg;

// Which long operation owns the module.
enum WorkState : int {
  WORK_IDLE = 0,
  WORK_ONLINE = 1,
  WORK_DELALL = 2,
  WORK_BATCH_READ = 3,
  WORK_BATCH_WRITE = 4,
  WORK_UPGRADE = 5,
  WORK_ENROLL = 6,
  WORK_VERIFY = 7,
};

// The largest enrol blob the library hands back.
constexpr int kTemplateBufferSize = KESTRUM_ENROLL_BLOB_MAX;

extern CLumoraDlg* g_pMainDlg;
extern int g_nDevAddr;  // -1 while no module is connected
extern DeviceHandle* g_hDevice;
// Single words that the dialog's thread and one worker read and write whole.
extern std::atomic<int> g_nWorkState;
extern std::atomic<int> g_bStop;
extern int g_nEnrollTimes;
extern int g_nVerifyUserId;
extern uint64_t g_nStartTick;
extern unsigned char g_nDevType;
extern char g_szDevSN[20];
extern char g_szApiVersion[100];
extern unsigned char g_byTemplate[kTemplateBufferSize];
extern char g_szUpgradeFile[256];
extern char g_szResFile[260];
extern std::string g_strWorkDir;
extern std::string g_strServerIp;
extern FILE* g_fpLog;

// 0 ready; 1 not connected; 2 online loop running; 3 another operation running. Shows
// the answer in a box.
int CheckReady(CLumoraDlg* dlg);
// Formats into a 256-byte buffer and sets the status line; a null format does nothing.
int ShowMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A finished text, shown unchanged.
inline int ShowText(const std::string& text) { return ShowMessage("%s", text.c_str()); }
// One line of "Lumora.txt", opened at the first line that can open it. The first line of a
// run that cannot be written adds a notice naming the file after the status text standing
// there (the result the line records stays readable); later lost lines say nothing more.
int WriteLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same for a finished line written before the result it belongs to is shown: the notice
// of a lost line follows the next status text instead.
int WriteLogAhead(const std::string& line);
// The status-line text of a file that cannot be written: its path (as the file system
// names it) and the system's reason.
std::string CannotWriteText(const std::string& nativePath, const std::string& reason);
void CloseLog();
// Ticks of 100 us from the high-resolution counter.
uint64_t GetTick100us();
// Formats a message template into a 200-byte buffer (at most 199 characters).
std::string Format(const char* tmpl, ...);
// Resets the shared records to their values at load (a new run of the dialog).
void ResetSharedRecords();
