// Test buffers that end right before an inaccessible page: a read or write past their last
// byte stops the test with a fault in every build, not only under AddressSanitizer.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace guarded {

class Buffer {
 public:
  explicit Buffer(const std::vector<uint8_t>& bytes) : size_(bytes.size()) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (size_ + page_ - 1) / page_ * page_ + page_;
    if (span_ == page_) span_ += page_;
    void* m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
    if (!base_) return;
    mprotect(base_ + span_ - page_, page_, PROT_NONE);
    data_ = base_ + span_ - page_ - size_;
    if (size_) std::memcpy(data_, bytes.data(), size_);
  }
  ~Buffer() {
    if (base_) munmap(base_, span_);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  uint8_t* data() { return data_; }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data_, data_ + size_); }

 private:
  size_t size_, page_ = 0, span_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

// A NUL-terminated text and nothing behind it.
inline std::vector<uint8_t> Text(const char* s) {
  std::vector<uint8_t> v(s, s + std::strlen(s));
  v.push_back(0);
  return v;
}

}  // namespace guarded
