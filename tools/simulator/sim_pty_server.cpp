/*
 * Serves a Module on the master side of a pseudo-terminal from a background thread. Start opens
 * and configures the pair, marks the module's fingerprint data phases as serial under the module
 * lock, then starts Run. Run polls the master, feeds each read to the module, and writes every
 * output after its delay. Stop sets the flag, joins the thread, and only then closes both
 * descriptors.
 */
#include "tools/simulator/sim_pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace sim {

bool PtyServer::Start() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) return false;
  // Close-on-exec keeps child processes from inheriting the master.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // Non-blocking, so a write to a full line returns instead of stalling Run past Stop.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL, 0) | O_NONBLOCK);
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
    close(master_);
    master_ = -1;
    return false;
  }
  const char* name = ptsname(master_);
  path_ = name ? name : "";
  slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    close(master_);
    master_ = -1;
    return false;
  }
  termios t{};
  if (tcgetattr(slave_, &t) == 0) {
    // Raw mode passes bytes unaltered, with no echo, line editing or CR/NL translation.
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
  }
  {
    std::lock_guard<std::mutex> g(module_.lock());
    module_.fpSerial = true;
  }
  // Reset so the server can be started again after Stop.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void PtyServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // The descriptors are closed only after the join, so Run never uses a closed one.
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  slave_ = master_ = -1;
}

uint32_t PtyServer::Baud() const {
  termios t{};
  if (slave_ < 0 || tcgetattr(slave_, &t) != 0) return 0;
  // Rates not listed here give 0.
  switch (cfgetospeed(&t)) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
  }
}

void PtyServer::Run() {
  std::vector<uint8_t> buf(4096);
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    // The 20 ms timeout bounds how long Stop waits for Run to notice the flag.
    if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
    ssize_t n = read(master_, buf.data(), buf.size());
    if (n <= 0) continue;
    std::vector<Output> out;
    module_.Feed(buf.data(), static_cast<size_t>(n), &out);
    for (const Output& o : out) {
      // The delay is slept on the server thread, so later host bytes wait behind it.
      if (o.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
      // The line takes a few KB at a time; a host that stops reading never blocks Stop().
      size_t done = 0;
      while (done < o.bytes.size() && !stop_) {
        ssize_t w = write(master_, o.bytes.data() + done, o.bytes.size() - done);
        if (w > 0) {
          done += static_cast<size_t>(w);
          continue;
        }
        pollfd q{master_, POLLOUT, 0};
        // Nothing was written; wait up to 20 ms for room, then check stop_ again.
        poll(&q, 1, 20);
      }
    }
  }
}

}  // namespace sim
