/*
 * Keeps each control as a record in controls_, keyed by id, and serves the DialogHost calls by
 * reading and writing those records under the one mutex mu_. Tests drive it through Type, Press
 * and the answer and file queues, then read back boxes, sounds and per-control text histories.
 * Message boxes and file choices take their answers from the queues in order; worker threads are
 * kept so JoinWorkers can wait for them. Create must run before Press or PressSysCommand, which
 * call the stored callbacks.
 */
#include "platform/dialog/scripted_host.h"

#include <unistd.h>

#include "platform/dialog/gbk.h"

namespace dialog {

// The constructing thread counts as the UI thread; boxes shown from any other thread are marked
// fromWorker.
ScriptedHost::ScriptedHost() : uiThread_(std::this_thread::get_id()) {
  char buf[4096];
  // Falls back to "." when getcwd fails, for example on a path longer than the buffer.
  cwd_ = getcwd(buf, sizeof buf) ? GbkFromUtf8(buf) : ".";
}

// Joins every worker so none outlives the records it writes to.
ScriptedHost::~ScriptedHost() { JoinWorkers(); }

// operator[] adds a default record for an unknown id, so queries on any id succeed; callers hold
// mu_.
ScriptedHost::Control& ScriptedHost::At(int id) { return controls_[id]; }

void ScriptedHost::Create(const DialogTemplate& t, std::function<void(int)> onCommand,
                          std::function<void(int)> onSysCommand) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const ControlDef& c : t.controls) {
    // Text, visibility and items come from the template; limit, selection and enabled keep their
    // values.
    Control& ctl = At(c.id);
    ctl.text = c.caption;
    ctl.hidden = (c.flags & kFlagHidden) != 0;
    ctl.items = c.items;
  }
  command_ = std::move(onCommand);
  sysCommand_ = std::move(onSysCommand);
}

void ScriptedHost::Type(int id, const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  Control& c = At(id);
  c.text = text;
  // Unlike SetText, typing is not added to history, and it is cut to the limit with GbkFitBytes; a
  // limit of 0 or less leaves the text whole.
  if (c.limit > 0) c.text.resize(GbkFitBytes(c.text, static_cast<size_t>(c.limit)));
}

void ScriptedHost::QueueAnswer(int answer) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.push_back(answer);
}

void ScriptedHost::QueueFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  files_.push_back(path);
}

// Takes one thread at a time out under the lock and joins it outside, so a worker calling back
// into the host can still take mu_; workers started during the wait are joined too.
void ScriptedHost::JoinWorkers() {
  for (;;) {
    std::thread t;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (workers_.empty()) return;
      t = std::move(workers_.front());
      workers_.erase(workers_.begin());
    }
    if (t.joinable()) t.join();
  }
}

std::vector<ScriptedHost::Box> ScriptedHost::Boxes() {
  std::lock_guard<std::mutex> lock(mu_);
  return boxes_;
}
std::vector<ScriptedHost::Sound> ScriptedHost::Sounds() {
  std::lock_guard<std::mutex> lock(mu_);
  return sounds_;
}
std::vector<std::string> ScriptedHost::TextsSetOn(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  return At(id).history;
}
std::vector<std::string> ScriptedHost::ComboItems(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  return At(id).items;
}
bool ScriptedHost::Hidden(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  return At(id).hidden;
}
int ScriptedHost::TextLimit(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  return At(id).limit;
}
std::string ScriptedHost::Title() {
  std::lock_guard<std::mutex> lock(mu_);
  return title_;
}
std::vector<std::string> ScriptedHost::SystemMenu() {
  std::lock_guard<std::mutex> lock(mu_);
  return menu_;
}
// Clears what was shown, but keeps control texts and items, the queued answers and files, and the
// system menu.
void ScriptedHost::ClearRecords() {
  std::lock_guard<std::mutex> lock(mu_);
  boxes_.clear();
  sounds_.clear();
  for (auto& c : controls_) c.second.history.clear();
}

// Not under mu_; RunModal returns the result set here.
void ScriptedHost::EndDialog(int result) {
  ended_ = true;
  result_ = result;
}
void ScriptedHost::SetTitle(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  title_ = text;
}
void ScriptedHost::SetText(int id, const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  Control& c = At(id);
  c.text = text;
  c.history.push_back(text);
}
std::string ScriptedHost::GetText(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  Control& c = At(id);
  // A combo box shows its selected item.
  if (!c.items.empty() && c.selection >= 0) return c.items[static_cast<size_t>(c.selection)];
  return c.text;
}
void ScriptedHost::SetTextLimit(int id, int bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  At(id).limit = bytes;
}
void ScriptedHost::ComboReset(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  At(id).items.clear();
  At(id).selection = -1;
}
void ScriptedHost::ComboAdd(int id, const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  At(id).items.push_back(text);
}
void ScriptedHost::ComboSelect(int id, int index) {
  std::lock_guard<std::mutex> lock(mu_);
  Control& c = At(id);
  // An out-of-range index stores -1: with 2 items, index 2 clears the selection.
  c.selection = index >= 0 && index < static_cast<int>(c.items.size()) ? index : -1;
}
int ScriptedHost::ComboSelection(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  return At(id).selection;
}
void ScriptedHost::Show(int id, bool show) {
  std::lock_guard<std::mutex> lock(mu_);
  At(id).hidden = !show;
}
void ScriptedHost::Enable(int id, bool enable) {
  std::lock_guard<std::mutex> lock(mu_);
  At(id).enabled = enable;
}

// Records the box, then answers from the queue; with nothing queued, Yes for a yes/no box and OK
// otherwise. A queued answer is used whatever the box type.
int ScriptedHost::MessageBox(const std::string& text, const std::string& caption, int type) {
  std::lock_guard<std::mutex> lock(mu_);
  boxes_.push_back({text, caption, type, std::this_thread::get_id() != uiThread_});
  int answer = kAnswerOk;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  } else if (type == kBoxYesNo) {
    answer = kAnswerYes;
  }
  return answer;
}

void ScriptedHost::StartWorker(void (*fn)(void*), void* arg) {
  std::lock_guard<std::mutex> lock(mu_);
  // The thread starts at once; it is kept so JoinWorkers or the destructor can join it.
  workers_.emplace_back(fn, arg);
}

bool ScriptedHost::ChooseFile(const std::string&, const std::string&, unsigned, std::string* path) {
  std::lock_guard<std::mutex> lock(mu_);
  // An empty queue cancels without consuming anything; a queued "" is consumed and cancels,
  // leaving *path unchanged.
  if (files_.empty()) return false;
  std::string f = files_.front();
  files_.pop_front();
  if (f.empty()) return false;
  *path = f;
  return true;
}

bool ScriptedHost::AppendSystemMenu(int, const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  menu_.push_back(text);
  return true;
}

void ScriptedHost::ShowAbout(const std::string& title, const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  // Recorded as an OK box with the title as caption, never marked as from a worker.
  boxes_.push_back({text, title, kBoxOk, false});
}

std::string ScriptedHost::CurrentDirectory(int maxChars) {
  // Cut to maxChars bytes: "abcdef" with maxChars 4 gives "abcd".
  return cwd_.size() > static_cast<size_t>(maxChars) ? cwd_.substr(0, static_cast<size_t>(maxChars)) : cwd_;
}

void ScriptedHost::PlayWave(const std::string& path, bool async) {
  std::lock_guard<std::mutex> lock(mu_);
  // Only recorded; nothing is played.
  sounds_.push_back({path, async});
}

}  // namespace dialog
