/*
 * EnterWorkFolder locates the installed data folder from the program's own folder, has
 * SeedWorkFolder copy it into the user's folder, and then changes the process's current directory.
 * It tries the user's folder first and falls back to the data folder. Both functions report only
 * through a returned status-line text built by CannotWriteText, which is empty when nothing
 * failed.
 */
#include "demo/work_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "demo/lumora_state.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

std::string SeedWorkFolder(const std::string& dataDir, const std::string& userDir) {
  std::error_code ec;
  fs::create_directories(userDir, ec);
  // create_directories succeeds without error when a plain file already holds the name, so the
  // is_directory test catches that case and reports ENOTDIR.
  if (ec || !fs::is_directory(userDir)) return CannotWriteText(userDir, ec ? ec.message() : std::strerror(ENOTDIR));
  std::string failure;
  fs::recursive_directory_iterator it(dataDir, ec), end;
  // A missing or unreadable data folder is not a failure; there is simply nothing to copy.
  if (ec) return std::string();  // nothing to seed from
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path rel = fs::relative(it->path(), dataDir, ec);
    if (ec) break;
    const fs::path to = fs::path(userDir) / rel;
    std::error_code e;
    if (it->is_directory(e)) {
      fs::create_directories(to, e);
    } else if (it->is_regular_file(e) && !fs::exists(fs::symlink_status(to, e))) {
      // symlink_status does not follow links, so a dangling link at the target counts as present
      // and is left alone.
      fs::copy_file(it->path(), to, e);
    } else {
      continue;
    }
    // Only the first failure is kept, and the walk goes on copying the remaining files.
    if (e && failure.empty()) failure = CannotWriteText(to.string(), e.message());
  }
  return failure;
}

std::string EnterWorkFolder() {
  const std::string bin = PlatProgramDir();
  if (bin.empty()) return std::string();
  const std::string data = bin + "/" LUMORA_DATA_FROM_BIN;
  // Without a readable config.ini the program keeps the current directory and reports nothing.
  if (access((data + "/config.ini").c_str(), R_OK) != 0) return std::string();  // the build tree
  const std::string user = PlatUserDataDir("lumora");
  std::string failure =
      user.empty() ? CannotWriteText("~/.local/share/lumora", std::strerror(ENOENT)) : SeedWorkFolder(data, user);
  // On success the seeding failure, if any, is still returned.
  if (!user.empty() && chdir(user.c_str()) == 0) return failure;
  if (failure.empty()) failure = CannotWriteText(user, std::strerror(errno));
  // The texts and voices still come from the data folder; what Lumora writes there fails
  // and says so.
  if (chdir(data.c_str()) != 0) failure = CannotWriteText(data, std::strerror(errno));
  return failure;
}
