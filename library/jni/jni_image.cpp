// Java natives of the image calls.
#include <algorithm>
#include <cstring>
#include <string>

#include "library/jni/jni_args.h"
#include "library/jni/jni_wrapped.h"

using namespace kjni;

namespace {
// Image texts travel in a 76800-byte area, raised to what the image calls can write; the
// characteristic's area likewise.
constexpr size_t kImageArea = std::max<size_t>(76800, FV_IMAGE_TEXT_SIZE);
constexpr size_t kCharaArea = std::max<size_t>(2048, FV_CHARA_BASE64_SIZE);

// A format text that names a file (".jpg" or ".bmp" in either case).
bool NamesFile(const Text& format) {
  if (format.null()) return false;
  const char* f = format.get();
  return std::strstr(f, ".jpg") || std::strstr(f, ".JPG") || std::strstr(f, ".bmp") || std::strstr(f, ".BMP");
}

// The file name as a writable text: the call writes its output text over its format.
std::string FormatCopy(const Text& format) { return std::string(format.get(), static_cast<size_t>(format.size())); }
}  // namespace

KESTRUM_JNI(jstring, FVGetImgFormData)(JNIEnv* env, jobject, jstring image, jint length, jstring format) {
  Text img(env, image), fmt(env, format);
  if (NamesFile(fmt)) {
    std::string file = FormatCopy(fmt);
    file.resize(std::max(file.size(), size_t{256}) + 1, '\0');
    return NumberText(env, FV_GetImgFormData(reinterpret_cast<const unsigned char*>(img.get()), length, &file[0]));
  }
  // Any other format is not passed on: the call gets the empty area and answers in its default form.
  Area area(kImageArea);
  if (!area.ok()) return NumberText(env, -18);
  int r = FV_GetImgFormData(reinterpret_cast<const unsigned char*>(img.get()), length, area.get());
  return TextResult(env, r, area.get(), area.size());
}

KESTRUM_JNI(jstring, FVGetImgFormDev)(JNIEnv* env, jobject, jlong h, jlong timeout, jstring format) {
  Text fmt(env, format);
  if (NamesFile(fmt)) {
    std::string file = FormatCopy(fmt);
    file.resize(std::max(file.size(), size_t{256}) + 1, '\0');
    return NumberText(env, FV_GetImgFormDev(Low32(h), &file[0], Low32(timeout)));
  }
  Area area(kImageArea);
  if (!area.ok()) return NumberText(env, -18);
  int r = FV_GetImgFormDev(Low32(h), area.get(), Low32(timeout));
  return TextResult(env, r, area.get(), area.size());
}

KESTRUM_JNI(jstring, FVGetCharaFromImg)(JNIEnv* env, jobject, jstring image) {
  Text img(env, image);
  Area area(kCharaArea);
  if (!area.ok()) return NumberText(env, -18);
  int r = FV_GetCharaFromImg(img.get(), area.get());
  return TextResult(env, r, area.get(), area.size());
}
