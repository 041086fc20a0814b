// Fill light and recovery of versions 3 and 4: the task settings, the
// analysis task's reuse rule, the mask in its four forms and the curves
// applied through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/colour/WhiteBalanceSetting.h"
#include "retouch/effect/detail/LightDetailControl.h"
#include "retouch/effect/detail/LightDetailControl4.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/OclMemoryPool.h"
#include "ocl/OclBuffer.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// A 16-bit BGRA tile with its own memory.
struct Tile {
  // The descriptor in buffer points into this vector, so the vector must keep its size for as long
  // as the tile is used. A default copy of a Tile would still point at the source's pixels.
  std::vector<PIXEL> px;
  tagPixelBuffer buffer;
  // nStride counts PIXEL elements, not bytes. With w = 37 and nPad = 8 a row takes 4 * 37 + 8 =
  // 156 elements, the last 8 of them padding that starts at zero.
  Tile(int w, int h, int nPad = 0) : px(static_cast<size_t>((4 * w + nPad) * h), 0) {
    buffer.pBuffer = px.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = 4 * w + nPad;
    buffer.nChannelNumber = 4;
    buffer.nChannelBoundary = 65535;
  }
  // Steps by nStride rather than 4 * w, so the address stays right on padded tiles.
  PIXEL* At(int x, int y) { return px.data() + static_cast<size_t>(y) * buffer.nStride + 4 * x; }
  // Writes the pixels only and leaves any row padding alone. Alpha is set to full.
  void Fill(PIXEL b, PIXEL g, PIXEL r) {
    for (int y = 0; y < buffer.nHeight; ++y)
      for (int x = 0; x < buffer.nWidth; ++x) {
        PIXEL* p = At(x, y);
        p[0] = b, p[1] = g, p[2] = r, p[3] = 65535;
      }
  }
  // Smooth shapes with noise, so that every pass of the mask has work.
  void Scene(uint32_t seed) {
    for (int y = 0; y < buffer.nHeight; ++y)
      for (int x = 0; x < buffer.nWidth; ++x) {
        // The unsigned product wraps by definition, so one seed gives the same scene on every run
        // and a failure can be repeated.
        seed = seed * 1664525u + 1013904223u;
        // Cells of 5 x 4 pixels step through the levels 2000, 22000 and 42000. The noise adds at
        // most 4095, so the largest value is 46095 and the cast to 16 bits loses nothing.
        const int base = ((x / 5 + y / 4) % 3) * 20000 + 2000;
        PIXEL* p = At(x, y);
        for (int c = 0; c < 3; ++c) p[c] = static_cast<PIXEL>(base + ((seed >> (8 + 4 * c)) & 0xFFF));
        p[3] = 65535;
      }
  }
};

// A one-channel plane (luminance or mask) of the tile's size.
struct Plane {
  std::vector<PIXEL> px;
  tagPixelBuffer buffer;
  // Rows are packed, with a stride of w, so tests can index px as y * w + x and compare whole
  // vectors. A non-zero fill serves as a marker that shows which pixels a call wrote.
  Plane(int w, int h, PIXEL fill = 0) : px(static_cast<size_t>(w) * h, fill) {
    buffer.pBuffer = px.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = w;
    buffer.nChannelNumber = 1;
    buffer.nChannelBoundary = 65535;
  }
};

// The ratio is set after construction because the tone record built here is given only the two
// amounts.
CLightDetailSetting Amounts(int nFill, int nRecovery, float fRatio = 1.0f) {
  tagToneSetting tone;
  tone.nFillLight = nFill;
  tone.nRecovery = nRecovery;
  CLightDetailSetting s(tone);
  s.fResizeRatio = fRatio;
  return s;
}

// Restores the SIMD level, the stripe switch and the pool.
class ScopedForms {
 public:
  // Members are built in declaration order, so m_switches exists before the SIMD level is saved
  // here. The level is put back by hand in the destructor body, which runs before m_switches is
  // destroyed.
  ScopedForms() : m_nSSE(RetouchModuleInfo::s_nSSEVersion) {}
  ~ScopedForms() { RetouchModuleInfo::s_nSSEVersion = m_nSSE; }
  void Set(bool bStripes, bool bSSE41, int nThreads) {
    RetouchModuleInfo::s_bEnableSBMT = bStripes;
    RetouchModuleInfo::s_nSSEVersion = bSSE41 ? 5 : 0;
    pipelinekit::SetPoolThreads(nThreads);
  }

 private:
  pipelinekit::ScopedSwitches m_switches;
  int32_t m_nSSE;
};

// ---- settings ----

TEST(LightDetailSetting, NoEffectEqualityAndUpdate) {
  // An amount beyond 100 in either direction counts as no effect when the other one is zero: 100
  // acts while 101 does not. A pair of -100 and -100 is a real effect, which matters for the
  // border size tested further down.
  const struct {
    int nFill, nRecovery;
    bool bNoEffect;
  } cases[] = {{0, 0, true}, {100, 0, false}, {101, 0, true}, {0, -101, true}, {-100, -100, false}, {0, 5, false}};
  for (const auto& c : cases)
    EXPECT_EQ(Amounts(c.nFill, c.nRecovery).IsNoEffect(), c.bNoEffect) << c.nFill << " " << c.nRecovery;

  // The resize ratio takes no part in equality: 1.0 and 0.5 with the same amounts compare equal. A
  // caller that depends on the ratio has to compare it separately.
  const CLightDetailSetting a = Amounts(30, -20, 1.0f), b = Amounts(30, -20, 0.5f);
  EXPECT_TRUE(a.IsEqual(&b));
  EXPECT_FALSE(a.IsEqual(static_cast<const CBaseTaskInfo*>(nullptr)));
  const CLightDetailSetting other = Amounts(31, -20);
  EXPECT_FALSE(a.IsEqual(&other));

  // Update takes over the amounts and the effect version but leaves the target's own ratio at
  // 0.25, although the source carries 0.5.
  CLightDetailSetting target = Amounts(0, 0, 0.25f);
  CLightDetailSetting half = Amounts(40, 10, 0.5f);
  half.eEffectVersion = EFFECT_VERSION_4;
  ASSERT_EQ(target.Update(&half), S_OK);
  EXPECT_EQ(target.nFillLight, 40);
  EXPECT_EQ(target.nRecovery, 10);
  EXPECT_EQ(target.eEffectVersion, EFFECT_VERSION_4);
  EXPECT_EQ(target.fResizeRatio, 0.25f);
  EXPECT_EQ(target.Update(nullptr), E_INVALIDARG);

  // DeepCopy, unlike Update, does carry the ratio. The caller owns the returned object, hence the
  // unique_ptr.
  std::unique_ptr<CBaseTaskInfo> copy(half.DeepCopy());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<CLightDetailSetting*>(copy.get())->fResizeRatio, 0.5f);
  EXPECT_EQ(copy->eFunctionID, FUNCTION_SET_LIGHT);
  tagTaskInfo record;
  // A marker in a field this setting does not own: GetTrTaskInfo must fill in its two amounts and
  // leave the rest of the record as it was.
  record.tagToneSetting.nWhites = 7;
  ASSERT_EQ(half.GetTrTaskInfo(record), S_OK);
  EXPECT_EQ(record.tagToneSetting.nFillLight, 40);
  EXPECT_EQ(record.tagToneSetting.nRecovery, 10);
  EXPECT_EQ(record.tagToneSetting.nWhites, 7);
}

// Each call makes a new object, so two balances that count as equal in these tests do so by value
// and not by sharing a pointer.
std::shared_ptr<CBaseTaskInfo> WhiteBalance(int nTemperature, int nTint) {
  tagWBSetting wb;
  wb.nTemperature = nTemperature;
  wb.nTint = nTint;
  return std::make_shared<CWhiteBalanceSetting>(wb);
}

// A true result from IsEqualPreTasks means the analysis has to run again, and the same call then
// replaces the stored list. A false result leaves the stored list untouched.
TEST(LightInfoSetting, AnalysisRunsAgainOnlyWhenTheWhiteBalanceChanged) {
  auto info = std::make_shared<CLightInfoSetting>();
  CLightInfoSetting stored(TaskInfoList{WhiteBalance(5000, 0)});
  ASSERT_EQ(stored.m_vecPreTasks.size(), 1u);
  // Kept to tell a list left alone from one rebuilt with equal values: only the former still holds
  // this very object.
  const CBaseTaskInfo* pBefore = stored.m_vecPreTasks[0].get();

  // The balance matches, so the result is false. The list is not extended either: it stays at one
  // entry although the argument has two.
  EXPECT_FALSE(stored.IsEqualPreTasks({WhiteBalance(5000, 0), info}));
  ASSERT_EQ(stored.m_vecPreTasks.size(), 1u);
  EXPECT_EQ(stored.m_vecPreTasks[0].get(), pBefore);

  // No analysis task in the list: nothing to decide, nothing stored.
  EXPECT_FALSE(stored.IsEqualPreTasks({WhiteBalance(6000, 0)}));
  EXPECT_EQ(stored.m_vecPreTasks[0].get(), pBefore);

  // Only the tint differs, 10 against the stored 0, and that is enough. The whole argument list is
  // then stored, including the analysis task itself, which makes two entries.
  TaskInfoList tinted{WhiteBalance(5000, 10), info};
  EXPECT_TRUE(stored.IsEqualPreTasks(tinted));
  ASSERT_EQ(stored.m_vecPreTasks.size(), 2u);
  EXPECT_NE(stored.m_vecPreTasks[0].get(), tinted[0].get());
  EXPECT_EQ(stored.m_vecPreTasks[1]->eFunctionID, FUNCTION_GET_LIGHTING_INFO);
  // The stored copy is the list's own deep copy: later changes stay out.
  static_cast<CWhiteBalanceSetting*>(tinted[0].get())->nTint = 40;
  EXPECT_FALSE(stored.IsEqualPreTasks({WhiteBalance(5000, 10), info}));

  // Another version of the same balance, or none on one side: run again.
  auto v4 = WhiteBalance(5000, 10);
  // Temperature and tint still match the stored pair, so the version alone causes the new run.
  v4->eEffectVersion = EFFECT_VERSION_4;
  EXPECT_TRUE(stored.IsEqualPreTasks({v4, info}));
  CLightInfoSetting empty;
  EXPECT_TRUE(empty.IsEqualPreTasks({WhiteBalance(5000, 0), info}));
}

TEST(LightInfoSetting, DeepCopyKeepsItsOwnPreTasks) {
  auto wb = WhiteBalance(5000, 0);
  CLightInfoSetting source(TaskInfoList{wb});
  std::unique_ptr<CBaseTaskInfo> copy(source.DeepCopy());
  ASSERT_NE(copy, nullptr);
  // Changes the source after the copy was made. If the two shared their pre-tasks, the copy would
  // show 33 instead of 0.
  static_cast<CWhiteBalanceSetting*>(source.m_vecPreTasks[0].get())->nTint = 33;
  auto* pCopy = static_cast<CLightInfoSetting*>(copy.get());
  ASSERT_EQ(pCopy->m_vecPreTasks.size(), 1u);
  EXPECT_EQ(static_cast<CWhiteBalanceSetting*>(pCopy->m_vecPreTasks[0].get())->nTint, 0);
}

// ---- tables, radii, borders ----

TEST(LightDetailControl, TablesRadiiAndBorders) {
  CLightDetailControl v3;
  CLightDetailControl4 v4;
  // Both versions must agree on these entries. The ends map to themselves, while index 1 already
  // maps to 147, so the curve is steep at the dark end.
  for (const int* map : {v3.m_pnMaskMapping.get(), v4.m_pnMaskMapping.get()}) {
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 147);
    EXPECT_EQ(map[65535], 65535);
  }
  // The two entries checked fit log(i + 1), which keeps a black pixel at 0 instead of minus
  // infinity. Version 3 holds the table in double precision and version 4 in single.
  EXPECT_DOUBLE_EQ(v3.m_pdLogTable[0], 0.0);
  EXPECT_FLOAT_EQ(v4.m_pfLogTable[65535], std::log(65536.0f));

  // The expected radii grow with the longer side and are rounded: 4000 gives 23 for the third
  // pass, 6000 gives 35 and 800 gives 5.
  const struct {
    int w, h;
    float ratio;
    int r1, r2, r3;
  } radii[] = {{4000, 3000, 1, 8, 16, 23}, {6000, 4000, 1, 12, 23, 35}, {800, 600, 1, 2, 3, 5},
               {512, 300, 1, 1, 2, 3},     {1000, 750, 0.25f, 2, 4, 6}};
  for (const auto& c : radii) {
    EXPECT_EQ(v4.GetGradientRadiusSize(c.w, c.h, c.ratio, 1), c.r1) << c.w;
    EXPECT_EQ(v4.GetGradientRadiusSize(c.w, c.h, c.ratio, 2), c.r2) << c.w;
    EXPECT_EQ(v4.GetGradientRadiusSize(c.w, c.h, c.ratio, 3), c.r3) << c.w;
    // The border a tile needs equals the radius of the third and widest pass. If a radius changes,
    // the neighbourhood must change with it.
    EXPECT_EQ(v4.GetNeighborSize(Amounts(10, 0, c.ratio), c.w, c.h), c.r3) << c.w;
  }
  // Version 3: three passes of 9, 18, 27 on 4000 x 3000, border 27.
  EXPECT_EQ(v3.GetNeighborSize(Amounts(10, 0), 4000, 3000), 27);
  EXPECT_EQ(v3.GetNeighborSize(Amounts(10, 0), 800, 600), 9);
  // Both amounts at -100: an effect without a neighbourhood.
  EXPECT_FALSE(Amounts(-100, -100).IsNoEffect());
  EXPECT_EQ(v3.GetNeighborSize(Amounts(-100, -100), 4000, 3000), 0);
  EXPECT_EQ(v4.GetNeighborSize(Amounts(-100, -100), 4000, 3000), 0);
  // A single step away from -100 in one amount brings back the full border of 23, so zero is a
  // special case and not the end of a gradual fall.
  EXPECT_EQ(v4.GetNeighborSize(Amounts(-99, -100), 4000, 3000), 23);

  int a[3] = {1, 5, 9}, b[3] = {0, 5, 12};
  // The sum of squared differences over an inclusive index range: (1 - 0)² + (5 - 5)² + (9 - 12)²
  // = 1 + 0 + 9 = 10. A range given backwards sums nothing and returns 0.
  EXPECT_EQ(v4.m_fnAtLeastSquareFitting(a, b, 0, 2), 10);
  EXPECT_EQ(v3.m_fnAtLeastSquareFitting(a, b, 2, 0), 0);
  // The error code comes back through the 64-bit sum. The cast to int32_t first makes it negative
  // before widening, so it cannot be mistaken for a real sum, which is never below zero.
  EXPECT_EQ(v3.m_fnAtLeastSquareFitting(nullptr, b, 0, 2), static_cast<int64_t>(static_cast<int32_t>(E_POINTER)));
  // A value above every entry returns the count, here 3, which is one past the last valid index of
  // the array.
  EXPECT_EQ(v4.GetIndexFromInvFunction(99, a, 3), 3);
}

// ---- luminance ----

TEST(LightDetailControl, WhiteTripleReadsEntry254PlainAnd255InSSEGroups) {
  CLightDetailControl4 v4;
  CLightDetailControl v3;
  // Five pixels make one SSE group of four and a tail of one, so a single row shows both code
  // paths.
  Tile tile(5, 1);
  tile.Fill(255, 255, 255);
  Plane plain(5, 1), sse(5, 1), base(5, 1);
  ASSERT_EQ(v4.GetLuminance_Block(tile.buffer, plain.buffer), S_OK);
  ASSERT_EQ(v3.GetLuminance(tile.buffer, base.buffer), S_OK);
  ASSERT_EQ(v4.GetLuminance_SSE4_Block(tile.buffer, sse.buffer), S_OK);
  // The three weights add up to one on paper, but the plain sum for 255 falls just short and is
  // truncated to 254. The SSE groups round it to 255, so the two forms read neighbouring table
  // entries.
  const PIXEL e254 = static_cast<PIXEL>(v4.m_pnMaskMapping[254]), e255 = static_cast<PIXEL>(v4.m_pnMaskMapping[255]);
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(plain.px[x], e254) << x;
    EXPECT_EQ(base.px[x], e254) << x;
    EXPECT_EQ(sse.px[x], x < 4 ? e255 : e254) << x;  // the fifth is the row's tail
  }
  tile.Fill(65535, 65535, 65535);
  ASSERT_EQ(v4.GetLuminance_Block(tile.buffer, plain.buffer), S_OK);
  // The shortfall seen at 255 must not show at the top of the range: full white still gives a full
  // 65535.
  EXPECT_EQ(plain.px[0], 65535);
}

// ---- the mask ----

TEST(LightDetailControl, FlatTileGivesAnEmptyMaskAndADarkPixelTheFullOne) {
  CLightDetailControl v3;
  CLightDetailControl4 v4;
  // The mask starts at 7, so the zeros expected below prove that every pixel was written and not
  // just left alone.
  Plane lumi(9, 9, 40000), mask(9, 9, 7);
  // The range is passed by reference. With a last argument of 1 it is used as given, and with 0
  // the block form writes to it, as the calls further down show.
  float fMax = 0, fMin = -10;
  ASSERT_EQ(v3.GetGradientMask(lumi.buffer, 9, 9, mask.buffer, fMax, fMin, 1), S_OK);
  EXPECT_EQ(mask.px, std::vector<PIXEL>(81, 0));
  std::fill(mask.px.begin(), mask.px.end(), 7);
  ASSERT_EQ(v4.GetGradientMask_Block(lumi.buffer, 1, 9, 9, mask.buffer, fMax, fMin, 1), S_OK);
  EXPECT_EQ(mask.px, std::vector<PIXEL>(81, 0));

  // A black pixel amid white: its mean log difference is below -10, so
  // t = 1 and it takes the table's last entry.
  Plane dark(9, 9, 65535);
  // Row 4, column 4: the centre of the 9 x 9 plane.
  dark.px[4 * 9 + 4] = 0;
  ASSERT_EQ(v3.GetGradientMask(dark.buffer, 9, 9, mask.buffer, fMax, fMin, 1), S_OK);
  EXPECT_EQ(mask.px[4 * 9 + 4], 65535);
  EXPECT_EQ(mask.px[0], 0);
  ASSERT_EQ(v4.GetGradientMask_Block(dark.buffer, 1, 9, 9, mask.buffer, fMax, fMin, 1), S_OK);
  EXPECT_EQ(mask.px[4 * 9 + 4], 65535);
  // Without the range the block form widens it to the values met.
  float fOpenMax = 0, fOpenMin = 0;
  ASSERT_EQ(v4.GetGradientMask_Block(dark.buffer, 1, 9, 9, mask.buffer, fOpenMax, fOpenMin, 0), S_OK);
  EXPECT_LT(fOpenMin, -10);
  EXPECT_GT(fOpenMax, 0);
  // The stripe form does not report a range even when called with 0, unlike the block form above.
  // Code that needs the measured values has to use the block form.
  float fStripeMax = 0, fStripeMin = 0;
  ASSERT_EQ(v4.GetGradientMask_Accelerator(dark.buffer, 1, 9, 9, mask.buffer, fStripeMax, fStripeMin, 0), S_OK);
  EXPECT_EQ(fStripeMax, 0);
  EXPECT_EQ(fStripeMin, 0);
}

// The refusal must come before any write, which is why the mask is filled with 1234 and compared
// after each call.
TEST(LightDetailControl, UnsetRangeOrNonNegativeDivisorIsRefusedAndTheMaskKept) {
  CLightDetailControl v3;
  CLightDetailControl4 v4;
  Tile tile(6, 4);
  tile.Scene(3);
  Plane mask(6, 4, 1234);
  const CLightDetailSetting s = Amounts(50, 0);
  const struct {
    // The first two pairs each hold one unset end, -32767 as the maximum or 32767 as the minimum.
    // The last two have a set range whose minimum is 0 or positive and so cannot serve as the
    // divisor.
    float fMax, fMin;
  } refused[] = {{-32767.0f, -10.0f}, {0.0f, 32767.0f}, {0.0f, 0.0f}, {0.0f, 3.0f}};
  for (const auto& c : refused) {
    EXPECT_EQ(v4.GetLumiGradientMask(tile.buffer, s, 6, 4, mask.buffer, c.fMax, c.fMin), E_INVALIDARG) << c.fMin;
    EXPECT_EQ(v3.GetLumiGradientMask(tile.buffer, s, 6, 4, mask.buffer, c.fMax, c.fMin), E_INVALIDARG) << c.fMin;
    EXPECT_EQ(mask.px, std::vector<PIXEL>(24, 1234));
  }
  tagPixelBuffer none = mask.buffer;
  none.pBuffer = nullptr;
  EXPECT_EQ(v4.GetLumiGradientMask(tile.buffer, s, 6, 4, none, 0, -10), E_POINTER);
  // The same tile and mask succeed once the range is valid, so the refusals above come from the
  // range and not from the other arguments.
  EXPECT_EQ(v3.GetLumiGradientMask(tile.buffer, s, 6, 4, mask.buffer, 0, -10), S_OK);
}

// The mask of one tile under every form; the plain forms and the stripe
// forms agree exactly, the SSE4.1 block and stripe forms agree exactly.
TEST(LightDetailControl, MaskFormsAgree) {
  ScopedForms forms;
  CLightDetailControl4 v4;
  // The widths cover the SSE cases: 37 is nine groups and a tail of one, 3 is a tail alone, and 8
  // is two groups with no tail.
  for (int w : {37, 3, 8}) {
    const int h = 23;
    // The padding of 8 elements makes the source stride differ from 4 * w, so a form that assumed
    // packed rows would read wrong pixels.
    Tile tile(w, h, 8);
    tile.Scene(static_cast<uint32_t>(w));
    const CLightDetailSetting s = Amounts(60, 20, 0.5f);
    auto run = [&](bool bStripes, bool bSSE41, int nThreads) {
      forms.Set(bStripes, bSSE41, nThreads);
      Plane mask(w, h, 99);
      // The size 2000 x 1500 is that of the whole image. It sets the blur radii independently of
      // the small tile.
      EXPECT_EQ(v4.GetLumiGradientMask(tile.buffer, s, 2000, 1500, mask.buffer, 0, -10), S_OK);
      return mask.px;
    };
    // The two block results are the references and are not compared with each other, because SSE
    // luminance may land one table index higher than the plain one.
    const std::vector<PIXEL> block = run(false, false, 1), sseBlock = run(false, true, 1);
    for (int n : {1, 2, 0}) {
      EXPECT_EQ(run(true, false, n), block) << w << " threads " << n;
      EXPECT_EQ(run(true, true, n), sseBlock) << w << " threads " << n;
    }
    // Guards against an empty agreement: forms that all returned a zero mask would pass the
    // comparisons above.
    EXPECT_NE(block, std::vector<PIXEL>(block.size(), 0)) << w;
  }
}

// SSE4.1 luminance: the plain index or the one above, where single
// precision rounds up.
TEST(LightDetailControl, SSE41LuminanceFollowsThePlainWithinItsRounding) {
  ScopedForms forms;
  CLightDetailControl4 v4;
  Tile tile(37, 11);
  uint32_t seed = 5;
  // Takes the upper 16 bits of the generator, since the low bits of such a sequence repeat
  // quickly. Alpha is random too, but it does not enter the expected index below.
  for (size_t i = 0; i < tile.px.size(); ++i) tile.px[i] = static_cast<PIXEL>((seed = seed * 69069u + 1) >> 16);
  for (bool bStripes : {false, true}) {
    forms.Set(bStripes, true, 0);
    Plane plain(37, 11), sse(37, 11);
    ASSERT_EQ(v4.GetLuminance_Block(tile.buffer, plain.buffer), S_OK);
    ASSERT_EQ(bStripes ? v4.GetLuminance_SSE4_Accelerator(tile.buffer, sse.buffer)
                       : v4.GetLuminance_SSE4_Block(tile.buffer, sse.buffer),
              S_OK);
    int nDiffer = 0;
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 37; ++x) {
        const PIXEL* p = tile.At(x, y);
        // Repeats the plain form's weights in double precision together with its truncation. Other
        // weights or rounding to nearest would shift m and break the exact check on the plain
        // plane.
        const int m = static_cast<int>(p[2] * 0.3333333 + p[1] * 0.3333334 + p[0] * 0.3333333);
        const PIXEL got = sse.px[y * 37 + x];
        ASSERT_EQ(plain.px[y * 37 + x], static_cast<PIXEL>(v4.m_pnMaskMapping[m]));
        // The upper neighbour is capped at 65535, the last entry of the table, so a white pixel
        // does not read past the end.
        ASSERT_TRUE(got == v4.m_pnMaskMapping[m] || got == v4.m_pnMaskMapping[std::min(m + 1, 65535)])
            << x << "," << y;
        nDiffer += got != plain.px[y * 37 + x];
      }
    EXPECT_GT(nDiffer, 0);  // rounding does differ somewhere in a random tile
  }
}

// ---- the curves through the mask ----

TEST(LightDetailControl, FillLightLiftsGreyThroughTheMask) {
  pipelinekit::ScopedSwitches switches;
  RetouchDebug::s_lEnableProPhotoRGB = 1;
  for (int nVersion : {3, 4}) {
    CLightDetailControl v3;
    CLightDetailControl4 v4;
    CLightDetailData data;
    // A reference into data, so the values filled in below are what GenerateEffectData reads.
    tagLightInfo& info = data.lightInfo;
    info.fMaxGradient = 0;
    info.fMinGradient = -10;
    // The levels rise from 1 through 16000, 32000 and 48000 to 65535 and are the same in all three
    // channels, so the analysis data itself brings in no colour cast.
    for (int* t : {info.nFnv02, info.nFnv25, info.nFnv50, info.nFnv75})
      std::fill(t, t + 3, (t == info.nFnv02 ? 1 : t == info.nFnv25 ? 16000 : t == info.nFnv50 ? 32000 : 48000));
    std::fill(info.nFnv100, info.nFnv100 + 3, 65535);
    // Running totals that grow by 10 per entry, as for a histogram with equally filled bins.
    for (int i = 0; i < HISTOGRAM_SIZE; ++i) info.HistogramGrey8BitCU[i] = (i + 1) * 10;
    const CLightDetailSetting fill = Amounts(100, 0);
    // Has to exist before GenerateEffectData is called, or the start line would be missed.
    LogCapture log;
    const HRESULT hrData = nVersion == 3 ? v3.GenerateEffectData(&fill, &data) : v4.GenerateEffectData(&fill, &data);
    ASSERT_EQ(hrData, S_OK) << nVersion;
    EXPECT_TRUE(log.Contains("[CLightDetailControl] GenerateEffectData start")) << nVersion;
    EXPECT_TRUE(log.Contains("[CLightDetailControl] GenerateEffectData end")) << nVersion;
    // Data of another kind is refused without a failure line.
    CBaseEffectData other;
    // Marks where the log stands, so that only lines written by the refused call are searched for
    // an assertion.
    const size_t nLines = log.Lines().size();
    EXPECT_EQ(nVersion == 3 ? v3.GenerateEffectData(&fill, &other) : v4.GenerateEffectData(&fill, &other),
              E_INVALIDARG);
    for (size_t i = nLines; i < log.Lines().size(); ++i)
      EXPECT_EQ(std::string::npos, log.Lines()[i].find("[Assert]")) << log.Lines()[i];
    Tile src(8, 1), dst(8, 1);
    src.Fill(6000, 6000, 6000);
    // The value 1 marks the target as unwritten, which the call without a mask relies on.
    dst.Fill(1, 1, 1);
    Plane mask(8, 1, 0);
    tagPixelBuffer empty = mask.buffer;
    empty.pBuffer = nullptr;
    // Captures by reference, so later calls see the changed mask and the rebuilt curves without
    // being set up again.
    auto set = [&](const tagPixelBuffer& m) {
      return nVersion == 3 ? v3.SetLighting(src.buffer, dst.buffer, m, &data)
                           : v4.SetLighting(src.buffer, dst.buffer, m, &data);
    };
    ASSERT_EQ(set(empty), S_OK);
    EXPECT_EQ(dst.At(0, 0)[0], 1) << "no mask, no write";
    // The curve lifts the flat grey; a full mask holds the lift back (the
    // pixel is darker than its surroundings: its detail is kept).
    mask.px[4] = 65535;
    ASSERT_EQ(set(mask.buffer), S_OK) << nVersion;
    EXPECT_GT(dst.At(0, 0)[1], 6000) << nVersion;
    EXPECT_LT(dst.At(4, 0)[1], dst.At(0, 0)[1]) << nVersion;
    EXPECT_GE(dst.At(4, 0)[1], 6000) << nVersion;
    // Pixel 3 sits right beside the masked pixel 4 but has a mask of 0, so it must match pixel 0:
    // the mask acts on each pixel alone.
    EXPECT_EQ(dst.At(3, 0)[1], dst.At(0, 0)[1]) << nVersion;
    EXPECT_EQ(v4.SetLighting(src.buffer, dst.buffer, mask.buffer, nullptr), E_POINTER);
    if (nVersion == 4) {
      // A second call rebuilds the curves on the same data; the saturation
      // tables stay as the first call built them.
      EXPECT_EQ(data.bTablesBuilt, 1);
      // Saved before the second pass overwrites dst. The amount falls from 100 to 40, so the new
      // lift at the same pixel must be smaller.
      const PIXEL lifted = dst.At(0, 0)[1];
      const CLightDetailSetting half = Amounts(40, 0);
      ASSERT_EQ(v4.GenerateEffectData(&half, &data), S_OK);
      ASSERT_EQ(set(mask.buffer), S_OK);
      EXPECT_LT(dst.At(0, 0)[1], lifted);
    }
  }
  CLightDetailControl4 v4;
  CLightDetailData data;
  // A task of another kind in place of the light setting. Both versions must refuse it even though
  // the data object is of the right type.
  CLightInfoSetting wrong;
  EXPECT_EQ(v4.GenerateEffectData(&wrong, &data), E_INVALIDARG);
  EXPECT_EQ(CLightDetailControl().GenerateEffectData(&wrong, &data), E_INVALIDARG);
}

// ---- the device form ----

// The device mask equals the host block mask; a tile too narrow for the
// device blur takes the host form and still lands in the device mask. A
// thread without the light pool gets the OpenCL failure.
TEST(LightDetailControlOCL, DeviceMaskEqualsTheHostBlockMask) {
  if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  ScopedForms forms;
  // Turns stripes and SSE off, so GetLumiGradientMask takes the plain block form, the one the
  // device result has to match exactly.
  forms.Set(false, false, 1);
  CLightDetailControl4 v4;
  std::shared_ptr<CMemoryPool> pool = vxretouch::g_MemoryPoolPtr.Get();
  // Sized for the largest case, 61 * 23 = 1403 pixels, and shared by all of them. A larger case
  // added below needs a larger pool here.
  ASSERT_EQ(pool->InitEffectMemPool(61 * 23, EFFECT_FILL_LIGHT), S_OK);
  // Object 0 holds the mask and object 1 is used for luminance further down. Both belong to the
  // pool, so the test does not release them.
  cl_mem deviceMask = pool->GetMemObjFromEffectMemPool(EFFECT_FILL_LIGHT, 0);
  ASSERT_NE(deviceMask, nullptr);
  const struct {
    int w, h, nOriWidth, nOriHeight;
  } cases[] = {{61, 23, 200, 150}, {40, 9, 1600, 1200}, {12, 5, 200, 150}, {5, 7, 200, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    Tile tile(c.w, c.h);
    tile.Scene(static_cast<uint32_t>(c.w * 7 + c.h));
    const CLightDetailSetting s = Amounts(70, 30);
    Plane host(c.w, c.h);
    ASSERT_EQ(v4.GetLumiGradientMask(tile.buffer, s, c.nOriWidth, c.nOriHeight, host.buffer, 0, -10), S_OK);

    // A copy of the descriptor, so clearing pBuffer below leaves the tile's own descriptor usable
    // for the host calls.
    tagPixelBuffer src = tile.buffer;
    src.pOclMem = ocl::oclBuf::create<uint16_t>(tile.px.data(), static_cast<cl_uint>(tile.px.size()),
                                                CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR);
    ASSERT_NE(src.pOclMem, nullptr);
    src.pBuffer = nullptr;  // the device tile only
    Plane device(c.w, c.h);
    tagPixelBuffer mask = device.buffer;
    mask.pBuffer = nullptr;
    mask.pOclMem = deviceMask;
    EXPECT_EQ(v4.GetLumiGradientMask_OCL(src, s, c.nOriWidth, c.nOriHeight, mask, 0, -10), S_OK);
    // The read blocks, so device.px is complete before it is compared. Only the first w * h pixels
    // are read, because the shared object is larger than most tiles and its rows are packed.
    ASSERT_EQ(clEnqueueReadBuffer(ocl::oclGetCommandQueue(), deviceMask, CL_TRUE, 0, device.px.size() * sizeof(PIXEL),
                                  device.px.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(device.px, host.px);
    if (c.w >= 40) {
      // The range of the accumulated values, which the device always
      // reports and the host block form tracks without bUseRange.
      tagPixelBuffer lumi = mask;
      lumi.pOclMem = pool->GetMemObjFromEffectMemPool(EFFECT_FILL_LIGHT, 1);
      ASSERT_EQ(v4.GetLuminance_Block_OCL(src, lumi), S_OK);
      float fDeviceMax = 0, fDeviceMin = 0, fHostMax = 0, fHostMin = 0;
      ASSERT_EQ(v4.GetGradientMask_Block_OCL(lumi, 1, c.nOriWidth, c.nOriHeight, mask, fDeviceMax, fDeviceMin, 0),
                S_OK);
      // The scratch plane takes the mask of this call, so the reference mask in host stays as it
      // was.
      Plane hostLumi(c.w, c.h), scratch(c.w, c.h);
      ASSERT_EQ(v4.GetLuminance_Block(tile.buffer, hostLumi.buffer), S_OK);
      ASSERT_EQ(v4.GetGradientMask_Block(hostLumi.buffer, 1, c.nOriWidth, c.nOriHeight, scratch.buffer, fHostMax,
                                         fHostMin, 0),
                S_OK);
      EXPECT_EQ(fDeviceMax, fHostMax);
      EXPECT_EQ(fDeviceMin, fHostMin);
      EXPECT_LT(fHostMin, 0);
    }
    // Before the analysis ran the divisor is not negative: refused. The
    // device entry itself does not look at the range's maximum.
    EXPECT_EQ(v4.GetLumiGradientMask_OCL(src, s, c.nOriWidth, c.nOriHeight, mask, -32767, 32767), E_INVALIDARG);
    // The host form refuses a maximum of -32767, so this looser rule is checked only on tiles wide
    // enough to stay on the device.
    if (c.w >= 40) {
      EXPECT_EQ(v4.GetLumiGradientMask_OCL(src, s, c.nOriWidth, c.nOriHeight, mask, -32767, -10), S_OK);
    }

    // A thread whose memory pool has no light objects: the OpenCL failure,
    // before any kernel writes the mask.
    std::vector<PIXEL> before(device.px.size()), after(device.px.size());
    // The snapshot is taken here because the call with the valid divisor may have written the mask
    // again since the first read.
    ASSERT_EQ(clEnqueueReadBuffer(ocl::oclGetCommandQueue(), deviceMask, CL_TRUE, 0, before.size() * sizeof(PIXEL),
                                  before.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    HRESULT hrNoPool = S_OK;
    std::vector<std::string> logged;
    std::thread([&] {
      LogCapture log;
      // The log is captured inside the thread and its lines are copied out before the capture
      // object goes away. The join makes the result and the lines ready to read.
      hrNoPool = v4.GetLumiGradientMask_OCL(src, s, c.nOriWidth, c.nOriHeight, mask, 0, -10);
      logged = log.Lines();
    }).join();
    // The literal does not fit a signed 32-bit value, so the cast is needed to compare it with an
    // HRESULT.
    EXPECT_EQ(hrNoPool, static_cast<HRESULT>(0x81000001));
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
      return line.find("[CLightDetailControl4::GetLumiGradientMask_OCL] GetMemObjFromEffectMemPool fail \n") !=
             std::string::npos;
    }));
    ASSERT_EQ(clEnqueueReadBuffer(ocl::oclGetCommandQueue(), deviceMask, CL_TRUE, 0, after.size() * sizeof(PIXEL),
                                  after.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(before, after);
    // Unlike the pool objects, the source buffer was created in this round of the loop and is
    // released by the test.
    clReleaseMemObject(src.pOclMem);
  }
  CLightDetailData data;
  Tile a(4, 1), b(4, 1);
  Plane empty(4, 1);
  EXPECT_EQ(v4.SetLighting_OCL(a.buffer, b.buffer, empty.buffer, &data), S_OK);  // no device mask: no work
  // Missing data is reported even though there is no device mask, so the check on the data comes
  // before the early return for an empty mask.
  EXPECT_EQ(v4.SetLighting_OCL(a.buffer, b.buffer, empty.buffer, nullptr), E_POINTER);
}

}  // namespace
