#include "demo/walk.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

#include "demo/lumora_state.h"
#include "demo/resource.h"
#include "platform/dialog/gbk.h"
#include "platform/dialog/qt_host.h"

namespace {
struct Step {
  const char* name;
  int button;
};

const Step kSteps[] = {
    {"connect", IDC_BTN_CONNECT},          {"read settings", IDC_BTN_GET_SETTING},
    {"first free id", IDC_BTN_GET_NULL_ID}, {"enrol (3 captures)", IDC_BTN_ENROLL3},
    {"verify 1:1", IDC_BTN_VERIFY},         {"identify 1:N", IDC_BTN_IDENTIFY},
    {"read the user list", IDC_BTN_GET_ENROLL_USER},
};

struct Walk {
  dialog::QtHost* host;
  std::string screenshot;
  size_t next = 0;
  size_t boxesSeen = 0;
};

void RunNext(std::shared_ptr<Walk> w);

// Prints the step's outcome once its worker (if any) has ended.
void Finish(std::shared_ptr<Walk> w, const Step& s) {
  if (g_nWorkState.load() != WORK_IDLE) {
    QTimer::singleShot(50, [w, &s]() { Finish(w, s); });
    return;
  }
  std::printf("  status: %s\n", dialog::Utf8FromGbk(w->host->GetText(IDC_STATIC_MESSAGE)).c_str());
  std::fflush(stdout);
  QTimer::singleShot(200, [w]() { RunNext(w); });
}

void RunNext(std::shared_ptr<Walk> w) {
  if (w->next >= sizeof kSteps / sizeof kSteps[0]) {
    const bool saved = w->host->SaveScreenshot(w->screenshot);
    const QSize size = w->host->Dialog()->size();
    std::printf("screenshot %s (%dx%d): %s\n", w->screenshot.c_str(), size.width(), size.height(),
                saved ? "saved" : "NOT saved");
    std::fflush(stdout);
    static_cast<QPushButton*>(w->host->Widget(IDCANCEL))->click();
    return;
  }
  const Step& s = kSteps[w->next++];
  std::printf("step %zu: %s\n", w->next, s.name);
  std::fflush(stdout);
  if (s.button == IDC_BTN_CONNECT) static_cast<QComboBox*>(w->host->Widget(IDC_CMB_PORT))->setCurrentIndex(2);
  static_cast<QPushButton*>(w->host->Widget(s.button))->click();
  Finish(w, s);
}
}  // namespace

void StartWalk(dialog::QtHost* host, const std::string& screenshot) {
  host->SetAutoAnswer(true);
  auto w = std::make_shared<Walk>();
  w->host = host;
  w->screenshot = screenshot;
  QTimer::singleShot(300, [w]() { RunNext(w); });
}
