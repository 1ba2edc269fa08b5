// Enrolment captures and characteristic extraction.
#include "core/records.h"
#include "library/protocol/image_container.h"
#include "library/veinlib/veinlib.h"

int NQ_Enroll(VeinLibHandle* h, int id, unsigned char* input, int count, unsigned char sameFinger, short* quality) {
  if (!h || id == 0 || !input) return NQ_ERR_PARAM;
  const int r = LoadVeinInput(h, input, count, VeinInputCall::Enroll, quality);
  if (r != 0) return r;
  const uint32_t index = static_cast<uint32_t>(id - 1);
  if (sameFinger != 0 && VeinCore_CheckSameFinger(h->CoreContext, index) == 1) return NQ_ERR_NOT_SAME_FINGER;
  // Committed later by NQ_SaveEnrollData without data.
  return VeinCore_AddTemplate(h->CoreContext, index, 0, nullptr, 0);
}

// The characteristic comes out AES-packed: 1116 bytes.
int NQ_ImgVeinChara(VeinLibHandle* h, unsigned char* image, int width, int height, unsigned char* chara,
                    int* charaLength, short* quality) {
  if (!h || !image || !chara || !charaLength) return NQ_ERR_PARAM;
  VeinCoreContext* c = h->CoreContext;
  // Raw pixels hold width x height bytes: fewer than 4 cannot carry a container's magic and
  // give no feature; without any pixels the input can only be a container.
  const int64_t pixels = width > 0 && height > 0 ? int64_t(width) * height : 0;
  if (pixels > 0 && pixels < 4) return NQ_ERR_FAIL;
  if (vein::Rd32(image) != kImgPackedMagic) {
    if (VeinCore_ImageToFeature(c, image, static_cast<uint16_t>(width), static_cast<uint16_t>(height), quality) != 0)
      return NQ_ERR_FAIL;
  } else {
    UnpackedImage img;
    const ContainerResult r = UnpackImageContainer(image, 0, &img);
    if (r != ContainerResult::Ok) return ContainerCode(r);
    const uint16_t f = VeinCore_ImageToFeature(c, img.Pixels.get(), img.Width, img.Height, quality);
    if (f != 0) return f;
  }
  const uint16_t n = VeinCore_GetChara(c, chara, PACK_AES);
  if (n == 0) return NQ_ERR_FAIL;  // the packing failed: no characteristic to hand out
  *charaLength = n;
  return 0;
}
