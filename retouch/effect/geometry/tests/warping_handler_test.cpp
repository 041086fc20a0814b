/*
 * Runs the warping handler over a small uniform picture and checks the displacements it leaves in
 * an info object. A run takes the edits from a shared container, narrows them by the setting,
 * generates what is not yet applied and records the applied entries in vecWarpData. Passing the
 * same info again makes the run incremental, and its outcome is compared with that of a new one.
 * Other tests cancel a run, withhold inputs or replace an effect, and look at the code and state
 * that remain.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <memory>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "WarpTestEdits.h"
#include "retouch/effect/geometry/WarpingContainer.h"
#include "retouch/effect/geometry/WarpingHandler.h"

namespace {

constexpr int kW = 60, kH = 40;

// bNewStroke tells whether the dab opens a stroke or continues the last one. The mask id is the
// one that Fixture's setting selects; dabs with another id would be filtered out.
tagLiquifyPointSetting Dab(int x, int y, bool bNewStroke) {
  tagLiquifyPointSetting p;
  p.nMaskID = 1;
  p.nPosX = x;
  p.nPosY = y;
  p.nRadius = 8;
  p.nFlow = 100;
  p.bNewStroke = bNewStroke;
  p.nWarpType = LIQUIFY_WARP;
  return p;
}

void AddDabs(CWarpingContainer& c, std::vector<tagLiquifyPointSetting> dabs) {
  ASSERT_EQ(warptest::AddLiquifyPoints(c, std::move(dabs)), S_OK);
}

// The member order matters: handler is initialised from container, so container must come first.
// picture points into samples, so a copied Fixture would still refer to the original's pixels.
struct Fixture {
  std::shared_ptr<CWarpingContainer> container = std::make_shared<CWarpingContainer>(kW, kH);
  CWarpingHandler handler{container, 1.0f};
  // Round brackets ask for kW * kH * 4 samples of one value, four per pixel; braces would list two
  // values instead.
  std::vector<PIXEL> samples = std::vector<PIXEL>(kW * kH * 4, 30000);
  tagPixelBuffer picture;
  CWarpGenerateSetting setting;
  Fixture() {
    picture.nWidth = kW;
    picture.nHeight = kH;
    picture.nStride = kW * 4;
    picture.pBuffer = samples.data();
    tagLiquifySetting r;
    r.nWarpMaskID = 1;
    setting.m_vecLiquifySetting.push_back(std::make_shared<CLiquifySetting>(r));
  }
  HRESULT Generate(CWarpInfoData& info) {
    // The size is the same in every run, so only the first call sets up the field. Later calls
    // leave the field and the applied list in place for the handler to build on.
    EXPECT_EQ(info.SizeField(kW, kH), S_OK);
    return handler.GenerateWarpVector(picture, &info, &setting);
  }
};

// The displacement in force: the area inside its rectangle, the full field
// elsewhere.
std::vector<WarpVector> InForce(const CWarpInfoData& info) {
  const tagWarpVectorData& full = info.warpVectorData;
  const tagWarpVectorData& area = info.warpAreaVectorData;
  std::vector<WarpVector> v(full.pWarpVector, full.pWarpVector + full.nStride * full.nHeight);
  // The area replaces the full field inside its rectangle and is not added to it. Its buffer
  // starts at the rectangle's corner: with left at 10, x = 12 reads column 2. A null pointer means
  // that the full field holds everywhere.
  if (area.pWarpVector)
    for (int y = area.rectWarpArea.top; y < area.rectWarpArea.bottom; ++y)
      for (int x = area.rectWarpArea.left; x < area.rectWarpArea.right; ++x)
        v[y * full.nStride + x] =
            area.pWarpVector[(y - area.rectWarpArea.top) * area.nStride + (x - area.rectWarpArea.left)];
  return v;
}

// The loop runs over the length of a, so b must be at least as long.
float MaxDifference(const std::vector<WarpVector>& a, const std::vector<WarpVector>& b) {
  float worst = 0.0f;
  for (size_t i = 0; i < a.size(); ++i)
    worst = std::max({worst, std::abs(a[i].x - b[i].x), std::abs(a[i].y - b[i].y)});
  return worst;
}

// This is the largest single component, not a vector length: (3, -4) gives 4.
float Magnitude(const std::vector<WarpVector>& a) {
  float m = 0.0f;
  for (const WarpVector& v : a) m = std::max({m, std::abs(v.x), std::abs(v.y)});
  return m;
}

}  // namespace

TEST(WarpingHandler, NoEntryInForceLeavesAZeroField) {
  Fixture f;
  CWarpInfoData info;
  ASSERT_EQ(f.Generate(info), S_OK);
  EXPECT_TRUE(info.vecWarpData.empty());
  EXPECT_EQ(info.warpAreaVectorData.pWarpVector, nullptr);
  EXPECT_EQ(Magnitude(InForce(info)), 0.0f);
}

TEST(WarpingHandler, SameSettingTwiceGeneratesNothingTheSecondTime) {
  Fixture f;
  AddDabs(*f.container, {Dab(20, 20, true), Dab(26, 20, false)});
  CWarpInfoData info;
  ASSERT_EQ(f.Generate(info), S_OK);
  const std::vector<WarpVector> first = InForce(info);
  // Without a displacement, the comparison of the two runs below would hold trivially.
  ASSERT_GT(Magnitude(first), 0.0f);
  // Holding the pointer keeps the first entry alive, so a regenerated one could not reuse its
  // address and pass for it.
  const std::shared_ptr<CBaseWarpData> applied = info.vecWarpData.at(0);
  ASSERT_EQ(f.Generate(info), S_OK);
  EXPECT_EQ(info.vecWarpData.size(), 1u);
  EXPECT_EQ(info.vecWarpData[0], applied);  // not regenerated
  EXPECT_EQ(MaxDifference(InForce(info), first), 0.0f);
}

// The invariant the handler keeps: incremental runs leave in force what a
// run from scratch over the same entries gives.
TEST(WarpingHandler, IncrementalRunsEqualAGenerationFromScratch) {
  Fixture f;
  AddDabs(*f.container, {Dab(20, 20, true), Dab(26, 20, false)});
  CWarpInfoData info;
  ASSERT_EQ(f.Generate(info), S_OK);
  // One point more on the last stroke: one applied entry, grown by merge.
  AddDabs(*f.container, {Dab(32, 22, false)});
  ASSERT_EQ(f.Generate(info), S_OK);
  ASSERT_EQ(info.vecWarpData.size(), 1u);
  EXPECT_EQ(static_cast<const CLiquifyData&>(*info.vecWarpData[0]).vecLiquifyPoint.size(), 3u);
  // A moved mesh after it, then another dab: three applied entries.
  ASSERT_EQ(warptest::AddMeshEdit(*f.container, MESHMODE_REGULAR_UPDATE, 2, {{30, 20, 34, 23}}, 4), S_OK);
  // The setting has to name mesh 2 as well, or the edit would be filtered out of the run.
  f.setting.m_vecMeshWarpSetting.push_back(std::make_shared<CMeshWarpSetting>(2));
  ASSERT_EQ(f.Generate(info), S_OK);
  AddDabs(*f.container, {Dab(40, 15, true)});
  ASSERT_EQ(f.Generate(info), S_OK);
  EXPECT_EQ(info.vecWarpData.size(), 3u);

  CWarpInfoData fresh;
  ASSERT_EQ(f.Generate(fresh), S_OK);
  const std::vector<WarpVector> expected = InForce(fresh);
  ASSERT_GT(Magnitude(expected), 0.0f);
  // The bound is relative, because building up in steps and generating at once may round
  // differently: for a largest displacement of 4, a difference of 0.004 passes.
  EXPECT_LE(MaxDifference(InForce(info), expected), 1e-3f * Magnitude(expected));
}

// A cancelled generation leaves nothing that counts as applied: the next run
// generates from zero and gives what a fresh one gives.
TEST(WarpingHandler, ACancelledGenerationStartsOverNextTime) {
  Fixture f;
  AddDabs(*f.container, {Dab(20, 20, true), Dab(26, 20, false)});
  CWarpInfoData info;
  ASSERT_EQ(f.Generate(info), S_OK);
  AddDabs(*f.container, {Dab(32, 22, false)});
  // The flag is already set when the run starts, and the new dab gives that run something to
  // generate.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(f.handler.GenerateWarpVector(f.picture, &info, &f.setting, &cancel), E_FAIL);
  EXPECT_TRUE(info.vecWarpData.empty());
  ASSERT_EQ(f.Generate(info), S_OK);
  CWarpInfoData fresh;
  ASSERT_EQ(f.Generate(fresh), S_OK);
  // Exact equality is expected here, because both runs start from zero and take the same steps.
  EXPECT_EQ(MaxDifference(InForce(info), InForce(fresh)), 0.0f);
}

TEST(WarpingHandler, RefusesMissingDataAndForwardsWithoutContainer) {
  Fixture f;
  LogCapture log;
  CWarpInfoData unsized;
  EXPECT_EQ(f.handler.GenerateWarpVector(f.picture, nullptr, &f.setting), E_POINTER);
  EXPECT_EQ(f.handler.GenerateWarpVector(f.picture, &unsized, &f.setting), E_POINTER);
  EXPECT_TRUE(log.Contains("pWarpInfoData->warpVectorData.pWarpVector is nullptr!"));
  CWarpInfoData info;
  ASSERT_EQ(info.SizeField(kW, kH), S_OK);
  EXPECT_EQ(f.handler.GenerateWarpVector(f.picture, &info, nullptr), E_POINTER);

  // Without a container the answers are fixed defaults. A false from IsNoEffect therefore does not
  // prove that there is a warp.
  CWarpingHandler alone(nullptr, 1.0f);
  tagBufferData mask;
  std::shared_ptr<CBaseWarpData> kept;
  EXPECT_EQ(alone.GetProtectedMask(mask, kept, f.picture, nullptr, 0, 0, false), E_INVALIDARG);
  EXPECT_FALSE(alone.IsWarpMaskNeedUpdate(nullptr, nullptr));
  EXPECT_FALSE(alone.IsNoEffect(&f.setting));
}

namespace {

// Answers a fixed code after writing nothing, and counts its calls.
class FailingEffect : public CWarpingEffect {
 public:
  // The counter lives in the test, since the handler takes ownership of the effect and the test
  // keeps no pointer to it.
  explicit FailingEffect(HRESULT hr, int* pCalls) : m_hr(hr), m_pCalls(pCalls) {}
  HRESULT GenerateWarpVector(const tagPixelBuffer&, const CBaseWarpData*, const tagWarpVectorData&,
                             const tagWarpVectorData&, tagWarpVectorData&, float) override {
    ++*m_pCalls;
    return m_hr;
  }

 private:
  HRESULT m_hr;
  int* m_pCalls;
};

// A liquify stroke, a moved mesh, then another stroke.
void AddThreeEntries(Fixture& f) {
  AddDabs(*f.container, {Dab(20, 20, true), Dab(26, 20, false)});
  // The moved mesh keeps the two strokes apart as separate entries; an unmoved one would be
  // replaced by the second stroke.
  ASSERT_EQ(warptest::AddMeshEdit(*f.container, MESHMODE_REGULAR_UPDATE, 2, {{30, 20, 34, 23}}, 4), S_OK);
  f.setting.m_vecMeshWarpSetting.push_back(std::make_shared<CMeshWarpSetting>(2));
  AddDabs(*f.container, {Dab(40, 15, true)});
}

}  // namespace

// A failing entry's bits reach the result, and the entries after it are
// still generated and applied.
TEST(WarpingHandler, AFailingEffectsBitsAreCarriedAndGenerationGoesOn) {
  Fixture f;
  AddThreeEntries(f);
  int calls = 0;
  // Only the mesh effect is exchanged, so both strokes are still generated as usual.
  f.handler.SetWarpingEffect(CMeshData::kEffectID, std::make_unique<FailingEffect>(E_FAIL, &calls));
  CWarpInfoData info;
  const HRESULT hr = f.Generate(info);
  EXPECT_EQ(1, calls);
  // The mask checks that all bits of E_FAIL are present and allows for others, since the result
  // may combine several codes.
  EXPECT_EQ(static_cast<unsigned>(E_FAIL), static_cast<unsigned>(hr) & static_cast<unsigned>(E_FAIL));
  // The failing mesh is recorded as applied too, which makes three.
  EXPECT_EQ(3u, info.vecWarpData.size());
  EXPECT_GT(Magnitude(InForce(info)), 0.0f);
}

TEST(WarpingHandler, AnEntryWithoutAnEffectStopsGeneration) {
  Fixture f;
  AddThreeEntries(f);
  f.handler.SetWarpingEffect(CMeshData::kEffectID, nullptr);
  CWarpInfoData info;
  // Unlike an effect that fails, a missing one ends the run at once, so the second stroke is not
  // reached.
  EXPECT_EQ(E_INVALIDARG, f.Generate(info));
  // The stroke before the mesh was applied; nothing after it.
  EXPECT_EQ(1u, info.vecWarpData.size());
}
