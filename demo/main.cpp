// lumora: the finger-vein module test program.
//   lumora [--connect] [--walk SCREENSHOT.png]   (lumora --help lists the options)
// --connect connects over TCP/IP as the window opens. With --walk the window runs a short
// scripted session by itself, prints each step and saves a screenshot of the dialog before
// it exits, with status 1 when a step failed.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QFont>
#include <QFontDatabase>
#include <QTimer>
#include <kestrum/kestrum.h>
#include <string>

#include "demo/lumora_app.h"
#include "demo/resource.h"
#include "demo/walk.h"
#include "platform/dialog/qt_host.h"
#include "tools/common/cli.h"

int main(int argc, char** argv) {
  // The options are read before the window system is reached: --help and a refusal need no display.
  std::string walk;
  bool connect = false;
  cli::Parser args("lumora", "", "The finger-vein module test program: one dialog that drives one module.");
  args.Flag("--connect", "connects over TCP/IP as the window opens", &connect);
  args.Text("--walk", "FILE.png", "runs a short scripted session, saves a screenshot to FILE.png and exits", &walk);
  char version[16] = "";
  NQ_GetComApiVer(version);
  const int parsed = args.Parse(argc, argv, version);
  if (parsed >= 0) return parsed;
  QApplication app(argc, argv);
  // A font with Chinese glyphs, wherever the platform's default lacks them.
  if (QFontDatabase::families().contains("WenQuanYi Zen Hei")) app.setFont(QFont("WenQuanYi Zen Hei", 10));
  dialog::QtHost host;
  int status = 0;
  if (!walk.empty()) StartWalk(&host, walk, &status);
  else if (connect)
    QTimer::singleShot(200, [&host]() {
      static_cast<QComboBox*>(host.Widget(IDC_CMB_PORT))->setCurrentIndex(2);
      static_cast<QPushButton*>(host.Widget(IDC_BTN_CONNECT))->click();
    });
  CLumoraApp theApp(&host);
  theApp.InitInstance();
  return status;
}
