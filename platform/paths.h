// Fixed Windows paths of the system mapped onto the process's file system.
#pragma once
#include <string>

// "C:\x.txt", "c:\x" and "\x" name files under the current directory; "\" separators
// become "/". Other paths only get their separators turned.
std::string PlatMapPath(const char* windowsPath);

// The folder of the running program; empty when the system does not tell.
std::string PlatProgramDir();
// The user's own folder for the data of application app: $XDG_DATA_HOME/app when that is
// an absolute path, else $HOME/.local/share/app (the home from the password database when
// HOME is unset); empty when no home is known.
std::string PlatUserDataDir(const char* app);
