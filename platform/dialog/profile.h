// Reads of a profile file ("config.ini"): [sections] of key=value lines, with the rules the
// demo relies on: sections and keys case-insensitive, blanks around keys and values
// dropped, a value in matching quotes unquoted, the default when the file, the section or
// the key is missing, and the result cut to the buffer (size - 1 characters).
#pragma once
#include <string>

namespace dialog {

std::string ProfileString(const std::string& section, const std::string& key, const std::string& def,
                          const std::string& gbkPath, int bufSize);

}  // namespace dialog
