#include "demo/lumora_app.h"

#include <cstdlib>

#include "demo/lumora_state.h"
#include "demo/work_folder.h"

bool CLumoraApp::InitInstance() {
  // The working folder first: the language table is read from it as the dialog starts.
  const std::string folderFailure = EnterWorkFolder();
  CLumoraDlg dlg(host_);
  // The TCP port of modules on the network; a module simulator may listen elsewhere.
  if (const char* port = std::getenv("LUMORA_PORT")) {
    int p = std::atoi(port);
    if (p > 0 && p < 65536) dlg.m_nServerPort = p;
  }
  dlg.OnInitDialog();
  if (!folderFailure.empty()) ShowText(folderFailure);
  host_->RunModal();
  g_pMainDlg = nullptr;
  return false;
}
