// The setting records as native code holds them: defaults that nest, the
// mask key rules and array bounds, the bounded text and table helpers, and the
// mask-information classes deleted through their base.
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "definitions/SettingRecords.h"

namespace {

// Both arrays are walked to their last entry, since a default that reached just the first element
// would pass a spot check. The key arrays beside the elements start at 0, so a zero key does not
// by itself mark an entry as used; nCount does.
TEST(SettingDefaults, ArrayRecordsHoldDefaultElementsAndEmptyKeys) {
  auto wb = std::make_unique<MaskWBSettingArray>();
  auto sharp = std::make_unique<MaskSharpnessSettingArray>();
  for (int i = 0; i < MAX_MASK_ARRAY_COUNT; ++i) {
    EXPECT_EQ(wb->wbSettingArray[i].nWhitePointTemperature, 5000);
    EXPECT_EQ(wb->nMaskType[i], 0);
    EXPECT_EQ(wb->nMaskID[i], 0);
    EXPECT_FLOAT_EQ(sharp->sharpnessSettingArray[i].fSharpnessRadius, 12.0f);
  }
  EXPECT_EQ(wb->nCount, 0);
  // Element records that carry a key start with no mask.
  auto bw = std::make_unique<MaskBWSettingArray>();
  // Index 45 is the last of the 46 elements. The key inside the element starts at -1, unlike the 0
  // of the separate nMaskID array checked above.
  EXPECT_EQ(bw->bwSettingArray[45].nMaskID, -1);
  EXPECT_FALSE(bw->bInverseMask);
}

TEST(SettingDefaults, FreshTaskValuesOfNestedRecords) {
  ToneCurveSetting curve;
  for (const auto& c : curve.ChannelSetting) {
    EXPECT_FLOAT_EQ(c.fQ1Pivot, 0.25f);
    EXPECT_FLOAT_EQ(c.fQ2Pivot, 0.5f);
    EXPECT_FLOAT_EQ(c.fQ3Pivot, 0.75f);
    EXPECT_EQ(c.nMaxValue, 65535);
    EXPECT_EQ(c.pnMappingTable, nullptr);
  }
  LensCorrectSetting lens;
  EXPECT_EQ(lens.autoSetting2.VignetteParams.dScale, 1.0);
  // Exact comparison of doubles holds here because 0.5 and 1.0 have exact binary forms.
  EXPECT_EQ(lens.autoSetting2.VignetteParams.dWeight, 0.5);
  EXPECT_EQ(lens.autoSetting1.dDstSensorFactor, 1.0);
  ShowMaskSetting show;
  EXPECT_EQ(show.nMaskID, -1);
  EXPECT_EQ(show.maskColor.eColorDepth, COLOR_DEPTH_16BIT);
  EXPECT_EQ(show.maskColor.eColorSpace, ROMMRGB_SPACE);
  MaskGrainSetting grain;
  EXPECT_EQ(grain.dRadius, 25.0);
  EXPECT_EQ(grain.dStrength, 50.0);
  EXPECT_EQ(grain.nMaskID, -1);
  tRawMaskSetting raw;
  EXPECT_EQ(raw.mask.ePixelFormat, PIXEL_ARGB32);
  EXPECT_EQ(raw.mask.pBuffer, nullptr);
  MeshDataInfo mesh;
  EXPECT_EQ(mesh.meshData.eMeshMode, MESHMODE_REGULAR_UPDATE);
}

TEST(MaskKeys, SetKindsNameTheSameMasksAsTheirInformationKinds) {
  // The kinds are written as numbers rather than enumerators, so renumbering one of the mapped
  // identifiers fails the test. The rows after the first three must come back unchanged, including
  // 0 and -1, which name no set kind.
  struct { int type, mapped; } cases[] = {
      {66, 22}, {50, 38}, {194, 54}, {22, 22}, {38, 38}, {54, 54}, {70, 70},
      {86, 86}, {102, 102}, {118, 118}, {134, 134}, {150, 150}, {262, 262}, {0, 0}, {-1, -1}};
  for (auto c : cases) EXPECT_EQ(MapMaskType(c.type), c.mapped) << c.type;
  // Kind 66 maps to 22 before the comparison, so the two keys agree. The next two checks show that
  // an equal kind with another id, or an equal id with another kind, is not enough.
  EXPECT_TRUE(SameMask(66, 7, 22, 7));
  EXPECT_FALSE(SameMask(66, 7, 22, 8));
  EXPECT_FALSE(SameMask(66, 7, 38, 7));
}

TEST(MaskKeys, ReadersNeverPassTheArray) {
  auto blur = std::make_unique<MaskBlurSettingArray>();
  auto brush = std::make_unique<BrushSetting>();
  // The two result columns are the capacities 46 and 23: a count of 24 is used whole in the larger
  // array and cut to 23 in the smaller. INT_MIN and INT_MAX are served because the helper compares
  // the count and does no arithmetic on it.
  struct { int count, used46, used23; } cases[] = {
      {INT_MIN, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {3, 3, 3}, {23, 23, 23},
      {24, 24, 23}, {46, 46, 23}, {47, 46, 23}, {INT_MAX, 46, 23}};
  for (auto c : cases) {
    EXPECT_EQ(MaskEntryCount(c.count), c.used46) << c.count;
    // The bound comes from the type of the array passed in, so the element array itself must be
    // given; a pointer to it would not match the template.
    EXPECT_EQ(UsedEntries(c.count, blur->maskBlurSetting), c.used46) << c.count;
    EXPECT_EQ(UsedEntries(c.count, brush->nMaskID), c.used23) << c.count;
  }
  // Producers get a refusal where readers get a clipped count: 47 is rejected here but reads as 46
  // above, and -1 is rejected but reads as 0.
  EXPECT_TRUE(FitsEntries(46, blur->maskBlurSetting));
  EXPECT_FALSE(FitsEntries(47, blur->maskBlurSetting));
  EXPECT_FALSE(FitsEntries(-1, blur->maskBlurSetting));
  EXPECT_FALSE(FitsEntries(24, brush->adjustSettingArray));
}

TEST(RecordText, FixedFieldTakesExactlyItsSizeAndRefusesMore) {
  PerformanceResult perf;
  // Filling the field with a nonzero character makes the zeroing visible; on a fresh record,
  // leftover zeros could hide a missing clear.
  std::memset(perf.pPerfName, 'x', sizeof perf.pPerfName);
  ASSERT_TRUE(SetFixedText(perf.pPerfName, "abc"));
  // The explicit length of 4 brings the terminator into the comparison; a plain C string would
  // stop before it.
  EXPECT_EQ(std::string(perf.pPerfName, 4), std::string("abc\0", 4));
  EXPECT_EQ(perf.pPerfName[63], 0);

  const std::string full(64, 'n');
  ASSERT_TRUE(SetFixedText(perf.pPerfName, full.c_str()));
  // All 64 bytes are text and no zero follows within the field, so strlen or a %s print could run
  // past it. Readers need the bounded length.
  EXPECT_EQ(FixedTextLength(perf.pPerfName), 64u);
  EXPECT_EQ(std::string(perf.pPerfName, 64), full);

  // 65 characters exceed the field. The length is checked before the field is cleared, which is
  // why the earlier text survives.
  EXPECT_FALSE(SetFixedText(perf.pPerfName, (full + "n").c_str()));
  EXPECT_EQ(std::string(perf.pPerfName, 64), full);  // unchanged
}

TEST(RecordText, DeviceNameIsCutAndTerminated) {
  auto dev = std::make_unique<oclDevInfo>();
  const std::string longName(3000, 'd');
  SetTruncatedText(dev->szDeviceName, longName.c_str());
  EXPECT_EQ(FixedTextLength(dev->szDeviceName), size_t(OCL_NAME_MAX - 1));
  EXPECT_EQ(dev->szDeviceName[OCL_NAME_MAX - 1], 0);
  SetTruncatedText(dev->szDeviceName, "gpu");
  EXPECT_STREQ(dev->szDeviceName, "gpu");
}

TEST(CameraCorrectTable, EntriesFollowTheDivisions) {
  CameraCorrectTable t;
  // The last row needs 64-bit multiplication: 100000 cubed is 10^15, far beyond an int. The row
  // with -4 gives 0, not -96, because signs are tested before multiplying.
  struct { int h, s, v; int64_t count; } cases[] = {
      {0, 0, 0, 0}, {6, 0, 4, 0}, {6, -4, 4, 0}, {6, 4, 4, 96},
      {100000, 100000, 100000, 1000000000000000LL}};
  for (auto c : cases) {
    t.nHueDivisions = c.h; t.nSatDivisions = c.s; t.nValDivisions = c.v;
    EXPECT_EQ(CameraCorrectEntryCount(t), c.count) << c.h << " " << c.s << " " << c.v;
  }
  t.nHueDivisions = 6; t.nSatDivisions = 4; t.nValDivisions = 4;
  // (2 * 4 + 1) * 4 + 3 = 39. The last cell below gives (5 * 4 + 3) * 4 + 3 = 95, one less than
  // the 96 entries.
  EXPECT_EQ(CameraCorrectEntryIndex(t, 2, 1, 3), 39);
  EXPECT_EQ(CameraCorrectEntryIndex(t, 5, 3, 3), 95);
  EXPECT_EQ(CameraCorrectEntryIndex(t, 6, 0, 0), -1);
  EXPECT_EQ(CameraCorrectEntryIndex(t, 0, -1, 0), -1);
}

TEST(ToneMappingInfo, ReleaseFreesTheOwnedTableOnce) {
  ToneMappingInfo info;
  // The table must come from new int[], because the release uses delete[] on it.
  info.MappingTable = new int[65536];
  ReleaseToneMappingInfo(info);
  EXPECT_EQ(info.MappingTable, nullptr);
  // The first call left the pointer null, and delete[] on null does nothing, so repeating the
  // release is harmless.
  ReleaseToneMappingInfo(info);  // nothing left to free
}

// Derived must set InfoType to kind in its default constructor, since nothing here assigns it. The
// object is destroyed inside, so d and base both dangle after the delete.
template <class Derived>
void ExpectDeletesThroughBase(FUNCTION_ID kind) {
  auto* d = new Derived;
  BaseMaskInfo* base = d;
  // Equal addresses mean that the base part lies at offset 0 of the derived object.
  EXPECT_EQ(static_cast<void*>(base), static_cast<void*>(d)) << "begins with its base";
  EXPECT_EQ(base->InfoType, kind);
  delete base;  // the sanitizers see a size mismatch if this skipped the derived destructor
}

TEST(MaskInfo, EveryKindDeletesThroughItsBase) {
  ExpectDeletesThroughBase<BrushMaskInfo>(FUNCTION_EFFECTINFO_BMASK);
  ExpectDeletesThroughBase<GradientMaskInfo>(FUNCTION_EFFECTINFO_GMASK);
  ExpectDeletesThroughBase<CompressMaskInfo>(FUNCTION_EFFECTINFO_COMPMASK);
  ExpectDeletesThroughBase<RawMaskInfo>(FUNCTION_EFFECTINFO_RAWMASK);
  ExpectDeletesThroughBase<LiquifyMaskInfo>(FUNCTION_EFFECTINFO_WARPMASK);
  ExpectDeletesThroughBase<MeshDataInfo>(FUNCTION_EFFECTINFO_MESHDATA);
  ExpectDeletesThroughBase<EllipseMaskInfo>(FUNCTION_EFFECTINFO_EMASK);
  ExpectDeletesThroughBase<FeaturePointsInfo>(FUNCTION_EFFECTINFO_FEATUREPOINTS);
  ExpectDeletesThroughBase<CircleFocusMaskInfo>(FUNCTION_EFFECTINFO_CIRCLEMASK);
  ExpectDeletesThroughBase<LinearFocusMaskInfo>(FUNCTION_EFFECTINFO_LINEARMASK);
}

TEST(MaskInfo, DestroyingAHandOverFreesNothingItPointsTo) {
  auto brushes = std::make_unique<tBrushSetting[]>(2);
  auto dabs = std::make_unique<BrushPointSetting[]>(3);
  auto points = std::make_unique<LiquifyPointSetting[]>(4);
  brushes[1].nMaskID = 9;
  dabs[2].nFlow = 50;
  {
    // The inner block ends these objects' lives before the checks below, while the arrays declared
    // outside it live on.
    std::unique_ptr<BaseMaskInfo> info(new BrushMaskInfo);
    auto* brush = static_cast<BrushMaskInfo*>(info.get());
    brush->pBrushArray = brushes.get();
    brush->nMaskCount = 2;
    brush->pBrushPointArray = dabs.get();
    brush->nPointCount = 3;
    std::unique_ptr<BaseMaskInfo> liquify(new LiquifyMaskInfo);
    // The same four points are lent to three objects of different class families, so a destructor
    // that freed them would be caught in whichever family it sits.
    static_cast<LiquifyMaskInfo*>(liquify.get())->liquifyData.pLiquifyPointArray = points.get();
    std::unique_ptr<BaseMaskClearInfo> clear(new LiquifyMaskClearInfo);
    static_cast<LiquifyMaskClearInfo*>(clear.get())->pLiquifyPointSetting = points.get();
    std::unique_ptr<BaseWarpData> warp(new LiquifyData);
    static_cast<LiquifyData*>(warp.get())->pLiquifyPointArray = points.get();
  }
  // The arrays are still the producer's, intact (the sanitizers would report
  // a double free when the unique_ptrs release them).
  EXPECT_EQ(brushes[1].nMaskID, 9);
  EXPECT_EQ(dabs[2].nFlow, 50);
}

TEST(MaskInfo, ClearingClassesStartWithNoKindAndNoMask) {
  BrushMaskClearInfo brush;
  MeshMaskClearInfo mesh;
  MaskClearInfo mask;
  LiquifyMaskClearInfo liquify;
  EXPECT_EQ(brush.effectID, FUNCTION_ID_UNKNOWN);
  EXPECT_EQ(brush.nMaskID, -1);
  EXPECT_EQ(brush.bUseInfoMask, 0);
  EXPECT_EQ(mesh.nMaskID, -1);
  EXPECT_EQ(mask.nMaskID, -1);
  EXPECT_EQ(liquify.pLiquifyPointSetting, nullptr);
}

}  // namespace
