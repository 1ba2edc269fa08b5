// Argument and result conversions of the Java bridge.
#include "library/jni/jni_args.h"

#include "platform/code_page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

namespace kjni {

// With kUtf8 the UTF-16 characters are converted by Utf8FromUtf16 and released at once. Otherwise
// the modified UTF-8 is used as it is when it is ASCII, or converted with PlatConvertCodePage.
// text_ then points either into converted_ or at the virtual machine's buffer.
Text::Text(JNIEnv* env, jstring s, CodePage page) : env_(env), str_(s) {
  if (s == nullptr) return;
  if (page == CodePage::kUtf8) {
    // Modified UTF-8 differs from UTF-8 beyond the first plane: go through UTF-16.
    const jchar* u = env->GetStringChars(s, nullptr);
    if (u == nullptr) return;  // out of memory: the virtual machine has raised the error
    converted_ = Utf8FromUtf16(u, static_cast<size_t>(env->GetStringLength(s)));
    env->ReleaseStringChars(s, u);
    text_ = converted_.c_str();
    size_ = static_cast<int>(converted_.size());
    return;
  }
  utf_ = env->GetStringUTFChars(s, nullptr);
  if (utf_ == nullptr) return;  // out of memory: the virtual machine has raised the error
  size_t n = std::strlen(utf_);
  if (PlatIsAscii(utf_, n)) {
    // text_ borrows utf_ here, so utf_ is kept until the destructor releases it.
    text_ = utf_;
    size_ = static_cast<int>(n);
    return;
  }
  converted_ = PlatConvertCodePage("GBK", "UTF-8", utf_, n);
  text_ = converted_.c_str();
  size_ = static_cast<int>(converted_.size());
}

// Only the GetStringUTFChars buffer is still held; the UTF-16 path released its characters in the
// constructor.
Text::~Text() {
  if (utf_ != nullptr) env_->ReleaseStringUTFChars(str_, utf_);
}

std::string Utf8FromUtf16(const jchar* s, size_t n) {
  std::string out;
  // One unit gives at most three bytes, and a surrogate pair gives four from two units, so n * 3
  // bounds the output.
  out.reserve(n * 3);
  for (size_t i = 0; i < n && s[i] != 0; ++i) {
    uint32_t c = s[i];
    // A pair combines only when the low unit lies inside n. For example, D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

Bytes::Bytes(JNIEnv* env, jbyteArray a) : env_(env), array_(a) {
  if (a == nullptr) return;
  data_ = env->GetByteArrayElements(a, nullptr);
  if (data_ != nullptr) size_ = env->GetArrayLength(a);
}

Bytes::~Bytes() {
  if (data_ != nullptr) env_->ReleaseByteArrayElements(array_, data_, 0);
}

// For room 100 and a 40-byte array, the area is 101 zeroed bytes with the array in the first 40.
// The extra byte keeps a terminator behind anything the call writes within room.
OutArea::OutArea(Bytes& array, size_t room)
    : array_(array), size_(std::max(room, static_cast<size_t>(array.size())) + 1),
      area_(static_cast<char*>(std::calloc(size_, 1))) {
  if (area_ != nullptr && !array.null()) std::memcpy(area_, array.data(), static_cast<size_t>(array.size()));
}

OutArea::~OutArea() { std::free(area_); }

bool OutArea::Deliver() {
  if (area_ == nullptr || array_.null()) return false;
  size_t n = static_cast<size_t>(array_.size());
  // A call that writes 45 non-zero bytes into a 40-byte array leaves bytes 40 to 44 set, so
  // nothing is copied back.
  for (size_t i = n; i < size_; ++i)
    if (area_[i] != 0) return false;
  std::memcpy(array_.data(), area_, n);
  return true;
}

// The extra byte keeps a text of n bytes terminated.
Area::Area(size_t n) : size_(n), area_(static_cast<char*>(std::calloc(n + 1, 1))) {}

Area::~Area() { std::free(area_); }

jstring NewString(JNIEnv* env, const char* text, size_t room) {
  size_t n = strnlen(text, room);
  std::string utf = PlatConvertCodePage("UTF-8", "GBK", text, n);
  return env->NewStringUTF(utf.c_str());
}

jstring NumberText(JNIEnv* env, int r) {
  char number[20];
  // 20 bytes hold any int, such as "-2147483648" and its terminator.
  std::snprintf(number, sizeof number, "%d", r);
  return env->NewStringUTF(number);
}

jstring TextResult(JNIEnv* env, int r, const char* text, size_t room) {
  // A result of 0 becomes the text "0", not the area's text.
  return r > 0 ? NewString(env, text, room) : NumberText(env, r);
}

}  // namespace kjni
