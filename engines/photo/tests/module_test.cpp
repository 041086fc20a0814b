#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CloneFixture.h"
#include "TestHarness.h"
#include "photo/include/AmbrelExports.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IBlur.h"
#include "photo/include/IClone.h"
#include "photo/include/IHdr.h"

namespace {

// The module exports the three entry points and nothing else.
TEST(AmbrelModule, ExportsExactlyThreeSymbols) {
  const vxtest::DynamicExports e = vxtest::DefinedDynamicSymbols(VX_AMBREL6_MODULE);
  ASSERT_EQ(e.exitStatus, 0) << e.err;
  EXPECT_EQ(e.names, (std::set<std::string>{"CreateInstance", "DeleteInstance", "QueryInterface"})) << e.out;
}

// The module as a loader sees it: a temporary copy opened on its own, so
// that each test starts with the engine file's globals fresh.
class AmbrelModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ambrel6-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    copy_ = dir_ + "/Ambrel6.so";
    std::filesystem::copy_file(VX_AMBREL6_MODULE, copy_);
    handle_ = dlopen(copy_.c_str(), RTLD_LOCAL | RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << dlerror();
    create_ = reinterpret_cast<AmbrelCreateInstanceFn>(dlsym(handle_, "CreateInstance"));
    query_ = reinterpret_cast<AmbrelQueryInterfaceFn>(dlsym(handle_, "QueryInterface"));
    destroy_ = reinterpret_cast<AmbrelDeleteInstanceFn>(dlsym(handle_, "DeleteInstance"));
    ASSERT_TRUE(create_ && query_ && destroy_);
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
    std::filesystem::remove_all(dir_);
  }

  std::string dir_, copy_;
  void* handle_ = nullptr;
  AmbrelCreateInstanceFn create_ = nullptr;
  AmbrelQueryInterfaceFn query_ = nullptr;
  AmbrelDeleteInstanceFn destroy_ = nullptr;
};

// Every identifier of a family answers one interface, the newest; the
// stereo ones the instance itself. Nine different interfaces in all.
TEST_F(AmbrelModuleFile, IdentifiersAnswerTheirFamiliesInterface) {
  IAmbrel2* instance = nullptr;
  create_(&instance);
  ASSERT_NE(instance, nullptr);
  struct Family {
    std::vector<const VxInterfaceId*> ids;
  };
  const std::vector<Family> families = {
      {{&IID_IAMBREL, &IID_IAMBREL2}},
      {{&IID_IAMBRELINTERNAL}},
      {{&IID_IDENOISE, &IID_IDENOISE2}},
      {{&IID_ICLONE, &IID_ICLONE2}},
      {{&IID_IFILL, &IID_IFILL2, &IID_IFILL3, &IID_IFILL4, &IID_IFILL5}},
      {{&IID_IHDR}},
      {{&IID_IMULTIFRAMEHDR}},
      {{&IID_INOTE}},
      {{&IID_IBLUR}},
  };
  std::set<void*> distinct;
  for (const Family& family : families) {
    void* first = query_(family.ids.front(), instance);
    ASSERT_NE(first, nullptr);
    for (const VxInterfaceId* id : family.ids) EXPECT_EQ(query_(id, instance), first);
    distinct.insert(first);
  }
  EXPECT_EQ(distinct.size(), families.size());
  EXPECT_EQ(query_(&IID_IAMBREL, instance), static_cast<void*>(instance));
  destroy_(&instance);
  EXPECT_EQ(instance, nullptr);
}

// Near misses and other versions' identifiers answer null.
TEST_F(AmbrelModuleFile, UnknownIdentifiersAnswerNull) {
  IAmbrel2* instance = nullptr;
  create_(&instance);
  ASSERT_NE(instance, nullptr);
  VxInterfaceId lastBytes = IID_IBLUR;
  lastBytes.Reserved = 1;  // the four bytes after the eight
  VxInterfaceId lastOfEight = IID_IBLUR;
  lastOfEight.Data4[7] ^= 1;
  for (const VxInterfaceId* id :
       std::vector<const VxInterfaceId*>{&lastBytes, &lastOfEight, &IID_IAMBRELINTERNAL_V5, &IID_IAMBRELINTERNAL_V4})
    EXPECT_EQ(query_(id, instance), nullptr);
  EXPECT_EQ(query_(nullptr, instance), nullptr);
  destroy_(&instance);
}

// A place holding null and a null place are left alone.
TEST_F(AmbrelModuleFile, DeleteOfNothingDoesNothing) {
  IAmbrel2* instance = nullptr;
  destroy_(&instance);
  EXPECT_EQ(instance, nullptr);
  destroy_(nullptr);
  create_(nullptr);
}

// Reference counts count nothing; the thread settings are not offered; a
// blur request finds its interface, whose stand-in work refuses.
TEST_F(AmbrelModuleFile, SlotsThroughTheInterfaces) {
  IAmbrel2* instance = nullptr;
  create_(&instance);
  ASSERT_NE(instance, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(instance->AddRef(), 0u);
    EXPECT_EQ(instance->Release(), 0u);
  }
  auto* fill = static_cast<IFill5*>(query_(&IID_IFILL5, instance));
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->AddRef(), 0u);
  EXPECT_EQ(fill->SetAmbrelThreadPriority(1), E_NOTIMPL);
  EXPECT_EQ(fill->SetAmbrelThreadAffinityMask(0xFF), E_NOTIMPL);
  auto* blur = static_cast<IBlur*>(query_(&IID_IBLUR, instance));
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(blur->Release(), 0u);
  EXPECT_NE(blur->SetBokehImage(BokehImage{}), S_OK);
  // No picture is accepted by the stereo stand-in: every run is refused.
  EXPECT_EQ(instance->StartProcessing(), E_FAIL);
  EXPECT_EQ(instance->StopProcessing(), E_FAIL);
  destroy_(&instance);
  EXPECT_EQ(instance, nullptr);
}

// The blur and HDR rules of the engine's own managers: the releases and
// switches answer S_OK with nothing set; no tile is rendered before a
// source; a bokeh source must be the whole picture while a render may be
// any part of it; a radial record of another pixel format is refused by
// every radial operation. The bokeh rules wait for its manager's renders.
TEST_F(AmbrelModuleFile, BlurAndHdrRulesOfTheManagers) {
  IAmbrel2* instance = nullptr;
  create_(&instance);
  ASSERT_NE(instance, nullptr);
  auto* blur = static_cast<IBlur*>(query_(&IID_IBLUR, instance));
  auto* internal = static_cast<IAmbrelInternal*>(query_(&IID_IAMBRELINTERNAL, instance));
  auto* hdr = static_cast<IHdr*>(query_(&IID_IHDR, instance));
  ASSERT_TRUE(blur && internal && hdr);

  EXPECT_EQ(blur->ReleaseBokehBuffers(), S_OK);
  EXPECT_EQ(blur->ReleaseFocusEffectBuffers(), S_OK);
  EXPECT_EQ(blur->ReleaseRadialBlurBuffers(), S_OK);
  for (bool value : {true, false}) {
    EXPECT_EQ(internal->SetBokehEnableNewAlgorithm(value), S_OK);
    EXPECT_EQ(internal->SetRadialBlurEnableBrightness(value), S_OK);
  }
  std::vector<uint8_t> pixels(14 * 2 * 8);
  HDRImage tile{4, 2, 14 * 8, 0, pixels.data(), 14, 2, 10, 0};
  EXPECT_EQ(hdr->GetHDRImage(tile), E_FAIL);

  RadialBlurImage radial{14, 2, 14 * 8, 1, pixels.data(), 0, 0, 14, 2};
  uint8_t* rows[2] = {pixels.data(), pixels.data() + 14 * 8};
  RadialBlurImageChunk radialChunk{14, 2, 14 * 8, 1, rows, 0, 0, 14, 2};
  const HRESULT radialResults[] = {
      blur->SetCircularBlurImage(radial, 7, 1),          blur->SetCircularBlurImageChunk(radialChunk, 7, 1),
      blur->GetCircularBlurImage(radial, 50, 1),         blur->GetCircularBlurImageChunk(radialChunk, 50, 1),
      blur->SetZoomBlurImage(radial, 7, 1),              blur->SetZoomBlurImageChunk(radialChunk, 7, 1),
      blur->GetZoomBlurImage(radial, 50, 1),             blur->GetZoomBlurImageChunk(radialChunk, 50, 1),
      blur->SetMotionBlurImage(radial, 3u, 0.0f),        blur->SetMotionBlurImageChunk(radialChunk, 3u, 0.0f),
      blur->SetMotionBlurImage(radial, 50, 0, 14, 2),    blur->SetMotionBlurImageChunk(radialChunk, 50, 0, 14, 2),
      blur->GetMotionBlurImage(radial),                  blur->GetMotionBlurImageChunk(radialChunk),
  };
  for (size_t i = 0; i < std::size(radialResults); ++i) EXPECT_LT(radialResults[i], 0) << i;

  BokehImage part{4, 2, 4 * 8, 0, pixels.data(), 10, 0, 14, 2};
  const HRESULT before = blur->GetBokehImage(part, BokehProcessMode(0), BokehShape(0), 50);
  if (before != E_NOTIMPL) {
    EXPECT_EQ(before, E_FAIL);
    EXPECT_LT(blur->SetBokehImage(part), 0);
    const BokehImage whole{14, 2, 14 * 8, 0, pixels.data(), 0, 0, 14, 2};
    EXPECT_EQ(blur->SetBokehImage(whole), S_OK);
    std::vector<uint8_t> output(4 * 2 * 8);
    part.pData = output.data();
    EXPECT_EQ(blur->GetBokehImage(part, BokehProcessMode(0), BokehShape(0), 50), S_OK);
  }
  destroy_(&instance);
}

// Motion blur through the staged engine as the retouch core drives it: a
// Set with strength, angle and the whole size, Gets of tiles, the release.
// A bright point on grey lights its row to the right (the trail runs from
// each pixel to the left at angle 0); a uniform picture comes back within
// the gamma round trip; after the release a Get fails.
TEST_F(AmbrelModuleFile, MotionBlurRendersThroughTheEngine) {
  IAmbrel2* instance = nullptr;
  create_(&instance);
  ASSERT_NE(instance, nullptr);
  auto* blur = static_cast<IBlur*>(query_(&IID_IBLUR, instance));
  ASSERT_NE(blur, nullptr);
  constexpr int32_t kW = 80, kH = 40;
  for (bool point : {true, false}) {
    std::vector<uint16_t> src(size_t(kW) * kH * 4), out(size_t(kW) * kH * 4, 0);
    for (size_t i = 0; i < src.size(); i += 4) src[i] = src[i + 1] = src[i + 2] = 30000, src[i + 3] = 65535;
    if (point)
      for (int ch = 0; ch < 3; ++ch) src[(size_t(20) * kW + 20) * 4 + ch] = 65535;
    RadialBlurImage set{kW, kH, kW * 8, 0, reinterpret_cast<uint8_t*>(src.data()), 0, 0, kW, kH};
    ASSERT_EQ(blur->SetMotionBlurImage(set, 10.0f, 0.0f, kW, kH), S_OK);
    // Two tiles: the left and the right half.
    for (int32_t x0 : {0, kW / 2}) {
      RadialBlurImage tile{kW, kH, kW * 8, 0, reinterpret_cast<uint8_t*>(&out[size_t(x0) * 4]), x0, 0, x0 + kW / 2, kH};
      ASSERT_EQ(blur->GetMotionBlurImage(tile), S_OK);
    }
    auto at = [&](int32_t x, int32_t y) { return out[(size_t(y) * kW + x) * 4 + 1]; };
    if (point) {
      // Strength 10 on 80 x 40: a trail of 10 pixels each side.
      for (int32_t x : {22, 30, 38}) EXPECT_GT(at(x, 20), 30200) << x;
      for (int32_t x : {10, 17, 50}) EXPECT_NEAR(at(x, 20), 30000, 3) << x;
      EXPECT_NEAR(at(30, 25), 30000, 3);
    } else {
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) ASSERT_NEAR(at(x, y), 30000, 3) << x << "," << y;
    }
  }
  EXPECT_EQ(blur->ReleaseRadialBlurBuffers(), S_OK);
  std::vector<uint16_t> out(size_t(kW) * kH * 4);
  RadialBlurImage tile{kW, kH, kW * 8, 0, reinterpret_cast<uint8_t*>(out.data()), 0, 0, kW, kH};
  EXPECT_EQ(blur->GetMotionBlurImage(tile), E_FAIL);
  destroy_(&instance);
}

// Circular and zoom blur through the staged engine as the retouch core
// drives them: a Set with the centre, then Gets of tiles of the same form
// with strength and direction. A uniform picture comes back within the
// gamma round trip; horizontal stripes two rows high are smeared where the
// blur crosses them: beside the centre for the circular blur, above and
// below it for the zoom blur.
TEST_F(AmbrelModuleFile, CircularAndZoomBlurRenderThroughTheEngine) {
  IAmbrel2* instance = nullptr;
  create_(&instance);
  ASSERT_NE(instance, nullptr);
  auto* blur = static_cast<IBlur*>(query_(&IID_IBLUR, instance));
  ASSERT_NE(blur, nullptr);
  constexpr int32_t kW = 96, kH = 64;
  for (bool zoom : {false, true})
    for (bool striped : {false, true}) {
      SCOPED_TRACE(testing::Message() << (zoom ? "zoom" : "circular") << (striped ? " stripes" : " uniform"));
      std::vector<uint16_t> src(size_t(kW) * kH * 4), out(size_t(kW) * kH * 4, 0);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
          uint16_t* p = &src[(size_t(y) * kW + x) * 4];
          p[0] = p[1] = p[2] = striped ? ((y / 2) % 2 ? 50000 : 10000) : 32768;
          p[3] = 65535;
        }
      std::vector<uint8_t*> srcRows, outRows;
      for (int32_t y = 0; y < kH; ++y) {
        srcRows.push_back(reinterpret_cast<uint8_t*>(&src[size_t(y) * kW * 4]));
        outRows.push_back(reinterpret_cast<uint8_t*>(&out[size_t(y) * kW * 4]));
      }
      RadialBlurImageChunk set{kW, kH, kW * 8, 0, srcRows.data(), 0, 0, kW, kH};
      ASSERT_EQ(zoom ? blur->SetZoomBlurImageChunk(set, 48, 32) : blur->SetCircularBlurImageChunk(set, 48, 32), S_OK);
      // Two tiles: the top and the bottom half, each with its own rows.
      for (int32_t y0 : {0, kH / 2}) {
        RadialBlurImageChunk tile{kW, kH, kW * 8, 0, &outRows[size_t(y0)], 0, y0, kW, y0 + kH / 2};
        ASSERT_EQ(zoom ? blur->GetZoomBlurImageChunk(tile, 50, 0) : blur->GetCircularBlurImageChunk(tile, 50, 0),
                  S_OK);
      }
      auto gap = [&](int32_t x, int32_t y) {
        const size_t i = (size_t(y) * kW + x) * 4 + 1;
        return std::abs(int(out[i]) - int(src[i]));
      };
      if (!striped) {
        for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], src[i], 3) << i / 4;
      } else if (zoom) {
        EXPECT_GT(gap(48, 60), 5000);
        EXPECT_GT(gap(48, 3), 5000);
        EXPECT_LT(gap(90, 32), 2000);
      } else {
        EXPECT_GT(gap(90, 33), 5000);
        EXPECT_GT(gap(6, 33), 5000);
        EXPECT_LT(gap(48, 60), 2000);
      }
    }
  EXPECT_EQ(blur->ReleaseRadialBlurBuffers(), S_OK);
  std::vector<uint16_t> out(size_t(kW) * kH * 4);
  RadialBlurImage tile{kW, kH, kW * 8, 0, reinterpret_cast<uint8_t*>(out.data()), 0, 0, kW, kH};
  EXPECT_EQ(blur->GetZoomBlurImage(tile, 50, 0), E_FAIL);
  destroy_(&instance);
}

// An object removal of the object clone's form through the module's clone
// interface: the object on a smooth gradient disappears; a Get the engine
// cannot serve clears its patch and fails.
TEST_F(AmbrelModuleFile, ObjectRemovalThroughTheCloneInterface) {
  IAmbrel2* instance = nullptr;
  create_(&instance);
  ASSERT_NE(instance, nullptr);
  auto* clone = static_cast<IClone2*>(query_(&IID_ICLONE2, instance));
  ASSERT_NE(clone, nullptr);
  clonefix::GradientRemoval scene;
  EXPECT_EQ(clone->SetImageSize(clonefix::GradientRemoval::kW, clonefix::GradientRemoval::kH), S_OK);
  CloneImagePlanarRGB to = scene.Destination();
  CloneMask back = scene.Back();
  EXPECT_EQ(clone->GetObjectRemovalImagePlanar(to, back, BLENDING_PRODUCTION), E_FAIL);
  EXPECT_EQ(scene.image[0][size_t(36 * clonefix::GradientRemoval::kW + 56)], 0);
  scene = clonefix::GradientRemoval();
  to = scene.Destination();
  back = scene.Back();
  EXPECT_EQ(clone->SetObjectRemovalImagePlanar(scene.Source()), S_OK);
  EXPECT_EQ(clone->SetObjectRemovalMask(scene.Object()), S_OK);
  EXPECT_EQ(clone->GetObjectRemovalImagePlanar(to, back, BLENDING_PRODUCTION), S_OK);
  EXPECT_LE(scene.WorstDifference(), 4);
  EXPECT_EQ(clone->ReleaseCloneBuffer(), S_OK);
  destroy_(&instance);
}

// Several engines at once, each with its own threads, made and destroyed
// in any order.
TEST_F(AmbrelModuleFile, EnginesLiveSideBySide) {
  IAmbrel2* a = nullptr;
  IAmbrel2* b = nullptr;
  create_(&a);
  create_(&b);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  destroy_(&a);
  EXPECT_NE(query_(&IID_INOTE, b), nullptr);
  destroy_(&b);
}

}  // namespace
