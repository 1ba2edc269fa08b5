// Fixed Windows paths of the system mapped onto the process's file system.
#pragma once
#include <string>

// "C:\x.txt", "c:\x" and "\x" name files under the current directory; "\" separators
// become "/". Other paths only get their separators turned.
std::string PlatMapPath(const char* windowsPath);
