// kestrum-fuzz-seeds OUTDIR: writes every registered target's seeds below OUTDIR.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/fuzz/seed_maker.h"

namespace {
// A function-local static, so the list already exists when SeedMaker constructors in other files
// append to it during static initialization; the order of targets across files is whatever that
// initialization order turns out to be.
std::vector<std::pair<std::string, SeedMakerFun>>& Makers() {
  static std::vector<std::pair<std::string, SeedMakerFun>> makers;
  return makers;
}

struct DirSink : SeedSink {
  std::string dir;
  bool ok = true;
  // Writes the bytes to dir/file; ok stays false after the first failed open or short write, and
  // main ends with status 1 once the current maker returns.
  void Add(const std::string& file, const std::vector<uint8_t>& bytes) override {
    std::string path = dir + "/" + file;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ok = false;
    if (f) std::fclose(f);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  }
};
}  // namespace

SeedMaker::SeedMaker(const char* target, SeedMakerFun fun) { Makers().emplace_back(target, fun); }

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrum-fuzz-seeds OUTDIR\n");
    return 2;
  }
  std::string out = argv[1];
  // The result of mkdir is ignored: an existing folder is reused, and a folder that cannot be made
  // shows up as failed writes.
  mkdir(out.c_str(), 0755);
  for (auto& m : Makers()) {
    DirSink sink;
    sink.dir = out + "/" + m.first;
    mkdir(sink.dir.c_str(), 0755);
    m.second(sink);
    if (!sink.ok) return 1;
  }
  return 0;
}
