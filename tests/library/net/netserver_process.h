// The kestrum-netserver program run as a process of its own, and what /proc tells of a
// process: for the example server's tests and its benchmark (no test framework here).
// KESTRUM_NETSERVER names the program.
#pragma once
#include <fcntl.h>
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
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/socket.h"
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

// A pipe from one of the program's standard streams, read by a thread of its own as the test
// asks, and what came on it: the lines that begin with a prefix given to CountLines() are
// counted, and with KeepLines() the lines are kept (their first kLineStart characters).
class StreamReader {
 public:
  enum Mode {
    kRead,   // at once
    kHold,   // as far as the line that begins with `until` (at once with none), then left
             // unread, as a paused terminal leaves it, until Release()
    kSlow,   // kSlowBytes every kSlowMs, as a reader that cannot keep up, until Release()
    kClose,  // as far as that line, then closed, as a reader that goes away leaves it
  };
  enum { kLineStart = 256, kSlowBytes = 64, kSlowMs = 20 };
  StreamReader(int fd, Mode mode, const std::string& until)
      : held_(mode == kHold || mode == kSlow), slow_(mode == kSlow), close_(mode == kClose), until_(until) {
    thread_ = std::thread([this, fd] { Run(fd); });
  }
  ~StreamReader() { Join(); }
  // Reads at once from now on.
  void Release() {
    {
      std::lock_guard<std::mutex> l(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Waits for the end of the stream (the writer's, or the reader's own with kClose).
  void Join() {
    Release();
    if (thread_.joinable()) thread_.join();
  }
  // The first 4096 bytes that came.
  std::string Head() {
    std::lock_guard<std::mutex> l(mu_);
    return head_;
  }
  void CountLines(const std::string& prefix) {
    std::lock_guard<std::mutex> l(mu_);
    counted_[prefix];
  }
  long Lines(const std::string& prefix) {
    std::lock_guard<std::mutex> l(mu_);
    auto it = counted_.find(prefix);
    return it == counted_.end() ? 0 : it->second;
  }
  void KeepLines() {
    std::lock_guard<std::mutex> l(mu_);
    keep_ = true;
  }
  std::vector<std::string> Kept() {
    std::lock_guard<std::mutex> l(mu_);
    return kept_;
  }

 private:
  // Whether the line that ends the first phase has come (at once without one).
  bool Reached() const {
    if (until_.empty()) return true;
    size_t at = head_.find(until_);
    return at != std::string::npos && (at == 0 || head_[at - 1] == '\n') && head_.find('\n', at) != std::string::npos;
  }
  void Run(int fd) {
    char buf[65536];
    ssize_t n;
    std::string line;  // the start of the line being read
    bool cut = false;  // the rest of that line is dropped
    for (;;) {
      {
        std::unique_lock<std::mutex> l(mu_);
        if (close_ && Reached()) break;
        if (!slow_) cv_.wait(l, [&] { return !held_ || !Reached(); });
      }
      const bool slow = [&] {
        std::lock_guard<std::mutex> l(mu_);
        return slow_ && held_;
      }();
      if (slow) PlatSleepMs(kSlowMs);
      if ((n = read(fd, buf, slow ? static_cast<size_t>(kSlowBytes) : sizeof buf)) <= 0) break;
      std::lock_guard<std::mutex> l(mu_);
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
    }
    close(fd);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool held_;
  const bool slow_, close_;
  const std::string until_;
  std::string head_;
  std::map<std::string, long> counted_;  // lines that began with each prefix
  bool keep_ = false;
  std::vector<std::string> kept_;
  std::thread thread_;
};

// A pipe whose ends are numbered 3 and above and closed at an exec, so that no end lands on
// a standard descriptor of the child nor stays open in another child; false without one.
inline bool TestPipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i)
    if (fds[i] <= 2) {
      int moved = fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
      close(fds[i]);
      fds[i] = moved;
    }
  return fds[0] >= 0 && fds[1] >= 0;
}

// A TCP port that was free a moment ago, for a program that cannot tell which one it took.
inline int FreePort() {
  int s = PlatTcpListen(nullptr, 0, 1);
  int port = s >= 0 ? PlatTcpLocalPort(s) : 0;
  PlatTcpClose(s);
  return port;
}

// How the program's standard streams are set up: a pipe read as a StreamReader mode, the
// test's own (kInherit), closed before the program starts (kClosed), as some supervisors and
// scripts start a daemon (`kestrum-netserver PORT <&- >&-`), or standard error into standard
// output's pipe (kSame).
struct Streams {
  enum Kind { kRead, kHold, kSlow, kClose, kInherit, kClosed, kSame };  // kSame: 2>&1
  Kind out = kRead;
  Kind err = kInherit;
  bool closeInput = false;
};

// The kestrum-netserver program on a free port, stopped (SIGTERM) with the object. Its
// standard output (and standard error, when the streams say so) is read by a thread of its
// own, so its lines hold it up only as the test asks (StreamReader); a standard output that is
// held or closed is read as far as the "LISTENING" line first. openFiles (when not 0) is the
// program's limit of open files; program, another build of it. With its standard output
// closed the program is given a free port and Port() is that port once it takes connections.
class NetServerProcess {
 public:
  enum Output { kReadOutput, kHoldOutput, kCloseOutput };
  explicit NetServerProcess(const std::vector<std::string>& args, rlim_t openFiles = 0,
                            const char* program = KESTRUM_NETSERVER, Output output = kReadOutput)
      : NetServerProcess(args, StreamsOf(output), openFiles, program) {}
  NetServerProcess(const std::vector<std::string>& args, const Streams& streams, rlim_t openFiles = 0,
                   const char* program = KESTRUM_NETSERVER) {
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    const bool outPipe = streams.out != Streams::kClosed && streams.out != Streams::kInherit;
    const bool errPipe = streams.err != Streams::kClosed && streams.err != Streams::kInherit &&
                         streams.err != Streams::kSame;
    if ((outPipe && !TestPipe(out)) || (errPipe && !TestPipe(err))) return;
    // A small pipe for standard error, so that the frame errors of a few hundred peers fill
    // it when nobody reads it.
    if (errPipe) fcntl(err[1], F_SETPIPE_SZ, 4096);
    const int port = streams.out == Streams::kClosed ? FreePort() : 0;
    const std::string portArg = std::to_string(port);
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(const_cast<char*>(portArg.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (outPipe) dup2(out[1], 1);
      if (errPipe) dup2(err[1], 2);
      if (streams.err == Streams::kSame) dup2(1, 2);
      if (streams.out == Streams::kClosed) close(1);
      if (streams.err == Streams::kClosed) close(2);
      if (streams.closeInput) close(0);
      if (openFiles) {
        rlimit l{openFiles, openFiles};
        if (setrlimit(RLIMIT_NOFILE, &l) != 0) _exit(126);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int fd : {out[1], err[1]})
      if (fd >= 0) close(fd);
    if (outPipe) out_.reset(new StreamReader(out[0], ReaderMode(streams.out), "LISTENING "));
    if (errPipe) err_.reset(new StreamReader(err[0], ReaderMode(streams.err), ""));
    for (int i = 0; i < 100 && port_ == 0 && pid_ > 0; ++i) {
      PlatSleepMs(50);
      if (!out_) {
        // The program listens once a connect is taken (into the listening socket's backlog).
        int s = PlatTcpConnect("127.0.0.1", true, static_cast<uint16_t>(port), 100);
        if (s > 0) port_ = port;
        PlatTcpClose(s);
        continue;
      }
      const std::string head = out_->Head();
      size_t at = head.find("LISTENING ");
      if (at != std::string::npos && head.find('\n', at) != std::string::npos) port_ = std::atoi(head.c_str() + at + 10);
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
    for (StreamReader* r : {out_.get(), err_.get()})
      if (r) r->Join();
    return status_;
  }
  // Reads the standard streams held (or read slowly) at once from now on.
  void ReadOutput() {
    for (StreamReader* r : {out_.get(), err_.get()})
      if (r) r->Release();
  }
  pid_t Pid() const { return pid_; }
  int Port() const { return port_; }
  // The readers of standard output and standard error; null for a stream that is no pipe.
  StreamReader* Out() { return out_.get(); }
  StreamReader* Err() { return err_.get(); }
  // Of standard output: counts the lines written from now on that begin with prefix
  // (kLineStart characters at most); Lines() tells how many came.
  enum { kLineStart = StreamReader::kLineStart };
  void CountLines(const std::string& prefix) { out_->CountLines(prefix); }
  long Lines(const std::string& prefix) { return out_->Lines(prefix); }
  // Keeps every line written on standard output from now on; Kept() gives them.
  void KeepLines() { out_->KeepLines(); }
  std::vector<std::string> Kept() { return out_->Kept(); }

 private:
  static Streams StreamsOf(Output output) {
    Streams s;
    s.out = output == kHoldOutput ? Streams::kHold : output == kCloseOutput ? Streams::kClose : Streams::kRead;
    return s;
  }
  static StreamReader::Mode ReaderMode(Streams::Kind k) {
    return k == Streams::kHold ? StreamReader::kHold
           : k == Streams::kSlow ? StreamReader::kSlow
           : k == Streams::kClose ? StreamReader::kClose
                                  : StreamReader::kRead;
  }

  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = -1;
  std::unique_ptr<StreamReader> out_, err_;
};

}  // namespace nstest
