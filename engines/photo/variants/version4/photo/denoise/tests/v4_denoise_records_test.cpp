// The version-4 denoise records: defaults, the overlap and unit size they
// give, the settings path through the manager, the YV12 view.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "photo/denoise/DenoiseManager.h"
#include "photo/denoise/DenoiseRecordsV4.h"

namespace photo {
namespace {

// A memory limit of 0 means no limit, so the unit size stays at INT_MAX and no picture is split.
// With both strengths at 0 there is nothing to denoise.
TEST(V4DenoiseRecords, DefaultsLetTheWholePictureBeOneUnitAndDeliverNothing) {
  const DenoiseParameter parameter;
  EXPECT_EQ(0, parameter.nLumaStrength);
  EXPECT_EQ(0, parameter.nChromaStrength);
  EXPECT_EQ(0, parameter.nMaxMemoryUsageMB);
  EXPECT_EQ(INT_MAX, parameter.internalParameter.nUnitSize);
  // The default overlap of 32 corresponds to an overlap factor of 2, at 16 per factor.
  EXPECT_EQ(32, DenoiseLumaOverlap(parameter));

  DenoiseManager manager;
  EXPECT_EQ(INT_MAX, manager.GetUnitSize());
  int32_t size = 0;
  manager.GetUnitSize(size);
  EXPECT_EQ(INT_MAX, size);
}

// The factor is held to 0 ... 8 and multiplied by 16: 7 gives 112, 8 gives 128 and 9 still gives
// 128. The INT_MIN and INT_MAX rows need the bound to take effect without a 32-bit overflow in the
// product.
TEST(V4DenoiseRecords, OverlapIsSixteenPerFactorUpTo128) {
  const struct {
    int32_t factor, overlap;
  } cases[] = {{INT_MIN, 0}, {-3, 0}, {0, 0}, {1, 16}, {2, 32}, {7, 112}, {8, 128}, {9, 128}, {INT_MAX, 128}};
  for (const auto& c : cases) {
    DenoiseParameter parameter;
    parameter.internalParameter.nOverlapFactor = c.factor;
    EXPECT_EQ(c.overlap, DenoiseLumaOverlap(parameter)) << "factor " << c.factor;
  }
}

// Apart from 0, which means no limit, the size is megabytes * 29000 - 1290000, held to the int32_t
// range. For 200 MB that is 5800000 - 1290000 = 4510000. Limits up to 44 MB give a negative size,
// which is returned as it is. 74096 MB would give 2147494000, just above INT_MAX, so it is the
// first whole megabyte to be capped; in 32 bits the product would already have overflowed.
TEST(V4DenoiseRecords, UnitSizeFollowsTheLimitIn64Bits) {
  const struct {
    int32_t megabytes;
    int32_t size;
  } cases[] = {
      {0, INT_MAX},        {200, 4510000},          {300, 7410000}, {44, -14000}, {45, 15000},
      {74095, 2147465000}, {74096, INT_MAX},        {80000, INT_MAX}, {INT_MAX, INT_MAX},
      {-1, -1319000},      {INT_MIN, INT_MIN},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.size, DenoiseManager::ComputeUnitSizeByMaxMemoryUsage(c.megabytes)) << c.megabytes << " MB";
}

// With bManualStrength set, the unit size is the caller's and a new memory limit no longer
// replaces it. The limit itself is still recorded, so it can take effect once the flag is cleared.
TEST(V4DenoiseRecords, ManualStrengthFreezesTheUnitSize) {
  DenoiseManager manager;
  manager.SetDenoiseMaxMemoryUsageMB(300);
  EXPECT_EQ(7410000, manager.GetUnitSize());

  DenoiseParameter parameter = manager.GetDenoiseParameter();
  parameter.internalParameter.bManualStrength = 1;
  parameter.internalParameter.nUnitSize = 12345;
  manager.SetDenoiseParameter(parameter);
  EXPECT_EQ(12345, manager.GetUnitSize());
  manager.SetDenoiseMaxMemoryUsageMB(200);
  EXPECT_EQ(12345, manager.GetUnitSize());
  EXPECT_EQ(200, manager.GetDenoiseParameter().nMaxMemoryUsageMB);

  // Cleared again, the size follows the limit the record carries.
  DenoiseInternalParameter internal = manager.GetDenoiseParameter().internalParameter;
  // The record still carries nUnitSize 12345 here. Clearing the flag makes the setter compute the
  // size again from the recorded 200 MB, not from the earlier 300.
  internal.bManualStrength = 0;
  manager.SetDenoiseInternalParameter(internal);
  EXPECT_EQ(4510000, manager.GetUnitSize());
}

// Every field no stage reads keeps the value it was given through the
// manager's copies; the internal setter keeps the rest of the record.
TEST(V4DenoiseRecords, CarriedFieldsKeepTheirValues) {
  DenoiseManager manager;
  manager.SetDenoiseLumaStrength(77);
  DenoiseInternalParameter given;
  // It also keeps nUnitSize at 999, which would otherwise be computed from the memory limit.
  given.bManualStrength = 5;  // any non-zero byte
  given.nUnitSize = 999;
  given.eYCbCrConversionMethod = static_cast<DenoiseYCbCrConversionMethod>(2);
  int32_t value = 100;
// Counts up from 101, so the 26 listed fields get the values 101 to 126 and two fields swapped in
// a copy would not compare equal.
#define VX_SET_CARRIED(field) given.field = static_cast<decltype(given.field)>(++value);
// One list drives both the setting and the checking, so a field added here is covered by both.
#define VX_CARRIED(X)                                                                                            \
  X(bExtraSwitch1) X(bExtraSwitch2) X(bExtraSwitch3) X(bExtraSwitch4) X(bExtraSwitch5) X(bExtraSwitch6)          \
  X(bExtraSwitch7) X(bExtraSwitch8) X(nExtraValue1) X(nExtraValue2) X(nExtraValue3) X(nExtraValue4) X(nExtraValue5) \
  X(nExtraValue6) X(nExtraValue7) X(nExtraValue8) X(nExtraValue9) X(nExtraValue10) X(nExtraValue11)              \
  X(nExtraValue12) X(fExtraValue1) X(fExtraValue2) X(fExtraValue3) X(fExtraValue4) X(fExtraValue5) X(fExtraValue6)
  VX_CARRIED(VX_SET_CARRIED)
  manager.SetDenoiseInternalParameter(given);
  const DenoiseParameter copy = manager.GetDenoiseParameter();
  const DenoiseInternalParameter& kept = copy.internalParameter;
// The field's name is added to the message, because the failures of all the expanded checks share
// one source line.
#define VX_EXPECT_CARRIED(field) EXPECT_EQ(given.field, kept.field) << #field;
  VX_CARRIED(VX_EXPECT_CARRIED)
#undef VX_EXPECT_CARRIED
#undef VX_SET_CARRIED
#undef VX_CARRIED
  EXPECT_EQ(5, kept.bManualStrength);
  EXPECT_EQ(999, kept.nUnitSize);
  EXPECT_EQ(2, kept.eYCbCrConversionMethod);
}

// The test is for equality with 1, not for non-zero: 2 and -1 use the ordinary formulas just as 0
// does.
TEST(V4DenoiseRecords, OnlyMethodOneSelectsTheModifiedFormulas) {
  const struct {
    int32_t method;
    bool modified;
  } cases[] = {{0, false}, {1, true}, {2, false}, {-1, false}};
  for (const auto& c : cases)
    EXPECT_EQ(c.modified, UsesModifiedYCbCr(static_cast<DenoiseYCbCrConversionMethod>(c.method))) << c.method;
}

// An unknown format has size 0, which callers can take as the sign to refuse a record.
TEST(V4DenoiseRecords, PixelFormatsHaveTheirSizes) {
  EXPECT_EQ(4, DenoiseBytesPerPixel(DENOISE_PIXEL_FORMAT_SRGB_BGRA32));
  EXPECT_EQ(8, DenoiseBytesPerPixel(DENOISE_PIXEL_FORMAT_PROPHOTO_BGRA64));
  EXPECT_EQ(0, DenoiseBytesPerPixel(2));
  EXPECT_EQ(0, DenoiseBytesPerPixel(-1));
}

// The planes lie one after another without gaps. Y takes 1008 * 608 = 612864 bytes, so V starts
// there; V takes 504 * 304 = 153216 bytes, so U starts at 766080.
TEST(V4DenoiseRecords, WholePictureViewPutsVBeforeU) {
  std::vector<uint8_t> picture(1008 * 608 * 3 / 2);
  uint8_t* const base = picture.data();
  const DenoiseImageYUV view = MakeDenoiseImageYUV(base, 1008, 608);
  EXPECT_EQ(1008, view.nWidth);
  EXPECT_EQ(608, view.nHeight);
  EXPECT_EQ(1008, view.nStride);
  EXPECT_EQ(base, view.pY);
  EXPECT_EQ(612864, view.pV - base);
  EXPECT_EQ(766080, view.pU - base);
}

// Sizes that are already multiples of 16 stay as they are, and others go up to the next one: 1000
// becomes 1008, 3000 becomes 3008 and 1 becomes 16. Only width and height are filled in, as the
// aligned sizes need no pixels.
TEST(V4DenoiseRecords, SourceSizesAreRoundedUpToSixteen) {
  DenoiseManager manager;
  DenoiseImage image;
  image.width = 1000;
  image.height = 3000;
  manager.SetSourceImage(image);
  EXPECT_EQ(1008, manager.GetAlignedWidth());
  EXPECT_EQ(3008, manager.GetAlignedHeight());
  DenoiseImageChunk chunk;
  chunk.width = 16;
  chunk.height = 1;
  // The chunked source replaces the sizes of the image set before it.
  manager.SetSourceImageChunk(chunk);
  EXPECT_EQ(16, manager.GetAlignedWidth());
  EXPECT_EQ(16, manager.GetAlignedHeight());
}

}  // namespace
}  // namespace photo
