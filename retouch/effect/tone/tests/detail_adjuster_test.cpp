// The detail adjuster: the logarithmic curve with its gain, the saturation
// rebuild, stripes against the sequential walk, and the device form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "ocl/OclBuffer.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/tone/RGBColorAdjusterOcl.h"
#include "retouch/common/RetouchModuleInfo.h"

using pipelinekit::HaveOpenCL;

namespace {

// The vectors own the memory and the three descriptors point into them, so a copied object would
// still point at the original's data. The destination starts filled with 3, which makes untouched
// elements visible.
struct Buffers {
  std::vector<PIXEL> src, dst, grad;
  tagPixelBuffer in, out, g;
  Buffers(int W, int H, uint32_t seed) : src(4 * W * H), dst(4 * W * H, 3), grad(W * H) {
    // The same seed yields the same picture, which lets tests compare two separate objects. The
    // upper 16 bits are used because the low bits of such a generator repeat quickly. The seed
    // runs on into the gradient.
    for (PIXEL& v : src) v = static_cast<PIXEL>((seed = seed * 1664525u + 1013904223u) >> 16);
    for (PIXEL& v : grad) v = static_cast<PIXEL>((seed = seed * 1664525u + 1013904223u) >> 16);
    for (int i = 0; i < W * H; i += 7) src[4 * i + 1] = src[4 * i + 2] = src[4 * i];  // greys
    // Strides count elements: four per pixel for the pictures and one per pixel for the gradient
    // below.
    in.pBuffer = src.data(), in.nWidth = W, in.nHeight = H, in.nStride = 4 * W, in.nChannelNumber = 4;
    in.nChannelBoundary = 65535;
    out = in;
    out.pBuffer = dst.data();
    g = in;
    g.pBuffer = grad.data(), g.nStride = W, g.nChannelNumber = 1;
  }
};

// A brightening curve with a saturation curve that lifts every saturation.
void BrighteningCurve(CRGBDetailColorAdjuster& a) {
  const int X[3] = {0, 20000, 65535}, Y[3] = {0, 30000, 65535};
  // ASSERT macros need a void function and only leave this helper, so the calling test carries on
  // after a failure here.
  ASSERT_EQ(a.SetCurveStrategy(CARDINAL_STRATEGY), S_OK);
  ASSERT_EQ(a.SetPivotPoint(X, Y, 3), S_OK);
  a.InitMappingStrategy();
  std::vector<int> sat(65536), weight(65536, 40000);
  // The lift is capped at the boundary, which is reached from index 57535 on.
  for (int i = 0; i < 65536; ++i) sat[i] = std::min(65535, i + 8000);
  ASSERT_EQ(a.SetSatMappingTable(sat.data(), 65536), S_OK);
  ASSERT_EQ(a.SetSatWeightingTable(weight.data(), 65536), S_OK);
}

TEST(DetailAdjuster, GainZeroOnTheIdentityAndGreys) {
  CRGBDetailColorAdjuster a;
  a.InitMappingStrategy();
  auto* s = static_cast<CRGBDetailMappingStrategy*>(a.UseMappingStrategy());
  ASSERT_TRUE(s);
  const PIXEL in[3][4] = {{0, 0, 0, 9}, {1000, 1000, 1000, 9}, {65535, 65535, 65535, 9}};
  // The trip through the logarithm and back is not exact: 1000 returns as 1001 and white ends 21
  // below the boundary, while black stays 0.
  const PIXEL want[3] = {0, 1001, 65514};
  for (int k = 0; k < 3; ++k) {
    // Alpha is 7 here and 9 in the input, so the later check shows that it is neither copied nor
    // changed.
    PIXEL out[4] = {0, 0, 0, 7};
    ASSERT_EQ(s->DoMappingWeightAndSaturationEx(in[k], out, 0.0), S_OK);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], want[k]) << k;
    EXPECT_EQ(out[3], 7);
  }
  // Counts of 0 and null tables change nothing and succeed.
  EXPECT_EQ(a.SetSatMappingTable(nullptr, 10), S_OK);
  const int one = 5;
  EXPECT_EQ(a.SetSatMappingTable(&one, 0), S_OK);
  // Still the full count after both calls, so neither the null table nor the zero count replaced
  // the table in use.
  EXPECT_EQ(s->m_nSatMappingCount, 65536);
  EXPECT_EQ(a.SetMinMaxBoundary(1, 2, 3, 4), S_OK);
  EXPECT_EQ(s->m_nMinMaxBoundary[3], 4);
}

// A gain beyond every table index reads the exponential table's last entry
// (65536, written as the boundary), never an index outside it.
TEST(DetailAdjuster, HugeGainsReachTheBoundaryInsideTheTables) {
  CRGBDetailColorAdjuster a;
  auto* s = static_cast<CRGBDetailMappingStrategy*>(a.UseMappingStrategy());
  ASSERT_TRUE(s);
  const PIXEL grey[4] = {1000, 1000, 1000, 9};
  // The last two values don't fit in an int, and converting them is undefined in C++, so the index
  // has to be limited before the conversion.
  for (double x : {4.0e5, 1.0e300, std::numeric_limits<double>::infinity()}) {
    PIXEL out[4] = {0, 0, 0, 7};
    ASSERT_EQ(s->DoMappingWeightAndSaturationEx(grey, out, x), S_OK);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], 65535) << x;
    EXPECT_EQ(out[3], 7);
  }
}

TEST(DetailAdjuster, StripesEqualTheSequentialWalkAndZeroGradientIsNoGain) {
  // The switch set below is static and outlives this test, so the guard is created before its
  // first change.
  pipelinekit::ScopedSwitches restore;
  CRGBDetailColorAdjuster a;
  BrighteningCurve(a);
  // Equal seeds give equal inputs. The 29 rows are a prime number, so they cannot be split into
  // equal stripes of more than one row.
  Buffers one(53, 29, 3), two(53, 29, 3);
  RetouchModuleInfo::s_bEnableSBMT = false;
  ASSERT_EQ(a.ApplyMapping(one.in, one.out, 6.0, 0.0, one.g), S_OK);
  RetouchModuleInfo::s_bEnableSBMT = true;
  ASSERT_EQ(a.ApplyMapping(two.in, two.out, 6.0, 0.0, two.g), S_OK);
  EXPECT_EQ(one.dst, two.dst);
  for (size_t i = 3; i < one.dst.size(); i += 4) ASSERT_EQ(one.dst[i], 3);  // alpha untouched
  // With a zero gradient the gain is 0 whatever a is.
  Buffers flat(11, 5, 4), flat2(11, 5, 4);
  std::fill(flat.grad.begin(), flat.grad.end(), 0);
  std::fill(flat2.grad.begin(), flat2.grad.end(), 0);
  ASSERT_EQ(a.ApplyMapping(flat.in, flat.out, 6.0, 0.0, flat.g), S_OK);
  // Only the gain parameter differs from the call before, 0.5 against 6.0, so equal results mean
  // that it had no effect.
  ASSERT_EQ(a.ApplyMapping(flat2.in, flat2.out, 0.5, 0.0, flat2.g), S_OK);
  EXPECT_EQ(flat.dst, flat2.dst);
  // A descriptor with no gradient memory attached.
  tagPixelBuffer none;
  EXPECT_EQ(a.ApplyMapping(one.in, one.out, 1, 0, none), E_POINTER);
}

TEST(DetailAdjuster, DeviceFormMatchesTheHost) {
  if (!HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  CRGBDetailColorAdjuster a;
  BrighteningCurve(a);
  Buffers host(64, 24, 8), dev(64, 24, 8);
  ASSERT_EQ(a.ApplyMapping(host.in, host.out, 6.0, 0.0, host.g), S_OK);
  // CL_MEM_USE_HOST_PTR builds the buffer on the vector's own memory, so the vectors must stay
  // alive and keep their size while the handles exist.
  dev.in.pOclMem = ocl::oclBuf::create(dev.src.data(), static_cast<cl_uint>(dev.src.size()),
                                       CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR);
  dev.out.pOclMem = ocl::oclBuf::create(dev.dst.data(), static_cast<cl_uint>(dev.dst.size()),
                                        CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
  dev.g.pOclMem = ocl::oclBuf::create(dev.grad.data(), static_cast<cl_uint>(dev.grad.size()),
                                      CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR);
  ASSERT_EQ(ApplyMapping_OCL(a, dev.in, dev.out, 6.0, 0.0, dev.g), S_OK);
  void* mapped = nullptr;
  // With host memory behind the buffer, the device's results are only guaranteed to be visible to
  // the host while it is mapped, so the comparison reads through this pointer.
  ocl::oclBuf::map(dev.out.pOclMem, mapped, CL_MAP_READ, 0, dev.dst.size() * sizeof(PIXEL));
  ASSERT_TRUE(mapped);
  const PIXEL* d = static_cast<const PIXEL*>(mapped);
  // The device's logarithm and exponential tables are single precision: a
  // logarithm a last bit apart can pick the neighbouring exponential entry,
  // one step of e^(ln 65536 / 65535), 1.7e-4 of the value.
  int beyond = 0, exact = 0;
  for (size_t i = 0; i < host.dst.size(); ++i) {
    const int diff = std::abs(d[i] - host.dst[i]);
    exact += diff == 0;
    // Allows one unit plus slightly more than one table step. For 50000 the limit is 11, while a
    // step is about 8.5.
    beyond += diff > 1 + host.dst[i] * 2e-4;
  }
  EXPECT_EQ(beyond, 0);
  // There are 6144 elements, so more than 5529 must match exactly. Alpha is included, and both
  // sides start it at 3.
  EXPECT_GT(exact, static_cast<int>(host.dst.size() * 9 / 10));
  // The mapped pointer ends here, so the comparison has to be finished before this call.
  ocl::oclMem::unmap(dev.out.pOclMem, mapped);
  for (cl_mem m : {dev.in.pOclMem, dev.out.pOclMem, dev.g.pOclMem}) clReleaseMemObject(m);
  tagPixelBuffer bare = dev.in;
  bare.pOclMem = nullptr;
  // The code is above the largest signed 32-bit value, so it is cast to HRESULT to compare equal
  // to the returned one.
  EXPECT_EQ(ApplyMapping_OCL(a, bare, dev.out, 6.0, 0.0, dev.g), static_cast<HRESULT>(0x81000001));
}

// The first light-detail form over the full range with the strategy's own
// tables and no gain works on T + 1, like the logarithmic form.
TEST(DetailAdjuster, LuminanceFormOverTheFullRange) {
  CRGBDetailColorAdjuster a;
  a.InitMappingStrategy();
  auto* s = static_cast<CRGBDetailMappingStrategy*>(a.UseMappingStrategy());
  const std::vector<double> weight(65536, 0.0);
  const int lo3[3] = {0, 0, 0}, mid3[3] = {0, 0, 0}, hi3[3] = {65535, 65535, 65535};
  // Two pixels in one row, a grey and a black. Their alpha of 5 differs from the 9 in the output,
  // so a copied alpha would be noticed.
  std::vector<PIXEL> px = {1000, 1000, 1000, 5, 0, 0, 0, 5};
  std::vector<PIXEL> out(8, 9);
  std::vector<PIXEL> grad(2, 40000);
  tagPixelBuffer in, dst, g;
  in.pBuffer = px.data(), in.nWidth = 2, in.nHeight = 1, in.nStride = 8, in.nChannelNumber = 4;
  // Takes over the size and stride, then gets its own memory so that the input stays unchanged.
  dst = in;
  dst.pBuffer = out.data();
  g = in;
  g.pBuffer = grad.data(), g.nStride = 2, g.nChannelNumber = 1;
  ASSERT_EQ(a.ApplyMapping_Luminance(in, dst, lo3, mid3, hi3, 0.0, 0.0, g, s->m_pnLogMappingTable.get(),
                                     s->m_pnExpMappingTable.get(), weight.data()),
            S_OK);
  // 1000 becomes 1001, the same result as in the logarithmic form's test. The gradient is 40000,
  // but both gain parameters are 0.0, so it adds nothing.
  EXPECT_EQ(out[0], 1001);
  EXPECT_EQ(out[2], 1001);
  EXPECT_EQ(out[3], 9);  // alpha untouched
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(a.ApplyMapping_Luminance(in, dst, nullptr, mid3, hi3, 0.0, 0.0, g, s->m_pnLogMappingTable.get(),
                                     s->m_pnExpMappingTable.get(), weight.data()),
            E_POINTER);
  PIXEL one[4] = {1, 2, 3, 4}, res[4] = {};
  // Here the pixels and limits are valid and only the tables are null, which must also be refused.
  EXPECT_EQ(s->DoMappingWeightAndSaturation(one, res, lo3, hi3, 0, 0, 65535, 0, nullptr, nullptr, nullptr, 0),
            E_POINTER);
}

}  // namespace
