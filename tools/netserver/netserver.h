// Example server on the library's socket calls: a few accept loops (a peer that sends half a
// packet holds one of them for about three seconds), one thread per connection.
// It answers a net packet with a packet of the same command and data, a WebSocket text with
// the same text (a terminal text with its command and value), and an HTTP request with the
// test page for "/" and an echo of method, target and body otherwise (HEAD: the headers
// alone). A request too large for the library's areas gets "413 Content Too Large", one
// that is broken or incomplete "400 Bad Request", each with a short text, and the
// connection ends.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace netserver {

class Server {
 public:
  ~Server();
  // Listens on port (0: any free port); false when the port cannot be had.
  bool Start(int port);
  // Print every event on standard output as it happens.
  void SetVerbose(bool on) { verbose_ = on; }
  void Stop();
  int Port() const { return port_; }
  // What peers sent, in order: "NET:<cmd>,<sn>,<data>", "WS:<text>", "HTTP:<method> <target> <body>",
  // "ERR:<kind>:<code>" for a refused message (a refused net packet is answered with command 0xFE and
  // the text "ERROR:<code>").
  std::vector<std::string> Events();
  // Waits (at most timeoutMs) for an event that begins with prefix; the event or "".
  std::string WaitFor(const std::string& prefix, int timeoutMs);
  // Connections served to their end.
  int Finished() const { return finished_; }

 private:
  void AcceptLoop();
  void Serve(int sock, std::string info);
  void ServeNetPack(int sock, const std::string& info);
  void ServeWebSocket(int sock);
  void ServeHttp(int sock, const std::string& info);
  // Answers a refused HTTP request (its library code) and ends the connection cleanly.
  void RefuseHttp(int sock, int code);
  bool WaitReadable(int sock);
  void Record(const std::string& e);

  bool verbose_ = false;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> finished_{0};
  std::vector<std::thread> acceptThreads_;
  std::mutex mu_;
  std::condition_variable cv_;
  int active_ = 0;  // connections being served (guarded by mu_)
  std::vector<std::string> events_;
};

// The page served for "/": opens a WebSocket back to the server, exchanges two texts and
// reports what came back as a last text "RESULT:<echo 1>|<echo 2>".
const char* TestPage();

}  // namespace netserver
