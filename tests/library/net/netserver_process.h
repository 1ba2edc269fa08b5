// The kestrum-netserver program run as a process of its own, and what /proc tells of a
// process: for the example server's tests and its benchmark (no test framework here).
// KESTRUM_NETSERVER names the program.
#pragma once
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"

namespace nstest {

// A line of /proc/PID/status as a number ("VmRSS" in kB, "Threads"), -1 when missing.
inline long ProcStatus(pid_t pid, const std::string& key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.compare(0, key.size() + 1, key + ":") == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

// CPU time (user and system) a process has used, in seconds; -1 when it cannot be read.
inline double ProcCpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return -1;
  // After the name: state, then fields 4 to 13; utime and stime are fields 14 and 15.
  std::istringstream in(stat.substr(at + 2));
  std::string field;
  for (int i = 3; i < 14 && in >> field; ++i) {
  }
  long user = 0, system = 0;
  if (!(in >> user >> system)) return -1;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Raises this process's limit of open files towards want (its hard limit at most); the
// limit now in force. A process started afterwards inherits it.
inline rlim_t RaiseOpenFiles(rlim_t want) {
  rlimit l{};
  if (getrlimit(RLIMIT_NOFILE, &l) != 0) return 0;
  if (l.rlim_cur < want) {
    l.rlim_cur = l.rlim_max == RLIM_INFINITY || want < l.rlim_max ? want : l.rlim_max;
    setrlimit(RLIMIT_NOFILE, &l);
    getrlimit(RLIMIT_NOFILE, &l);
  }
  return l.rlim_cur;
}

// Connects n silent peers to the program pid listening on port, a batch at a time, each batch
// waited for (at most a few seconds) until the program has a thread for every peer: a burst
// beyond the listening socket's backlog would leave connects waiting a second or more for the
// SYN to be sent again. The sockets (below 0 for a connect that failed).
inline std::vector<int> ConnectMany(pid_t pid, int port, int n) {
  const int kBatch = 50;
  const long threads = ProcStatus(pid, "Threads");
  std::vector<int> peers;
  while (static_cast<int>(peers.size()) < n) {
    for (int i = 0; i < kBatch && static_cast<int>(peers.size()) < n; ++i) peers.push_back(nettest::Connect(port));
    for (int waited = 0; waited < 3000 && ProcStatus(pid, "Threads") < threads + static_cast<long>(peers.size());
         waited += 5)
      PlatSleepMs(5);
  }
  return peers;
}

// The kestrum-netserver program on a free port, stopped (SIGTERM) with the object. Its
// standard output is read by a thread of its own, so its event lines never hold it up, and
// the lines that begin with a prefix given to CountLines() are counted. openFiles (when not
// 0) is the program's limit of open files; program, another build of it. With kHoldOutput
// the pipe of its standard output is read as far as the "LISTENING" line and then left
// unread, as a paused terminal leaves it, until ReadOutput(); with kCloseOutput it is read as
// far as that line and then closed, as a reader that goes away leaves it.
class NetServerProcess {
 public:
  enum Output { kReadOutput, kHoldOutput, kCloseOutput };
  explicit NetServerProcess(const std::vector<std::string>& args, rlim_t openFiles = 0,
                            const char* program = KESTRUM_NETSERVER, Output output = kReadOutput)
      : held_(output == kHoldOutput), closeAtListening_(output == kCloseOutput) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      if (openFiles) {
        rlimit l{openFiles, openFiles};
        if (setrlimit(RLIMIT_NOFILE, &l) != 0) _exit(126);
      }
      std::vector<char*> argv = {const_cast<char*>(program)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(const_cast<char*>("0"));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    reader_ = std::thread([this, fd = out[0]] {
      char buf[65536];
      ssize_t n;
      std::string line;  // the start of the line being read
      bool cut = false;  // the rest of that line is dropped
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        std::unique_lock<std::mutex> l(mu_);
        if (head_.size() < 4096) head_.append(buf, static_cast<size_t>(std::min<ssize_t>(n, 4096)));
        for (ssize_t i = 0; i < n; ++i) {
          if (buf[i] == '\n') {
            for (auto& c : counted_) c.second += line.compare(0, c.first.size(), c.first) == 0;
            if (keep_) kept_.push_back(line);
            line.clear();
            cut = false;
          } else if (!cut && line.size() < kLineStart) {
            line += buf[i];
          } else {
            cut = true;
          }
        }
        const bool listening = head_.find("LISTENING ") != std::string::npos &&
                               head_.find('\n', head_.find("LISTENING ")) != std::string::npos;
        if (listening && closeAtListening_) break;
        heldCv_.wait(l, [&] { return !held_ || !listening; });
      }
      close(fd);
    });
    for (int i = 0; i < 100 && port_ == 0; ++i) {
      PlatSleepMs(50);
      std::lock_guard<std::mutex> l(mu_);
      size_t at = head_.find("LISTENING ");
      if (at != std::string::npos && head_.find('\n', at) != std::string::npos) port_ = std::atoi(head_.c_str() + at + 10);
    }
  }
  ~NetServerProcess() { Stop(); }
  // The exit status after SIGTERM (-1 when it did not end by itself).
  int Stop() { return Signal(SIGTERM, -1); }
  // Sends sig and waits at most withinMs (< 0: no limit) for the program to end: its exit
  // status, -1 when it did not end by itself, kStillRunning when it was killed (SIGKILL)
  // because it had not ended in time.
  enum { kStillRunning = -2 };
  int Signal(int sig, int withinMs) {
    // A wait without limit must not wait on the test's own hold of the output.
    if (withinMs < 0) ReadOutput();
    if (pid_ > 0) {
      kill(pid_, sig);
      int st = 0;
      bool ended = withinMs < 0 ? waitpid(pid_, &st, 0) == pid_ : false;
      for (int waited = 0; !ended; waited += 10) {
        ended = waitpid(pid_, &st, WNOHANG) == pid_;
        if (ended || waited >= withinMs) break;
        PlatSleepMs(10);
      }
      if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
      }
      status_ = !ended ? kStillRunning : WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      pid_ = -1;
    }
    ReadOutput();
    if (reader_.joinable()) reader_.join();
    return status_;
  }
  // Reads the standard output held with kHoldOutput from now on.
  void ReadOutput() {
    {
      std::lock_guard<std::mutex> l(mu_);
      held_ = false;
    }
    heldCv_.notify_all();
  }
  pid_t Pid() const { return pid_; }
  int Port() const { return port_; }
  // Counts the lines written from now on that begin with prefix (kLineStart characters at
  // most); Lines() tells how many came.
  enum { kLineStart = 64 };
  void CountLines(const std::string& prefix) {
    std::lock_guard<std::mutex> l(mu_);
    counted_[prefix];
  }
  long Lines(const std::string& prefix) {
    std::lock_guard<std::mutex> l(mu_);
    auto it = counted_.find(prefix);
    return it == counted_.end() ? 0 : it->second;
  }
  // Keeps every line written from now on (its first kLineStart characters); Kept() gives them.
  void KeepLines() {
    std::lock_guard<std::mutex> l(mu_);
    keep_ = true;
  }
  std::vector<std::string> Kept() {
    std::lock_guard<std::mutex> l(mu_);
    return kept_;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = -1;
  std::mutex mu_;
  std::string head_;
  std::map<std::string, long> counted_;  // lines that began with each prefix
  bool keep_ = false;
  std::vector<std::string> kept_;
  bool held_;  // the output is left unread once the "LISTENING" line has come
  const bool closeAtListening_;  // the output is closed once the "LISTENING" line has come
  std::condition_variable heldCv_;
  std::thread reader_;
};

}  // namespace nstest
