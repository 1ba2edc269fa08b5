// The working folder of the installed program: the user's own folder, where it is, and
// its seeding from the installed data folder.
#include <sys/stat.h>

#include "demo/work_folder.h"
#include "platform/paths.h"
#include "tests/demo/lumora_fixture.h"

namespace lumoratest {
namespace {

// Each test gets a fake installed data folder: a config.ini with CRLF line ends and two voice
// files that SeedWorkFolder copies into a user folder.
class WorkFolder : public Lumora {
 protected:
  void SetUp() override {
    Lumora::SetUp();
    data_ = Path("share/lumora");
    // The `mkdir -p` call makes share/lumora and its voice folder in one step.
    ASSERT_EQ(std::system(("mkdir -p '" + data_ + "/voice'").c_str()), 0);
    WriteFile(data_ + "/config.ini", "[LANGUE]\r\nLANGUE=CHINESE\r\n");
    WriteFile(data_ + "/voice/a.wav", "RIFF a");
    WriteFile(data_ + "/voice/b.wav", "RIFF b");
  }
  std::string data_;
};

TEST_F(WorkFolder, AFolderOfItsOwnIsMadeAndSeeded) {
  const std::string user = Path("home/.local/share/lumora");
  // An empty result means success. The nested user path is created before the files are copied.
  EXPECT_EQ(SeedWorkFolder(data_, user), "");
  EXPECT_EQ(ReadText(user + "/config.ini"), "[LANGUE]\r\nLANGUE=CHINESE\r\n");
  EXPECT_EQ(ReadText(user + "/voice/a.wav"), "RIFF a");
  EXPECT_EQ(ReadText(user + "/voice/b.wav"), "RIFF b");
}

// Seeding again keeps files the user changed or added, and restores only the missing b.wav.
TEST_F(WorkFolder, WhatTheUserHasIsKeptAndWhatIsMissingComesBack) {
  const std::string user = Path("mine");
  ASSERT_EQ(SeedWorkFolder(data_, user), "");
  WriteFile(user + "/config.ini", "[LANGUE]\r\nLANGUE=ENGLISH\r\n");
  WriteFile(user + "/Lumora.txt", "the user's log\n");
  ASSERT_EQ(std::remove((user + "/voice/b.wav").c_str()), 0);
  EXPECT_EQ(SeedWorkFolder(data_, user), "");
  EXPECT_EQ(ReadText(user + "/config.ini"), "[LANGUE]\r\nLANGUE=ENGLISH\r\n");
  EXPECT_EQ(ReadText(user + "/Lumora.txt"), "the user's log\n");
  EXPECT_EQ(ReadText(user + "/voice/b.wav"), "RIFF b");
}

TEST_F(WorkFolder, AFolderThatCannotBeMadeIsNamed) {
  // A regular file stands where a folder must be, so making file/lumora fails. The text names the
  // path, then " (" and the reason.
  WriteFile(Path("file"), "in the way");
  const std::string user = Path("file/lumora");
  const std::string text = U(SeedWorkFolder(data_, user));
  EXPECT_EQ(text.find("无法写入文件：" + user + " ("), 0u) << text;
  // A seed file that cannot be copied is named too.
  const std::string other = Path("other");
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  // Here the voice folder is blocked by a file. The error names other/voice, yet config.ini is
  // still copied, so seeding goes on after a failure.
  WriteFile(other + "/voice", "a file where the folder goes");
  const std::string copy = U(SeedWorkFolder(data_, other));
  EXPECT_EQ(copy.find("无法写入文件：" + other + "/voice"), 0u) << copy;
  EXPECT_EQ(ReadText(other + "/config.ini"), "[LANGUE]\r\nLANGUE=CHINESE\r\n") << "the rest is still seeded";
}

TEST_F(WorkFolder, TheUsersDataFolder) {
  const char* oldHome = std::getenv("HOME");
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  // The values are copied into strings because setenv may invalidate the pointers getenv returned.
  const std::string home = oldHome ? oldHome : "", xdg = oldXdg ? oldXdg : "";
  const struct {
    const char* home;
    const char* xdg;
    const char* folder;
  } cases[] = {
      {"/home/ann", nullptr, "/home/ann/.local/share/lumora"},
      {"/home/ann", "", "/home/ann/.local/share/lumora"},
      {"/home/ann", "relative/data", "/home/ann/.local/share/lumora"},  // only an absolute path counts
      {"/home/ann", "/srv/data", "/srv/data/lumora"},
  };
  for (const auto& c : cases) {
    setenv("HOME", c.home, 1);
    if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1);
    else unsetenv("XDG_DATA_HOME");
    // An unset, empty or relative XDG_DATA_HOME falls back to HOME/.local/share. An absolute one
    // is used directly with the name appended.
    EXPECT_EQ(PlatUserDataDir("lumora"), c.folder) << (c.xdg ? c.xdg : "(unset)");
  }
  // Both variables are put back as they were, so later tests see the original environment.
  if (oldHome) setenv("HOME", home.c_str(), 1);
  if (oldXdg) setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace lumoratest
