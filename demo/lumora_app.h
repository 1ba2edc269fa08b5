// The application object: builds the main dialog on a window system and runs it.
#pragma once
#include "demo/lumora_dlg.h"

class CLumoraApp {
 public:
  explicit CLumoraApp(dialog::DialogHost* host) : host_(host) {}
  // Runs the dialog modally; false when it ends, so the program ends with it.
  bool InitInstance();

 private:
  dialog::DialogHost* host_;
};
