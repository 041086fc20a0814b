// Clarity on the device: the band geometry, the banded run against the host
// formula over the same band blurs, and a band that fails while the others
// are still done.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "kit/TestSwitches.h"
#include "retouch/effect/detail/ClarityAdjuster.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclKernel.h"

namespace {

constexpr HRESULT kDeviceFailure = static_cast<HRESULT>(0x81000001);

TEST(ClarityBands, EightBandsWithTheirMargins) {
  struct Expect {
    int start, end, rows;
  };
  // 800 rows, border 12: no top margin on the first band, none at the
  // bottom of the last.
  for (int i = 0; i < CClarityAdjuster::kBandCount; ++i) {
    const CClarityAdjuster::ClarityBand b = CClarityAdjuster::GetBand(i, 800, 12);
    EXPECT_EQ(b.nStart, 100 * i);
    EXPECT_EQ(b.nEnd, 100 * (i + 1));
    EXPECT_EQ(b.Rows(), i == 0 || i == 7 ? 112 : 124) << i;
  }
  // 805 rows: seven of 100, the last takes the rest.
  for (int i = 0; i < CClarityAdjuster::kBandCount; ++i) {
    const CClarityAdjuster::ClarityBand b = CClarityAdjuster::GetBand(i, 805, 12);
    EXPECT_EQ(b.nEnd - b.nStart, i == 7 ? 105 : 100) << i;
  }
  EXPECT_EQ(CClarityAdjuster::GetBand(7, 805, 12).nEnd, 805);
}

struct Picture {
  int w, h;
  std::vector<PIXEL> px;
  tagPixelBuffer buf;
  Picture(int width, int height, unsigned seed) : w(width), h(height), px(static_cast<size_t>(width) * height * 4) {
    unsigned s = seed;
    for (size_t i = 0; i < px.size(); ++i) {
      s = s * 1103515245u + 12345u;
      // Smooth ramps and noise, so the blur differs from the pixel.
      const size_t x = (i / 4) % width, y = (i / 4) / width;
      px[i] = static_cast<PIXEL>((x * 211 + y * 97 + (s >> 16) % 9000) % 65536);
    }
    buf.pBuffer = px.data();
    buf.nWidth = w, buf.nHeight = h, buf.nStride = 4 * w;
    buf.nChannelNumber = 4, buf.nColorDepth = 16, buf.nChannelBoundary = 65535;
    buf.eColorSpace = ROMMRGB_SPACE;
  }
};

// The host formula over the blur the device path makes: each band blurred
// with its margins, its own rows kept.
std::vector<PIXEL> HostReference(CClarityAdjuster& effect, const Picture& pic, int nClarity, int failedBand = -1) {
  const int border = std::min(pic.w, pic.h) / 64;
  std::vector<PIXEL> blur(pic.px.size());
  for (int i = 0; i < CClarityAdjuster::kBandCount; ++i) {
    const CClarityAdjuster::ClarityBand b = CClarityAdjuster::GetBand(i, pic.h, border);
    if (b.nEnd == b.nStart) continue;
    std::vector<PIXEL> band(static_cast<size_t>(b.Rows()) * pic.w * 4);
    tagPixelBuffer in = pic.buf, out = pic.buf;
    in.pBuffer = const_cast<PIXEL*>(pic.px.data()) + static_cast<size_t>(b.nStart - b.nTop) * pic.w * 4;
    in.nHeight = out.nHeight = b.Rows();
    out.pBuffer = band.data();
    EXPECT_EQ(CClarityAdjuster::m_fnGetFastBlur(in, pic.w, pic.h, out, &effect), S_OK);
    std::copy(band.begin() + static_cast<ptrdiff_t>(b.nTop) * pic.w * 4,
              band.begin() + static_cast<ptrdiff_t>(b.nTop + b.nEnd - b.nStart) * pic.w * 4,
              blur.begin() + static_cast<ptrdiff_t>(b.nStart) * pic.w * 4);
  }
  Picture out = pic;
  out.buf.pBuffer = out.px.data();
  tagPixelBuffer blurred = pic.buf;
  blurred.pBuffer = blur.data();
  EXPECT_EQ(effect.SetClarity(pic.buf, out.buf, blurred, nClarity), S_OK);
  if (failedBand >= 0) {
    const CClarityAdjuster::ClarityBand b = CClarityAdjuster::GetBand(failedBand, pic.h, border);
    std::copy(pic.px.begin() + static_cast<ptrdiff_t>(b.nStart) * pic.w * 4,
              pic.px.begin() + static_cast<ptrdiff_t>(b.nEnd) * pic.w * 4,
              out.px.begin() + static_cast<ptrdiff_t>(b.nStart) * pic.w * 4);
  }
  return out.px;
}

// Runs the device path in place on a device buffer over a copy of pic.
HRESULT RunOnDevice(CClarityAdjuster& effect, const Picture& pic, int nClarity, std::vector<PIXEL>& result) {
  result = pic.px;
  tagPixelBuffer buf = pic.buf;
  buf.pBuffer = nullptr;
  buf.pOclMem = ocl::oclBuf::create(result.data(), static_cast<cl_uint>(result.size()),
                                    CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
  EXPECT_NE(buf.pOclMem, nullptr);
  tagPixelBuffer scratch;
  const HRESULT hr = effect.Clarity_OCL(buf, buf, pic.w, pic.h, nClarity, scratch);
  EXPECT_EQ(scratch.pBuffer, nullptr);
  void* mapped = nullptr;
  ocl::oclBuf::map(buf.pOclMem, mapped, CL_MAP_READ, 0, result.size() * sizeof(PIXEL));
  std::vector<PIXEL> read(static_cast<const PIXEL*>(mapped), static_cast<const PIXEL*>(mapped) + result.size());
  ocl::oclMem::unmap(buf.pOclMem, mapped);
  clReleaseMemObject(buf.pOclMem);
  result = read;
  return hr;
}

// Single precision on the device against the host's double: one level.
int WorstColourDifference(const std::vector<PIXEL>& a, const std::vector<PIXEL>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (i % 4 != 3) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

TEST(ClarityDevice, BandsGiveTheHostFormulaInPlace) {
  if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  CClarityAdjuster effect;
  // 203 rows: the last band is taller; 130 columns: the border is 2.
  const Picture pic(130, 203, 5);
  for (int n : {100, -70, 0}) {
    SCOPED_TRACE(n);
    const std::vector<PIXEL> ref = HostReference(effect, pic, n);
    std::vector<PIXEL> dev;
    ASSERT_EQ(RunOnDevice(effect, pic, n, dev), S_OK);
    EXPECT_LE(WorstColourDifference(dev, ref), 1);
    for (size_t i = 3; i < dev.size(); i += 4) ASSERT_EQ(dev[i], pic.px[i]) << "alpha of pixel " << i / 4;
    if (n == 0) {
      EXPECT_EQ(dev, pic.px);
    }
  }
}

// The fourth blur fails: that band keeps the source, every other band is
// done, and the run reports the device failure.
std::atomic<int> g_nBlurCalls{0};
HRESULT BlurFailingOnce(const tagPixelBuffer& src, int w, int h, tagPixelBuffer& blur, void* pContext) {
  if (g_nBlurCalls.fetch_add(1) == 3) return E_FAIL;
  return CClarityAdjuster::m_fnGetFastBlur(src, w, h, blur, pContext);
}

TEST(ClarityDevice, AFailedBandLeavesTheOthersDone) {
  if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  CClarityAdjuster effect;
  const Picture pic(128, 160, 9);
  const std::vector<PIXEL> ref = HostReference(effect, pic, 80, 3);
  effect.m_pfnGetBlur = &BlurFailingOnce;
  g_nBlurCalls = 0;
  std::vector<PIXEL> dev;
  EXPECT_EQ(RunOnDevice(effect, pic, 80, dev), kDeviceFailure);
  EXPECT_EQ(g_nBlurCalls.load(), CClarityAdjuster::kBandCount);
  EXPECT_LE(WorstColourDifference(dev, ref), 1);
  // No blur function at all: nothing is changed and the run says so.
  effect.m_pfnGetBlur = nullptr;
  EXPECT_EQ(RunOnDevice(effect, pic, 80, dev), kDeviceFailure);
  EXPECT_EQ(dev, pic.px);
}

}  // namespace
