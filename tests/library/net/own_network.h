// A network of the test's own: a child process in a new network namespace whose loopback has
// the MTU of an Ethernet link and whose send buffers stay as small as on a real network (the
// usual loopback's 64 KB segments and megabyte buffers hide a slow peer), or keep the
// system's default sizes. The namespace's tcp_wmem is written only where it is the
// namespace's own: a test never changes the machine's settings.
#pragma once
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace nettest {

// Brings the loopback up with the given MTU; false when the system refuses.
inline bool LoopbackUp(int mtu) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return false;
  ifreq r{};
  std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(s, SIOCGIFFLAGS, &r) == 0;
  r.ifr_flags |= IFF_UP;
  ok = ok && ioctl(s, SIOCSIFFLAGS, &r) == 0;
  r.ifr_mtu = mtu;
  ok = ok && ioctl(s, SIOCSIFMTU, &r) == 0;
  close(s);
  return ok;
}

// Whether a kernel of this release (as uname gives it: "5.10.0-21-amd64") keeps tcp_wmem for
// each network namespace, as Linux does from 4.15 on; before, the setting is the host's.
inline bool TcpWmemIsPerNamespace(const char* release) {
  int major = 0, minor = 0;
  if (std::sscanf(release, "%d.%d", &major, &minor) != 2) return false;
  return major > 4 || (major == 4 && minor >= 15);
}

inline bool RunningKernelHasTcpWmemPerNamespace() {
  utsname u{};
  return uname(&u) == 0 && TcpWmemIsPerNamespace(u.release);
}

// Send buffers of at most 64 KB, as a slow link keeps them (the kernel sizes a connection's
// send buffer by what is in flight, which on a loopback without delay grows to megabytes).
inline bool SmallSendBuffers() {
  FILE* f = std::fopen("/proc/sys/net/ipv4/tcp_wmem", "w");
  if (!f) return false;
  bool ok = std::fputs("4096 16384 65536\n", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

enum SendBuffers { kSmallSendBuffers, kDefaultSendBuffers };

// Why a test skips when InOwnNetwork gave it no network.
inline const char kNoOwnNetwork[] =
    "this machine gives the test no network namespace of its own (no privilege for one, or a kernel before 4.15 "
    "whose tcp_wmem is the host's)";

// Runs body in a child process inside a network namespace of its own (loopback MTU 1500, send
// buffers of at most 64 KB or the default ones) and gives back what it returned: "" when all
// went well, else what went wrong. nullopt when this machine gives the test no namespace (no
// privilege for one, or small buffers asked of a kernel whose tcp_wmem is the host's); the
// caller skips then.
inline std::optional<std::string> InOwnNetwork(const std::function<std::string()>& body,
                                               SendBuffers buffers = kSmallSendBuffers) {
  int fds[2];
  if (pipe(fds) != 0) return std::string("no pipe");
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    const bool small = buffers == kSmallSendBuffers;
    if ((small && !RunningKernelHasTcpWmemPerNamespace()) || unshare(CLONE_NEWNET) != 0 || !LoopbackUp(1500) ||
        (small && !SmallSendBuffers()))
      out = "\x01";
    else
      out = body();
    size_t at = 0;
    while (at < out.size()) {
      ssize_t n = write(fds[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the test's child ended with status " + std::to_string(status);
  if (got == "\x01") return std::nullopt;
  return got;
}

}  // namespace nettest
