// Every GBK text in the sources stands as a named constant with its readable form on the line
// above, as `// "…"` in UTF-8 with the literal's own C escapes: the readable form turned into
// GBK must give the constant's bytes, and no GBK byte escape stands without such a form.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The bytes of the C escapes in text (the inside of one literal or of a readable form):
// \xHH... takes every hex digit that follows, as the compiler does. False on an escape the
// compiler would refuse or that these texts never use.
bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out->push_back(text[i]);
      continue;
    }
    if (++i >= text.size()) return false;
    char c = text[i];
    switch (c) {
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case '\\': case '"': case '\'': case '?': out->push_back(c); break;
      case 'x': {
        unsigned value = 0;
        size_t digits = 0;
        while (i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
          const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text[++i])));
          value = value * 16 + static_cast<unsigned>(d <= '9' ? d - '0' : d - 'a' + 10);
          if (++digits > 2) return false;  // out of range for a char
        }
        if (digits == 0) return false;
        out->push_back(static_cast<char>(value));
        break;
      }
      default: return false;
    }
  }
  return true;
}

// UTF-8 into GBK (code page 936) with the C library's iconv; false when a character has no
// GBK form.
bool ToGbk(const std::string& utf8, std::string* gbk) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = utf8;
  std::vector<char> buf(in.size() * 2 + 4);
  char* src = in.data();
  size_t left = in.size();
  char* dst = buf.data();
  size_t room = buf.size();
  const bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0;
  iconv_close(cd);
  if (ok) gbk->assign(buf.data(), static_cast<size_t>(dst - buf.data()));
  return ok;
}

// The inside of every string literal on a line, in order.
std::vector<std::string> Literals(const std::string& line) {
  static const std::regex kLiteral(R"re("((?:[^"\\]|\\.)*)")re");
  std::vector<std::string> out;
  for (std::sregex_iterator it(line.begin(), line.end(), kLiteral), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

bool HasGbkEscape(const std::string& line) {
  static const std::regex kGbkByte(R"(\\x[89A-Fa-f][0-9A-Fa-f])");
  return std::regex_search(line, kGbkByte);
}

// The faults of one source text, each as "name:line: what".
std::vector<std::string> CheckSource(const std::string& name, const std::string& text) {
  static const std::regex kReadable(R"re(^\s*// "(.*)"\s*$)re");
  static const std::regex kConstant(R"(^\s*(static\s+)?(constexpr|const)\s+char\s+\w+\[\w*\]\s*=)");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::vector<bool> covered(lines.size(), false);
  std::vector<std::string> faults;
  auto fault = [&](size_t at, const std::string& what) {
    faults.push_back(name + ":" + std::to_string(at + 1) + ": " + what);
  };
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    std::smatch readable;
    if (!std::regex_match(lines[i], readable, kReadable) || !std::regex_search(lines[i + 1], kConstant)) continue;
    // The constant's literals run to the line that ends it.
    std::string bytes, piece;
    bool ok = true;
    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      covered[j] = true;
      const size_t eq = j == i + 1 ? lines[j].find('=') : 0;
      for (const std::string& lit : Literals(lines[j].substr(eq))) {
        ok = ok && Unescape(lit, &piece);
        bytes += piece;
      }
      if (lines[j].find(';') != std::string::npos) break;
    }
    std::string wanted, gbk;
    if (!ok || !Unescape(readable[1], &wanted)) {
      fault(i, "an escape the check cannot read");
    } else if (!ToGbk(wanted, &gbk)) {
      fault(i, "the readable form has no GBK form");
    } else if (gbk != bytes) {
      fault(i, "the readable form does not give the constant's bytes");
    }
    i = j;
  }
  for (size_t i = 0; i < lines.size(); ++i)
    if (!covered[i] && HasGbkEscape(lines[i])) fault(i, "a GBK escape without its readable form above it");
  return faults;
}

TEST(GbkTexts, TheCheckFindsEachFault) {
  struct Case {
    const char* source;
    const char* fault;  // nullptr: none
  } cases[] = {
      {"// \"包数据不够:%d\\n\"\nconstexpr char kA[] = \"\\xB0\\xFC\\xCA\\xFD\\xBE\\xDD\\xB2\\xBB\\xB9\\xBB:%d\\n\";\n",
       nullptr},
      // A literal continued on the next line.
      {"// \"其他错误\"\nconstexpr char kA[] =\n    \"\\xC6\\xE4\\xCB\\xFB\"\n    \"\\xB4\\xED\\xCE\\xF3\";\n", nullptr},
      {"// \"其他错误\"\nconstexpr char kA[] = \"\\xC6\\xE4\\xCB\\xFB\\xB4\\xED\\xCE\\xF4\";\n",
       "does not give the constant's bytes"},
      {"// \"其他错误\\n\"\nconstexpr char kA[] = \"\\xC6\\xE4\\xCB\\xFB\\xB4\\xED\\xCE\\xF3\";\n",
       "does not give the constant's bytes"},  // the readable form keeps the literal's \n
      {"  WriteDebugLog(\"\\xC6\\xE4\\xCB\\xFB:%d\\n\", n);\n", "without its readable form"},
      {"// other words\nconstexpr char kA[] = \"\\xC6\\xE4\";\n", "without its readable form"},
      {"// \"😀\"\nconstexpr char kA[] = \"\\x80\";\n", "has no GBK form"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> faults = CheckSource("t.cpp", c.source);
    if (!c.fault) {
      EXPECT_TRUE(faults.empty()) << c.source << faults.front();
    } else {
      ASSERT_EQ(faults.size(), 1u) << c.source;
      EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
    }
  }
}

TEST(GbkTexts, EveryGbkTextOfTheLibraryAndTheDemoReadsAsItsBytes) {
  const fs::path root = KESTRUM_SOURCE_DIR;
  std::vector<std::string> faults;
  int readable = 0;
  for (const char* top : {"library", "demo"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const fs::path& p = entry.path();
      if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
      const std::string rel = fs::relative(p, root).generic_string();
      std::ifstream f(p, std::ios::binary);
      std::stringstream text;
      text << f.rdbuf();
      for (const std::string& fault : CheckSource(rel, text.str())) faults.push_back(fault);
      readable += text.str().find("// \"") != std::string::npos;
    }
  }
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  EXPECT_GT(readable, 0) << "no source was read under " << root;
}

}  // namespace
