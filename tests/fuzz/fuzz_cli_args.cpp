// The programs' command lines: the input is split at NUL bytes into words, read by a parser
// with every kind of option and operand. Whatever the words, a parse ends in going on, 0 or 2;
// every accepted number lies in its range and is written as digits with a sign at most.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/common/cli.h"

namespace {
bool Digits(const std::string& s) {
  size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"prog"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);

  // The texts the parser prints are not what is under test.
  static std::FILE* quiet = std::fopen("/dev/null", "w");
  int port = -7, count = -7;
  bool flag = false;
  std::string text;
  cli::Parser p("prog", "[N]", "A command line under test.");
  p.Int("--port", "PORT", "a port", 0, 65535, &port);
  p.Int("--count", "N", "a count", -5, 5, &count);
  p.Flag("--flag", "a flag", &flag);
  p.Text("--text", "TEXT", "a text", &text);
  p.Operand("N", "a number");
  if (quiet) p.SetStreams(quiet, quiet);
  int status = p.Parse(static_cast<int>(argv.size()), argv.data(), "0.00", 2);
  if (status != -1 && status != 0 && status != 2) std::abort();
  if (status == -1) {
    if (port != -7 && (port < 0 || port > 65535)) std::abort();
    if (count != -7 && (count < -5 || count > 5)) std::abort();
    if (p.operands().size() > 2) std::abort();
    for (const std::string& w : p.operands()) {
      int v = 0;
      if (p.IntOperand("N", w, 1, 9, &v) && (v < 1 || v > 9 || !Digits(w))) std::abort();
    }
  }
  for (const std::string& w : words) {
    long v = 0;
    if (cli::ParseInt(w.c_str(), -1000, 1000, &v) && (v < -1000 || v > 1000 || !Digits(w))) std::abort();
  }
  return 0;
}
