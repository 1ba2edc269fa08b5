/*
 * Reads one value from an INI-style file by section and key, both matched without regard to case.
 * Blank lines and lines starting with ';' are skipped, and one pair of matching quotes is
 * stripped. When the file or key is missing the default is used instead, and the result is cut to
 * fit a buffer of bufSize bytes that includes its terminator.
 */
#include "platform/dialog/profile.h"

#include <strings.h>

#include <cstdio>

#include "platform/dialog/gbk.h"

namespace dialog {

namespace {
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string Cut(std::string s, int bufSize) {
  // Example: bufSize 10 leaves at most 9 bytes, while 0 or a negative size gives an empty text.
  size_t room = bufSize > 0 ? static_cast<size_t>(bufSize - 1) : 0;
  if (s.size() > room) s.resize(room);
  return s;
}

// The value of key in section, or false when either is missing.
bool Lookup(FILE* f, const std::string& section, const std::string& key, std::string* value) {
  std::string line;
  bool inSection = false;
  int c = 0;
  while (c != EOF) {
    line.clear();
    while ((c = std::fgetc(f)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t end = t.find(']');
      // A header without ']' takes the rest of the line as its name. Each matching header switches
      // matching on again, so a repeated section is searched as well.
      inSection = SameText(Trim(t.substr(1, end == std::string::npos ? std::string::npos : end - 1)), section);
      continue;
    }
    if (!inSection) continue;
    size_t eq = t.find('=');
    // The first line in a matching section with this key wins, and lines without '=' are passed
    // over.
    if (eq == std::string::npos || !SameText(Trim(t.substr(0, eq)), key)) continue;
    std::string v = Trim(t.substr(eq + 1));
    // Quotes go only when both ends match: "abc" in double quotes gives abc, but a value opening
    // with a double quote and closing with a single quote stays as it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    *value = v;
    return true;
  }
  return false;
}
}  // namespace

std::string ProfileString(const std::string& section, const std::string& key, const std::string& def,
                          const std::string& gbkPath, int bufSize) {
  FILE* f = std::fopen(NativePath(gbkPath).c_str(), "rb");
  if (!f) return Cut(def, bufSize);
  std::string value;
  bool found = Lookup(f, section, key, &value);
  std::fclose(f);
  return Cut(found ? value : def, bufSize);
}

}  // namespace dialog
