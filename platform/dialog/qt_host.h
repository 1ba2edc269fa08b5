// The dialog interface on Qt 6 Widgets: one dialog with the template's controls at their
// ids, laid out in their group boxes, texts converted between the code page and UTF-8.
#pragma once
#include <QDialog>
#include <QString>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/dialog/dialog_host.h"
#include "platform/dialog/wave_player.h"

class QWidget;

namespace dialog {

class QtHost : public DialogHost {
 public:
  QtHost();
  ~QtHost() override;

  // The dialog, and a control by id (for tests and the scripted walk).
  QDialog* Dialog() const { return dialog_; }
  QWidget* Widget(int id) const;
  // Message boxes are answered at once (OK or Yes) and printed instead of shown.
  void SetAutoAnswer(bool on) { autoAnswer_ = on; }
  // Every box text so far (GBK), for the walk and tests.
  std::vector<std::string> BoxTexts();
  bool SaveScreenshot(const std::string& path);

  void Create(const DialogTemplate& t, std::function<void(int)> onCommand,
              std::function<void(int)> onSysCommand) override;
  int RunModal() override;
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
  void Pump() override;
  std::string CurrentDirectory(int maxChars) override;
  void PlayWave(const std::string& path, bool async) override;

 private:
  // Runs fn on the dialog's thread and waits for it.
  void OnUiThread(const std::function<void()>& fn);
  QWidget* Make(const ControlDef& c, QWidget* parent);

  QDialog* dialog_ = nullptr;
  std::map<int, QWidget*> widgets_;
  std::function<void(int)> onCommand_, onSysCommand_;
  std::string title_;
  bool autoAnswer_ = false;
  std::mutex boxMu_;
  std::vector<std::string> boxTexts_;
  WavePlayer player_;
};

}  // namespace dialog
