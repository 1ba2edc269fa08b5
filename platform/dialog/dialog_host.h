// The window system as the demo's logic sees it: controls by id, message boxes, worker
// threads, file choice, the system menu, the current directory, WAV playback and the
// dialog template the window is built from. Texts cross this interface in the system code
// page (GBK); a back end that shows them converts at its edge.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace dialog {

enum class ControlKind { kButton, kEdit, kCombo, kLabel, kStatic, kGroup };

enum ControlFlags : unsigned {
  kFlagMasked = 1,       // edit: password characters
  kFlagDigits = 2,       // edit: digits only
  kFlagHidden = 4,       // never shown
  kFlagDefault = 8,      // the default push button (Enter and Esc reach it)
  kFlagWrap = 16,        // static: several lines, wrapped
  kFlagStatusLine = 32,  // static: the status line
};

struct ControlDef {
  int id;
  ControlKind kind;
  std::string caption;  // template caption (GBK)
  unsigned flags;
  std::vector<std::string> items;  // combo box: the template's items
};

// One group box of the dialog and the rows of controls inside it; a row is laid out left
// to right on a grid shared by the group's rows, an id of 0 leaves a cell empty and a
// negative id joins its control to the cell before it. A row of buttons only, or of one
// control, spans the group.
struct GroupDef {
  int id;
  int column;  // 0 left, 1 right
  std::vector<std::vector<int>> rows;
};

struct DialogTemplate {
  int widthDlu = 0, heightDlu = 0;
  std::vector<ControlDef> controls;
  std::vector<GroupDef> groups;
  std::vector<std::vector<int>> bottomRows;  // below the groups, across the dialog
  const ControlDef* Find(int id) const {
    for (const ControlDef& c : controls)
      if (c.id == id) return &c;
    return nullptr;
  }
};

enum BoxType { kBoxOk = 0, kBoxYesNo = 4 };
enum BoxAnswer { kAnswerOk = 1, kAnswerYes = 6, kAnswerNo = 7 };

// File-open dialog flags.
enum FileFlags : unsigned { kFileHideReadOnly = 4, kFileOverwritePrompt = 2 };

class DialogHost {
 public:
  virtual ~DialogHost() = default;

  // Builds the dialog from its template; commands of buttons (and Esc, and closing the
  // window, as id 2) and system-menu commands reach the two handlers on the dialog's thread.
  virtual void Create(const DialogTemplate& t, std::function<void(int)> onCommand,
                      std::function<void(int)> onSysCommand) = 0;
  // Runs the dialog until EndDialog; returns its result.
  virtual int RunModal() = 0;
  virtual void EndDialog(int result) = 0;

  virtual void SetTitle(const std::string& text) = 0;
  // Safe from a worker thread: the text reaches the control before the call returns.
  virtual void SetText(int id, const std::string& text) = 0;
  virtual std::string GetText(int id) = 0;
  // Caps what can be typed into an edit field, in bytes of its GBK text as the code page's
  // edit controls count (a Chinese character is two); 0 lifts the cap.
  virtual void SetTextLimit(int id, int bytes) = 0;
  virtual void ComboReset(int id) = 0;
  virtual void ComboAdd(int id, const std::string& text) = 0;
  virtual void ComboSelect(int id, int index) = 0;  // -1 clears the selection
  virtual int ComboSelection(int id) = 0;           // -1 when typed text leaves none selected
  virtual void Show(int id, bool show) = 0;
  virtual void Enable(int id, bool enable) = 0;

  // A message box: OK or Yes/No; owned by the dialog, or application-modal when asked from
  // a worker thread. Returns a BoxAnswer.
  virtual int MessageBox(const std::string& text, const std::string& caption, int type) = 0;
  // Starts fn(arg) on a new thread at normal priority; nobody joins it.
  virtual void StartWorker(void (*fn)(void*), void* arg) = 0;
  // The file-open dialog; false when cancelled.
  virtual bool ChooseFile(const std::string& filter, const std::string& defaultExt, unsigned flags,
                          std::string* path) = 0;
  // Appends a separator and an item to the system menu; false when there is no menu.
  virtual bool AppendSystemMenu(int command, const std::string& text) = 0;
  // The About box, modal.
  virtual void ShowAbout(const std::string& title, const std::string& text) = 0;
  // Lets the window system run while the dialog's thread waits (for a worker to end).
  virtual void Pump() = 0;

  // The current directory (GBK), at most maxChars characters.
  virtual std::string CurrentDirectory(int maxChars) = 0;
  // Plays a WAV file; asynchronous playback returns at once and replaces a sound still
  // playing. A missing file or no sound device plays nothing.
  virtual void PlayWave(const std::string& path, bool async) = 0;
};

}  // namespace dialog
