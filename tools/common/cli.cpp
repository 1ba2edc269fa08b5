/*
 * Matches a program's argv against a table of options registered beforehand with Flag, Int and
 * Text, each holding a typed pointer where its value goes. Parse walks the words once: it handles
 * "--" and the help and version words, splits "--name=value", looks the name up in the table, and
 * hands names it does not know to TakePassedOn, which checks them against the lists set by PassOn.
 * Words that are not options are collected as operands. Every refusal goes through Refuse, which
 * prints to err_ and gives 2, so options and PassOn must be set up before Parse, and operands()
 * and passedOn() read after it.
 */
#include "tools/common/cli.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

bool ParseInt(const char* text, long lo, long hi, long* out) {
  // The first check after the optional sign needs a digit, so "", "-", "+" and " 5" fail here,
  // although strtol would take them (giving 0 or skipping the blank).
  if (!text) return false;
  // strtol would also take leading blanks; a value is its digits alone, with a sign at most.
  const char* digits = (*text == '-' || *text == '+') ? text + 1 : text;
  if (*digits < '0' || *digits > '9') return false;
  // errno is cleared first so that an ERANGE seen below comes from this strtol call and not from
  // an earlier one.
  errno = 0;
  char* end = nullptr;
  // For example, "-12" with lo -20 and hi 20 gives -12, "5x" stops at 'x' and fails the end check,
  // and a twenty-digit number sets ERANGE; on any failure *out is left unchanged.
  long v = std::strtol(text, &end, 10);
  if (errno == ERANGE || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

Parser::Parser(const char* program, const char* operands, const char* about)
    : program_(program), operandsLine_(operands), about_(about) {}

void Parser::Flag(const char* name, const char* help, bool* target) {
  // The target is kept as void*, and Parse casts it back according to Kind, so the pointer passed
  // must be of the type the registering method names.
  options_.push_back({name, "", help, Kind::kFlag, 0, 0, target});
}

void Parser::Int(const char* name, const char* value, const char* help, long lo, long hi, int* target) {
  options_.push_back({name, value, help, Kind::kInt, lo, hi, target});
}

void Parser::Text(const char* name, const char* value, const char* help, std::string* target) {
  options_.push_back({name, value, help, Kind::kText, 0, 0, target});
}

void Parser::Operand(const char* name, const char* help) { operandHelp_.emplace_back(name, help); }

void Parser::PassOn(const std::vector<std::string>& withValue, const std::vector<std::string>& flags,
                    const char* help) {
  // Each call replaces the earlier lists instead of adding to them.
  passValued_ = withValue;
  passFlags_ = flags;
  passHelp_ = help;
}

const Parser::Option* Parser::Find(const std::string& name) const {
  // Linear search in the order of registration: if a name is registered twice, the first entry
  // wins.
  for (const Option& o : options_)
    if (o.name == name) return &o;
  return nullptr;
}

int Parser::Refuse(const std::string& what) const {
  std::fprintf(err_, "%s: %s\n", program_.c_str(), what.c_str());
  // It returns 2 so that a caller can return the result of Refuse straight from main.
  return 2;
}

bool Parser::IntOperand(const char* name, const std::string& text, long lo, long hi, int* out) const {
  long v = 0;
  if (!ParseInt(text.c_str(), lo, hi, &v)) {
    Refuse(std::string(name) + " '" + text + "': not a whole number from " + std::to_string(lo) + " to " +
           std::to_string(hi));
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

int Parser::TakePassedOn(const std::string& word, int argc, char** argv, int* i) {
  // Strips two dashes or one and then splits at '=': "--platform=x" gives the name "platform" and
  // the value "x", and "-reverse" gives "reverse" with no value.
  std::string bare = word.substr(word.compare(0, 2, "--") == 0 ? 2 : 1), value;
  const size_t eq = bare.find('=');
  const bool inlineValue = eq != std::string::npos;
  if (inlineValue) {
    value = bare.substr(eq + 1);
    bare.erase(eq);
  }
  auto listed = [&bare](const std::vector<std::string>& names) {
    for (const std::string& n : names)
      if (n == bare) return true;
    return false;
  };
  const bool valued = listed(passValued_);
  if (!valued && !listed(passFlags_)) return -1;
  // The word as typed, up to any '=', so that messages name the option the way the user wrote it.
  const std::string given = word.substr(0, word.find('='));
  if (!valued) {
    if (inlineValue) return Refuse(given + " takes no value");
    // Stored with a single dash however many were typed, which is the form the library reads.
    passedOn_.push_back("-" + bare);
    return 0;
  }
  if (!inlineValue) {
    if (*i + 1 >= argc) return Refuse(given + " needs a value");
    // Moves the caller's index past the value, so Parse does not read the value again as an
    // operand or an option.
    value = argv[++*i];
  }
  passedOn_.push_back("-" + bare);
  passedOn_.push_back(value);
  return 0;
}

void Parser::PrintHelp() const {
  std::fprintf(out_, "usage: %s%s%s%s\n%s\n\n", program_.c_str(), options_.empty() ? "" : " [OPTION]...",
              operandsLine_.empty() ? "" : " ", operandsLine_.c_str(), about_.c_str());
  auto line = [this](const std::string& left, const std::string& help) {
    std::fprintf(out_, "  %-24s %s\n", left.c_str(), help.c_str());
  };
  for (const auto& o : operandHelp_) line(o.first, o.second);
  for (const Option& o : options_) line(o.value.empty() ? o.name : o.name + " " + o.value, o.help);
  line("--help", "prints this help and exits");
  line("--version", "prints the library's version and exits");
  if (!passHelp_.empty()) std::fprintf(out_, "\n%s\n", passHelp_.c_str());
}

int Parser::Parse(int argc, char** argv, const char* version, size_t maxOperands) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    long number = 0;
    // "--" ends the options; a negative number is an operand, refused by its own range.
    bool isOption = !optionsEnd && word.size() > 1 && word[0] == '-' &&
                    !(maxOperands > 0 && ParseInt(word.c_str(), LONG_MIN, LONG_MAX, &number));
    // Once "--" has been seen, optionsEnd makes every later word an operand, "--help" included,
    // and "--" itself is not kept.
    if (!optionsEnd && word == "--") {
      optionsEnd = true;
      continue;
    }
    if (!isOption) {
      if (operands_.size() >= maxOperands) return Refuse("unexpected argument '" + word + "' (--help lists the usage)");
      operands_.push_back(word);
      continue;
    }
    if (word == "--help" || word == "-h") {
      PrintHelp();
      return 0;
    }
    if (word == "--version") {
      std::fprintf(out_, "%s (libkestrum %s)\n", program_.c_str(), version);
      return 0;
    }
    std::string name = word, value;
    bool inlineValue = false;
    size_t eq = word.find('=');
    // Only a two-dash word is split at '='; "-name=value" stays whole, so Find misses it and
    // TakePassedOn splits it instead.
    if (word.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
      inlineValue = true;
    }
    const Option* o = Find(name);
    if (!o) {
      const int passed = TakePassedOn(word, argc, argv, &i);
      if (passed == 0) continue;
      if (passed > 0) return passed;
      return Refuse("unknown option '" + name + "' (--help lists them)");
    }
    if (o->kind == Kind::kFlag) {
      if (inlineValue) return Refuse(name + " takes no value");
      *static_cast<bool*>(o->target) = true;
      continue;
    }
    if (!inlineValue) {
      // The next word is taken as the value even if it begins with '-'.
      if (i + 1 >= argc) return Refuse(name + " needs a value " + o->value);
      value = argv[++i];
    }
    if (o->kind == Kind::kText) {
      *static_cast<std::string*>(o->target) = value;
      continue;
    }
    // number is reused here; for an Int option it receives the checked value, which is then stored
    // through the int target.
    if (!ParseInt(value.c_str(), o->lo, o->hi, &number))
      return Refuse(name + " '" + value + "': not a whole number from " + std::to_string(o->lo) + " to " +
                    std::to_string(o->hi));
    *static_cast<int*>(o->target) = static_cast<int>(number);
  }
  // -1 tells main to carry on, as opposed to the 0 or 2 exit status returned earlier.
  return -1;
}

}  // namespace cli
