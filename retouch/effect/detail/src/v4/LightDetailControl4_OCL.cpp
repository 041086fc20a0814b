// The device form of the version-4 light-detail mask and of the curves
// applied through it.
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "../LightDetailCommon.h"
#include "retouch/effect/detail/LightDetailControl4.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "retouch/effect/tone/RGBColorAdjusterOcl.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/exec/OclMemoryPool.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclLaunch.h"
#include "retouch/exec/RetouchHolders.h"

using namespace lightdetail;

namespace {

// Width in pixels of one run of pre-summed luminance. The block count, the size of the sum buffer
// and the narrowest tile the device path takes all follow from it.
constexpr int kBlockPixels = 8;

template <class... TArgs>
void RunKernel(const char* szKernel, std::initializer_list<size_t> global, std::initializer_list<size_t> local,
               TArgs... args) {
  ocl::RunKernel("GradientMask.cl", szKernel, global, local, args...);
}

// Blocking transfers of 16-bit planes; raise on failure.
void Transfer(cl_mem mem, PIXEL* pHost, size_t nCount, bool bWrite) {
  cl_command_queue queue = ocl::oclGetCommandQueue();
  if (!queue || !mem) throw std::runtime_error("no device plane");
  const size_t bytes = nCount * sizeof(PIXEL);
  // CL_TRUE holds the call until the copy is done, so pHost may belong to a vector that dies right
  // after it.
  const cl_int err = bWrite ? clEnqueueWriteBuffer(queue, mem, CL_TRUE, 0, bytes, pHost, 0, nullptr, nullptr)
                            : clEnqueueReadBuffer(queue, mem, CL_TRUE, 0, bytes, pHost, 0, nullptr, nullptr);
  if (err != CL_SUCCESS) throw std::runtime_error("plane transfer failed: " + std::to_string(err));
}

// The host's running-sum blur narrows a window wider than the plane's
// smaller side to fit it; the device takes its radius as given, so it is
// handed the narrowed one.
int FittedRadius(int nWidth, int nHeight, int nRadius) {
  // A window spans 2 * nRadius + 1 pixels. On a 100 x 40 plane a radius of 30 needs 61, more than
  // 40, so it becomes (40 - 1) / 2 = 19 with a window of 39; a radius of 10 needs 21 and stays.
  const int m = std::min(nWidth, nHeight);
  return m < 2 * nRadius + 1 ? (m - 1) / 2 : nRadius;
}

// Slot 1 holds the luminance, 2 the blurred plane, 3 the accumulator and 4 the blur's working
// plane. The handles stay the pool's: nothing here releases them.
cl_mem PoolObject(int nIndex) {
  std::shared_ptr<CMemoryPool> pool = vxretouch::g_MemoryPoolPtr.Get();
  return pool ? pool->GetMemObjFromEffectMemPool(EFFECT_FILL_LIGHT, nIndex) : nullptr;
}

}  // namespace

HRESULT CLightDetailControl4::GetLuminance_Block_OCL(const tagPixelBuffer& pixelBufferSrc,
                                                     tagPixelBuffer& pixelBufferLumi) const {
  _ChkPtrRtn_(pixelBufferSrc.pOclMem);
  _ChkPtrRtn_(pixelBufferLumi.pOclMem);
  _ChkPtrRtn_(m_pnMaskMapping);
  ocl::ScopedMem memTbl{ocl::oclBuf::R<int32_t>(m_pnMaskMapping.get(), kTableSize)};
  if (!memTbl.mem) {
    DebugMsg("[Assert][_ChkPtrRtn_] memTbl is nullptr!");
    return E_POINTER;
  }
  try {
    const int w = pixelBufferSrc.nWidth, h = pixelBufferSrc.nHeight;
    // The global size is rounded up to whole 16 x 4 groups, for instance 1001 x 750 to 1008 x 752,
    // so some work-items lie outside the plane; the true w and h go along as arguments.
    RunKernel("GetLuminance", {ocl::RoundUp(w, 16), ocl::RoundUp(h, 4)}, {16, 4}, pixelBufferSrc.pOclMem,
              pixelBufferLumi.pOclMem, w, h, memTbl.mem, pixelBufferSrc.nChannelBoundary);
  } catch (const std::runtime_error& e) {
    DebugMsg("[CLightDetailControl4::GetLuminance_Block_OCL] runtime_error (%s)", e.what());
    return ocl::kDeviceFailure;
  }
  return S_OK;
}

// Block sums are made first, three blurs are then folded into a float accumulator, and that is
// mapped to the mask. fGradientMax and fGradientMin go in and out: the minimum handed in sets the
// divisor, and both are widened at the end.
HRESULT CLightDetailControl4::GetGradientMask_Block_OCL(const tagPixelBuffer& pixelBufferLumi, float fResizeRatio,
                                                        int nOriWidth, int nOriHeight,
                                                        tagPixelBuffer& pixelBufferMask, float& fGradientMax,
                                                        float& fGradientMin, signed char bUseRange) const {
  _ChkPtrRtn_(pixelBufferLumi.pOclMem);
  _ChkPtrRtn_(pixelBufferMask.pOclMem);
  _ChkPtrRtn_(m_pfLogTable);
  const int nBoundary = pixelBufferLumi.nChannelBoundary;
  cl_mem memBlur = PoolObject(2), pMaskWeighting = PoolObject(3), pBlurTemp = PoolObject(4);
  if (!memBlur || !pMaskWeighting || !pBlurTemp) {
    DebugMsg("[CLightDetailControl4::GetGradientMask_Block_OCL] GetMemObjFromEffectMemPool fail \n");
    return ocl::kDeviceFailure;
  }
  if (!ocl::oclGetContext()) return ocl::kDeviceFailure;
  const int w = pixelBufferLumi.nWidth, h = pixelBufferLumi.nHeight, nBlocks = w / kBlockPixels;
  const cl_mem_flags flags = CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR;
  ocl::ScopedMem result{ocl::oclBuf::create<float>(nullptr, 2, flags)};
  // The product is taken in 64 bits so that a large plane cannot overflow int, and at least one
  // element is asked for because OpenCL refuses an empty buffer. There is room for nBlocks sums a
  // row: at 100 x 10 it is 125 elements against 120.
  ocl::ScopedMem pInput_sum{ocl::oclBuf::create<int32_t>(
      nullptr, static_cast<cl_uint>(std::max<int64_t>(static_cast<int64_t>(w) * h / kBlockPixels, 1)), flags)};
  if (!result.mem || !pInput_sum.mem) return ocl::kDeviceFailure;
  HRESULT hr = S_OK, hrFailure = S_OK;
  try {
    // A group size of 0 is invalid, hence the lower limit of 1 for planes narrower than a block.
    // With 12 blocks the group and the global size are both 12; with 40 they are 16 and 48.
    const int g = std::max(1, std::min(nBlocks, 16));
    RunKernel("Blur_Horizontal_Gray_sub_sum", {ocl::RoundUp(nBlocks, g), static_cast<size_t>(h)},
              {static_cast<size_t>(g), 1}, pixelBufferLumi.pOclMem, pInput_sum.mem, w, h, nBlocks, kBlockPixels);
    CBlurStrategyOCL meanBlur;
    for (int k = 1; k <= 3; ++k) {
      // The block sums do not depend on the radius, so the one set made above serves all three
      // passes; only the window changes with k.
      const int nRadius = FittedRadius(w, h, GetGradientRadiusSize(nOriWidth, nOriHeight, fResizeRatio, k));
      const HRESULT hrBlur = meanBlur.BlurLuminance(pixelBufferLumi.pOclMem, pInput_sum.mem, pBlurTemp, memBlur, w,
                                                    h, kBlockPixels, pixelBufferLumi.nStride, nRadius, 0);
      if (hrBlur < 0) {
        DebugMsg(
            "[Assert] meanBlur.BlurLuminance( pixelBufferLumi.pOclMem, pInput_sum, pBlurTemp, memBlur, nWidth, "
            "nHeight, num_pix_per_block, pixelBufferLumi.nStride, nRadius ) , Error! (No return) hr=%x",
            hrBlur);
        // A pass that failed leaves the accumulator without its share: a
        // later pass's success does not make the mask good, so the failure
        // taken last answers then.
        hrFailure = hrBlur;
      }
      hr = hrBlur;
      // Nothing here clears pMaskWeighting before the loop. This flag, 1 for k = 1 and 0 for the
      // other two, is what marks the first pass to the kernel.
      const int first = k == 1 ? 1 : 0;
      RunKernel("GradientMask1", {ocl::RoundUp(w, 16), static_cast<size_t>(h)}, {16, 1}, pixelBufferLumi.pOclMem, memBlur,
                pMaskWeighting, w, h, pixelBufferLumi.nWidth, first);
    }
    // Without a negative divisor every accumulated value would map to one
    // end of the mask (the analysis has not run): refused.
    float fDivisor = 0;
    // The divisor comes from the minimum as it was passed in. This tile's own extremes are read
    // only after the mask is written, so they do not influence it.
    if (!DivisorOf(bUseRange, fGradientMin, nBoundary, fDivisor)) return E_INVALIDARG;
    RunKernel("GradientMask2", {ocl::RoundUp(w, 16), static_cast<size_t>(h)}, {16, 1}, pMaskWeighting,
              pixelBufferMask.pOclMem, w, nBoundary, fDivisor);
    const int nCount = w * h;
    // Global and local size are equal, so one group of 512 work-items scans the accumulator; it
    // reads the unscaled sums, not the mask.
    RunKernel("MaxMin", {512}, {512}, pMaskWeighting, nCount, result.mem);
    float range[2] = {0, 0};
    ocl::oclBuf::read<float>(result.mem, range, 2, 0);
    // A tile can widen the range but not shrink it: with 1.2 handed in, a tile maximum of 0.9
    // changes nothing and 1.5 replaces it.
    if (range[0] > fGradientMax) fGradientMax = range[0];
    if (range[1] < fGradientMin) fGradientMin = range[1];
  } catch (const std::runtime_error& e) {
    DebugMsg("[CLightDetailControl4::GetGradientMask_Block_OCL] runtime_error (%s)", e.what());
    return ocl::kDeviceFailure;
  }
  return hrFailure < 0 ? hrFailure : hr;
}

// Reads the source back only if it has no host pointer, and builds the mask in a local plane. If
// the host form fails, it returns before the upload and the device mask keeps its contents.
HRESULT CLightDetailControl4::HostMaskOnDevice(const tagPixelBuffer& src, const CLightDetailSetting& lightSetting,
                                               int nOriWidth, int nOriHeight, tagPixelBuffer& mask,
                                               float fGradientMax, float fGradientMin) const {
  _ChkPtrRtn_(mask.pOclMem);
  std::vector<PIXEL> hostSrc, hostMask(static_cast<size_t>(mask.nStride) * mask.nHeight);
  tagPixelBuffer s = src, m = mask;
  try {
    if (!s.pBuffer) {
      _ChkPtrRtn_(src.pOclMem);
      hostSrc.resize(static_cast<size_t>(src.nStride) * src.nHeight);
      Transfer(src.pOclMem, hostSrc.data(), hostSrc.size(), false);
      s.pBuffer = hostSrc.data();
    }
    m.pBuffer = hostMask.data();
    const HRESULT hr = GetLumiGradientMask(s, lightSetting, nOriWidth, nOriHeight, m, fGradientMax, fGradientMin);
    if (hr < 0) return hr;
    Transfer(mask.pOclMem, hostMask.data(), hostMask.size(), true);
    return hr;
  } catch (const std::runtime_error& e) {
    DebugMsg("[CLightDetailControl4::GetLumiGradientMask_OCL] runtime_error (%s)", e.what());
    return ocl::kDeviceFailure;
  }
}

HRESULT CLightDetailControl4::GetLumiGradientMask_OCL(const tagPixelBuffer& pixelBufferSrc,
                                                      const CLightDetailSetting& lightSetting, int nOriWidth,
                                                      int nOriHeight, tagPixelBuffer& pixelBufferMask,
                                                      float fGradientMax, float fGradientMin) const {
  // Copying the mask's descriptor gives the luminance plane the same width, height and stride. The
  // host pointer is cleared so that nothing reaches the mask's host plane through the copy.
  tagPixelBuffer blur = pixelBufferMask;
  blur.pBuffer = nullptr;
  blur.nColorDepth = pixelBufferSrc.nColorDepth;
  blur.nChannelBoundary = pixelBufferSrc.nChannelBoundary;
  blur.pOclMem = PoolObject(1);
  if (!blur.pOclMem) {
    DebugMsg("[CLightDetailControl4::GetLumiGradientMask_OCL] GetMemObjFromEffectMemPool fail \n");
    return ocl::kDeviceFailure;
  }
  // The device blur needs one block of 8 pixels between the borders of its
  // widest window, and the kernels address rows by the width alone: a
  // narrower tile, or one with padded rows, would get a mask that differs
  // from the host's (or rows read from the wrong place). Such a tile's mask
  // is built on the host and written into the device mask.
  const int w = pixelBufferMask.nWidth;
  const int nWidest = FittedRadius(w, pixelBufferMask.nHeight,
                                   GetGradientRadiusSize(nOriWidth, nOriHeight, lightSetting.fResizeRatio, 3));
  // With a widest radius of 50 a tile must be at least 110 wide. A tile whose width is its smaller
  // side and forced the radius down always ends here: at 100 x 100 a radius of 60 becomes 49,
  // which asks for 108. The source must also be four interleaved channels.
  if (w < 2 * nWidest + 2 + kBlockPixels || pixelBufferMask.nStride != w || pixelBufferSrc.nStride != 4 * w ||
      pixelBufferSrc.nWidth != w)
    return HostMaskOnDevice(pixelBufferSrc, lightSetting, nOriWidth, nOriHeight, pixelBufferMask, fGradientMax,
                            fGradientMin);
  HRESULT hr = GetLuminance_Block_OCL(pixelBufferSrc, blur);
  if (hr < 0) {
    DebugMsg("[Assert] GetLuminance_Block_OCL(pixelBufferSrc, blur) , Error! (No return) hr=%x", hr);
    return hr;
  }
  hr = GetGradientMask_Block_OCL(blur, lightSetting.fResizeRatio, nOriWidth, nOriHeight, pixelBufferMask,
                                 fGradientMax, fGradientMin, 1);
  if (hr < 0)
    DebugMsg(
        "[Assert] GetGradientMask_Block_OCL(blur, lightSetting.fResizeRatio, nOriWidth, nOriHeight, "
        "pixelBufferMask, fGradientMax, fGradientMin, TRUE) , Error! (No return) hr=%x",
        hr);
  return hr;
}

HRESULT CLightDetailControl4::SetLighting_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                              const tagPixelBuffer& pixelBufferMask,
                                              CLightDetailData* pLightData) const {
  return LightWithMask(pixelBufferMask.pOclMem, pLightData, [&] {
    return ApplyToneMappingMask_OCL(pixelBufferSrc, pixelBufferDst, pixelBufferMask, pLightData);
  });
}

HRESULT CLightDetailControl4::ApplyToneMappingMask_OCL(const tagPixelBuffer& pixelBufferSrc,
                                                       tagPixelBuffer& pixelBufferDst,
                                                       const tagPixelBuffer& pixelBufferMask,
                                                       CLightDetailData* pLightData) const {
  _ChkPtrRtn_(pLightData);
  // The range goes in minimum first, the reverse of the mask methods' order; both are floats, so a
  // swap would compile unnoticed.
  return ApplyMapping_OCL(pLightData->mainAdjuster, pixelBufferSrc, pixelBufferDst, pLightData->lightInfo.fMinGradient,
                          pLightData->lightInfo.fMaxGradient, pixelBufferMask);
}
