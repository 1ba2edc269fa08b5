// Conversions between the Java class org.rlk.vein.Kestrum and the library's plain C calls.
// Every view below releases what it took from the virtual machine when it goes out of scope,
// so a wrapper releases everything on every path.
#pragma once
#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library/kestrum_api.h"

// A native of the class, exported under its JNI short name.
#define KESTRUM_JNI(type, name) extern "C" JNIEXPORT type JNICALL Java_org_rlk_vein_Kestrum_##name

namespace kjni {

// A Java long reaches the library as its low 32 bits.
inline int Low32(jlong v) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// An int result becomes the Java long of the same value.
inline jlong Result(int r) { return static_cast<jlong>(r); }

// The three handle-returning calls: a result below -32 is returned as its unsigned 32-bit
// value; from -32 up it is an error code and keeps its sign.
inline jlong HandleResult(int r) {
  return r < -32 ? static_cast<jlong>(static_cast<uint32_t>(r)) : static_cast<jlong>(r);
}

// Code page of a String argument as the wrapped call gets it.
enum class CodePage {
  kLibrary,  // GBK, the code page of every text of the library
  kUtf8,     // standard UTF-8, for a peer that speaks it (a WebSocket peer)
};

// A String argument as a NUL-terminated text in the given code page (the virtual machine
// hands out modified UTF-8 and UTF-16). Null stays null.
class Text {
 public:
  Text(JNIEnv* env, jstring s, CodePage page = CodePage::kLibrary);
  ~Text();
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  const char* get() const { return text_; }
  bool null() const { return text_ == nullptr; }
  // Length of the library text in bytes.
  int size() const { return size_; }

 private:
  JNIEnv* env_;
  jstring str_;
  const char* utf_ = nullptr;
  std::string converted_;
  const char* text_ = nullptr;
  int size_ = 0;
};

// A byte[] argument, released in mode 0 so that what the call wrote reaches the Java array.
class Bytes {
 public:
  Bytes(JNIEnv* env, jbyteArray a);
  ~Bytes();
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  bool null() const { return data_ == nullptr; }
  unsigned char* data() const { return reinterpret_cast<unsigned char*>(data_); }
  char* chars() const { return reinterpret_cast<char*>(data_); }
  int size() const { return size_; }

 private:
  JNIEnv* env_;
  jbyteArray array_;
  jbyte* data_ = nullptr;
  int size_ = 0;
};

// A byte[] that a call writes without knowing its size: the call gets a zeroed scratch of at
// least `room` bytes holding the array's contents, and what it wrote reaches the array only
// when nothing lies past the array's end, so a small array is never written past.
class OutArea {
 public:
  OutArea(Bytes& array, size_t room);
  ~OutArea();
  OutArea(const OutArea&) = delete;
  OutArea& operator=(const OutArea&) = delete;
  bool ok() const { return area_ != nullptr; }
  char* chars() { return area_; }
  unsigned char* data() { return reinterpret_cast<unsigned char*>(area_); }
  // Copies the area back into the array; false (array untouched) when the call wrote past it.
  bool Deliver();

 private:
  Bytes& array_;
  size_t size_;
  char* area_;
};

// A zeroed result area of a String-returning native, from the heap.
class Area {
 public:
  explicit Area(size_t n);
  ~Area();
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;
  char* get() { return area_; }
  size_t size() const { return size_; }
  bool ok() const { return area_ != nullptr; }

 private:
  size_t size_;
  char* area_;
};

// Java's UTF-16 text (n units) as standard UTF-8, up to its first U+0000: a surrogate pair
// becomes one four-byte character, a lone surrogate U+FFFD.
std::string Utf8FromUtf16(const jchar* s, size_t n);

// Room of the Base64 text of n bytes with the four zero bytes EncodeBase64 writes behind it.
constexpr size_t Base64Room(size_t n) { return 4 * ((n + 2) / 3) + 4; }

// The area's text as a Java String (GBK to UTF-8); never reads past the area.
jstring NewString(JNIEnv* env, const char* text, size_t room);
// A String result: the area's text when the call gave a value above 0, else the value as
// decimal text ("-5").
jstring TextResult(JNIEnv* env, int r, const char* text, size_t room);
// The value as decimal text, formatted with "%d".
jstring NumberText(JNIEnv* env, int r);

}  // namespace kjni
