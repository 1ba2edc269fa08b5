/*
 * Builds one Qt dialog from a DialogTemplate and serves the DialogHost calls on it. Create makes
 * every control through Make, which records each widget in widgets_ under its id and wires button
 * clicks to the command callback; group rows become grids in two columns of boxes, with bottom
 * rows below them. Later calls find widgets by id and do their Qt work through OnUiThread, so a
 * worker thread waits while the dialog's thread does it. Texts cross between GBK strings and
 * QString through Q and G. Create must run before the calls that use dialog_.
 */
#include "platform/dialog/qt_host.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/dialog/gbk.h"

namespace dialog {

namespace {
// GBK in, QString out: converts to UTF-8 first because fromStdString reads UTF-8; G is the
// reverse, so a text set with Q and read back with G returns as GBK.
QString Q(const std::string& gbk) { return QString::fromStdString(Utf8FromGbk(gbk)); }
std::string G(const QString& s) { return GbkFromUtf8(s.toStdString()); }

// Esc and closing the window reach the dialog's exit command instead of closing it.
class LumoraDialog : public QDialog {
 public:
  // Called for both Esc and the close box; left empty, neither does anything and the dialog stays
  // open.
  std::function<void()> onExit;

 protected:
  // Does not call QDialog::reject, so Esc never ends exec by itself; only the callback can end the
  // dialog.
  void reject() override {
    if (onExit) onExit();
  }
  void closeEvent(QCloseEvent* e) override {
    // Ignoring the event keeps the window open and leaves the decision to the callback.
    e->ignore();
    if (onExit) onExit();
  }
};

// Refuses an edit whose GBK text would pass the field's limit, as the code page's edit
// controls count: typing and pasting are refused then, texts the program sets are not checked.
class GbkByteLimit : public QValidator {
 public:
  GbkByteLimit(int bytes, QObject* parent) : QValidator(parent), bytes_(bytes) {}
  // Counts the bytes of the GBK conversion, not Qt characters: with a limit of 4, two two-byte
  // characters pass and a third is refused.
  State validate(QString& input, int&) const override {
    return G(input).size() <= static_cast<size_t>(bytes_) ? Acceptable : Invalid;
  }

 private:
  int bytes_;
};

// "Text(*.x)|*.x||" as a Qt filter: "Text(*.x) (*.x)".
QString QtFilter(const std::string& mfc) {
  // Skipping empty parts drops the trailing "||"; pieces then pair up as description and pattern,
  // an unpaired last piece is left out, and pairs are joined with ";;", Qt's separator between
  // filters.
  QStringList parts = Q(mfc).split('|', Qt::SkipEmptyParts);
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + " (" + parts[i + 1] + ")";
  return out.join(";;");
}
}  // namespace

QtHost::QtHost() = default;
// Deleting the dialog also deletes every widget in widgets_, since each was made with the dialog
// or one of its group boxes as parent.
QtHost::~QtHost() { delete dialog_; }

// Null for an id Create never made; the setters and getters below then do nothing, through
// qobject_cast or an explicit check.
QWidget* QtHost::Widget(int id) const {
  auto it = widgets_.find(id);
  return it == widgets_.end() ? nullptr : it->second;
}

// Creates the widget for one control and records it under its id, replacing any earlier entry for
// that id; the caller places it in a layout.
QWidget* QtHost::Make(const ControlDef& c, QWidget* parent) {
  QWidget* w = nullptr;
  switch (c.kind) {
    case ControlKind::kButton: {
      auto* b = new QPushButton(Q(c.caption), parent);
      // Auto-default off keeps Enter from pressing whichever button has focus; only a button
      // flagged default answers Enter.
      b->setAutoDefault(false);
      if (c.flags & kFlagDefault) b->setDefault(true);
      const int id = c.id;
      // Clicks report the control id, captured by value, to the command callback given to Create.
      QObject::connect(b, &QPushButton::clicked, [this, id]() {
        if (onCommand_) onCommand_(id);
      });
      w = b;
      break;
    }
    case ControlKind::kEdit: {
      auto* e = new QLineEdit(Q(c.caption), parent);
      if (c.flags & kFlagMasked) e->setEchoMode(QLineEdit::Password);
      // The validator is owned by the edit; SetTextLimit looks for this exact validator type to
      // tell digit fields apart.
      if (c.flags & kFlagDigits) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
      e->setMinimumWidth(64);
      w = e;
      break;
    }
    case ControlKind::kCombo: {
      auto* cb = new QComboBox(parent);
      cb->setEditable(true);
      // Editable so text can be typed, NoInsert so Enter does not turn that text into a new item.
      cb->setInsertPolicy(QComboBox::NoInsert);
      for (const std::string& item : c.items) cb->addItem(Q(item));
      cb->setMinimumWidth(80);
      w = cb;
      break;
    }
    case ControlKind::kLabel: {
      auto* l = new QLabel(Q(c.caption), parent);
      l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      w = l;
      break;
    }
    case ControlKind::kStatic: {
      auto* l = new QLabel(Q(c.caption), parent);
      if (c.flags & kFlagWrap) l->setWordWrap(true);
      if (c.flags & kFlagStatusLine) {
        l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        // At least three lines tall, even when the status text is empty or short.
        l->setMinimumHeight(l->fontMetrics().lineSpacing() * 3);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
      }
      w = l;
      break;
    }
    case ControlKind::kGroup: w = new QGroupBox(Q(c.caption), parent); break;
  }
  // Every later lookup by id, from Create's hide pass to the setters, goes through this map.
  widgets_[c.id] = w;
  return w;
}

// Lays out groups in two columns of boxes, each box a grid of rows, then bottom rows under the
// columns, and finally creates unplaced controls hidden.
void QtHost::Create(const DialogTemplate& t, std::function<void(int)> onCommand,
                    std::function<void(int)> onSysCommand) {
  onCommand_ = std::move(onCommand);
  onSysCommand_ = std::move(onSysCommand);
  auto* dlg = new LumoraDialog;
  // Esc and the close box both send command id 2 to the command callback, as a button with that id
  // would.
  dlg->onExit = [this]() {
    if (onCommand_) onCommand_(2);
  };
  dialog_ = dlg;
  std::map<int, const ControlDef*> defs;
  // Index of the template's controls by id; with duplicate ids the last one wins.
  for (const ControlDef& c : t.controls) defs[c.id] = &c;

  auto* top = new QVBoxLayout(dlg);
  auto* columns = new QHBoxLayout;
  // A group goes to column 0 when its column is 0 and to column 1 for any other value; both
  // columns get equal stretch.
  QVBoxLayout* column[2] = {new QVBoxLayout, new QVBoxLayout};
  columns->addLayout(column[0], 1);
  columns->addLayout(column[1], 1);
  top->addLayout(columns);
  for (const GroupDef& g : t.groups) {
    auto* box = static_cast<QGroupBox*>(Make(*defs[g.id], dlg));
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    // Grid width is the longest row's length, at least 1, so spanning rows cover every column.
    int columnsUsed = 1;
    for (const auto& row : g.rows) columnsUsed = std::max(columnsUsed, static_cast<int>(row.size()));
    for (size_t r = 0; r < g.rows.size(); ++r) {
      const auto& row = g.rows[r];
      bool buttonsOnly = true;
      for (int id : row)
        if (id != 0 && (!defs.count(std::abs(id)) || defs[std::abs(id)]->kind != ControlKind::kButton)) buttonsOnly = false;
      // A row of one id, or one whose nonzero ids are all buttons, becomes a single line spanning
      // the grid instead of one cell per id.
      if (buttonsOnly || row.size() == 1) {
        // A row of buttons, or a lone control, spans the group.
        auto* line = new QHBoxLayout;
        for (int id : row)
          if (id != 0) line->addWidget(Make(*defs[id], box), 1);
        grid->addLayout(line, static_cast<int>(r), 0, 1, columnsUsed);
        continue;
      }
      // Otherwise each id takes the next column: 0 or an unknown id leaves an empty cell, and a
      // negative id joins the previous cell with no stretch. For row {10, 0, 11, -12}, 10 goes to
      // column 0, column 1 stays empty, and 11 and 12 share column 2; a negative id with no cell
      // before it leaves an empty cell.
      int col = -1;
      QHBoxLayout* cell = nullptr;
      for (int id : row) {
        if (id < 0 && cell) {  // joins the cell before it
          cell->addWidget(Make(*defs[-id], box), 0);
          continue;
        }
        ++col;
        if (id <= 0 || !defs.count(id)) continue;
        cell = new QHBoxLayout;
        cell->addWidget(Make(*defs[id], box), 1);
        grid->addLayout(cell, static_cast<int>(r), col);
      }
    }
    column[g.column == 0 ? 0 : 1]->addWidget(box);
  }
  // Stretch at the bottom of each column keeps the boxes at their natural height, packed to the
  // top.
  column[0]->addStretch(1);
  column[1]->addStretch(1);
  // Bottom rows sit under the columns; a stretch before each button pushes buttons right, while
  // other controls take the spare width.
  for (const auto& row : t.bottomRows) {
    auto* line = new QHBoxLayout;
    for (int id : row) {
      if (!defs.count(id)) continue;
      QWidget* w = Make(*defs[id], dlg);
      if (defs[id]->kind == ControlKind::kButton) line->addStretch(1);
      line->addWidget(w, defs[id]->kind == ControlKind::kButton ? 0 : 1);
    }
    top->addLayout(line);
  }
  // Controls outside every group and row exist, hidden.
  for (const ControlDef& c : t.controls)
    if (!widgets_.count(c.id)) Make(c, dlg)->hide();
  // Runs after every widget exists, so each template id is in widgets_ and flagged controls are
  // hidden wherever they were placed.
  for (const ControlDef& c : t.controls)
    if (c.flags & kFlagHidden) widgets_[c.id]->hide();
}

// Blocks in Qt's event loop until EndDialog calls done; returns the result given there.
int QtHost::RunModal() { return dialog_->exec(); }
void QtHost::EndDialog(int result) { dialog_->done(result); }

void QtHost::OnUiThread(const std::function<void()>& fn) {
  // Runs fn directly before Create or on the dialog's thread; from any other thread it is queued
  // to that thread and the caller blocks until fn returns, which keeps the by-reference captures
  // in the callers' lambdas valid.
  if (!dialog_ || QThread::currentThread() == dialog_->thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(dialog_, fn, Qt::BlockingQueuedConnection);
}

void QtHost::SetTitle(const std::string& text) {
  // Kept as the caption for message boxes given none.
  title_ = text;
  OnUiThread([&]() { dialog_->setWindowTitle(Q(text)); });
}

void QtHost::SetText(int id, const std::string& text) {
  OnUiThread([&]() {
    QWidget* w = Widget(id);
    // Dispatches on the widget's actual type; an unknown id or another widget type is ignored. A
    // combo box gets its edit text, not a new item.
    if (auto* b = qobject_cast<QPushButton*>(w)) b->setText(Q(text));
    else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(Q(text));
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(Q(text));
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(Q(text));
    else if (auto* c = qobject_cast<QComboBox*>(w)) c->setEditText(Q(text));
  });
}

std::string QtHost::GetText(int id) {
  std::string out;
  OnUiThread([&]() {
    QWidget* w = Widget(id);
    // Reads the property SetText writes, converted to GBK; an unknown id gives an empty string,
    // and a combo box gives its shown text, typed or chosen.
    if (auto* b = qobject_cast<QPushButton*>(w)) out = G(b->text());
    else if (auto* e = qobject_cast<QLineEdit*>(w)) out = G(e->text());
    else if (auto* l = qobject_cast<QLabel*>(w)) out = G(l->text());
    else if (auto* g = qobject_cast<QGroupBox*>(w)) out = G(g->title());
    else if (auto* c = qobject_cast<QComboBox*>(w)) out = G(c->currentText());
  });
  return out;
}

// Limits an edit field to a byte count in GBK; bytes of 0 or less lifts the limit. Controls that
// are not QLineEdit are left alone.
void QtHost::SetTextLimit(int id, int bytes) {
  OnUiThread([&]() {
    auto* e = qobject_cast<QLineEdit*>(Widget(id));
    if (!e) return;
    // A character is at least one byte: the character cap is never the tighter one.
    e->setMaxLength(bytes > 0 ? bytes : 32767);
    if (qobject_cast<const QRegularExpressionValidator*>(e->validator())) return;  // digits: one byte each
    const QValidator* old = e->validator();
    // The new validator is parented to the edit; the old one is deleted only after it is no longer
    // installed.
    e->setValidator(bytes > 0 ? new GbkByteLimit(bytes, e) : nullptr);
    delete old;
  });
}

void QtHost::ComboReset(int id) {
  OnUiThread([&]() {
    if (auto* c = qobject_cast<QComboBox*>(Widget(id))) c->clear();
  });
}

void QtHost::ComboAdd(int id, const std::string& text) {
  OnUiThread([&]() {
    if (auto* c = qobject_cast<QComboBox*>(Widget(id))) c->addItem(Q(text));
  });
}

void QtHost::ComboSelect(int id, int index) {
  OnUiThread([&]() {
    auto* c = qobject_cast<QComboBox*>(Widget(id));
    if (!c) return;
    // An index outside 0..count-1 becomes -1: with 3 items, index 3 or -2 clears the choice.
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
    // Empties the edit text whenever no item is selected, so GetText then reads empty.
    if (c->currentIndex() < 0) c->setEditText(QString());
  });
}

int QtHost::ComboSelection(int id) {
  int sel = -1;
  OnUiThread([&]() {
    auto* c = qobject_cast<QComboBox*>(Widget(id));
    // Typed text that is not the chosen item leaves nothing selected.
    if (c && c->currentIndex() >= 0 && c->currentText() == c->itemText(c->currentIndex())) sel = c->currentIndex();
  });
  return sel;
}

void QtHost::Show(int id, bool show) {
  OnUiThread([&]() {
    if (QWidget* w = Widget(id)) w->setVisible(show);
  });
}

void QtHost::Enable(int id, bool enable) {
  OnUiThread([&]() {
    if (QWidget* w = Widget(id)) w->setEnabled(enable);
  });
}

// Records every text before anything else, so BoxTexts lists all boxes in call order, answered
// automatically or not.
int QtHost::MessageBox(const std::string& text, const std::string& caption, int type) {
  {
    std::lock_guard<std::mutex> lock(boxMu_);
    boxTexts_.push_back(text);
  }
  if (autoAnswer_) {
    std::printf("    box: %s\n", Utf8FromGbk(text).c_str());
    std::fflush(stdout);
    // Auto mode answers at once without touching Qt: Yes for a yes/no box, OK for any other type.
    return type == kBoxYesNo ? kAnswerYes : kAnswerOk;
  }
  // Decided here on the calling thread, because inside the lambda the current thread is always the
  // dialog's.
  const bool fromWorker = QThread::currentThread() != dialog_->thread();
  int answer = kAnswerOk;
  OnUiThread([&]() {
    QMessageBox box(type == kBoxYesNo ? QMessageBox::Question : QMessageBox::Information,
                    Q(caption.empty() ? title_ : caption), Q(text),
                    type == kBoxYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    fromWorker ? nullptr : dialog_);
    // A box asked for by a worker has no parent and blocks the whole application; one from the
    // dialog's thread is modal to the dialog only.
    box.setWindowModality(fromWorker ? Qt::ApplicationModal : Qt::WindowModal);
    const int r = box.exec();
    // Yes and No map to their answers; any other result, such as closing an OK box, counts as OK.
    answer = r == QMessageBox::Yes ? kAnswerYes : r == QMessageBox::No ? kAnswerNo : kAnswerOk;
  });
  return answer;
}

std::vector<std::string> QtHost::BoxTexts() {
  std::lock_guard<std::mutex> lock(boxMu_);
  // Returns a copy taken under the lock, so workers may keep adding texts meanwhile.
  return boxTexts_;
}

// The thread is detached: nothing here waits for it or learns when it ends.
void QtHost::StartWorker(void (*fn)(void*), void* arg) { std::thread(fn, arg).detach(); }

// The flags argument is ignored; only an existing file can be chosen, starting in the process's
// current directory. Cancelling returns false and leaves *path unchanged.
bool QtHost::ChooseFile(const std::string& filter, const std::string& defaultExt, unsigned, std::string* path) {
  QFileDialog fd(dialog_, QString(), QDir::currentPath(), QtFilter(filter));
  fd.setFileMode(QFileDialog::ExistingFile);
  // Added when a typed name has no suffix.
  fd.setDefaultSuffix(Q(defaultExt));
  if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty()) return false;
  *path = G(fd.selectedFiles().front());
  return true;
}

// Each call adds a separator and the item; triggering the item sends command to the system-command
// callback. Always returns true.
bool QtHost::AppendSystemMenu(int command, const std::string& text) {
  // The window's context menu stands in for the system menu.
  auto* sep = new QAction(dialog_);
  sep->setSeparator(true);
  // Every ampersand is removed, so the mnemonic marker does not show in the menu.
  auto* item = new QAction(Q(text).remove('&'), dialog_);
  QObject::connect(item, &QAction::triggered, [this, command]() {
    if (onSysCommand_) onSysCommand_(command);
  });
  dialog_->addAction(sep);
  dialog_->addAction(item);
  // Right-clicking the dialog then shows all actions added so far.
  dialog_->setContextMenuPolicy(Qt::ActionsContextMenu);
  return true;
}

void QtHost::ShowAbout(const std::string& title, const std::string& text) {
  // Skipped entirely in auto mode, and never recorded in BoxTexts.
  if (autoAnswer_) return;
  QMessageBox::about(dialog_, Q(title), Q(text));
}

// Handles pending events for at most 10 ms per call.
void QtHost::Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }

// maxChars counts GBK bytes: a 12-byte path with maxChars 10 keeps its first 10 bytes.
std::string QtHost::CurrentDirectory(int maxChars) {
  std::string d = G(QDir::currentPath());
  if (d.size() > static_cast<size_t>(maxChars)) d.resize(static_cast<size_t>(maxChars));
  return d;
}

// NativePath turns the logic's path into the form WavePlayer takes; the player's result is
// dropped.
void QtHost::PlayWave(const std::string& path, bool async) { player_.Play(NativePath(path), async); }

bool QtHost::SaveScreenshot(const std::string& path) {
  // Renders the dialog's widgets into an image; the path goes to Qt as UTF-8, not converted from
  // GBK.
  return dialog_->grab().save(QString::fromStdString(path), "PNG");
}

}  // namespace dialog
