/*
 * Drives POSIX serial ports in raw 8N1 mode on non-blocking descriptors: each read or write loops
 * on the system call and waits in poll for what is left of one overall time-out. PlatSerialPath
 * picks the device from an environment override or the ttyS numbering, PlatSerialOpen claims and
 * configures it, and the remaining calls take the descriptor it returned.
 */
#include "platform/serial.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/clock.h"

namespace {
// Only these rates have a termios constant here; any other rate makes PlatSerialOpen fail before
// the port is touched.
bool SpeedOf(uint32_t baud, speed_t* out) {
  switch (baud) {
    case 9600: *out = B9600; return true;
    case 19200: *out = B19200; return true;
    case 38400: *out = B38400; return true;
    case 57600: *out = B57600; return true;
    case 115200: *out = B115200; return true;
    case 230400: *out = B230400; return true;
    case 460800: *out = B460800; return true;
    case 921600: *out = B921600; return true;
    default: return false;
  }
}

// The unsigned subtraction stays right across a wrap of the millisecond tick: start 0xFFFFFFF0 and
// a tick of 0x10 give 32 ms spent.
int Remaining(uint32_t start, int timeoutMs) {
  uint32_t spent = PlatTickMs() - start;
  return spent >= static_cast<uint32_t>(timeoutMs) ? 0 : timeoutMs - static_cast<int>(spent);
}
}  // namespace

std::string PlatSerialPath(int port) {
  if (port < 1 || port > 32) return std::string();
  char var[24];
  std::snprintf(var, sizeof var, "KESTRUM_COM%d", port);
  const char* env = std::getenv(var);
  if (env && *env) return env;
  char path[24];
  // Port 1 maps to /dev/ttyS0.
  std::snprintf(path, sizeof path, "/dev/ttyS%d", port - 1);
  return path;
}

int PlatSerialOpen(const char* path, uint32_t baud) {
  speed_t speed;
  if (!path || !*path || !SpeedOf(baud, &speed)) return -1;
  // O_NONBLOCK keeps open from waiting on modem lines and makes each read and write return at
  // once; O_NOCTTY keeps the port from becoming the controlling terminal.
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  // TIOCEXCL makes further opens of the port fail while this descriptor holds it.
  if (ioctl(fd, TIOCEXCL) != 0 || tcgetattr(fd, &t) != 0) {
    close(fd);
    return -1;
  }
  cfmakeraw(&t);
  t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  // With VMIN and VTIME both zero, a read returns at once with whatever is buffered; every wait is
  // done by poll instead.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0 || tcsetattr(fd, TCSANOW, &t) != 0) {
    close(fd);
    return -1;
  }
  // Bytes that were pending before the port was claimed are discarded.
  tcflush(fd, TCIOFLUSH);
  return fd;
}

int PlatSerialPurge(int fd) { return fd >= 0 && tcflush(fd, TCIOFLUSH) == 0 ? 0 : -1; }

int PlatSerialPurgeInput(int fd) { return fd >= 0 && tcflush(fd, TCIFLUSH) == 0 ? 0 : -1; }

int PlatSerialWrite(int fd, const uint8_t* bytes, int len, int timeoutMs) {
  // A bad argument counts as nothing written (0), unlike PlatSerialRead, which answers -1.
  if (fd < 0 || !bytes || len <= 0) return 0;
  const uint32_t start = PlatTickMs();
  int done = 0;
  while (done < len) {
    ssize_t n = write(fd, bytes + done, static_cast<size_t>(len - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the output buffer is full: wait for room, but only for the time left.
    if (n < 0 && errno != EAGAIN) break;
    int left = Remaining(start, timeoutMs);
    pollfd p{fd, POLLOUT, 0};
    if (left == 0 || poll(&p, 1, left) <= 0) break;
  }
  return done;
}

int PlatSerialRead(int fd, uint8_t* buf, int len, int timeoutMs) {
  if (fd < 0 || !buf || len <= 0) return -1;
  const uint32_t start = PlatTickMs();
  int got = 0;
  while (got < len) {
    ssize_t n = read(fd, buf + got, static_cast<size_t>(len - got));
    if (n > 0) {
      got += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A hung-up pseudo-terminal reports EIO; treat it like a silent line until the time-out.
    int left = Remaining(start, timeoutMs);
    if (left == 0) break;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r <= 0) break;
    // A hung-up line makes poll return at once without data; sleeping at most 5 ms keeps the loop
    // from spinning hard until the time-out ends.
    if (p.revents & (POLLHUP | POLLERR) && !(p.revents & POLLIN)) {
      PlatSleepMs(left < 5 ? left : 5);
    }
  }
  return got;
}

void PlatSerialClose(int fd) {
  if (fd >= 0) close(fd);
}
