// Templates between the PC vein library and a module: a user enrolled on the PC goes to the
// simulated module and comes back, and a module's template goes to the PC and back unchanged.
#include <gtest/gtest.h>

#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/veinlib/veinlib.h"
#include "tests/library/device_calls/sim_fixture.h"
#include "tests/library/veinlib/veinlib_fixture.h"
#include "tools/veingen/veingen.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Container(uint32_t finger, uint32_t capture) { return vlib::RawContainer(veingen::RenderFinger(finger, capture)); }

struct Lib {
  VeinLibHandle* h = nullptr;
  Lib() { EXPECT_EQ(NQ_CreateVein(&h, 10), 0); }
  ~Lib() { NQ_DestroyVein(h); }
  int Verify(int id, uint32_t finger, uint32_t capture) {
    Bytes c = Container(finger, capture);
    return NQ_Verify(h, &id, c.data(), static_cast<int>(c.size()), 0, nullptr);
  }
};

class PcModuleTemplates : public simtest::Connected {
 protected:
  // The library form of user 1 enrolled from three captures of finger 21.
  Bytes EnrolOnPc(Lib& lib) {
    for (uint32_t k = 0; k < 3; ++k) {
      Bytes c = Container(21, k);
      short q = 0;
      EXPECT_EQ(NQ_Enroll(lib.h, 1, c.data(), static_cast<int>(c.size()), 1, &q), 0) << k;
    }
    EXPECT_EQ(NQ_SaveEnrollData(lib.h, 1, 0, nullptr, 0), 0);
    Bytes blob(EnrollBlobMax());
    int len = 0;
    EXPECT_EQ(NQ_GetEnrollData(lib.h, 1, blob.data(), &len), 0);
    blob.resize(static_cast<size_t>(len));
    return blob;
  }
};

TEST_F(PcModuleTemplates, EnrolledOnThePcVerifiedFromTheModulesCopy) {
  Lib pc;
  Bytes libBlob = EnrolOnPc(pc);
  ASSERT_EQ(pc.Verify(1, 21, 7), 0);

  Bytes moduleForm(EnrollBlobMax());
  int n = NQ_DecodeEnrollData(libBlob.data(), moduleForm.data());
  ASSERT_GT(n, 32);
  moduleForm.resize(static_cast<size_t>(n));
  ASSERT_EQ(NQ_WriteDevEnrollData(0, 1, moduleForm.data(), h_), 0);
  EXPECT_EQ(module_.enrollData[1], moduleForm);

  // The module's bytes come back unchanged...
  Bytes raw(EnrollBlobMax(), 0);
  raw[1] = 0x88;
  int size = 0;
  ASSERT_EQ(NQ_ReadDevEnrollData(0, 1, raw.data(), &size, h_), 0);
  raw.resize(static_cast<size_t>(size));
  EXPECT_EQ(raw, moduleForm);

  // ...and in the library's form they verify the same finger in another library.
  Bytes back(EnrollBlobMax(), 0);
  ASSERT_EQ(NQ_ReadDevEnrollData(0, 1, back.data(), &size, h_), 0);
  Lib other;
  ASSERT_EQ(NQ_SaveEnrollData(other.h, 1, 0, back.data(), static_cast<unsigned short>(size)), 0);
  EXPECT_EQ(other.Verify(1, 21, 8), 0);
  EXPECT_EQ(other.Verify(1, 44, 0), 1);  // another finger
}

TEST_F(PcModuleTemplates, ModuleTemplateThroughThePcComesBackUnchanged) {
  Lib pc;
  Bytes moduleForm(EnrollBlobMax());
  Bytes libBlob = EnrolOnPc(pc);
  moduleForm.resize(static_cast<size_t>(NQ_DecodeEnrollData(libBlob.data(), moduleForm.data())));
  module_.enrollData[2] = moduleForm;

  Bytes onPc(EnrollBlobMax(), 0);
  int size = 0;
  ASSERT_EQ(NQ_ReadDevEnrollData(0, 2, onPc.data(), &size, h_), 0);
  EXPECT_EQ(onPc[6], 3);
  Bytes again(EnrollBlobMax());
  int n = NQ_DecodeEnrollData(onPc.data(), again.data());
  again.resize(static_cast<size_t>(n));
  EXPECT_EQ(again, moduleForm);
  ASSERT_EQ(NQ_WriteDevEnrollData(0, 3, again.data(), h_), 0);
  EXPECT_EQ(module_.enrollData[3], module_.enrollData[2]);
}

}  // namespace

namespace {
// The module computes a characteristic from its own capture; the PC library verifies it
// against a user enrolled from images of the same finger.
TEST_F(PcModuleTemplates, ModuleCharacteristicVerifiesOnThePc) {
  Lib pc;
  EnrolOnPc(pc);
  module_.placedFinger = 21;
  module_.imageCapture = 11;
  Bytes chara(4096);
  int len = 0;
  ASSERT_EQ(NQ_GetVeinChara(0, chara.data(), &len, h_), 0);
  ASSERT_EQ(len, 1116);  // the 1096-byte characteristic packed with AES
  int id = 1;
  EXPECT_EQ(NQ_Verify(pc.h, &id, chara.data(), len, 0, nullptr), 0);
  EXPECT_EQ(id, 1);
  module_.placedFinger = 45;
  ASSERT_EQ(NQ_GetVeinChara(0, chara.data(), &len, h_), 0);
  id = 0;
  EXPECT_EQ(NQ_Verify(pc.h, &id, chara.data(), len, 0, nullptr), 1);
}
}  // namespace
