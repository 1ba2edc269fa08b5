// The SG_IO and hidapi backends are installed by default and a test backend replaces them
// until it is taken out again. On a machine without such devices both list nothing.
#include <gtest/gtest.h>

#include "platform/hid.h"
#include "platform/usb_passthrough.h"

namespace {
class NoDrives : public UsbPassBackend {
 public:
  std::vector<UsbPassNode> List() override { return {{"drive", true}}; }
  UsbPassDevice* Open(const std::string&) override { return nullptr; }
};
class NoHid : public HidBackend {
 public:
  std::vector<HidDeviceInfo> Enumerate() override { return {{"hid", 1, 2}}; }
  HidDevice* Open(const std::string&) override { return nullptr; }
};
}  // namespace

TEST(Backends, RealFormsByDefaultTestFormsWhenInstalled) {
  UsbPassBackend* sg = PlatUsbPassBackend();
  HidBackend* hidapi = PlatHidBackend();
  ASSERT_NE(sg, nullptr);
  ASSERT_NE(hidapi, nullptr);
  for (const UsbPassNode& n : sg->List()) EXPECT_EQ(n.name.rfind("/dev/sg", 0), 0u) << n.name;
  EXPECT_EQ(sg->Open("/nonexistent/sg9"), nullptr);
  hidapi->Enumerate();
  EXPECT_EQ(hidapi->Open("/nonexistent/hidraw9"), nullptr);

  NoDrives drives;
  NoHid hid;
  PlatSetUsbPassBackend(&drives);
  PlatSetHidBackend(&hid);
  EXPECT_EQ(PlatUsbPassBackend(), &drives);
  EXPECT_EQ(PlatHidBackend()->Enumerate().size(), 1u);
  PlatSetUsbPassBackend(nullptr);
  PlatSetHidBackend(nullptr);
  EXPECT_EQ(PlatUsbPassBackend(), sg);
  EXPECT_EQ(PlatHidBackend(), hidapi);
}
