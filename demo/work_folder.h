// Lumora's working folder: where it reads "config.ini" and its voice prompts and writes
// "Lumora.txt", the template files and "Q7Debug.txt". The program as installed works in a
// folder of the user's own, seeded from the installed data folder; run from its build tree
// it works in the current directory.
#pragma once
#include <string>

// Copies into userDir (made with its parents when missing) every file under dataDir that
// userDir lacks; files already there, a "config.ini" the user changed among them, are
// kept. Empty when done, else the status-line text of the first failure.
std::string SeedWorkFolder(const std::string& dataDir, const std::string& userDir);

// When the program is installed (its data folder, "LUMORA_DATA_FROM_BIN" from the program's
// folder, holds "config.ini"): seeds the user's folder and makes it the current directory,
// or, when the user's folder cannot be made, the data folder itself, read only. Returns the
// status-line text of a failure, empty when all is well or when run from the build tree.
std::string EnterWorkFolder();
