// The HSL band adjustment on a device: the record's device tables, the
// weight tables kept while the device stays, and the mapping against the
// host's double-precision steps (the device's weights are single
// precision).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "HslTestSetting.h"
#include "MaskTestTiles.h"
#include "kit/TestSwitches.h"
#include "retouch/Effect/colour/HSVColorControl.h"
#include "retouch/common/FastHSV.h"
#include "retouch/exec/OclBuffer.h"
#include "retouch/exec/OclDevice.h"

namespace {

// Offset and count are in ints, not bytes. The read blocks, so the vector is filled on return; a
// failed read is recorded but does not stop the test.
std::vector<int> ReadInts(void* mem, size_t offset, size_t count) {
  std::vector<int> v(count);
  EXPECT_EQ(clEnqueueReadBuffer(ocl::oclGetCommandQueue(), static_cast<cl_mem>(mem), CL_TRUE, offset * sizeof(int),
                                count * sizeof(int), v.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
  return v;
}

// Every device curve table equals the record's host table.
void ExpectDeviceCurvesEqualHost(const CHSVData& data) {
  // The order of both arrays must match the two indices of pOclCurves: adjuster first, then low,
  // high and cross row.
  const ColorAdjuster* adjusters[3] = {&data.satAdjuster, &data.valueAdjuster, &data.vibrancyAdjuster};
  for (int n = 0; n < 3; ++n) {
    CBasicAdjuster* const* rows[3] = {adjusters[n]->pCurveLow, adjusters[n]->pCurveHigh, adjusters[n]->pCurveCross};
    for (int r = 0; r < 3; ++r) {
      // One device buffer holds the eight bands of a row end to end, so band b starts at b times
      // kCurveEntries.
      const std::vector<int> dev = ReadInts(data.pOclCurves[n][r], 0, 8 * CHSVData::kCurveEntries);
      for (int b = 0; b < 8; ++b) {
        const int* host = rows[r][b]->GetTable();
        ASSERT_TRUE(std::equal(host, host + CHSVData::kCurveEntries, dev.begin() + b * CHSVData::kCurveEntries))
            << "adjuster " << n << " row " << r << " band " << b;
      }
    }
  }
}

}  // namespace

TEST(HslDevice, TablesAndMappingFollowTheHost) {
  // A machine without a device skips the test instead of failing it.
  if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  CHSVColorControl control;
  CHSVData data;
  CHSVSetting setting = EverySlider();
  ASSERT_EQ(control.GenerateEffectData_OCL(&setting, &data), S_OK);
  ASSERT_TRUE(data.IsOclReady());
  ExpectDeviceCurvesEqualHost(data);
  // Band 4 has saturation 0 and band 2 saturation 100: their cross curves
  // are reset, the identity.
  const std::vector<int> cross = ReadInts(data.pOclCurves[0][2], 2 * CHSVData::kCurveEntries, CHSVData::kCurveEntries);
  // In an identity curve each entry equals its index. Every 97th entry is sampled here, since the
  // whole table was already compared with the host's.
  for (int x = 0; x < CHSVData::kCurveEntries; x += 97) ASSERT_EQ(cross[x], x);
  const std::vector<int> hue = ReadInts(data.pOclHueMap, 0, 36000);
  EXPECT_TRUE(std::equal(hue.begin(), hue.end(), data.hueAdjuster.GetTable()));

  // A picture of 1003 pixels (not a multiple of 16) in unpadded rows.
  TestTile tile = RandomTile(59, 17, 23, 0);
  // Random pixels are seldom grey, so forty are made so by hand, one in each of the first forty
  // columns. They have saturation 0 and no hue to weight.
  for (int i = 0; i < 40; ++i) {
    PIXEL* p = tile.at(i, i % 17);
    p[0] = p[1] = p[2];  // greys keep their value
  }
  // The destination starts at a fixed pattern, so a kernel that writes the fourth element is
  // noticed below.
  std::vector<PIXEL> src = tile.px, dst(tile.px.size(), 0x7777);
  tagPixelBuffer in = tile.Buffer(), out = tile.Buffer();
  // CL_MEM_USE_HOST_PTR ties the memory objects to these vectors, which must outlive them. The
  // result is fetched with a read command, because the host copy need not be current without one.
  in.pOclMem = ocl::oclBuf::create(src.data(), static_cast<cl_uint>(src.size()), CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR);
  out.pOclMem = ocl::oclBuf::create(dst.data(), static_cast<cl_uint>(dst.size()), CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
  ASSERT_TRUE(in.pOclMem && out.pOclMem);
  ASSERT_EQ(control.ApplyHSVMapping_OCL(in, out, &data), S_OK);
  std::vector<PIXEL> got(dst.size());
  ASSERT_EQ(clEnqueueReadBuffer(ocl::oclGetCommandQueue(), out.pOclMem, CL_TRUE, 0, got.size() * sizeof(PIXEL),
                                got.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
  int worst = 0, exact = 0;
  for (size_t i = 0; i < src.size(); i += 4) {
    uint32_t h = 0, s, v;
    // Pixels are stored blue, green, red, so the red argument is element i + 2.
    FastRGB48toHSV(src[i + 2], src[i + 1], src[i], h, s, v);
    control.MapPixel(data, h, s, v);
    PIXEL rgb[3];
    FastHSVtoRGB48(h, s, v, rgb[0], rgb[1], rgb[2]);
    int d = 0;
    // rgb runs red to blue and the picture blue to red, hence the reversed index: c 0 compares
    // got[i + 2] with rgb[0].
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(got[i + 2 - c]) - int(rgb[c])));
    worst = std::max(worst, d);
    exact += d == 0;
    ASSERT_EQ(got[i + 3], 0x7777) << "the fourth element of pixel " << i / 4;
  }
  // Single-precision weights and powers may move a step by a unit of the
  // 32640 scale, two units of a 16-bit channel (PoCL gives the host's
  // bytes).
  EXPECT_LE(worst, 2);
  // For 1003 pixels the bound is 802, so more than that many must match the host exactly. This
  // catches a small error spread over the whole picture, which the limit of 2 alone would let
  // through.
  EXPECT_GT(exact, static_cast<int>(src.size() / 4 * 8 / 10));
  for (cl_mem m : {in.pOclMem, out.pOclMem}) clReleaseMemObject(m);

  tagPixelBuffer eight = in;
  // A channel boundary of 255 must be refused with E_NOTIMPL.
  eight.nChannelBoundary = 255;
  EXPECT_EQ(control.ApplyHSVMapping_OCL(eight, out, &data), E_NOTIMPL);
}

TEST(HslDevice, SecondGenerationKeepsTheWeightsAndRewritesTheCurves) {
  if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  CHSVColorControl control;
  CHSVData data;
  CHSVSetting first = EverySlider();
  ASSERT_EQ(control.GenerateEffectData_OCL(&first, &data), S_OK);
  // The handles are noted after the first generation, so that equal pointers after the second show
  // the buffers were kept.
  const void* sat = control.OclSaturationWeights();
  const void* val = control.OclValueWeights();
  void* curves = data.pOclCurves[1][0];
  ASSERT_TRUE(sat && val);
  CHSVSetting second = EverySlider();
  // One slider of each kind is set anew. The comparisons below use the host tables of this second
  // setting, so the kept curve buffers must have been rewritten.
  second.nColorLuminance[0] = -70, second.nColorSaturation[5] = -20, second.nColorHue[1] = 80, second.nVibrancy = -30;
  ASSERT_EQ(control.GenerateEffectData_OCL(&second, &data), S_OK);
  EXPECT_EQ(control.OclSaturationWeights(), sat);
  EXPECT_EQ(control.OclValueWeights(), val);
  EXPECT_EQ(data.pOclCurves[1][0], curves);  // made once per record
  ExpectDeviceCurvesEqualHost(data);
  const std::vector<int> hue = ReadInts(data.pOclHueMap, 0, 36000);
  EXPECT_TRUE(std::equal(hue.begin(), hue.end(), data.hueAdjuster.GetTable()));
}

TEST(HslDevice, AFailedTableWriteFailsTheGeneration) {
  if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  CHSVColorControl control;
  CHSVData data;  // no device tables
  CHSVSetting setting = EverySlider();
  // The host-only generation succeeds but makes no device tables, which is the state the next
  // calls must report.
  ASSERT_EQ(control.GenerateEffectData(&setting, &data), S_OK);
  EXPECT_EQ(control.m_fnUpdateColorAdjuster_OCL(data, 0), static_cast<HRESULT>(0x81000001));
  TestTile t = RandomTile(4, 1, 1, 0);
  tagPixelBuffer b = t.Buffer();
  b.pOclMem = ocl::oclBuf::create(t.px.data(), static_cast<cl_uint>(t.px.size()), CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
  // The same picture serves as input and output, since the call is expected to fail for want of
  // the tables. A null record has its own code, E_POINTER.
  EXPECT_EQ(control.ApplyHSVMapping_OCL(b, b, &data), static_cast<HRESULT>(0x81000001));
  EXPECT_EQ(control.ApplyHSVMapping_OCL(b, b, nullptr), E_POINTER);
  clReleaseMemObject(b.pOclMem);
}
