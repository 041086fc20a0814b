/*
 * Runs two tone mappings on the OpenCL device, reading and writing the pixels through the buffers'
 * pOclMem handles. Both entry points take the strategy out of the adjuster and find its kind with
 * dynamic_cast; a strategy of another kind gives E_NOTIMPL. The matching helper uploads the
 * strategy's lookup tables, binds them with the pixel buffers to a kernel, runs it and releases
 * the table buffers. The strategy's tables must therefore be filled before either entry point is
 * called.
 */
#include "retouch/effect/tone/RGBColorAdjusterOcl.h"

#include <mutex>
#include <stdexcept>
#include <vector>

#include "imaging/common/RetouchAssert.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclKernel.h"

namespace {

// The strategy's hue-line form on the device copies of whole buffers;
// 0x81000001 for any device failure.
HRESULT MapHueLineOnDevice(const CRGBMappingStrategy& s, const tagPixelBuffer& pixelBufferSrc,
                           tagPixelBuffer& pixelBufferDst) {
  _ChkPtrRtn_(s.m_pnMappingTable);
  constexpr HRESULT kDeviceFailure = static_cast<HRESULT>(0x81000001);
  // Declared outside the try block so that the release below is reached both after a normal run
  // and after a caught runtime_error.
  cl_mem table = nullptr;
  HRESULT hr = S_OK;
  try {
    table = ocl::oclBuf::R(static_cast<const int32_t*>(s.m_pnMappingTable), 65536);
    if (!table || !pixelBufferSrc.pOclMem || !pixelBufferDst.pOclMem) {
      hr = kDeviceFailure;
    } else {
      ocl::oclKernel* kernel = ocl::oclGetKernel("AdjustMaskExposure12.cl", "DoMappingAvoidHueShiftEX_Fast");
      // Bound arguments are state of the OpenCL kernel object, so the lock has to cover the SetArg
      // calls and the run together; two users interleaving here would run with mixed arguments.
      std::lock_guard<std::recursive_mutex> use(kernel->Mutex());
      cl_mem src = pixelBufferSrc.pOclMem, dst = pixelBufferDst.pOclMem;
      const int width = pixelBufferSrc.nWidth, height = pixelBufferSrc.nHeight;
      // The row steps are handed over divided by four, so an nStride of 4096 arrives as 1024. The
      // detail kernel below gets its gradient stride undivided.
      const int srcStride = pixelBufferSrc.nStride / 4, dstStride = pixelBufferDst.nStride / 4;
      kernel->SetArg(0, &src);
      kernel->SetArg(1, &dst);
      kernel->SetArg(2, &width);
      kernel->SetArg(3, &height);
      kernel->SetArg(4, &table);
      kernel->SetArg(5, &srcStride);
      kernel->SetArg(6, &dstStride);
      // The global size is rounded up to whole 16 by 4 work groups: 1000 by 750 becomes 1008 by
      // 752. The kernel gets the real width and height as arguments, which tell it where the
      // padding begins.
      const size_t global[2] = {static_cast<size_t>((width + 15) / 16 * 16), static_cast<size_t>((height + 3) / 4 * 4)};
      const size_t local[2] = {16, 4};
      kernel->SetDimensionAndSize(2, global, local);
      kernel->Run(true, true);
    }
  } catch (const std::runtime_error& e) {
    DebugMsg("[CRGBMappingStrategy::ApplyMappingAvoidHueShift_OCL] runtime_error (%s)", e.what());
    hr = kDeviceFailure;
  }
  if (table) clReleaseMemObject(table);
  return hr;
}

// The strategy's detail form on the device copies of whole buffers, gain
// g * a / B from the first element of each gradient pixel; 0x81000001 for
// any device failure.
HRESULT MapDetailOnDevice(const CRGBDetailMappingStrategy& s, const tagPixelBuffer& pixelBufferSrc,
                          tagPixelBuffer& pixelBufferDst, const tagPixelBuffer& pixelBufferGrad, double a,
                          int nBoundary) {
  _ChkPtrRtn_(s.m_pnLogMappingTable);
  _ChkPtrRtn_(s.m_pnExpMappingTable);
  constexpr HRESULT kDeviceFailure = static_cast<HRESULT>(0x81000001);
  // These three tables are tested by hand so that a missing one gives the device failure code.
  if (!s.m_pnMappingTable || !s.m_pnSatMappingTable || !s.m_pnSatWeightingTable) return kDeviceFailure;
  std::vector<float> logTable(s.m_pnLogMappingTable.get(), s.m_pnLogMappingTable.get() + 65536);
  std::vector<float> expTable(s.m_pnExpMappingTable.get(), s.m_pnExpMappingTable.get() + 65536);
  // Starts as null handles, so the loop at the end releases just the buffers that were created,
  // however far the uploads got.
  cl_mem buffers[5] = {};
  HRESULT hr = S_OK;
  try {
    buffers[0] =
        ocl::oclBuf::R(static_cast<const int32_t*>(s.m_pnMappingTable), static_cast<cl_uint>(s.m_nTableSize));
    buffers[1] = ocl::oclBuf::R(logTable.data(), 65536);
    buffers[2] = ocl::oclBuf::R(expTable.data(), 65536);
    buffers[3] = ocl::oclBuf::R(static_cast<const int32_t*>(s.m_pnSatMappingTable.get()),
                                static_cast<cl_uint>(s.m_nSatMappingCount));
    buffers[4] = ocl::oclBuf::R(static_cast<const int32_t*>(s.m_pnSatWeightingTable.get()),
                                static_cast<cl_uint>(s.m_nSatWeightingCount));
    bool ok = pixelBufferSrc.pOclMem && pixelBufferDst.pOclMem && pixelBufferGrad.pOclMem;
    for (cl_mem m : buffers) ok = ok && m;
    if (!ok) {
      hr = kDeviceFailure;
    } else {
      ocl::oclKernel* kernel = ocl::oclGetKernel("DoMapping.cl", "DoMappingWeightAndSaturationEx");
      std::lock_guard<std::recursive_mutex> use(kernel->Mutex());
      cl_mem src = pixelBufferSrc.pOclMem, dst = pixelBufferDst.pOclMem, grad = pixelBufferGrad.pOclMem;
      // Source and destination are addressed as one run of pixels and no stride is passed for
      // them, so the kernel is not told of any row padding.
      const int count = pixelBufferSrc.nHeight * pixelBufferSrc.nWidth;
      // The entry point has already scaled a by 0.125: a caller's 2.0 with a boundary of 255 gives
      // 0.25 / 255, about 0.00098.
      const float gain = static_cast<float>(a / nBoundary);
      const int gradStride = pixelBufferGrad.nStride;
      kernel->SetArg(0, &src);
      kernel->SetArg(1, &dst);
      kernel->SetArg(2, &count);
      kernel->SetArg(3, &gain);
      kernel->SetArg(4, &nBoundary);
      // Arguments 5 to 9 follow the order of the array, so moving a table within it changes what
      // the kernel reads.
      for (int k = 0; k < 5; ++k) kernel->SetArg(5 + k, &buffers[k]);
      kernel->SetArg(10, &grad);
      kernel->SetArg(11, &gradStride);
      const size_t global = static_cast<size_t>((count + 15) / 16 * 16), local = 16;
      kernel->SetDimensionAndSize(1, &global, &local);
      kernel->Run(true, true);
    }
  } catch (const std::runtime_error& e) {
    DebugMsg("[CRGBDetailMappingStrategy::DoMappingWeightAndSaturationEx_OCL] runtime_error (%s)", e.what());
    hr = kDeviceFailure;
  }
  for (cl_mem m : buffers)
    if (m) clReleaseMemObject(m);
  return hr;
}

}  // namespace

HRESULT ApplyMappingAvoidHueShiftEX_OCL(const CRGBColorAdjuster& adjuster, const tagPixelBuffer& pixelBufferSrc,
                                        tagPixelBuffer& pixelBufferDst) {
  _ChkPtrRtn_(pixelBufferSrc.pOclMem);
  _ChkPtrRtn_(pixelBufferDst.pOclMem);
  const CMappingStrategy* pStrategy = adjuster.MappingStrategy();
  _ChkPtrRtn_(pStrategy);
  // The RGB strategies (the detail one among them) have a device form.
  const auto* pRGB = dynamic_cast<const CRGBMappingStrategy*>(pStrategy);
  return pRGB ? MapHueLineOnDevice(*pRGB, pixelBufferSrc, pixelBufferDst) : E_NOTIMPL;
}

// The second double is ignored. Null device handles are not tested here; the helper answers them
// with its device failure code.
HRESULT ApplyMapping_OCL(const CRGBDetailColorAdjuster& adjuster, const tagPixelBuffer& pixelBufferSrc,
                         tagPixelBuffer& pixelBufferDst, double a, double, const tagPixelBuffer& pixelBufferGrad) {
  const CMappingStrategy* pStrategy = adjuster.MappingStrategy();
  _ChkPtrRtn_(pStrategy);
  const auto* pDetail = dynamic_cast<const CRGBDetailMappingStrategy*>(pStrategy);
  return pDetail ? MapDetailOnDevice(*pDetail, pixelBufferSrc, pixelBufferDst, pixelBufferGrad, a * 0.125,
                                     adjuster.GetBoundary())
                 : E_NOTIMPL;
}
