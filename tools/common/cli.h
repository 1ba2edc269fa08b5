// Command-line options of our programs: one table per program, so that every program answers
// --help with every option on a line of its own, --version with the library's version, and
// refuses an unknown option or a value outside its range in one line with status 2.
#ifndef KESTRUM_TOOLS_COMMON_CLI_H
#define KESTRUM_TOOLS_COMMON_CLI_H

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// A whole decimal integer from lo to hi: no sign-only, empty or trailing text, no wrap-around.
bool ParseInt(const char* text, long lo, long hi, long* out);

class Parser {
 public:
  // program: the name in messages; operands: the words after the options in the usage line
  // ("[PORT]"); about: one line on what the program does.
  Parser(const char* program, const char* operands, const char* about);

  void Flag(const char* name, const char* help, bool* target);
  void Int(const char* name, const char* value, const char* help, long lo, long hi, int* target);
  void Text(const char* name, const char* value, const char* help, std::string* target);
  // A line under the options that describes an operand.
  void Operand(const char* name, const char* help);
  // Options of a library the program starts after reading its own (Qt's "-platform NAME",
  // "-reverse"), named without dashes: taken with one dash or two, a value as the next word or
  // after "=", and kept in passedOn() as that library reads them (one dash, the value a word of
  // its own). --help prints help under the options.
  void PassOn(const std::vector<std::string>& withValue, const std::vector<std::string>& flags, const char* help);

  // Reads argv. Words that are not options land in operands() (at most maxOperands of them).
  // Returns -1 when the program goes on, otherwise the status main returns: 0 after --help or
  // --version (version: the library's version text), 2 after a refusal, which it printed.
  int Parse(int argc, char** argv, const char* version, size_t maxOperands = 0);

  const std::vector<std::string>& operands() const { return operands_; }
  const std::vector<std::string>& passedOn() const { return passedOn_; }
  // Where help and version (out) and refusals (err) go; standard output and error by default.
  void SetStreams(std::FILE* out, std::FILE* err) { out_ = out, err_ = err; }

  // Prints "program: what" and returns 2.
  int Refuse(const std::string& what) const;
  // Converts an operand as Int converts an option's value; false after printing the refusal.
  bool IntOperand(const char* name, const std::string& text, long lo, long hi, int* out) const;

 private:
  enum class Kind { kFlag, kInt, kText };
  struct Option {
    std::string name, value, help;
    Kind kind;
    long lo, hi;
    void* target;
  };
  const Option* Find(const std::string& name) const;
  // Takes argv[*i] (and its value) when it is an option to pass on: 0 taken, 2 refused, -1
  // not one of them.
  int TakePassedOn(const std::string& word, int argc, char** argv, int* i);
  void PrintHelp() const;

  std::string program_, operandsLine_, about_;
  std::vector<Option> options_;
  std::vector<std::pair<std::string, std::string>> operandHelp_;
  std::vector<std::string> operands_;
  std::vector<std::string> passValued_, passFlags_, passedOn_;
  std::string passHelp_;
  std::FILE* out_ = stdout;
  std::FILE* err_ = stderr;
};

}  // namespace cli

#endif
