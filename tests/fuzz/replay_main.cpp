// Runs a fuzz target's function once over every file of the folders named on the command
// line (folders that do not exist are skipped), and once over an empty input. A crash or a
// sanitizer report fails the run.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

std::vector<std::string> FilesOf(const std::string& dir) {
  std::vector<std::string> files;
  DIR* d = opendir(dir.c_str());
  if (!d) return files;
  while (dirent* e = readdir(d)) {
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}
}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  int runs = 0;
  // libFuzzer hands an empty input as a valid pointer with size 0; so does the replay.
  static const uint8_t kNothing[1] = {0};
  LLVMFuzzerTestOneInput(kNothing, 0);
  for (int i = 1; i < argc; ++i) {
    for (const std::string& path : FilesOf(argv[i])) {
      std::vector<uint8_t> input;
      if (!ReadFile(path, &input)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
      }
      std::fprintf(stderr, "%s (%zu bytes)\n", path.c_str(), input.size());
      // A copy of exactly the input's size, so reads past it are caught.
      std::vector<uint8_t> exact(input);
      LLVMFuzzerTestOneInput(exact.empty() ? kNothing : exact.data(), exact.size());
      ++runs;
    }
  }
  std::fprintf(stderr, "%d inputs ran\n", runs);
  return 0;
}
