// The version-8 black and white point tables and the tone effect: the
// stored levels and their blends, the merge order, the skip test and the
// choice of mapping by colour space.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "LogCapture.h"
#include "ocl/OclBuffer.h"
#include "kit/TestSwitches.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/tone/ToneControl.h"
#include "ToneTestTables.h"

using pipelinekit::HaveOpenCL;

namespace {

// Applies one amount and reads back the resulting table. It uses EXPECT, not ASSERT, because
// gtest's ASSERT macros need a function that returns void; a refused amount is therefore reported
// with its value and whatever table the adjuster still holds is returned.
template <class TAdjuster, class FSet>
std::vector<int> At(TAdjuster& a, FSet set, double amount) {
  EXPECT_EQ(set(a, amount), S_OK) << amount;
  return Table(a);
}

TEST(PointAdjusters8, StoredLevelsBlendsAndRange) {
  CBlackPointAdjuster8 black;
  ASSERT_EQ(black.SetBoundary(255), S_OK);
  auto setBlack = [](CBlackPointAdjuster8& a, double v) { return a.SetBlackPoint(v); };
  // Amount 0 must give the identity, which also serves below as the lower end of the blend for 10.
  const std::vector<int> zero = At(black, setBlack, 0);
  for (int i = 0; i <= 255; ++i) ASSERT_EQ(zero[i], i);
  const std::vector<int> p20 = At(black, setBlack, 20);
  const std::vector<int> p100 = At(black, setBlack, 100);
  // +100 at 128 lies in the third segment (above trunc(0.4996 * 255)).
  EXPECT_EQ(p100[128], 106);
  // Full strength darkens the middle, 128 to 106, but leaves both end points where they are.
  EXPECT_EQ(p100[0], 0);
  EXPECT_EQ(p100[255], 255);
  const std::vector<int> p10 = At(black, setBlack, 10);
  // 10 lies halfway between the stored levels 0 and 20, so each table weighs 0.5. The added 0.5
  // makes the cast round to nearest: entries 40 and 37 would give 38.5 + 0.5 = 39.
  for (int i = 0; i <= 255; ++i) ASSERT_EQ(p10[i], static_cast<int>(zero[i] * 0.5 + p20[i] * 0.5 + 0.5)) << i;
  // Amounts on a stored level take that table alone.
  for (int level : {20, 40, 60, 80}) {
    const std::vector<int> t = At(black, setBlack, level);
    // The stored levels are 20 apart and the positive array starts at 20, so level 60 sits at
    // index 60 / 20 - 1 = 2.
    const int* stored = black.m_pnPositiveTables[level / 20 - 1].get();
    for (int i = 0; i <= 255; ++i) ASSERT_EQ(t[i], stored[i]) << level << " " << i;
  }
  // Snapshot for the refusals below: an amount just past 100 either way must leave the table of
  // the last accepted amount in place.
  const std::vector<int> before = Table(black);
  EXPECT_EQ(black.SetBlackPoint(100.1), E_INVALIDARG);
  EXPECT_EQ(black.SetBlackPoint(-100.1), E_INVALIDARG);
  EXPECT_EQ(Table(black), before);
  // The tables exist by now, so a second build reports S_FALSE, a success code that differs from
  // S_OK.
  EXPECT_EQ(black.m_fnInitMappingTables(), S_FALSE);
  // Adjusters of one kind and boundary share the tables, which outlive
  // the adjuster that built them; another boundary has its own.
  {
    // Both adjusters end with this block, so the last release after it happens when black is the
    // only one of the three left.
    CBlackPointAdjuster8 other, wide;
    ASSERT_EQ(other.SetBoundary(255), S_OK);
    ASSERT_EQ(wide.SetBoundary(65535), S_OK);
    // Taken before black lets its tables go, so that the result of other can be compared with it
    // afterwards.
    const std::vector<int> p60 = At(black, setBlack, 60);
    EXPECT_EQ(black.m_fnUnInitMappingTables(), S_OK);
    EXPECT_FALSE(black.m_pnIdentityTable);
    EXPECT_EQ(At(other, setBlack, 60), p60);
    EXPECT_EQ(At(wide, setBlack, 60).size(), 65536u);
    EXPECT_NE(wide.m_pnPositiveTables[2].get(), other.m_pnPositiveTables[2].get());
    // black released its tables above, so this amount has to obtain them again. The pointer
    // comparison that follows shows it gets the same storage as other, not an equal copy.
    EXPECT_EQ(At(black, setBlack, 60), p60);
    EXPECT_EQ(black.m_pnPositiveTables[2].get(), other.m_pnPositiveTables[2].get());
  }
  EXPECT_EQ(black.m_fnUnInitMappingTables(), S_OK);
  EXPECT_FALSE(black.m_pnIdentityTable);

  CWhitePointAdjuster8 white;
  ASSERT_EQ(white.SetBoundary(65535), S_OK);
  auto setWhite = [](CWhitePointAdjuster8& a, double v) { return a.SetWhitePoint(v); };
  const std::vector<int> w100 = At(white, setWhite, 100);
  // 0.65 * 65535 is 42597.75, cut to 42597; the levels sampled above it must all be clipped to
  // full white.
  const int top = static_cast<int>(0.65 * 65535);
  for (int i = top + 1; i <= 65535; i += 7) ASSERT_EQ(w100[i], 65535) << i;
  EXPECT_EQ(w100[30000], 57122);  // the third segment
  // -60: the high segment above trunc(0.5987 n).
  EXPECT_EQ(At(white, setWhite, -60)[50000], 42709);
  CWhitePointAdjuster8 small;
  ASSERT_EQ(small.SetBoundary(255), S_OK);
  // 0.05229 * 255 is about 13.3, so level 10 is inside the first segment, where this amount
  // changes nothing.
  EXPECT_EQ(At(small, setWhite, 20)[10], 10);  // first segment up to trunc(0.05229 * 255)
}

// Tables built at one boundary are never blended at another.
TEST(PointAdjusters8, ABoundaryChangeRebuildsTheTables) {
  CBlackPointAdjuster8 black;
  ASSERT_EQ(black.SetBoundary(255), S_OK);
  // 50 falls between the stored levels 40 and 60, so tables of 256 entries are in use when the
  // boundary changes. They could not supply the 65536 levels read below.
  ASSERT_EQ(black.SetBlackPoint(50), S_OK);
  ASSERT_EQ(black.SetBoundary(65535), S_OK);
  ASSERT_EQ(black.SetBlackPoint(0), S_OK);
  const std::vector<int> t = Table(black);
  ASSERT_EQ(t.size(), 65536u);
  for (int i = 0; i <= 65535; i += 97) ASSERT_EQ(t[i], i);
  // The step of 97 ends at 65475, so the top entry needs a check of its own.
  EXPECT_EQ(t[65535], 65535);
}

// Arguments run whites, blacks, brightness, contrast; the other members keep what the constructor
// gave them.
CToneSetting Tone(int w, int b, int br, int c) {
  CToneSetting s;
  s.nWhites = w, s.nBlacks = b, s.nBrightness = br, s.nContrast = c;
  return s;
}

TEST(ToneControl, SkipTestEqualityAndRecord) {
  CToneControl tone;
  struct Row {
    int w, b, br, c;
    bool none;
  };
  // Values of exactly 100 or -100 still count as an effect, while one value beyond them makes the
  // whole setting count as none: the last row has valid whites and blacks of 30, yet contrast 101
  // turns it off.
  const Row rows[] = {{0, 0, 0, 0, true},      {101, 0, 0, 0, true},   {0, -101, 0, 0, true},
                      {0, 0, 0, 101, true},    {100, 0, 0, 0, false},  {0, -100, 0, 0, false},
                      {0, 0, 100, 0, false},   {0, 0, 0, -100, false}, {30, 30, 0, 101, true}};
  for (const Row& r : rows) EXPECT_EQ(tone.IsNoEffect(Tone(r.w, r.b, r.br, r.c)), r.none) << r.w << r.b << r.br << r.c;
  CToneSetting a = Tone(1, 2, 3, 4), b = Tone(1, 2, 3, 4);
  // The version is set on b alone and the two must still compare equal; a changed contrast is what
  // separates them.
  b.eEffectVersion = EFFECT_VERSION_8;
  EXPECT_TRUE(a.IsEqual(&b));
  b.nContrast = 5;
  EXPECT_FALSE(a.IsEqual(&b));
  EXPECT_EQ(a.Update(&b), S_OK);
  EXPECT_EQ(a.nContrast, 5);
  EXPECT_EQ(a.Update(nullptr), E_INVALIDARG);
  std::unique_ptr<CBaseTaskInfo> copy(a.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->IsEqual(&a));
  auto record = std::make_unique<tagTaskInfo>();
  // A marker value: writing the tone setting into the record must fill the contrast and leave this
  // exposure alone.
  record->tagToneSetting.dExposure = 1.5;
  EXPECT_EQ(a.GetTrTaskInfo(*record), S_OK);
  EXPECT_EQ(record->functionId, FUNCTION_SET_TONE);
  EXPECT_EQ(record->tagToneSetting.nContrast, 5);
  EXPECT_EQ(record->tagToneSetting.dExposure, 1.5);
  LogCapture log;
  // The cast selects the constructor that takes a setting pointer. The log capture has to exist
  // before this line to see the message.
  CToneSetting none(static_cast<const CToneSetting*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pToneSetting is nullptr!"));
  EXPECT_EQ(none.nSettingID, 0);
}

TEST(ToneControl, MergedCurveAppliesWhitesBeforeBlacks) {
  for (int version : {3, 6, 8}) {
    SCOPED_TRACE(version);
    CToneControl base;
    CToneControl6 six;
    CToneControl8 eight;
    // The cast gives the branches of the conditional one common pointer type. Versions 3 and 6
    // share one kind of data, version 8 has its own.
    CToneControl* effect = version == 3 ? &base : version == 6 ? static_cast<CToneControl*>(&six) : &eight;
    CToneData data;
    CToneData8 data8;
    CBaseEffectData* pData = version == 8 ? static_cast<CBaseEffectData*>(&data8) : &data;
    // Brightness and contrast stay 0 so that the merged curve consists of whites and blacks alone;
    // both are non-zero so that their order shows.
    CToneSetting s = Tone(30, 30, 0, 0);
    ASSERT_EQ(effect->GenerateEffectData(&s, pData), S_OK);
    const CRGBColorAdjuster& general = version == 8 ? data8.generalAdjuster : data.generalAdjuster;
    const std::vector<int> w = version == 8 ? Table(data8.whitePointAdjuster) : Table(data.whitePointAdjuster);
    const std::vector<int> b = version == 8 ? Table(data8.blackPointAdjuster) : Table(data.blackPointAdjuster);
    const std::vector<int> m = Table(general);
    ASSERT_EQ(m.size(), 65536u);
    // The whites' output is the index into the blacks' table. Composing them the other way round
    // would be w[b[i]].
    for (int i = 0; i <= 65535; i += 13) ASSERT_EQ(m[i], b[w[i]]) << i;
    // Another kind of record, or another setting, is refused.
    CToneData8 wrong8;
    CToneData wrong;
    EXPECT_EQ(effect->GenerateEffectData(&s, version == 8 ? static_cast<CBaseEffectData*>(&wrong)
                                                            : static_cast<CBaseEffectData*>(&wrong8)),
              E_INVALIDARG);
    EXPECT_EQ(effect->GenerateEffectData(nullptr, pData), E_POINTER);
  }
}

TEST(ToneControl, WorkingSpaceKeepsHueOtherSpacesMapPerChannel) {
  // The loop writes a static switch whose value would otherwise reach later tests, so this is
  // declared before the first change.
  pipelinekit::ScopedSwitches restore;
  CToneControl6 tone;
  CToneData data;
  CToneSetting s = Tone(0, 0, 60, 40);
  ASSERT_EQ(tone.GenerateEffectData(&s, &data), S_OK);
  const std::vector<int> t = Table(data.generalAdjuster);
  for (bool stripes : {false, true}) {
    RetouchModuleInfo::s_bEnableSBMT = stripes;
    // Two pixels of four elements, the first coloured and the second grey; 7 and 9 are their alpha
    // values.
    std::vector<PIXEL> px = {1000, 20000, 40000, 7, 30000, 30000, 30000, 9};
    std::vector<PIXEL> out(px.size(), 0);
    tagPixelBuffer in;
    in.pBuffer = px.data(), in.nWidth = 2, in.nHeight = 1, in.nStride = 8, in.nChannelNumber = 4;
    in.nChannelBoundary = 65535;
    tagPixelBuffer dst = in;
    dst.pBuffer = out.data();
    // dst was copied before this assignment, so only the source buffer names the colour space
    // here.
    in.eColorSpace = sRGB_SPACE;
    ASSERT_EQ(tone.SetTone(in, dst, &data), S_OK);
    EXPECT_EQ(out[0], t[1000]);
    EXPECT_EQ(out[1], t[20000]);
    EXPECT_EQ(out[2], t[40000]);
    in.eColorSpace = ROMMRGB_SPACE;
    ASSERT_EQ(tone.ApplyToneMapping(in, dst, &data), S_OK);
    // A grey pixel stays grey on the curve; a coloured one keeps its order.
    EXPECT_EQ(out[4], t[30000]);
    EXPECT_EQ(out[5], out[4]);
    // Only the order is checked for the coloured pixel, since in this space its elements need not
    // equal the table entries.
    EXPECT_LT(out[0], out[1]);
    EXPECT_LT(out[1], out[2]);
  }
  tagPixelBuffer empty;
  EXPECT_EQ(tone.SetTone(empty, empty, nullptr), E_POINTER);
}

// The device path of the merged curve gives the host form's bytes, with
// strides wider than the rows and alpha left alone.
TEST(ToneControl, DeviceMappingEqualsTheHostForm) {
  if (!HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  for (int version : {6, 8}) {
    SCOPED_TRACE(version);
    CToneControl6 six;
    CToneControl8 eight;
    CToneControl& tone = version == 6 ? static_cast<CToneControl&>(six) : eight;
    CToneData data;
    CToneData8 data8;
    CBaseEffectData* pData = version == 6 ? static_cast<CBaseEffectData*>(&data) : &data8;
    CToneSetting s = Tone(25, 20, 30, 35);
    ASSERT_EQ(tone.GenerateEffectData(&s, pData), S_OK);
    // A row uses 148 of its 164 elements. Both outputs start filled with 5, so the comparison of
    // whole buffers also covers padding and alpha.
    const int W = 37, H = 23, stride = 4 * 41;
    std::vector<PIXEL> src(static_cast<size_t>(stride) * H), host(src.size(), 5), device(src.size(), 5);
    uint32_t seed = 9;
    // The fixed seed gives the same picture on each run; unsigned overflow wraps by definition,
    // and the upper 16 bits become the level.
    for (PIXEL& v : src) v = static_cast<PIXEL>((seed = seed * 1664525u + 1013904223u) >> 16);
    // 300 pixel slots of 41 per row reach into the eighth row, so the picture holds both grey and
    // mixed pixels.
    for (int i = 0; i < 300; ++i) src[4 * i] = src[4 * i + 1] = src[4 * i + 2];  // greys
    tagPixelBuffer in;
    in.pBuffer = src.data(), in.nWidth = W, in.nHeight = H, in.nStride = stride, in.nChannelNumber = 4;
    in.nChannelBoundary = 65535, in.eColorSpace = ROMMRGB_SPACE;
    tagPixelBuffer outHost = in, outDevice = in;
    outHost.pBuffer = host.data();
    outDevice.pBuffer = device.data();
    ASSERT_EQ(tone.SetTone(in, outHost, pData), S_OK);
    // CL_MEM_USE_HOST_PTR ties the memory object to the vector's storage, so src and device must
    // outlive the objects released at the end of the loop body.
    in.pOclMem = ocl::oclBuf::create(src.data(), static_cast<cl_uint>(src.size()), CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR);
    outDevice.pOclMem =
        ocl::oclBuf::create(device.data(), static_cast<cl_uint>(device.size()), CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
    ASSERT_TRUE(in.pOclMem && outDevice.pOclMem);
    EXPECT_EQ(tone.SetTone_OCL(in, outDevice, pData), S_OK);
    void* mapped = nullptr;
    // With host-pointer memory the device's results are only sure to be visible to the host
    // through a map, so the comparison reads mapped and not the vector.
    ocl::oclBuf::map(outDevice.pOclMem, mapped, CL_MAP_READ, 0, device.size() * sizeof(PIXEL));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(std::memcmp(mapped, host.data(), host.size() * sizeof(PIXEL)), 0);
    ocl::oclMem::unmap(outDevice.pOclMem, mapped);
    clReleaseMemObject(in.pOclMem);
    clReleaseMemObject(outDevice.pOclMem);
    // Without device memory: refused before any device work.
    tagPixelBuffer bare = in;
    // The copied handle has already been released above and must not be used again. outHost has
    // none either, as it was copied from in before the memory was created.
    bare.pOclMem = nullptr;
    EXPECT_EQ(tone.SetTone_OCL(bare, outHost, pData), E_POINTER);
  }
}

}  // namespace
