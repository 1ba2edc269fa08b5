// A test's own debug log: the test moves into a fresh directory (the log file "Kestrum.txt"
// is written to the current one) and switches the log on for its length.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "library/util/util.h"

namespace logdir {

class DebugLogDir {
 public:
  DebugLogDir() {
    char tmpl[] = "/tmp/kestrum_log_XXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
    if (getcwd(cwd_, sizeof cwd_) == nullptr) cwd_[0] = 0;
    if (!dir_.empty() && chdir(dir_.c_str()) != 0) dir_.clear();
    NQ_SetDebug(1);
  }
  ~DebugLogDir() {
    NQ_SetDebug(0);
    if (cwd_[0] && chdir(cwd_) != 0) return;
    if (!dir_.empty()) {
      std::remove((dir_ + "/Kestrum.txt").c_str());
      rmdir(dir_.c_str());
    }
  }
  std::string Text() const {
    std::ifstream f(dir_ + "/Kestrum.txt");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  int Count(const std::string& needle) const {
    const std::string t = Text();
    int n = 0;
    for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  std::string dir_;
  char cwd_[4096];
};

}  // namespace logdir
