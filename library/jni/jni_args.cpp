// Argument and result conversions of the Java bridge.
#include "library/jni/jni_args.h"

#include "platform/code_page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

namespace kjni {

Text::Text(JNIEnv* env, jstring s) : env_(env), str_(s) {
  if (s == nullptr) return;
  utf_ = env->GetStringUTFChars(s, nullptr);
  if (utf_ == nullptr) return;  // out of memory: the virtual machine has raised the error
  size_t n = std::strlen(utf_);
  if (PlatIsAscii(utf_, n)) {
    text_ = utf_;
    size_ = static_cast<int>(n);
    return;
  }
  gbk_ = PlatConvertCodePage("GBK", "UTF-8", utf_, n);
  text_ = gbk_.c_str();
  size_ = static_cast<int>(gbk_.size());
}

Text::~Text() {
  if (utf_ != nullptr) env_->ReleaseStringUTFChars(str_, utf_);
}

Bytes::Bytes(JNIEnv* env, jbyteArray a) : env_(env), array_(a) {
  if (a == nullptr) return;
  data_ = env->GetByteArrayElements(a, nullptr);
  if (data_ != nullptr) size_ = env->GetArrayLength(a);
}

Bytes::~Bytes() {
  if (data_ != nullptr) env_->ReleaseByteArrayElements(array_, data_, 0);
}

OutArea::OutArea(Bytes& array, size_t room)
    : array_(array), size_(std::max(room, static_cast<size_t>(array.size())) + 1),
      area_(static_cast<char*>(std::calloc(size_, 1))) {
  if (area_ != nullptr && !array.null()) std::memcpy(area_, array.data(), static_cast<size_t>(array.size()));
}

OutArea::~OutArea() { std::free(area_); }

bool OutArea::Deliver() {
  if (area_ == nullptr || array_.null()) return false;
  size_t n = static_cast<size_t>(array_.size());
  for (size_t i = n; i < size_; ++i)
    if (area_[i] != 0) return false;
  std::memcpy(array_.data(), area_, n);
  return true;
}

Area::Area(size_t n) : size_(n), area_(static_cast<char*>(std::calloc(n + 1, 1))) {}

Area::~Area() { std::free(area_); }

jstring NewString(JNIEnv* env, const char* text, size_t room) {
  size_t n = strnlen(text, room);
  std::string utf = PlatConvertCodePage("UTF-8", "GBK", text, n);
  return env->NewStringUTF(utf.c_str());
}

jstring NumberText(JNIEnv* env, int r) {
  char number[20];
  std::snprintf(number, sizeof number, "%d", r);
  return env->NewStringUTF(number);
}

jstring TextResult(JNIEnv* env, int r, const char* text, size_t room) {
  return r > 0 ? NewString(env, text, room) : NumberText(env, r);
}

}  // namespace kjni
