// The records every handler, worker and the progress callback share (the dialog, the work
// state and the stop flag), the busy guard, the status line, the log file and the 100 us tick.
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

// The dialog, which holds the open module and what the workers are started with. The
// library's progress callback carries no context of its own: it, the status line and the log
// reach the dialog through this.
extern CLumoraDlg* g_pMainDlg;
// Single words that the dialog's thread and one worker read and write whole.
extern std::atomic<int> g_nWorkState;
extern std::atomic<int> g_bStop;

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
// Resets the shared records to their values at load (a new run of the dialog), closing the
// log of the dialog there is.
void ResetSharedRecords();
