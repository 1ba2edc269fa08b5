// lumora: the finger-vein module test program.
//   lumora [--connect] [--walk SCREENSHOT.png] [Qt's options]   (lumora --help lists them)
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
#include <vector>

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
  // Qt's standard options, as every Qt program takes them; Qt reads them itself.
  args.PassOn({"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
               "qwindowtitle", "session", "style", "stylesheet", "display", "geometry", "title", "visual"},
              {"reverse", "widgetcount", "nograb", "dograb", "sync"},
              "Qt's standard options are handed to Qt, with one dash or two: -platform NAME, -style NAME,\n"
              "-display NAME, -geometry WxH+X+Y, -reverse, -platformpluginpath DIR, -platformtheme NAME,\n"
              "-plugin NAME, -qwindowgeometry WxH+X+Y, -qwindowicon FILE, -qwindowtitle TEXT, -session ID,\n"
              "-stylesheet FILE, -widgetcount, -nograb, -dograb, -sync, -title TEXT, -visual NAME.");
  char version[16] = "";
  NQ_GetComApiVer(version);
  const int parsed = args.Parse(argc, argv, version);
  if (parsed >= 0) return parsed;
  std::vector<char*> qtArgv{argv[0]};
  for (const std::string& word : args.passedOn()) qtArgv.push_back(const_cast<char*>(word.c_str()));
  int qtArgc = static_cast<int>(qtArgv.size());
  qtArgv.push_back(nullptr);
  QApplication app(qtArgc, qtArgv.data());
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
