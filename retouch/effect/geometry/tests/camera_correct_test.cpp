// Camera-profile correction: the setting's ownership of its cells, the
// value curve, the per-pixel grid rules of the plain form, the four-pixel
// form against it, and stripes against the whole tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "LogCapture.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/geometry/CameraCorrect9.h"
#include "imaging/common/FastHSV.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

using pipelinekit::ScopedSwitches;
using pipelinekit::SetPoolThreads;

using CellFn = std::function<tagCameraCorrectSetting(int h, int s, int v)>;

// Builds the grid in the order hue, saturation, value, with value running fastest, so cell (h, s,
// v) lands at index (h * nSat + s) * nVal + v. In a 3x2x2 grid, index 5 is therefore h = 1, s = 0,
// v = 1. Tests that index pTable directly rely on this order.
std::vector<tagCameraCorrectSetting> Cells(int nHue, int nSat, int nVal, const CellFn& fn) {
  std::vector<tagCameraCorrectSetting> cells;
  for (int h = 0; h < nHue; ++h)
    for (int s = 0; s < nSat; ++s)
      for (int v = 0; v < nVal; ++v) {
        tagCameraCorrectSetting c = fn(h, s, v);
        // The callback's own division numbers are overwritten here, which is why Cell can leave
        // them at 0.
        c.nHueDiv = h, c.nSatDiv = s, c.nValDiv = v;
        cells.push_back(c);
      }
  return cells;
}

// The shift is in hundredths of a degree, as a full turn is 36000 on this scale. The saturation
// and value numbers are factors, so Cell(0, 1.0) changes nothing and is what the tests call an
// identity cell.
tagCameraCorrectSetting Cell(int nShift, double dSat, double dVal = 1.0) { return {0, 0, 0, nShift, dSat, dVal}; }

// A setting over the given cells, made as the record translation makes it.
std::unique_ptr<CCameraCorrectTable> Table(int nHue, int nSat, int nVal, const CellFn& fn, int nBlacks = 0,
                                           int nContrast = 0) {
  // This vector dies when the function returns, while record.pTable only points into it. The tests
  // can use the result afterwards only because the setting holds its own copy of the cells.
  std::vector<tagCameraCorrectSetting> cells = Cells(nHue, nSat, nVal, fn);
  tagCameraCorrectTable record;
  record.nHueDivisions = nHue, record.nSatDivisions = nSat, record.nValDivisions = nVal;
  record.nBlacks = nBlacks, record.nContrast = nContrast;
  record.pTable = cells.data();
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_CAMERACORRECT;
  // A version other than the default constructor's EFFECT_VERSION_LATEST, so that the tests can
  // tell whether the version came from the info or was filled in.
  info.eEffectVersion = EFFECT_VERSION_8;
  return std::make_unique<CCameraCorrectTable>(record, info);
}

// A value table that maps each level to itself. With it, a change of V in a grid test cannot come
// from the value curve.
std::vector<int32_t> IdentityValues() {
  std::vector<int32_t> t(CCameraCorrectData::kValueLevels);
  for (int i = 0; i < CCameraCorrectData::kValueLevels; ++i) t[i] = i;
  return t;
}

// The stride counts samples, not bytes, and includes three padding pixels by default: a width of 9
// gives a stride of 48, of which 36 samples are picture. All samples start at 0xBEEF, so comparing
// whole px vectors also catches writes into the padding, and an unwritten alpha can be recognised.
struct Picture {
  Picture(int w, int h, int pad = 3) : width(w), height(h), stride((w + pad) * 4), px(size_t(stride) * h, 0xBEEF) {}
  // The buffer is made anew on each call and points into this object's px. A copied Picture
  // therefore hands out its own samples, not those of the one it was copied from.
  tagPixelBuffer View() {
    tagPixelBuffer b;
    b.pBuffer = px.data();
    b.nWidth = width, b.nHeight = height, b.nStride = stride, b.nChannelNumber = 4;
    b.nChannelBoundary = 65535;
    return b;
  }
  PIXEL* At(int x, int y) { return &px[size_t(y) * stride + size_t(x) * 4]; }
  // Fills all four channels, alpha included, but leaves the padding alone. The generator is seeded
  // explicitly, so a failing picture comes out the same on the next run.
  void Noise(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width * 4; ++x) px[size_t(y) * stride + x] = PIXEL(rng());
  }
  // These must stay declared before px: members are initialised in declaration order, and the size
  // of px is computed from stride.
  int width, height, stride;
  std::vector<PIXEL> px;
};

// --- The setting -------------------------------------------------------------

TEST(CameraCorrectTable, CopyTableRefusesWithoutOverflowing) {
  const std::vector<tagCameraCorrectSetting> cells = Cells(2, 2, 2, [](int h, int, int) { return Cell(h, 1.0); });
  CCameraCorrectTable t;
  EXPECT_EQ(EFFECT_VERSION_LATEST, t.eEffectVersion);
  ASSERT_EQ(S_OK, t.CopyTable(cells.data(), 2, 2, 2));
  ASSERT_TRUE(t.pTable);
  EXPECT_EQ(0, std::memcmp(t.pTable.get(), cells.data(), cells.size() * sizeof(cells[0])));
  // Kept to compare addresses: after the null source the very same block must still be there, not
  // an equal copy. A bad count behaves differently and drops the table, as the loop below checks.
  const tagCameraCorrectSetting* pOld = t.pTable.get();
  LogCapture log;
  EXPECT_EQ(E_POINTER, t.CopyTable(nullptr, 2, 2, 2));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] tmpTable is nullptr!"));
  EXPECT_EQ(pOld, t.pTable.get()) << "a null source keeps the old table";
  const struct {
    int h, s, v;
    HRESULT hr;
  } refusals[] = {
      {0, 2, 2, E_FAIL},           {2, 0, 2, E_FAIL},         {-1, 2, 2, E_INVALIDARG}, {2, 2, -3, E_INVALIDARG},
      {-2, -2, 2, E_INVALIDARG},   // a positive product of negative counts
      {65536, 65536, 2, E_INVALIDARG},  // 2^33 cells: wraps 32 bits
      {1 << 24, 1, 2, E_INVALIDARG},
  };
  // The source holds just 8 cells, so each refusal has to come before any cell is read. A zero
  // count gives E_FAIL and a negative one E_INVALIDARG. The last row asks for 2^25 cells, a
  // product that does fit 32 bits and is refused all the same.
  for (const auto& r : refusals) {
    // Refilled on each pass, since otherwise the missing table after a refusal could be left over
    // from the previous row.
    ASSERT_EQ(S_OK, t.CopyTable(cells.data(), 2, 2, 2));
    EXPECT_EQ(r.hr, t.CopyTable(cells.data(), r.h, r.s, r.v)) << r.h << "x" << r.s << "x" << r.v;
    EXPECT_FALSE(t.pTable) << "no table after a refusal";
  }
}

TEST(CameraCorrectTable, EqualityCopiesAndTheRecord) {
  auto a = Table(3, 2, 2, [](int h, int s, int v) { return Cell(10 * h, 1.0 + s, 1.0 + v); }, 5, -7);
  EXPECT_EQ(EFFECT_VERSION_8, a->eEffectVersion);
  EXPECT_EQ(FUNCTION_SET_CAMERACORRECT, a->eFunctionID);
  EXPECT_EQ(SETTING_CLASS_EFFECT, a->eSettingClass);
  // DeepCopy hands over a raw pointer that the caller owns, hence the immediate wrapping.
  std::unique_ptr<CBaseTaskInfo> copy(a->DeepCopy());
  ASSERT_NE(nullptr, copy);
  auto* b = static_cast<CCameraCorrectTable*>(copy.get());
  // The edits to b below depend on this: with shared cells, the flipped byte would change a as
  // well and the two would still compare equal.
  EXPECT_NE(a->pTable.get(), b->pTable.get()) << "the copy owns its own cells";
  EXPECT_EQ(EFFECT_VERSION_8, b->eEffectVersion);
  EXPECT_TRUE(a->IsEqual(b));
  // The value scale is never applied, but one byte of it still differs.
  reinterpret_cast<unsigned char*>(&b->pTable[5].dValScale)[0] ^= 1;
  EXPECT_FALSE(a->IsEqual(b));
  // The byte is put back so that nBlacks is the one remaining difference in the next check.
  b->pTable[5].dValScale = a->pTable[5].dValScale;
  b->nBlacks = 6;
  EXPECT_FALSE(a->IsEqual(b));
  EXPECT_FALSE(a->IsEqual(static_cast<const CBaseTaskInfo*>(nullptr)));
  // Equality is tried with the table missing on either side. When the object itself has none, the
  // call also logs; both ways the answer is false.
  CCameraCorrectTable empty;
  LogCapture log;
  EXPECT_FALSE(empty.IsEqual(a.get()));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] pTable is nullptr!"));
  EXPECT_FALSE(a->IsEqual(&empty)) << "an other without table";

  // DeepCopy looks at the setting's ID first and returns null when it is not kSettingID. The right
  // ID is restored at once because the record and Update checks below use the same object.
  a->nSettingID = 3;
  EXPECT_EQ(nullptr, a->DeepCopy());
  a->nSettingID = CCameraCorrectTable::kSettingID;
  // The cast selects the constructor that takes a pointer. Given null it logs and leaves an object
  // at EFFECT_VERSION_3, not at the latest version that a default-constructed one has.
  CCameraCorrectTable none(static_cast<const CCameraCorrectTable*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pCorrectTable is nullptr!"));
  EXPECT_EQ(EFFECT_VERSION_3, none.eEffectVersion);

  // The record borrows the setting's cells.
  tagTaskInfo record;
  ASSERT_EQ(S_OK, a->GetTrTaskInfo(record));
  EXPECT_EQ(FUNCTION_SET_CAMERACORRECT, record.functionId);
  EXPECT_EQ(a->pTable.get(), record.cameracorrecttable.pTable);
  EXPECT_EQ(3, record.cameracorrecttable.nHueDivisions);
  EXPECT_EQ(-7, record.cameracorrecttable.nContrast);
  // The record only borrowed this pointer, so it is cleared here and a stays the sole holder of
  // the cells.
  record.cameracorrecttable.pTable = nullptr;

  // Update takes everything but the version.
  CCameraCorrectTable target;
  target.eEffectVersion = EFFECT_VERSION_9;
  ASSERT_EQ(S_OK, target.Update(a.get()));
  // The two are equal although target is at version 9 and a at version 8, so IsEqual does not take
  // the version into account.
  EXPECT_TRUE(target.IsEqual(a.get()));
  EXPECT_EQ(EFFECT_VERSION_9, target.eEffectVersion);
  EXPECT_EQ(E_INVALIDARG, target.Update(nullptr));
}

TEST(CameraCorrect, NoEffectIsTheGridAlone) {
  CCameraCorrect effect;
  auto t = Table(2, 2, 2, [](int, int, int) { return Cell(0, 1.0); });
  // The cells are all identity cells, yet the setting counts as having an effect: IsNoEffect does
  // not look into the grid.
  EXPECT_FALSE(effect.IsNoEffect(*t));
  for (int blacks : {0, 40}) {
    CCameraCorrectTable none;
    // Black point and contrast are set to 40 and -40 on the second pass. Without a grid they do
    // not make the setting count as an effect.
    none.nBlacks = blacks, none.nContrast = -blacks;
    none.nHueDivisions = none.nSatDivisions = none.nValDivisions = 2;
    EXPECT_TRUE(effect.IsNoEffect(none)) << "no table";
    auto flat = Table(2, 2, 2, [](int, int, int) { return Cell(0, 1.0); }, blacks, blacks);
    // The counts are zeroed after the table was made, so pTable is still set and the zero counts
    // alone decide the result.
    flat->nHueDivisions = flat->nSatDivisions = flat->nValDivisions = 0;
    EXPECT_TRUE(effect.IsNoEffect(*flat)) << "all three counts 0";
  }
}

// --- The value curve ---------------------------------------------------------

// The merged table is contrast(black point(x)) whatever the record held
// before; version 9 builds its black point the version-8 way.
template <class TEffect, class TData, class TBlackPoint>
void ExpectValueCurve() {
  TEffect effect;
  TData data;
  ASSERT_EQ(S_OK, data.InitEffectData());
  // This setting is generated first purely to leave a different curve in data. If the second call
  // built on what it found instead of starting over, the comparison below would fail.
  auto first = Table(2, 2, 2, [](int, int, int) { return Cell(0, 1.0); }, 70, 60);
  auto t = Table(2, 2, 2, [](int, int, int) { return Cell(0, 1.0); }, -30, 45);
  ASSERT_EQ(S_OK, effect.GenerateEffectData(first.get(), &data));
  ASSERT_EQ(S_OK, effect.GenerateEffectData(t.get(), &data));
  // The expected curve is built from separate adjusters with the same boundary, strategy and
  // amounts, then composed by hand in the loop.
  TBlackPoint black;
  CContrastAdjuster contrast;
  ASSERT_EQ(S_OK, black.SetBoundary(32640));
  ASSERT_EQ(S_OK, black.SetCurveStrategy(C1SPLINE_STRATEGY));
  ASSERT_EQ(S_OK, black.SetBlackPoint(-30));
  ASSERT_EQ(S_OK, contrast.SetBoundary(32640));
  ASSERT_EQ(S_OK, contrast.SetCurveStrategy(C1SPLINE_STRATEGY));
  ASSERT_EQ(S_OK, contrast.SetContrast(45));
  int nDiffering = 0;
  for (int i = 0; i <= 32640; ++i) {
    // A black point entry serves as an index into the contrast table, which is read from 0 to
    // 32640 here. An entry below 0 reads contrast entry 0, and one above 32640 reads the last.
    const int b = std::clamp(black.GetTable()[i], 0, 32640);
    ASSERT_EQ(contrast.GetTable()[b], data.pValueMappingTable[i]) << i;
    nDiffering += data.pValueMappingTable[i] != i;
  }
  EXPECT_GT(nDiffering, 1000) << "the curve must change values";

  LogCapture log;
  // The amounts 101 and -101 are refused with E_INVALIDARG, and the log names the step that
  // failed; hr=80070057 is that same code.
  auto tooDark = Table(2, 2, 2, [](int, int, int) { return Cell(0, 1.0); }, 101, 0);
  EXPECT_EQ(E_INVALIDARG, effect.GenerateEffectData(tooDark.get(), &data));
  EXPECT_TRUE(log.Contains(
      "[Assert] pCorrectData->blackPointAdjuster.SetBlackPoint( pCorrectTable->nBlacks ) , Error! hr=80070057"));
  auto tooFlat = Table(2, 2, 2, [](int, int, int) { return Cell(0, 1.0); }, 0, -101);
  EXPECT_EQ(E_INVALIDARG, effect.GenerateEffectData(tooFlat.get(), &data));
  EXPECT_EQ(E_POINTER, effect.GenerateEffectData(nullptr, &data));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSetting is nullptr!"));
  EXPECT_EQ(E_POINTER, effect.GenerateEffectData(t.get(), nullptr));
  // A foreign ID in the data is refused too. This comes last because data cannot be used for
  // generating afterwards.
  data.nSettingID = 1;
  EXPECT_EQ(E_INVALIDARG, effect.GenerateEffectData(t.get(), &data));
}

TEST(CameraCorrect, ValueCurveIsContrastOverBlackPoint) {
  ExpectValueCurve<CCameraCorrect, CCameraCorrectData, CBlackPointAdjuster>();
  ExpectValueCurve<CCameraCorrect9, CCameraCorrectData9, CBlackPointAdjuster8>();
}

// --- The grid, one pixel -----------------------------------------------------

TEST(CameraCorrect, GridRulesOfThePlainForm) {
  CCameraCorrect effect;
  const std::vector<int32_t> values = IdentityValues();
  // Each case: a grid, one H, S, V and what the plain form gives.
  const struct {
    // Worked numbers: in the first case s = v = 3, so the shift is 300 + 30 + 7 = 337 and the
    // factor 0.5 + 0.3 + 0.03 = 0.83. Below zero, 0 - 500 wraps to 35500. The clamp cuts 20000 * 2
    // = 40000 to 32640. For the identity hue neighbour the step is 18000, so hue 9000 lies
    // half-way; an even blend would shift by 300 to 9300, but the changing cell taken whole gives
    // 9600.
    const char* name;
    int nHue, nSat, nVal;
    CellFn cell;
    int H, S, V, wantH, wantS;
  } cases[] = {
      // S and V at 32640 use the last cell unchanged (no blend with a
      // cell beyond the grid).
      {"last saturation and value cell", 4, 4, 4,
       [](int, int s, int v) { return Cell(100 * s + 10 * v + 7, 0.5 + 0.1 * s + 0.01 * v); }, 4500, 32640, 32640,
       4500 + 337, int(32640 * 0.83)},
      // Hue 31500 lies half-way between the last hue point (27000) and 36000,
      // that is hue point 0 again.
      {"above the last hue point", 4, 1, 1, [](int h, int, int) { return Cell(100 * (h + 1), 0.9); }, 31500, 32640,
       32640, 31500 + 250, int(32640 * 0.9)},
      {"hue below 0 wraps", 3, 2, 2, [](int, int, int) { return Cell(-500, 1.5); }, 0, 16320, 16320, 35500, 24480},
      {"hue at 36000 wraps", 3, 2, 2, [](int, int, int) { return Cell(12000, 0.5); }, 24000, 16320, 16320, 0, 8160},
      {"hue past 36000 wraps", 3, 2, 2, [](int, int, int) { return Cell(12100, 0.5); }, 24000, 16320, 16320, 100,
       8160},
      {"saturation clamped", 2, 2, 2, [](int, int, int) { return Cell(0, 2.0); }, 0, 20000, 16320, 0, 32640},
      // Half-way between an identity hue column and a changing one, the
      // plain form takes the changing one whole.
      {"identity hue neighbour", 2, 1, 1, [](int h, int, int) { return h == 1 ? Cell(600, 0.5) : Cell(0, 1.0); },
       9000, 32640, 32640, 9600, 16320},
      // The same along the value axis.
      {"identity value neighbour", 1, 1, 2, [](int, int, int v) { return v == 1 ? Cell(-800, 0.75) : Cell(0, 1.0); },
       0, 32640, 8160, 35200, 24480},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = Table(c.nHue, c.nSat, c.nVal, c.cell);
    int H = c.H, S = c.S, V = c.V;
    // H, S and V are changed in place, hence the local copies above. The steps divide the range by
    // the count, not by the count less one: with 4 saturation points the step is 8160, and S =
    // 32640 falls on position 4, one past the last index 3. The first case covers exactly that.
    ASSERT_EQ(S_OK, effect.m_fnApplyTable(H, S, V, t.get(), values.data(), 36000.0 / c.nHue, 32640.0 / c.nSat,
                                          32640.0 / c.nVal));
    EXPECT_EQ(c.wantH, H);
    EXPECT_EQ(c.wantS, S);
    EXPECT_EQ(c.V, V);
  }
}

TEST(CameraCorrect, IdentityCellsKeepHueAndSaturation) {
  CCameraCorrect effect;
  CCameraCorrectData data;
  ASSERT_EQ(S_OK, data.InitEffectData());
  auto t = Table(6, 3, 4, [](int, int, int) { return Cell(0, 1.0); });
  ASSERT_EQ(S_OK, effect.GenerateEffectData(t.get(), &data));
  // The step of 997 makes most hues fall between the grid points, which lie 6000 apart, so blended
  // positions are tested as well as exact ones. The comparison is exact: blending identity cells
  // must not lose even one unit to rounding.
  for (int H = 0; H < 36000; H += 997)
    for (int S = 0; S <= 32640; S += 1361)
      for (int V : {0, 1, 5000, 16320, 32639, 32640}) {
        int h = H, s = S, v = V;
        ASSERT_EQ(S_OK, effect.m_fnApplyTable(h, s, v, t.get(), data.pValueMappingTable.get(), 6000.0, 10880.0,
                                              8160.0));
        ASSERT_EQ(H, h);
        ASSERT_EQ(S, s);
        // V is compared with the generated curve, since the value table is applied even where the
        // grid changes nothing.
        ASSERT_EQ(data.pValueMappingTable[V], v);
      }
}

// --- Whole pictures ----------------------------------------------------------

HRESULT Map(const CCameraCorrect& effect, Picture& in, Picture& out, const CCameraCorrectTable& t,
            CCameraCorrectData& data, bool bSSE, bool bStripes, int nThreads) {
  // These are process-wide switches that choose the path, so they have to be set before the
  // mapping call. Version 5 selects the four-pixel form and 0 the plain one.
  RetouchModuleInfo::s_nSSEVersion = bSSE ? 5 : 0;
  RetouchModuleInfo::s_bEnableSBMT = bStripes;
  SetPoolThreads(nThreads);
  tagPixelBuffer src = in.View(), dst = out.View();
  return effect.ApplyCameraCorrectMapping(src, dst, &t, &data);
}

class CameraCorrectPicture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, data.InitEffectData()); }
  void TearDown() override { RetouchModuleInfo::s_nSSEVersion = m_nSSE; }

  ScopedSwitches m_restore;
  // Read while the fixture is being constructed, before any Map call can overwrite it; TearDown
  // writes it back.
  int m_nSSE = RetouchModuleInfo::s_nSSEVersion;
  CCameraCorrect effect;
  CCameraCorrectData data;
};

// A grid without identity cells (the four-pixel form has no identity rule)
// whose two lowest saturation rows are alike (that form reads its lower
// saturation corner from row 1 at the lowest saturations).
tagCameraCorrectSetting Smooth(int h, int s, int v) {
  // Row 0 takes the factor of row 1, so it makes no difference which of the two rows is read as
  // the lower corner.
  const int sr = s < 1 ? 1 : s;
  // The shift is a multiple of 10 plus 5, so it cannot be 0 and no cell is an identity cell. For h
  // = 0 to 4 the first term gives -300, 0, 300, -150 and 150, which makes neighbouring hue points
  // differ clearly.
  return Cell(150 * ((h * 7) % 5) - 300 + 20 * v + 5, 0.85 + 0.05 * sr + 0.02 * ((h + v) % 3), 1.0 + 0.01 * h);
}

TEST_F(CameraCorrectPicture, GreysStayGreyWithTheirValueMapped) {
  // The shifts and factors are large on purpose. A grey has saturation 0, which stays 0 under any
  // factor, so none of them may show in the result.
  auto t = Table(8, 4, 4, [](int h, int s, int v) { return Cell(1234 + 100 * h, 1.7 + 0.1 * s, 1.0 + v); }, 20, 30);
  ASSERT_EQ(S_OK, effect.GenerateEffectData(t.get(), &data));
  for (bool bSSE : {false, true}) {
    // A width of 9 is two groups of four and one pixel over, so the four-pixel run also goes
    // through its tail.
    Picture in(9, 3), out(9, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x) {
        PIXEL* p = in.At(x, y);
        // The brightest grey is (24 + 2) * 2400 = 62400, which still fits 16 bits.
        p[0] = p[1] = p[2] = PIXEL((x * 3 + y) * 2400);
        p[3] = PIXEL(100 + x);
      }
    ASSERT_EQ(S_OK, Map(effect, in, out, *t, data, bSSE, false, 1));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x) {
        const PIXEL* s = in.At(x, y);
        const PIXEL* d = out.At(x, y);
        uint32_t h = 0, sat = 0, v = 0;
        FastRGB48toHSV(s[0], s[0], s[0], h, sat, v);
        PIXEL want, g, b;
        FastHSVtoRGB48(0, 0, uint32_t(data.pValueMappingTable[v]), want, g, b);
        EXPECT_EQ(want, d[0]) << bSSE << " " << x << "," << y;
        EXPECT_EQ(d[0], d[1]);
        EXPECT_EQ(d[0], d[2]);
        EXPECT_EQ(0xBEEF, d[3]) << "alpha is not written";
      }
  }
}

// The four-pixel form differs from the plain one by its single-precision
// steps and its rounding to nearest (hue shift, saturation product, the
// conversions): a channel stays within 40 of 65535 on these smooth grids.
TEST_F(CameraCorrectPicture, FourPixelFormFollowsThePlainOne) {
  const struct {
    int nHue, nSat, nVal;
  } grids[] = {{90, 30, 30}, {6, 4, 3}, {5, 1, 2}};  // the last: one saturation point
  for (const auto& g : grids) {
    auto t = Table(g.nHue, g.nSat, g.nVal, &Smooth, -10, 25);
    ASSERT_EQ(S_OK, effect.GenerateEffectData(t.get(), &data));
    // Widths 1 to 9 cover rows without a full group of four, and one or two groups followed by
    // each possible tail of 0 to 3 pixels.
    for (int width = 1; width <= 9; ++width) {
      SCOPED_TRACE(testing::Message() << g.nHue << "x" << g.nSat << "x" << g.nVal << " width " << width);
      Picture in(width, 7), plain(width, 7), quads(width, 7);
      in.Noise(uint32_t(width * 31 + g.nHue));
      ASSERT_EQ(S_OK, Map(effect, in, plain, *t, data, false, false, 1));
      ASSERT_EQ(S_OK, Map(effect, in, quads, *t, data, true, false, 1));
      int worst = 0;
      // The comparison takes in alpha and padding as well. Both outputs start from the same fill,
      // so samples that neither form writes add no difference.
      for (size_t i = 0; i < in.px.size(); ++i) worst = std::max(worst, std::abs(int(plain.px[i]) - int(quads.px[i])));
      EXPECT_LE(worst, 40);
      // The tail of each row is the plain form at the twin's grid steps.
      for (int y = 0; y < 7; ++y)
        for (int x = width / 4 * 4; x < width; ++x)
          for (int c = 0; c < 4; ++c) EXPECT_NEAR(plain.At(x, y)[c], quads.At(x, y)[c], 1) << x << "," << y;
    }
  }
}

TEST_F(CameraCorrectPicture, StripesEqualTheWholeTile) {
  auto t = Table(12, 5, 4, &Smooth, 15, -20);
  ASSERT_EQ(S_OK, effect.GenerateEffectData(t.get(), &data));
  // 37 columns leave one pixel after nine groups of four, and 11 rows cannot be split evenly
  // between two stripes.
  Picture in(37, 11);
  in.Noise(7);
  for (bool bSSE : {false, true}) {
    // The output starts as a copy of the input because alpha is not written. It then keeps the
    // input's alpha, as an in-place run does, and all the results can be compared as whole
    // vectors.
    Picture whole = in;
    ASSERT_EQ(S_OK, Map(effect, in, whole, *t, data, bSSE, false, 1));
    // Without this check, a mapping that did nothing would pass all the comparisons that follow.
    EXPECT_NE(whole.px, in.px);
    for (int nThreads : {1, 2, 0}) {
      Picture striped = in;
      ASSERT_EQ(S_OK, Map(effect, in, striped, *t, data, bSSE, true, nThreads));
      EXPECT_EQ(whole.px, striped.px) << bSSE << " pool " << nThreads;
    }
    // In place gives the same pixels.
    Picture same = in;
    tagPixelBuffer buf = same.View();
    RetouchModuleInfo::s_bEnableSBMT = true;
    // Source and destination are the same buffer. The path chosen by the last Map call is still in
    // force, so in-place work is tried in both the plain and the four-pixel form.
    ASSERT_EQ(S_OK, effect.ApplyCameraCorrectMapping(buf, buf, t.get(), &data));
    EXPECT_EQ(whole.px, same.px);
  }
}

TEST_F(CameraCorrectPicture, RefusalsLeaveThePixels) {
  auto t = Table(4, 4, 4, &Smooth);
  // The data is generated while the counts are still valid, so the refusals below come from the
  // mapping call itself.
  ASSERT_EQ(S_OK, effect.GenerateEffectData(t.get(), &data));
  Picture in(6, 4), out(6, 4);
  in.Noise(3);
  const std::vector<PIXEL> before = out.px;
  for (bool bSSE : {false, true})
    for (bool bStripes : {false, true}) {
      // Each count is spoiled on its own and restored before the next, which shows that every one
      // of the three is checked, on every path.
      for (int* count : {&t->nHueDivisions, &t->nSatDivisions, &t->nValDivisions}) {
        const int saved = *count;
        *count = 0;
        EXPECT_EQ(E_INVALIDARG, Map(effect, in, out, *t, data, bSSE, bStripes, 2));
        *count = -1;
        EXPECT_EQ(E_INVALIDARG, Map(effect, in, out, *t, data, bSSE, bStripes, 2));
        *count = saved;
      }
      EXPECT_EQ(before, out.px);
    }
  LogCapture log;
  tagPixelBuffer src = in.View(), dst = out.View();
  EXPECT_EQ(E_POINTER, effect.ApplyCameraCorrectMapping(src, dst, t.get(), nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pCorrectData is nullptr!"));
  EXPECT_EQ(E_POINTER, effect.ApplyCameraCorrectMapping(src, dst, nullptr, &data));
  CCameraCorrectTable bare;
  // Valid counts are needed here: with a zero count the call gives E_INVALIDARG, and this check is
  // about the missing table.
  bare.nHueDivisions = bare.nSatDivisions = bare.nValDivisions = 2;
  EXPECT_EQ(E_POINTER, effect.ApplyCameraCorrectMapping(src, dst, &bare, &data));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pCorrectTable->pTable is nullptr!"));
  tagPixelBuffer none = dst;
  none.pBuffer = nullptr;
  EXPECT_EQ(E_POINTER, effect.ApplyCameraCorrectMapping(src, none, t.get(), &data));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelBufferDst.pBuffer is nullptr!"));
  EXPECT_EQ(before, out.px);
}

}  // namespace
