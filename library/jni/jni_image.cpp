// Java natives of the image calls.
#include <algorithm>
#include <cstring>
#include <string>

#include "library/jni/jni_args.h"
#include "library/jni/jni_wrapped.h"

using namespace kjni;

namespace {
// Image texts travel in a 76800-byte area; a BMP in Base64 of the largest image can take
// more, so the area is the larger of the two.
constexpr size_t kImageArea = 76800;
constexpr size_t kImageRoom = Base64Room(640 * 480 * 3 + 1078);
constexpr size_t kCharaArea = 2048;
constexpr size_t kCharaMax = 1628;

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
    return NumberText(env, FV_GetImgFormData(img.get(), length, &file[0]));
  }
  // Any other format is not passed on: the call gets the empty area and answers in its default form.
  Area area(std::max(kImageArea, kImageRoom));
  if (!area.ok()) return NumberText(env, -18);
  int r = FV_GetImgFormData(img.get(), length, area.get());
  return TextResult(env, r, area.get(), area.size());
}

KESTRUM_JNI(jstring, FVGetImgFormDev)(JNIEnv* env, jobject, jlong h, jlong timeout, jstring format) {
  Text fmt(env, format);
  if (NamesFile(fmt)) {
    std::string file = FormatCopy(fmt);
    file.resize(std::max(file.size(), size_t{256}) + 1, '\0');
    return NumberText(env, FV_GetImgFormDev(Low32(h), &file[0], Low32(timeout)));
  }
  Area area(std::max(kImageArea, kImageRoom));
  if (!area.ok()) return NumberText(env, -18);
  int r = FV_GetImgFormDev(Low32(h), area.get(), Low32(timeout));
  return TextResult(env, r, area.get(), area.size());
}

KESTRUM_JNI(jstring, FVGetCharaFromImg)(JNIEnv* env, jobject, jstring image) {
  Text img(env, image);
  Area area(std::max(kCharaArea, Base64Room(kCharaMax)));
  if (!area.ok()) return NumberText(env, -18);
  int r = FV_GetCharaFromImg(img.get(), area.get());
  return TextResult(env, r, area.get(), area.size());
}
