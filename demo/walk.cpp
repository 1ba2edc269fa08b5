/*
 * Drives the real dialog through QtHost by clicking its buttons from timers, one step at a time.
 * RunNext clicks a step's button. Finish then polls every 50 ms until the work state is idle,
 * gathers the status line and the boxes shown since the click, and judges them with the step's
 * predicate. It schedules the next step 200 ms later. After the last step, End saves the
 * screenshot, sets the exit status and clicks Cancel; the timer lambdas keep the shared Walk alive
 * until then.
 */
#include "demo/walk.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

#include "demo/lumora_dlg.h"
#include "demo/lumora_state.h"
#include "demo/resource.h"
#include "platform/dialog/gbk.h"
#include "platform/dialog/qt_host.h"

namespace {
// What a step left: the status line and the boxes it showed.
struct Outcome {
  std::string status;
  std::vector<std::string> boxes;
  // The status line or one of the boxes is the message id with some values.
  bool Shows(MsgId id) const {
    // The template comes from the language table, and MatchesTemplate compares a shown text
    // against it with its values filled in.
    const std::string& tmpl = g_pMainDlg->Msg(id);
    if (MatchesTemplate(status, tmpl)) return true;
    for (const std::string& b : boxes)
      if (MatchesTemplate(b, tmpl)) return true;
    return false;
  }
};

struct Step {
  const char* name;
  int button;
  bool (*done)(const Outcome&);  // the step did what it is for
};

// Connect comes first, because CheckReady refuses every other handler while m_nDevAddr is
// negative.
const Step kSteps[] = {
    {"connect", IDC_BTN_CONNECT, [](const Outcome&) { return g_pMainDlg->m_nDevAddr >= 0; }},
    {"read settings", IDC_BTN_GET_SETTING,
     [](const Outcome& o) {
       for (const std::string& b : o.boxes)
         if (b.compare(0, 4, "Ver:") == 0) return true;
       return false;
     }},
    {"first free id", IDC_BTN_GET_NULL_ID, [](const Outcome& o) { return o.Shows(MSG_NULL_ID); }},
    {"enrol (3 captures)", IDC_BTN_ENROLL3,
     [](const Outcome& o) { return MatchesTemplate(o.status, g_pMainDlg->Msg(MSG_ENROLL_OK1)); }},
    {"verify 1:1", IDC_BTN_VERIFY,
     [](const Outcome& o) { return MatchesTemplate(o.status, g_pMainDlg->Msg(MSG_VERIFY_OK1)); }},
    {"identify 1:N", IDC_BTN_IDENTIFY,
     [](const Outcome& o) { return MatchesTemplate(o.status, g_pMainDlg->Msg(MSG_VERIFY_OK1)); }},
    {"read the user list", IDC_BTN_GET_ENROLL_USER, [](const Outcome& o) { return o.Shows(MSG_ENROLL_INFO); }},
};
constexpr size_t kStepCount = sizeof kSteps / sizeof kSteps[0];

struct Walk {
  dialog::QtHost* host;
  std::string screenshot;
  int* status;
  size_t next = 0;
  size_t boxesSeen = 0;
  std::string firstFailure;
};

void RunNext(std::shared_ptr<Walk> w);

void Failed(Walk& w, const std::string& what) {
  if (w.firstFailure.empty()) w.firstFailure = what;
}

// Judges and prints the step's outcome once its worker (if any) has ended.
void Finish(std::shared_ptr<Walk> w, const Step& s) {
  if (g_nWorkState.load() != WORK_IDLE) {
    // s refers into the static kSteps, so capturing it by reference outlives the timer.
    QTimer::singleShot(50, [w, &s]() { Finish(w, s); });
    return;
  }
  Outcome o;
  o.status = w->host->GetText(IDC_STATIC_MESSAGE);
  const std::vector<std::string> boxes = w->host->BoxTexts();
  // Only boxes shown since the click count: with 4 seen before and 6 now, boxes 4 and 5 are
  // judged.
  o.boxes.assign(boxes.begin() + static_cast<long>(w->boxesSeen), boxes.end());
  w->boxesSeen = boxes.size();
  // A dialog that is already gone counts as a failure.
  const bool done = g_pMainDlg && s.done(o);
  // next was already incremented in RunNext, so the number matches the 1-based one printed there.
  if (!done) Failed(*w, "step " + std::to_string(w->next) + " (" + s.name + ")");
  std::printf("  status: %s\n  %s\n", dialog::Utf8FromGbk(o.status).c_str(), done ? "done" : "FAILED");
  std::fflush(stdout);
  QTimer::singleShot(200, [w]() { RunNext(w); });
}

void End(std::shared_ptr<Walk> w) {
  const bool saved = w->host->SaveScreenshot(w->screenshot);
  const QSize size = w->host->Dialog()->size();
  std::printf("screenshot %s (%dx%d): %s\n", w->screenshot.c_str(), size.width(), size.height(),
              saved ? "saved" : "NOT saved");
  if (!saved) Failed(*w, "the screenshot");
  std::fflush(stdout);
  *w->status = w->firstFailure.empty() ? 0 : 1;
  if (w->firstFailure.empty()) std::printf("walk: every step done\n");
  else std::fprintf(stderr, "walk failed: %s was the first that failed\n", w->firstFailure.c_str());
  std::fflush(stdout);
  // Closes the dialog through its own Cancel handler.
  static_cast<QPushButton*>(w->host->Widget(IDCANCEL))->click();
}

void RunNext(std::shared_ptr<Walk> w) {
  if (w->next >= kStepCount) return End(w);
  const Step& s = kSteps[w->next++];
  std::printf("step %zu: %s\n", w->next, s.name);
  std::fflush(stdout);
  // Recorded before the click, because a handler can show boxes before click returns.
  w->boxesSeen = w->host->BoxTexts().size();
  // The connect step picks port entry 2, as main does for --connect.
  if (s.button == IDC_BTN_CONNECT) static_cast<QComboBox*>(w->host->Widget(IDC_CMB_PORT))->setCurrentIndex(2);
  static_cast<QPushButton*>(w->host->Widget(s.button))->click();
  Finish(w, s);
}

}  // namespace

void StartWalk(dialog::QtHost* host, const std::string& screenshot, int* status) {
  host->SetAutoAnswer(true);
  auto w = std::make_shared<Walk>();
  w->host = host;
  w->screenshot = screenshot;
  w->status = status;
  *status = 1;  // until the walk has ended
  // The first step runs 300 ms later, after the dialog has had time to open.
  QTimer::singleShot(300, [w]() { RunNext(w); });
}
