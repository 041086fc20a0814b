// The version-4 engine file as its loaders see it: opened with dlopen and
// reached through its three exports only.
#include <gtest/gtest.h>

#include <vector>

#include "EngineModule.h"
#include "SlotCall.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IClone.h"
#include "photo/include/IDenoise.h"
#include "photo/include/IFill.h"
#include "photo/include/IHdr.h"
#include "photo/include/StereoRecords.h"

namespace {

TEST(Ambrel4Module, LooksUpOnlyTheVersionFourIdentifiers) {
  EngineModule engine(VX_AMBREL4_MODULE);
  ASSERT_EQ("", engine.Error());
  struct Case {
    const char* name;
    const VxInterfaceId& id;
    bool known;
  };
  const Case cases[] = {
      {"IAMBREL", IID_IAMBREL, true},
      {"IAMBREL2", IID_IAMBREL2, true},
      {"IAMBRELINTERNAL_V4", IID_IAMBRELINTERNAL_V4, true},
      {"IDENOISE", IID_IDENOISE, true},
      {"IDENOISE2", IID_IDENOISE2, true},
      {"ICLONE", IID_ICLONE, true},
      {"IFILL", IID_IFILL, true},
      {"IHDR", IID_IHDR, true},
      {"ICLONE2", IID_ICLONE2, false},
      {"IFILL2", IID_IFILL2, false},
      {"IMULTIFRAMEHDR", IID_IMULTIFRAMEHDR, false},
      {"IAMBRELINTERNAL_V5", IID_IAMBRELINTERNAL_V5, false},
      {"IAMBRELINTERNAL", IID_IAMBRELINTERNAL, false},
      {"INOTE", IID_INOTE, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.known, engine.Query<void>(c.id) != nullptr) << c.name;
  EXPECT_EQ(engine.Query<void>(IID_IDENOISE), engine.Query<void>(IID_IDENOISE2));
  EXPECT_EQ(engine.Query<void>(IID_IAMBREL), engine.Query<void>(IID_IAMBREL2));
}

// The ten operations this version does not offer (the denoiser's debug
// pictures and histogram among them) answer E_NOTIMPL before a source,
// with one, and during and after a run, and touch nothing they are given.
TEST(Ambrel4Module, UnofferedOperationsAnswerNotImplementedInEveryState) {
  EngineModule engine(VX_AMBREL4_MODULE);
  ASSERT_EQ("", engine.Error());
  auto* denoise = engine.Query<IDenoise2>(IID_IDENOISE2);
  auto* internal = engine.Query<IAmbrelInternalV4>(IID_IAMBRELINTERNAL_V4);
  ASSERT_TRUE(denoise && internal);
  std::vector<uint8_t> pixels(4 * 4 * 8, 100);
  DenoiseImage image;
  image.width = 4;
  image.height = 4;
  image.stride = 32;
  image.buffer = pixels.data();
  auto expectAllNotImplemented = [&](const char* state) {
    DenoiseAutoParameter parameter;
    HDRImage hdr;
    EXPECT_EQ(E_NOTIMPL, denoise->SetDenoiseLumaContrast(50)) << state;
    EXPECT_EQ(E_NOTIMPL, denoise->GetDenoiseAutoParameter(image, parameter)) << state;
    EXPECT_EQ(E_NOTIMPL, denoise->GetDenoiseAutoParameterChunk(DenoiseImageChunk(), parameter)) << state;
    EXPECT_EQ(E_NOTIMPL, denoise->SetDenoiseImageOverlapSize(16)) << state;
    EXPECT_EQ(E_NOTIMPL, internal->SetHDRMultipleImage(&hdr, 1)) << state;
    EXPECT_EQ(E_NOTIMPL, internal->GetHDRMergeImage(hdr)) << state;
    std::vector<uint8_t> debug(4 * 4 * 8, 9);
    DenoiseImage debugImage = image;
    debugImage.buffer = debug.data();
    EXPECT_EQ(E_NOTIMPL, internal->SetDenoiseDebugImage(debugImage)) << state;
    EXPECT_EQ(E_NOTIMPL, internal->GetDenoiseDebugImage(debugImage, DenoiseDebugImage(3))) << state;
    EXPECT_EQ(debug, std::vector<uint8_t>(4 * 4 * 8, 9)) << state;
    std::vector<float> histogram(256, 5.0f);
    EXPECT_EQ(E_NOTIMPL, internal->GetDenoiseHistogram(histogram.data(), TqRect{0, 0, 4, 4})) << state;
    EXPECT_EQ(histogram, std::vector<float>(256, 5.0f)) << state;
  };
  expectAllNotImplemented("fresh");
  ASSERT_EQ(S_OK, denoise->SetDenoiseImage(image));
  expectAllNotImplemented("with a source");
  ASSERT_EQ(S_OK, internal->StartDenoiseProcessing());
  expectAllNotImplemented("after a start");
  EXPECT_EQ(E_NOTIMPL, internal->StopDenoiseProcessing());
  expectAllNotImplemented("after the run");
}

// The denoiser's own getters of this version answer E_POINTER for a null
// place (slots 14 and 15 of its internal table, by position).
TEST(Ambrel4Module, DenoiserGettersRefuseANullPlace) {
  EngineModule engine(VX_AMBREL4_MODULE);
  ASSERT_EQ("", engine.Error());
  auto* internal = engine.Query<IAmbrelInternalV4>(IID_IAMBRELINTERNAL_V4);
  ASSERT_TRUE(internal);
  for (const int slot : {14, 15}) EXPECT_EQ(E_POINTER, CallSlot(internal, slot, static_cast<void*>(nullptr))) << slot;
  // Slot 15 is the unit size.
  int32_t bySlot = -1, byName = -2;
  EXPECT_EQ(S_OK, CallSlot(internal, 15, &bySlot));
  EXPECT_EQ(S_OK, internal->GetUnitSize(byName));
  EXPECT_EQ(bySlot, byName);
}

// With no strength set the denoiser delivers no picture, so the delivery
// fails: a denoise through the engine never answers S_OK with an untouched
// picture.
TEST(Ambrel4Module, DenoiseDeliveryFailsUntilTheDenoiserIsBuilt) {
  EngineModule engine(VX_AMBREL4_MODULE);
  ASSERT_EQ("", engine.Error());
  auto* denoise = engine.Query<IDenoise2>(IID_IDENOISE);
  ASSERT_TRUE(denoise);
  std::vector<uint8_t> pixels(4 * 4 * 8, 100);
  DenoiseImage image;
  image.width = 4;
  image.height = 4;
  image.stride = 32;
  image.buffer = pixels.data();
  ASSERT_EQ(S_OK, denoise->SetDenoiseImage(image));
  DenoiseImage out = image;
  EXPECT_EQ(E_FAIL, denoise->GetDenoiseImage(out));
  EXPECT_EQ(S_OK, denoise->DoDenoise());
  auto* hdr = engine.Query<IHdr>(IID_IHDR);
  ASSERT_TRUE(hdr);
  // The HDR look is served; a tile without a buffer is refused.
  HDRImage tile;
  EXPECT_EQ(E_FAIL, hdr->GetHDRImage(tile));
}

}  // namespace
