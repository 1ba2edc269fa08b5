// lumora: the finger-vein module test program.
//   lumora [--connect] [--walk SCREENSHOT.png]
// --connect connects over TCP/IP as the window opens. With --walk the window runs a short
// scripted session by itself, prints each step and saves a screenshot of the dialog before
// it exits, with status 1 when a step failed.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QFont>
#include <QFontDatabase>
#include <QTimer>
#include <cstring>
#include <string>

#include "demo/lumora_app.h"
#include "demo/resource.h"
#include "demo/walk.h"
#include "platform/dialog/qt_host.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // A font with Chinese glyphs, wherever the platform's default lacks them.
  if (QFontDatabase::families().contains("WenQuanYi Zen Hei")) app.setFont(QFont("WenQuanYi Zen Hei", 10));
  std::string walk;
  bool connect = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--walk") == 0 && i + 1 < argc) walk = argv[++i];
    else if (std::strcmp(argv[i], "--connect") == 0) connect = true;
  }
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
