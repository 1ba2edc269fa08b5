// The dialog interface without a window: controls are records, message boxes and file
// choices are answered from a script, and everything the logic showed is kept for tests.
#pragma once
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog/dialog_host.h"

namespace dialog {

class ScriptedHost : public DialogHost {
 public:
  struct Box {
    std::string text, caption;
    int type;
    bool fromWorker;
  };
  struct Sound {
    std::string path;  // as the logic named it (GBK, Windows separators)
    bool async;
  };

  ScriptedHost();
  ~ScriptedHost() override;

  // The script.
  void Type(int id, const std::string& text);  // as typed: cut at the field's limit (whole characters)
  void Press(int id) { command_(id); }
  void PressSysCommand(int id) { sysCommand_(id); }
  void Choose(int id, int index) { ComboSelect(id, index); }
  void QueueAnswer(int answer);             // next message boxes; OK when none is queued
  void QueueFile(const std::string& path);  // next file choices; "" cancels
  void SetCurrentDirectory(const std::string& dir) { cwd_ = dir; }
  // Waits for every worker started so far to end.
  void JoinWorkers();

  // What the logic showed.
  std::vector<Box> Boxes();
  std::vector<Sound> Sounds();
  std::vector<std::string> TextsSetOn(int id);  // every text set on a control, in order
  std::vector<std::string> ComboItems(int id);
  bool Hidden(int id);
  int TextLimit(int id);
  std::string Title();
  std::vector<std::string> SystemMenu();
  bool Ended() const { return ended_; }
  void ClearRecords();

  // DialogHost.
  void Create(const DialogTemplate& t, std::function<void(int)> onCommand,
              std::function<void(int)> onSysCommand) override;
  int RunModal() override { return result_; }
  void EndDialog(int result) override;
  void SetTitle(const std::string& text) override;
  void SetText(int id, const std::string& text) override;
  std::string GetText(int id) override;
  void SetTextLimit(int id, int bytes) override;
  void ComboReset(int id) override;
  void ComboAdd(int id, const std::string& text) override;
  void ComboSelect(int id, int index) override;
  int ComboSelection(int id) override;
  void Show(int id, bool show) override;
  void Enable(int id, bool enable) override;
  int MessageBox(const std::string& text, const std::string& caption, int type) override;
  void StartWorker(void (*fn)(void*), void* arg) override;
  bool ChooseFile(const std::string& filter, const std::string& defaultExt, unsigned flags,
                  std::string* path) override;
  bool AppendSystemMenu(int command, const std::string& text) override;
  void ShowAbout(const std::string& title, const std::string& text) override;
  void Pump() override {}
  std::string CurrentDirectory(int maxChars) override;
  void PlayWave(const std::string& path, bool async) override;

 private:
  struct Control {
    std::string text;
    std::vector<std::string> history;
    std::vector<std::string> items;
    int selection = -1;
    int limit = 0;
    bool hidden = false;
    bool enabled = true;
  };
  Control& At(int id);

  std::mutex mu_;
  std::map<int, Control> controls_;
  std::function<void(int)> command_, sysCommand_;
  std::deque<int> answers_;
  std::deque<std::string> files_;
  std::vector<Box> boxes_;
  std::vector<Sound> sounds_;
  std::vector<std::string> menu_;
  std::vector<std::thread> workers_;
  std::thread::id uiThread_;
  std::string title_, cwd_;
  bool ended_ = false;
  int result_ = 0;
};

}  // namespace dialog
