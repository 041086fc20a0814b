// The mapping strategies' stripes against the per-pixel arithmetic they
// stand for. The reference forms below are the strategies' per-pixel
// routines in their first, plainly written shape (64-bit shares, branches
// for the channel order); every stripe must give their bits exactly, over
// every 16-bit level of each channel role, ties, grey pixels, decreasing
// curves and tables whose entries leave the 16-bit range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/HostInfo.h"
#include "imaging/tone/CurveTableAdjuster.h"
#include "imaging/tone/HueLineRows.h"
#include "imaging/tone/RGBColorAdjuster.h"
#include "kit/TestSwitches.h"

namespace {

constexpr int B16 = 65535;

// ---- the reference forms ----

struct RefRoles {
  int max, min, mid;
};

RefRoles RefChannelRoles(const PIXEL* c) {
  RefRoles r;
  if (c[0] >= c[1] && c[0] >= c[2])
    r.max = 0;
  else if (c[1] >= c[0] && c[1] >= c[2])
    r.max = 1;
  else
    r.max = 2;
  const int a = r.max == 0 ? 1 : 0;
  const int b = 3 - r.max - a;
  r.min = c[a] <= c[b] ? a : b;
  r.mid = 3 - r.max - r.min;
  return r;
}

int64_t RefRoundedShare(int64_t num, int r) { return static_cast<int64_t>(static_cast<double>(num + r / 2) / r); }

int RefClampMiddle(double L, int vmid, int Tmid) {
  if (Tmid >= vmid) {
    if (L >= Tmid) return Tmid;
    if (L >= vmid) return static_cast<int>(L);
    return vmid;
  }
  if (L <= Tmid) return Tmid;
  if (L <= vmid) return static_cast<int>(L);
  return vmid;
}

void RefRGB(const int* T, const PIXEL* s, PIXEL* d) {
  for (int c = 0; c < 3; ++c) d[c] = static_cast<PIXEL>(T[s[c]]);
}

void RefOneChannel(const int* T, const PIXEL* s, PIXEL* d) { d[0] = static_cast<PIXEL>(T[s[0]]); }

// The hue-keeping line, with or without the clip pull.
struct RefHueLine {
  const int* T;
  int nBoundary, nHalf, nMax, nMin;
  bool bClipPull;
  void operator()(const PIXEL* src, PIXEL* dst) const {
    const RefRoles ro = RefChannelRoles(src);
    const int vmax = src[ro.max], vmin = src[ro.min], vmid = src[ro.mid];
    const int Tmax = T[vmax], Tmin = T[vmin], Tmid = T[vmid];
    const int r = vmax - vmin;
    int64_t L = r == 0 ? Tmid : Tmin + RefRoundedShare(static_cast<int64_t>(Tmax - Tmin) * (vmid - vmin), r);
    if (bClipPull) {
      if (Tmid >= vmid && vmax > nMax)
        L = L + (static_cast<int64_t>(nBoundary - (Tmax - Tmin)) * (Tmid - L) + nHalf) / nBoundary;
      else if (Tmid < vmid && vmin < nMin)
        L = Tmid + (static_cast<int64_t>(Tmax - Tmin) * (L - Tmid) + nHalf) / nBoundary;
    }
    const int mid = RefClampMiddle(static_cast<double>(L), vmid, Tmid);
    dst[ro.max] = static_cast<PIXEL>(Tmax);
    dst[ro.min] = static_cast<PIXEL>(Tmin);
    dst[ro.mid] = static_cast<PIXEL>(mid);
  }
};

void RefHueFixed(const int* T, const PIXEL* src, PIXEL* dst) {
  const RefRoles ro = RefChannelRoles(src);
  const int vmax = src[ro.max], vmin = src[ro.min], vmid = src[ro.mid];
  const int64_t Tmax = T[vmax], Tmin = T[vmin], Tmid = T[vmid];
  const int r = vmax - vmin;
  int64_t mid;
  if (r == 0)
    mid = Tmid;
  else if (Tmax >= Tmin)
    mid = Tmin + RefRoundedShare((Tmax - Tmin) * (vmid - vmin), r);
  else
    mid = Tmin - RefRoundedShare((Tmin - Tmax) * (vmid - vmin), r);
  dst[ro.max] = static_cast<PIXEL>(Tmax);
  dst[ro.min] = static_cast<PIXEL>(Tmin);
  dst[ro.mid] = static_cast<PIXEL>(mid);
}

// The first input the table maps to the boundary and the last it maps to 0.
RefHueLine RefLineOf(const int* T, int nBoundary, bool bClipPull) {
  int nMax = nBoundary, nMin = 0;
  for (int i = 0; i <= nBoundary; ++i)
    if (T[i] == nBoundary) {
      nMax = i;
      break;
    }
  for (int i = nBoundary; i >= 0; --i)
    if (T[i] == 0) {
      nMin = i;
      break;
    }
  return {T, nBoundary, (nBoundary + 1) / 2, nMax, nMin, bClipPull};
}

// ---- fixtures ----

// Pixels that put every 16-bit level in every channel role (largest,
// middle, smallest, tied, grey), in every channel order, then uniform
// random pixels and random pixels from a few values that make ties.
std::vector<PIXEL> TestPixels() {
  std::vector<PIXEL> px;
  auto push = [&px](int a, int b, int c, int order) {
    const int v[3] = {a, b, c};
    static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k < 3; ++k) px.push_back(static_cast<PIXEL>(v[kOrders[order % 6][k]]));
    px.push_back(static_cast<PIXEL>(0xA000 + order));  // alpha, never written
  };
  for (int v = 0; v <= B16; ++v) {
    push(v, v / 3, B16 - v, v);
    push(v, v, v / 2, v + 1);
    push(v / 2, v, v / 2, v + 2);
    push(v, v, v, v + 3);
    push(0, v, B16, v + 4);
    push(v, v - (v > 0), 0, v + 5);  // spans of one level
  }
  std::mt19937 rng(20261228);
  std::uniform_int_distribution<int> any(0, B16);
  for (int i = 0; i < (1 << 18); ++i) push(any(rng), any(rng), any(rng), i);
  const int few[] = {0, 1, 2, 254, 255, 256, 32767, 32768, B16 - 1, B16};
  std::uniform_int_distribution<int> pick(0, 9);
  for (int i = 0; i < (1 << 15); ++i) push(few[pick(rng)], few[pick(rng)], few[pick(rng)], i);
  return px;
}

// A BGRA picture of the test pixels, three pixels of padding a row; the
// padding and the output start filled with sentinels.
struct Picture {
  Picture(const std::vector<PIXEL>& px, PIXEL fill, bool bCopy = true) {
    const int n = static_cast<int>(px.size() / 4);
    buffer.nWidth = kWidth;
    buffer.nHeight = (n + kWidth - 1) / kWidth;
    buffer.nStride = 4 * (kWidth + 3);
    buffer.nChannelNumber = 4;
    buffer.nChannelBoundary = B16;
    samples.assign(static_cast<size_t>(buffer.nStride) * buffer.nHeight, fill);
    for (int i = 0; bCopy && i < n; ++i) std::copy_n(&px[4 * static_cast<size_t>(i)], 4, At(i));
    buffer.pBuffer = samples.data();
  }
  PIXEL* At(int i) { return &samples[static_cast<size_t>(i / kWidth) * buffer.nStride + 4 * (i % kWidth)]; }
  static constexpr int kWidth = 1021;
  std::vector<PIXEL> samples;
  tagPixelBuffer buffer;
};

struct TableCase {
  const char* name;
  int nBoundary;
  std::vector<int> table;  // entries 0 .. nBoundary
};

std::vector<TableCase> TableCases() {
  std::vector<TableCase> cases;
  std::vector<int> t(B16 + 1);
  // Rising, flat at black below 3000 and at white from about 57600.
  for (int i = 0; i <= B16; ++i) t[i] = std::clamp(static_cast<int>((i - 3000) * 1.2), 0, B16);
  cases.push_back({"clipped rise", B16, t});
  for (int i = 0; i <= B16; ++i) t[i] = B16 - i;
  cases.push_back({"falling", B16, t});
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> level(0, B16), wild(-150000, 250000);
  for (int& e : t) e = level(rng);
  cases.push_back({"random levels", B16, t});
  for (int& e : t) e = wild(rng);
  t[40000] = B16, t[100] = 0;
  cases.push_back({"outside 16 bits", B16, t});
  std::vector<int> t8(256);
  for (int i = 0; i < 256; ++i) t8[i] = std::clamp((i - 20) * 3 / 2, 0, 255);
  cases.push_back({"8-bit boundary", 255, t8});
  return cases;
}

void Load(CBasicAdjuster& a, const TableCase& c) {
  ASSERT_EQ(a.SetBoundary(c.nBoundary), S_OK);
  ASSERT_EQ(a.ResetMappingTable(c.table.data(), c.nBoundary), S_OK);
  a.InitMappingStrategy();
}

// The reference's pixels for the test pixels, 4 samples each; the
// reference's sentinel where it writes nothing.
template <class Ref>
std::vector<PIXEL> ReferencePixels(const std::vector<PIXEL>& px, Ref ref) {
  std::vector<PIXEL> expected(px.size(), 0x5A5A);
  for (size_t i = 0; i < px.size(); i += 4) ref(&px[i], &expected[i]);
  return expected;
}

// The first pixel where a picture differs from the reference's pixels over
// the test pixels, as text; empty when none does.
std::string FirstDifferenceFrom(const std::vector<PIXEL>& px, Picture& out, const std::vector<PIXEL>& expected) {
  const int n = static_cast<int>(px.size() / 4);
  for (int i = 0; i < n; ++i) {
    const PIXEL* expect = &expected[4 * static_cast<size_t>(i)];
    const PIXEL* got = out.At(i);
    for (int c = 0; c < 4; ++c)
      if (got[c] != expect[c])
        return "pixel " + std::to_string(i) + " (" + std::to_string(px[4 * i]) + ", " +
               std::to_string(px[4 * i + 1]) + ", " + std::to_string(px[4 * i + 2]) + ") element " +
               std::to_string(c) + ": " + std::to_string(got[c]) + ", expected " + std::to_string(expect[c]);
  }
  return {};
}

// The same against the reference itself.
template <class Ref>
std::string FirstDifference(const std::vector<PIXEL>& px, Picture& out, Ref ref) {
  return FirstDifferenceFrom(px, out, ReferencePixels(px, ref));
}

TEST(MappingStripes, EveryStrategyGivesItsReferenceBitForBit) {
  pipelinekit::ScopedSwitches restore;
  const int32_t nSSE = RetouchModuleInfo::s_nSSEVersion;
  const std::vector<PIXEL> px = TestPixels();
  const Picture src(px, 0xBEEF);
  for (const TableCase& tc : TableCases()) {
    CBasicAdjuster rgb(BEZIER_STRATEGY, RGB_STRATEGY), fixed(BEZIER_STRATEGY, RGB_HUEFIXED_STRATEGY),
        one(BEZIER_STRATEGY, ONE_CHANNEL_STRATEGY);
    CRGBColorAdjuster hue;
    for (CBasicAdjuster* a : {&rgb, &fixed, &one, static_cast<CBasicAdjuster*>(&hue)}) Load(*a, tc);
    const int* T = rgb.GetTable();
    struct Run {
      const char* form;
      std::function<HRESULT(const tagPixelBuffer&, tagPixelBuffer&)> apply;
      std::function<void(const PIXEL*, PIXEL*)> ref;
    } runs[] = {
        {"rgb", [&](auto& s, auto& d) { return rgb.ApplyMapping(s, d); }, [T](auto s, auto d) { RefRGB(T, s, d); }},
        {"hue fixed", [&](auto& s, auto& d) { return fixed.ApplyMapping(s, d); },
         [T](auto s, auto d) { RefHueFixed(T, s, d); }},
        {"one channel", [&](auto& s, auto& d) { return one.ApplyMapping(s, d); },
         [T](auto s, auto d) { RefOneChannel(T, s, d); }},
        {"hue line with clip pull", [&](auto& s, auto& d) { return hue.ApplyMappingAvoidHueShift(s, d); },
         RefLineOf(T, tc.nBoundary, true)},
        {"hue line", [&](auto& s, auto& d) { return hue.ApplyMappingAvoidHueShiftEX(s, d); },
         RefLineOf(T, tc.nBoundary, false)},
    };
    // Stripes and one pass, each with the SIMD forms and with the plain ones,
    // against the reference's pixels made once a form.
    for (const Run& run : runs) {
      const std::vector<PIXEL> expected = ReferencePixels(px, run.ref);
      for (int mode = 0; mode < 4; ++mode) {
        const bool stripes = mode < 2, simd = mode % 2 == 0;
        RetouchModuleInfo::s_bEnableSBMT = stripes;
        RetouchModuleInfo::s_nSSEVersion = simd ? nSSE : 0;
        Picture out(px, 0x5A5A, false);  // the reference's sentinel where nothing is written
        ASSERT_EQ(run.apply(src.buffer, out.buffer), S_OK) << tc.name << ", " << run.form;
        EXPECT_EQ(FirstDifferenceFrom(px, out, expected), "") << tc.name << ", " << run.form
                                                              << (stripes ? ", stripes" : ", inline")
                                                              << (simd ? ", simd" : ", plain");
      }
    }
  }
  RetouchModuleInfo::s_nSSEVersion = nSSE;
}

// Pixels whose middle channel's share lies at a rounding edge of the
// division for table T: |dT| * a + r / 2 and |dT| * a - r / 2 a whole
// multiple of the span r or one below it (dT the extremes' table
// difference, a the middle's height above the smallest), in every order.
std::vector<PIXEL> EdgePixels(const int* T, int nBoundary) {
  std::vector<PIXEL> px;
  std::mt19937 rng(nBoundary);
  std::uniform_int_distribution<int> level(0, nBoundary);
  for (int i = 0; i < 6000; ++i) {
    int vmax = level(rng), vmin = level(rng);
    if (vmax < vmin) std::swap(vmax, vmin);
    const int64_t r = vmax - vmin, h = r / 2, dT = std::abs(int64_t{T[vmax]} - T[vmin]);
    if (r < 2) continue;
    bool found[4] = {};
    for (int64_t a = 0, step = 0; a <= r && step < 3000; ++a, ++step) {
      const int64_t up = (dT * a + h) % r, down = dT * a - h;
      const bool hit[4] = {up == 0, up == r - 1, down > 0 && down % r == 0, down > 0 && down % r == r - 1};
      for (int k = 0; k < 4; ++k)
        if (hit[k] && !found[k]) {
          found[k] = true;
          const int v[3] = {vmax, static_cast<int>(vmin + a), vmin};
          static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
          const int* o = kOrders[(i + k) % 6];
          for (int c = 0; c < 3; ++c) px.push_back(static_cast<PIXEL>(v[o[c]]));
          px.push_back(0xA000);
        }
    }
  }
  return px;
}

// The SIMD forms find the plain forms' quotients where a share is exactly
// whole or one short of the next whole number, the cases an inexact
// division would round the wrong way.
TEST(MappingStripes, SharesAtTheDivisionsRoundingEdges) {
  pipelinekit::ScopedSwitches restore;
  const int32_t nSSE = RetouchModuleInfo::s_nSSEVersion;
  size_t nEdges = 0;  // a straight falling table has none
  for (const TableCase& tc : TableCases()) {
    CBasicAdjuster fixed(BEZIER_STRATEGY, RGB_HUEFIXED_STRATEGY);
    CRGBColorAdjuster hue;
    Load(fixed, tc);
    Load(hue, tc);
    const int* T = fixed.GetTable();
    const std::vector<PIXEL> px = EdgePixels(T, tc.nBoundary);
    nEdges += px.size() / 4;
    if (px.empty()) continue;
    const Picture src(px, 0xBEEF);
    const RefHueLine line = RefLineOf(T, tc.nBoundary, false);
    for (bool simd : {true, false}) {
      RetouchModuleInfo::s_nSSEVersion = simd ? nSSE : 0;
      Picture outFixed(px, 0x5A5A, false), outLine(px, 0x5A5A, false);
      ASSERT_EQ(fixed.ApplyMapping(src.buffer, outFixed.buffer), S_OK);
      ASSERT_EQ(hue.ApplyMappingAvoidHueShiftEX(src.buffer, outLine.buffer), S_OK);
      EXPECT_EQ(FirstDifference(px, outFixed, [T](auto s, auto d) { RefHueFixed(T, s, d); }), "")
          << tc.name << (simd ? ", simd" : ", plain");
      EXPECT_EQ(FirstDifference(px, outLine, line), "") << tc.name << (simd ? ", simd" : ", plain");
    }
  }
  EXPECT_GT(nEdges, 10000u);
  RetouchModuleInfo::s_nSSEVersion = nSSE;
}

// The hue-keeping adjuster with another strategy set runs that strategy's
// own pixel routine for the form, colour models included.
TEST(MappingStripes, AnotherStrategyRunsItsOwnPixelRoutine) {
  pipelinekit::ScopedSwitches restore;
  std::vector<PIXEL> px = TestPixels();
  px.resize(4 * 5000);
  const Picture src(px, 0xBEEF);
  const TableCase tc = TableCases()[0];
  for (int mode : {RGB_HUEFIXED_STRATEGY, ONE_CHANNEL_STRATEGY, HSV_STRATEGY, LAB_STRATEGY}) {
    CRGBColorAdjuster hue;
    ASSERT_EQ(hue.SetMappingStrategy(mode), S_OK);
    Load(hue, tc);
    const CMappingStrategy* s = hue.MappingStrategy();
    for (bool clip : {true, false}) {
      Picture out(px, 0x5A5A, false);
      ASSERT_EQ(clip ? hue.ApplyMappingAvoidHueShift(src.buffer, out.buffer)
                     : hue.ApplyMappingAvoidHueShiftEX(src.buffer, out.buffer),
                S_OK);
      EXPECT_EQ(FirstDifference(px, out,
                                [&](const PIXEL* p, PIXEL* d) {
                                  clip ? s->DoMappingAvoidHueShift_Fast(p, d) : s->DoMappingAvoidHueShiftEX_Fast(p, d);
                                }),
                "")
          << "mode " << mode << (clip ? " with clip pull" : "");
    }
  }
}

// The sixteen-pixel runs give the eight-pixel runs' pixels and stop at the
// same place: before the sixteen-pixel group that holds the first
// eight-pixel group with a table value outside 16 bits. The stripes above
// run the sixteen-pixel form where the processor has it, so this keeps the
// eight-pixel one checked too.
TEST(MappingStripes, SixteenPixelRunsGiveTheEightPixelRunsBytes) {
  if (!HueRowsHaveAVX2() || !HueRowsHaveAVX512()) GTEST_SKIP() << "no AVX2 or no AVX-512";
  const std::vector<PIXEL> px = TestPixels();
  const int n = static_cast<int>(px.size() / 4);
  for (const TableCase& c : TableCases()) {
    if (c.nBoundary != B16) continue;
    for (HueRowForm form : {HueRowForm::kLine, HueRowForm::kFixed}) {
      SCOPED_TRACE(std::string(c.name) + (form == HueRowForm::kLine ? " line" : " fixed"));
      std::vector<PIXEL> eight(px.size(), 0x5A5A), sixteen(px.size(), 0x5A5A);
      const int done8 = HueRowRunAVX2(form, c.table.data(), px.data(), eight.data(), n);
      const int done16 = HueRowRunAVX512(form, c.table.data(), px.data(), sixteen.data(), n);
      EXPECT_EQ(done16, done8 / 16 * 16);
      eight.resize(4 * static_cast<size_t>(done16));
      sixteen.resize(eight.size());
      EXPECT_EQ(sixteen, eight);
      // In place, as the stripes run: the source's alpha stays.
      std::vector<PIXEL> inPlace(px.begin(), px.begin() + static_cast<std::ptrdiff_t>(eight.size()));
      EXPECT_EQ(HueRowRunAVX512(form, c.table.data(), inPlace.data(), inPlace.data(), done16), done16);
      for (size_t i = 3; i < eight.size(); i += 4) eight[i] = px[i];
      EXPECT_EQ(inPlace, eight);
    }
  }
}

// A strategy that was never handed its table maps nothing: the stripe says
// so once instead of reporting success over an unwritten buffer.
TEST(MappingStripes, AStrategyWithoutItsTableFails) {
  pipelinekit::ScopedSwitches restore;
  std::vector<PIXEL> px = TestPixels();
  px.resize(4 * 3000);
  const Picture src(px, 0xBEEF);
  for (bool stripes : {true, false}) {
    RetouchModuleInfo::s_bEnableSBMT = stripes;
    for (int mode : {RGB_STRATEGY, RGB_HUEFIXED_STRATEGY, ONE_CHANNEL_STRATEGY, HSV_STRATEGY}) {
      CRGBColorAdjuster never;
      ASSERT_EQ(never.SetMappingStrategy(mode), S_OK);
      Picture out(px, 0x5A5A, false);
      EXPECT_EQ(never.ApplyMapping(src.buffer, out.buffer), E_POINTER) << mode;
      EXPECT_EQ(never.ApplyMappingAvoidHueShiftEX(src.buffer, out.buffer), E_POINTER) << mode;
      EXPECT_TRUE(std::all_of(out.samples.begin(), out.samples.end(), [](PIXEL e) { return e == 0x5A5A; }));
    }
  }
}

// The runs are taken exactly where the SIMD switch is on and the processor,
// within VX_CPU_LIMIT, has their instructions (the program runs again under
// the limits avx2 and baseline).
TEST(MappingStripes, RunsTakenOnlyWhereTheProcessorLimitAllows) {
  const bool on = RetouchModuleInfo::UseSSE41();
  EXPECT_EQ(HueRowsHaveAVX2(), on && vxsys::CpuAllows(vxsys::CpuFeature::kAVX2));
  EXPECT_EQ(HueRowsHaveAVX512(), on && vxsys::CpuAllows(vxsys::CpuFeature::kAVX512F));
}

}  // namespace
