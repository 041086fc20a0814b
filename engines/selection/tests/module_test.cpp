// The staged engine file as its loaders see it: exactly the two entry
// points, and objects made and released through them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "TestHarness.h"
#include "SlotCall.h"
#include "selection/include/KeltoExports.h"

namespace {

// The exported names are compared as a whole set, so an additional symbol fails this test just as
// a missing one does. The exit status is asserted first, because a listing that failed would
// otherwise look like a module without exports.
TEST(KeltoModule, ExportsExactlyTwoSymbols) {
  const vxtest::DynamicExports e = vxtest::DefinedDynamicSymbols(VX_KELTO_MODULE);
  ASSERT_EQ(e.exitStatus, 0) << e.err;
  EXPECT_EQ(e.names, (std::set<std::string>{"CreateKeltoObject", "ReleaseKeltoObject"})) << e.out;
}

// The file opened on its own, its two entries looked up by name.
class KeltoModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the module's undefined functions here, so an unresolved one fails in SetUp
    // and not in the middle of a test. RTLD_LOCAL keeps its symbols out of the global scope, so
    // they are reached through handle_.
    handle_ = dlopen(VX_KELTO_MODULE, RTLD_LOCAL | RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << dlerror();
    create_ = reinterpret_cast<KeltoCreateObjectFn>(dlsym(handle_, "CreateKeltoObject"));
    release_ = reinterpret_cast<KeltoReleaseObjectFn>(dlsym(handle_, "ReleaseKeltoObject"));
    ASSERT_TRUE(create_ && release_);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when handle_ may still be null.
    // Objects must be released before this point, since their code lies in the module.
    if (handle_) dlclose(handle_);
  }

  void* handle_ = nullptr;
  KeltoCreateObjectFn create_ = nullptr;
  KeltoReleaseObjectFn release_ = nullptr;
};

TEST_F(KeltoModuleFile, MakesAndReleasesTheWandAndTheMagicSelection) {
  void* out = nullptr;
  ASSERT_EQ(create_(IID_MAGIC_WAND, &out), S_OK);
  IKeltoBase* wand = static_cast<IMagicWand*>(out);
  // QueryInterface by its slot, as a caller in another deliverable calls it.
  void* same = nullptr;
  // The id goes by address because CallSlot works below the C++ signature, where a reference
  // parameter arrives as a pointer.
  EXPECT_EQ(CallSlot(wand, 2, &IID_MAGIC_WAND, &same), S_OK);
  EXPECT_EQ(same, out);
  EXPECT_EQ(release_(&wand), 0);
  EXPECT_EQ(wand, nullptr);

  ASSERT_EQ(create_(IID_MAGIC_SELECTION, &out), S_OK);
  IKeltoBase* selection = static_cast<IMagicSelection*>(out);
  void* ex = nullptr;
  EXPECT_EQ(CallSlot(selection, 2, &IID_MAGIC_SELECTION_EX, &ex), S_OK);
  EXPECT_NE(ex, nullptr);
  // An image without pixels is refused.
  KT_Image image;
  EXPECT_EQ(CallSlot(selection, 3, &image, false), E_FAIL);
  EXPECT_EQ(release_(&selection), 0);
  EXPECT_EQ(selection, nullptr);

  // Starting from a non-null value shows that the factory itself writes null when it refuses. The
  // extended interface is reached through QueryInterface on the plain object, as above, and not by
  // creating it.
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(create_(IID_MAGIC_SELECTION_EX, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
}

TEST_F(KeltoModuleFile, MakesInitialisesAndReleasesSoftMasking) {
  void* out = nullptr;
  ASSERT_EQ(create_(IID_SOFT_MASKING, &out), S_OK);
  IKeltoBase* soft = static_cast<ISoftMasking*>(out);
  void* ex = nullptr;
  EXPECT_EQ(CallSlot(soft, 2, &IID_SOFT_MASKING_EX, &ex), S_OK);
  EXPECT_NE(ex, nullptr);
  // Sizes follow the two records below: 4 rows of 6 pixels at 4 bytes make a stride of 24, and the
  // mask has one byte a pixel, so a stride of 6.
  unsigned char pixels[6 * 4 * 4] = {}, selection[6 * 4] = {};
  KT_Image image;
  image.width = 6, image.height = 4, image.channels = 4, image.stride = 24, image.format = 1, image.pixels = pixels;
  KT_AlphaImage alpha;
  alpha.width = 6, alpha.height = 4, alpha.stride = 6, alpha.pixels = selection;
  EXPECT_EQ(CallSlot(soft, 3, &image, &alpha, 1.0f), S_OK);
  const KT_MaskStrokeType kind = 0;
  EXPECT_EQ(CallSlot(soft, 6, &kind), S_OK);
  EXPECT_EQ(CallSlot(soft, 7, 2, 2, 1), S_OK);
  const int one = 1;
  EXPECT_EQ(CallSlot(soft, 13, &one), S_OK);
  EXPECT_EQ(CallSlot(soft, 5), S_OK);
  EXPECT_EQ(release_(&soft), 0);
  EXPECT_EQ(soft, nullptr);
}

}  // namespace
