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
#include "retouch/effect/colour/HSVColorControl.h"
#include "imaging/common/FastHSV.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclDevice.h"

namespace {

// Offset and count are in ints and are turned into bytes for the call. The read blocks (CL_TRUE),
// so the vector is filled before it is returned. A failed read is reported but does not stop the
// test; the result is then not the device's data.
std::vector<int> ReadInts(void* mem, size_t offset, size_t count) {
  std::vector<int> v(count);
  EXPECT_EQ(clEnqueueReadBuffer(ocl::oclGetCommandQueue(), static_cast<cl_mem>(mem), CL_TRUE, offset * sizeof(int),
                                count * sizeof(int), v.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
  return v;
}

// Every device curve table equals the record's host table.
void ExpectDeviceCurvesEqualHost(const CHSVData& data) {
  // This order, and that of the rows below, must match the indices of pOclCurves: first the
  // adjuster (saturation, value, vibrancy), then the row (low, high, cross). One device buffer
  // holds a row's eight bands end to end, so band b starts at entry b * kCurveEntries.
  const ColorAdjuster* adjusters[3] = {&data.satAdjuster, &data.valueAdjuster, &data.vibrancyAdjuster};
  for (int n = 0; n < 3; ++n) {
    CBasicAdjuster* const* rows[3] = {adjusters[n]->pCurveLow, adjusters[n]->pCurveHigh, adjusters[n]->pCurveCross};
    for (int r = 0; r < 3; ++r) {
      const std::vector<int> dev = ReadInts(data.pOclCurves[n][r], 0, 8 * CHSVData::kCurveEntries);
      for (int b = 0; b < 8; ++b) {
        const int* host = rows[r][b]->GetTable();
        // ASSERT needs a function returning void and leaves only this helper; the calling test
        // goes on after a mismatch.
        ASSERT_TRUE(std::equal(host, host + CHSVData::kCurveEntries, dev.begin() + b * CHSVData::kCurveEntries))
            << "adjuster " << n << " row " << r << " band " << b;
      }
    }
  }
}

}  // namespace

TEST(HslDevice, TablesAndMappingFollowTheHost) {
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
  for (int x = 0; x < CHSVData::kCurveEntries; x += 97) ASSERT_EQ(cross[x], x);
  // The hue map is one table of 36000 entries, one for each hundredth of a degree, with no split
  // into bands.
  const std::vector<int> hue = ReadInts(data.pOclHueMap, 0, 36000);
  EXPECT_TRUE(std::equal(hue.begin(), hue.end(), data.hueAdjuster.GetTable()));

  // A picture of 1003 pixels (not a multiple of 16) in unpadded rows.
  TestTile tile = RandomTile(59, 17, 23, 0);
  for (int i = 0; i < 40; ++i) {
    PIXEL* p = tile.at(i, i % 17);
    p[0] = p[1] = p[2];  // greys keep their value
  }
  // 0x7777 in the destination shows later whether the device wrote the fourth element of a pixel,
  // which it must leave alone.
  std::vector<PIXEL> src = tile.px, dst(tile.px.size(), 0x7777);
  tagPixelBuffer in = tile.Buffer(), out = tile.Buffer();
  // With CL_MEM_USE_HOST_PTR the memory objects work on src and dst themselves, so both vectors
  // must stay alive and keep their size until the objects are released.
  in.pOclMem = ocl::oclBuf::create(src.data(), static_cast<cl_uint>(src.size()), CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR);
  out.pOclMem = ocl::oclBuf::create(dst.data(), static_cast<cl_uint>(dst.size()), CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
  ASSERT_TRUE(in.pOclMem && out.pOclMem);
  ASSERT_EQ(control.ApplyHSVMapping_OCL(in, out, &data), S_OK);
  // The result is fetched through the queue, not read from dst: with CL_MEM_USE_HOST_PTR the
  // device may keep a cached copy, and dst is not sure to be current without a read or a map.
  std::vector<PIXEL> got(dst.size());
  ASSERT_EQ(clEnqueueReadBuffer(ocl::oclGetCommandQueue(), out.pOclMem, CL_TRUE, 0, got.size() * sizeof(PIXEL),
                                got.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
  int worst = 0, exact = 0;
  for (size_t i = 0; i < src.size(); i += 4) {
    uint32_t h = 0, s, v;
    // The reference is made pixel by pixel from the same record: to HSV, through MapPixel, and
    // back. Pixels are stored B, G, R, so red is at i + 2, and the loop below pairs rgb[c] with
    // got[i + 2 - c].
    FastRGB48toHSV(src[i + 2], src[i + 1], src[i], h, s, v);
    control.MapPixel(data, h, s, v);
    PIXEL rgb[3];
    FastHSVtoRGB48(h, s, v, rgb[0], rgb[1], rgb[2]);
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(got[i + 2 - c]) - int(rgb[c])));
    worst = std::max(worst, d);
    exact += d == 0;
    ASSERT_EQ(got[i + 3], 0x7777) << "the fourth element of pixel " << i / 4;
  }
  // Single-precision weights and powers may move a step by a unit of the
  // 32640 scale, two units of a 16-bit channel (PoCL gives the host's
  // bytes).
  EXPECT_LE(worst, 2);
  // More than 802 of the 1003 pixels must match exactly, so a small error spread over the whole
  // picture fails even when it is within the limit of 2.
  EXPECT_GT(exact, static_cast<int>(src.size() / 4 * 8 / 10));
  for (cl_mem m : {in.pOclMem, out.pOclMem}) clReleaseMemObject(m);

  tagPixelBuffer eight = in;
  // The device pass takes 16-bit channels only; a boundary of 255 is refused as not implemented.
  eight.nChannelBoundary = 255;
  EXPECT_EQ(control.ApplyHSVMapping_OCL(eight, out, &data), E_NOTIMPL);
}

TEST(HslDevice, SecondGenerationKeepsTheWeightsAndRewritesTheCurves) {
  if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  CHSVColorControl control;
  CHSVData data;
  CHSVSetting first = EverySlider();
  ASSERT_EQ(control.GenerateEffectData_OCL(&first, &data), S_OK);
  // The weights depend on no slider, so a second generation must find the same buffers. The curve
  // buffer is also kept, but its contents have to change with the sliders.
  const void* sat = control.OclSaturationWeights();
  const void* val = control.OclValueWeights();
  void* curves = data.pOclCurves[1][0];
  ASSERT_TRUE(sat && val);
  CHSVSetting second = EverySlider();
  // One slider of each kind is changed, so the saturation, value and vibrancy curves and the hue
  // map all have to be written again.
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
  // The host generation fills the host tables and makes no device buffers, so the calls below get
  // null tables.
  ASSERT_EQ(control.GenerateEffectData(&setting, &data), S_OK);
  // The failed write has to come back as an error code rather than be passed over. The cast is
  // needed because 0x81000001 is an unsigned literal while HRESULT is signed.
  EXPECT_EQ(control.m_fnUpdateColorAdjuster_OCL(data.satAdjuster, data.pOclCurves[0][0], data.pOclCurves[0][1],
                                                data.pOclCurves[0][2]),
            static_cast<HRESULT>(0x81000001));
  TestTile t = RandomTile(4, 1, 1, 0);
  tagPixelBuffer b = t.Buffer();
  // The pixel buffer is a real one, so the error of the mapping comes from the record's absent
  // tables. A null record is told apart by E_POINTER.
  b.pOclMem = ocl::oclBuf::create(t.px.data(), static_cast<cl_uint>(t.px.size()), CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
  EXPECT_EQ(control.ApplyHSVMapping_OCL(b, b, &data), static_cast<HRESULT>(0x81000001));
  EXPECT_EQ(control.ApplyHSVMapping_OCL(b, b, nullptr), E_POINTER);
  clReleaseMemObject(b.pOclMem);
}

// The control-point routines set the points the host routines set, leave
// the host tables as they were, and the device fills from those points the
// host's tables; a curve of no points is filled as the identity.
TEST(HslDevice, ControlPointsAloneFillTheHostsTablesOnTheDevice) {
  CHSVSetting setting = EverySlider();
  for (int vibrancy : {45, -60}) {
    SCOPED_TRACE(vibrancy);
    setting.nVibrancy = vibrancy;
    // Both records start fresh: host gets full tables, points gets control points alone.
    CHSVData host, points;
    ASSERT_EQ(S_OK, CHSVColorControl::m_fnUpdateSAdjuster(setting.nColorSaturation, host.satAdjuster));
    ASSERT_EQ(S_OK, CHSVColorControl::m_fnUpdateVAdjuster(setting.nColorLuminance, host.valueAdjuster));
    ASSERT_EQ(S_OK, CHSVColorControl::m_fnVibrancySAdjuster(setting.nVibrancy, host.vibrancyAdjuster));
    ASSERT_EQ(S_OK, CHSVColorControl::m_fnUpdateSAdjuster_OCL(setting.nColorSaturation, points.satAdjuster));
    ASSERT_EQ(S_OK, CHSVColorControl::m_fnUpdateVAdjuster_OCL(setting.nColorLuminance, points.valueAdjuster));
    ASSERT_EQ(S_OK, CHSVColorControl::m_fnVibrancySAdjuster_OCL(setting.nVibrancy, points.vibrancyAdjuster));
    const ColorAdjuster* a[3] = {&host.satAdjuster, &host.valueAdjuster, &host.vibrancyAdjuster};
    const ColorAdjuster* b[3] = {&points.satAdjuster, &points.valueAdjuster, &points.vibrancyAdjuster};
    for (int n = 0; n < 3; ++n) {
      CBasicAdjuster* const* ra[3] = {a[n]->pCurveLow, a[n]->pCurveHigh, a[n]->pCurveCross};
      CBasicAdjuster* const* rb[3] = {b[n]->pCurveLow, b[n]->pCurveHigh, b[n]->pCurveCross};
      for (int r = 0; r < 3; ++r)
        for (int band = 0; band < 8; ++band) {
          std::vector<int> xa, ya, xb, yb;
          ra[r][band]->GetControlPoints(xa, ya);
          rb[r][band]->GetControlPoints(xb, yb);
          EXPECT_EQ(xa, xb) << n << " " << r << " " << band;
          EXPECT_EQ(ya, yb) << n << " " << r << " " << band;
          // The remembered slider values must agree too, since a later generation compares with
          // them to decide which bands to rebuild.
          EXPECT_EQ(std::vector<int>(a[n]->nLastValue, a[n]->nLastValue + 8),
                    std::vector<int>(b[n]->nLastValue, b[n]->nLastValue + 8));
          // A fresh record's tables are the identity, so t[x] == x shows that the control-point
          // routine did not fill them.
          const int* t = rb[r][band]->GetTable();
          for (int x = 0; x < CHSVData::kCurveEntries; x += 1021) ASSERT_EQ(t[x], x) << "host tables untouched";
        }
    }
    // Going on to the next vibrancy, rather than skipping the test, keeps the comparison of the
    // points in force on machines with no device.
    if (!pipelinekit::HaveOpenCL()) continue;
    CHSVColorControl control;
    // These buffers are made by hand because this record did not pass through
    // GenerateEffectData_OCL; the fill below needs them.
    ASSERT_EQ(S_OK, points.InitEffectData_OCL());
    for (int n = 0; n < 3; ++n)
      ASSERT_EQ(S_OK, control.m_fnUpdateColorAdjuster_OCL(*b[n], points.pOclCurves[n][0], points.pOclCurves[n][1],
                                                           points.pOclCurves[n][2]));
    // The device had only the points to work from, so equal tables show that its curve arithmetic
    // gives the host's integers exactly.
    for (int n = 0; n < 3; ++n) {
      CBasicAdjuster* const* ra[3] = {a[n]->pCurveLow, a[n]->pCurveHigh, a[n]->pCurveCross};
      for (int r = 0; r < 3; ++r) {
        const std::vector<int> dev = ReadInts(points.pOclCurves[n][r], 0, 8 * CHSVData::kCurveEntries);
        for (int band = 0; band < 8; ++band) {
          const int* t = ra[r][band]->GetTable();
          ASSERT_TRUE(std::equal(t, t + CHSVData::kCurveEntries, dev.begin() + band * CHSVData::kCurveEntries))
              << "adjuster " << n << " row " << r << " band " << band;
        }
      }
    }
  }
}

// The fill of one band by itself: the identity without points, the
// cardinal curve through them (as the host strategy makes it) with them,
// and the other bands left alone.
TEST(HslDevice, OneBandFillsAsTheHostCurve) {
  if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  CHSVColorControl control;
  const int n = CHSVData::kCurveEntries;
  // Room for two bands, all -7. Filling band 1 writes entries n to 2n - 1, and a -7 left at entry
  // 0 shows that band 0 was not touched.
  std::vector<int> init(static_cast<size_t>(2 * n), -7);
  void* table = ocl::oclBuf::create(init.data(), static_cast<cl_uint>(init.size()),
                                    CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR);
  ASSERT_TRUE(table);
  ASSERT_EQ(S_OK, control.m_fnUpdateMappingTable_OCL(table, 1, n, {}, {}));
  std::vector<int> dev = ReadInts(table, 0, 2 * n);
  for (int x = 0; x < n; ++x) ASSERT_EQ(dev[n + x], x);
  EXPECT_EQ(dev[0], -7);
  // The cases cover points that span the whole scale, points that stop short of both ends with
  // values that fall and rise, a single point, and two neighbouring x values with a jump from 100
  // to 32000.
  const struct {
    std::vector<int> x, y;
  } cases[] = {{{0, 13056, 32640}, {0, 20000, 32640}},
               {{500, 9000, 20000, 30000}, {100, 30000, 8000, 32000}},
               {{4000}, {9000}},
               {{0, 16320, 16321, 32640}, {0, 100, 32000, 32640}}};
  for (const auto& c : cases) {
    std::vector<int> host(static_cast<size_t>(n), 0);
    // The adjuster works directly on host's memory, so SetPivotPoint leaves the finished curve in
    // that vector, which has to outlive the adjuster.
    CBasicAdjuster over(host.data(), n, CARDINAL_STRATEGY, 0);
    ASSERT_EQ(S_OK, over.SetPivotPoint(c.x.data(), c.y.data(), static_cast<int>(c.x.size())));
    ASSERT_EQ(S_OK, control.m_fnUpdateMappingTable_OCL(table, 0, n, c.x, c.y));
    dev = ReadInts(table, 0, n);
    EXPECT_EQ(host, dev) << c.x.size() << " points";
  }
  clReleaseMemObject(static_cast<cl_mem>(table));
}
