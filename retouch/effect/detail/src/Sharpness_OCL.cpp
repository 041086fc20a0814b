// The device forms of the sharpening's conversions, normal edge and edge
// statistics. Each wraps the host planes in device buffers over the same
// memory, runs one kernel of "Sharpness.cl" and maps the results back into
// the host planes; only the conversion back to the tile leaves its result in
// the tile's device buffer when the tile has one.
#include <climits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "retouch/effect/detail/Sharpness.h"
#include "retouch/common/LABColorContext.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclLaunch.h"

namespace {

constexpr const char* kKernelFile = "Sharpness.cl";
constexpr cl_mem_flags kReadOnly = CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR;
constexpr cl_mem_flags kWriteOnly = CL_MEM_WRITE_ONLY | CL_MEM_USE_HOST_PTR;
constexpr cl_mem_flags kReadWrite = CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR;

// A plane's device buffer spans its rows at their stride: the kernels step
// rows by the stride, so a buffer of width x height values over a plane with
// longer rows would be read and written past its end.
template <class T>
cl_uint Elements(const T& plane) {
  return static_cast<cl_uint>(static_cast<size_t>(plane.nStride) * static_cast<size_t>(plane.nHeight));
}

// A device buffer over host memory; throws when it cannot be made, so that
// every form gives up the same way.
template <class T>
cl_mem Wrap(T* pHost, cl_uint nCount, cl_mem_flags flags) {
  cl_mem mem = ocl::oclBuf::create(pHost, nCount, flags);
  if (!mem) throw std::runtime_error("a device buffer could not be made");
  return mem;
}

// Brings a device buffer's contents back into the host memory it wraps.
void MapBack(cl_mem mem, size_t nBytes) {
  void* pMapped = nullptr;
  ocl::oclBuf::map(mem, pMapped, CL_MAP_READ, 0, nBytes);
  if (pMapped) ocl::oclMem::unmap(mem, pMapped);
  if (cl_command_queue queue = ocl::oclGetCommandQueue()) clFinish(queue);
}

// Runs `work` when the device is there; a missing device or a device error
// is the device failure, logged under `szName`.
template <class Work>
HRESULT OnDevice(const char* szName, Work work) {
  if (!ocl::oclGetContext()) return ocl::kDeviceFailure;
  try {
    work();
    return S_OK;
  } catch (const std::runtime_error& e) {
    DebugMsg("[%s] runtime_error (%s)", szName, e.what());
  } catch (const std::exception& e) {
    DebugMsg("[%s] runtime_error (%s)", szName, e.what());
  }
  return ocl::kDeviceFailure;
}

// The tables a kernel reads, copied for the call.
std::unique_ptr<int32_t[]> TableCopy(const int32_t* pTable, int nEntries) {
  if (!pTable) return nullptr;
  std::unique_ptr<int32_t[]> copy(new (std::nothrow) int32_t[nEntries]);
  if (copy) std::copy(pTable, pTable + nEntries, copy.get());
  return copy;
}

}  // namespace

HRESULT CSharpness::RGBToLumiColorSpace_OCL(const tagPixelBuffer& input, tagPixelBuffer& pixelLumiDst,
                                            tagIntPixelBuffer& pixelChroma1Dst,
                                            tagIntPixelBuffer& pixelChroma2Dst) const {
  _ChkPtrRtn_(pixelLumiDst.pBuffer);
  _ChkPtrRtn_(pixelChroma1Dst.pBuffer);
  _ChkPtrRtn_(pixelChroma2Dst.pBuffer);
  PIXEL* pTile = input.pBuffer ? input.pBuffer : input.pOclBuffer;
  if (!pTile) return E_POINTER;
  if (pixelLumiDst.nWidth != input.nWidth || pixelLumiDst.nHeight != input.nHeight) return E_INVALIDARG;
  // The kernel writes a chroma value for every tile pixel into host memory
  // that the buffers wrap: smaller planes would be overrun.
  if (pixelChroma1Dst.nWidth < input.nWidth || pixelChroma1Dst.nHeight < input.nHeight ||
      pixelChroma2Dst.nWidth < input.nWidth || pixelChroma2Dst.nHeight < input.nHeight)
    return E_INVALIDARG;
  // A tile of 8-bit values takes the host's YUV pair, as its output will.
  if (input.nChannelBoundary == 255) return m_fnRGBToYUV(input, pixelLumiDst, pixelChroma1Dst, pixelChroma2Dst);
  std::unique_ptr<int32_t[]> table = TableCopy(WorkingSpaceLAB().XYZtoLABTable(), CLABColorContext::kForwardEntries);
  if (!table) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_pnXYZtoLABTable is nullptr!");
    return E_POINTER;
  }
  pixelLumiDst.eColorSpace = ROMMRGB_SPACE;
  const int w = input.nWidth, h = input.nHeight;
  return OnDevice("CSharpness::m_fnProPhotoRGBToLAB_OCL", [&] {
    ocl::ScopedMem tile(Wrap(pTile, Elements(input), kReadOnly));
    ocl::ScopedMem lumi(Wrap(pixelLumiDst.pBuffer, Elements(pixelLumiDst), kWriteOnly));
    ocl::ScopedMem a(Wrap(pixelChroma1Dst.pBuffer, Elements(pixelChroma1Dst), kWriteOnly));
    ocl::ScopedMem b(Wrap(pixelChroma2Dst.pBuffer, Elements(pixelChroma2Dst), kWriteOnly));
    ocl::ScopedMem lut(Wrap(table.get(), CLABColorContext::kForwardEntries, kReadOnly));
    const int nPixelsPerRow = input.nStride / 4;
    ocl::RunKernel(kKernelFile, "ProPhotoRGB48toLAB", {ocl::RoundUp(w, 16), ocl::RoundUp(h, 4)}, {16, 4},
                   tile.mem, lumi.mem, a.mem, b.mem, w, h, nPixelsPerRow, pixelLumiDst.nStride,
                   pixelChroma1Dst.nStride, pixelChroma2Dst.nStride, lut.mem);
    MapBack(lumi.mem, Elements(pixelLumiDst) * sizeof(PIXEL));
    MapBack(a.mem, Elements(pixelChroma1Dst) * sizeof(int));
    MapBack(b.mem, Elements(pixelChroma2Dst) * sizeof(int));
  });
}

HRESULT CSharpness::GetNormalEdge_OCL(const tagPixelBuffer& pixelLumChannelBuf, tagIntPixelBuffer& pixelImageBuffer,
                                      const tagSharpnessInfo& info) const {
  _ChkPtrRtn_(pixelLumChannelBuf.pBuffer);
  _ChkPtrRtn_(pixelImageBuffer.pBuffer);
  const int t = info.nRangeDivider[info.nPivot];
  const float fBoundMinusT = static_cast<float>(info.dBound - t);
  const int nMaxMinusT = info.nMaxEdge - t;
  const long long nRight = pixelLumChannelBuf.nWidth, nBottom = pixelLumChannelBuf.nHeight, nZero = 0;
  const int nLumiStep = pixelLumChannelBuf.nChannelNumber > 0 ? pixelLumChannelBuf.nChannelNumber : 1, nImageStep = 1;
  return OnDevice("CSharpness::m_fnGetNormalEdge_OCL", [&] {
    ocl::ScopedMem lumi(Wrap(pixelLumChannelBuf.pBuffer, Elements(pixelLumChannelBuf), kReadOnly));
    ocl::ScopedMem image(Wrap(pixelImageBuffer.pBuffer, Elements(pixelImageBuffer), kReadWrite));
    ocl::RunKernel(kKernelFile, "ApplyNormalEdge",
                   {ocl::RoundUp(pixelLumChannelBuf.nWidth, 16), ocl::RoundUp(pixelLumChannelBuf.nHeight, 4)},
                   {16, 4}, lumi.mem, image.mem, nRight, nBottom, pixelLumChannelBuf.nStride,
                   pixelImageBuffer.nStride, t, fBoundMinusT, nZero, nZero, nLumiStep, nImageStep, nMaxMinusT);
    MapBack(image.mem, Elements(pixelImageBuffer) * sizeof(int));
  });
}

HRESULT CSharpness::GetSharpenessInfo_OCL(const tagPixelBuffer& pixelLumChannelBuf,
                                          const tagIntPixelBuffer& pixelImageBuffer, tagSharpnessInfo& info) const {
  _ChkPtrRtn_(pixelLumChannelBuf.pBuffer);
  _ChkPtrRtn_(pixelImageBuffer.pBuffer);
  if (info.nRangeDivider[31] == 0) SetRangeDividers(pixelLumChannelBuf.nChannelBoundary, info);
  const int w = pixelLumChannelBuf.nWidth, h = pixelLumChannelBuf.nHeight;
  HRESULT hr = S_OK;
  if (h > 0) {
    std::vector<int32_t> rowMax, rowMin, rowHistogram;
    std::vector<int32_t> dividers(info.nRangeDivider, info.nRangeDivider + 33);
    try {
      rowMax.assign(h, info.nMaxEdge);
      rowMin.assign(h, info.nMinEdge);
      rowHistogram.assign(static_cast<size_t>(h) * 32, 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    const int nLumiStep = pixelLumChannelBuf.nChannelNumber > 0 ? pixelLumChannelBuf.nChannelNumber : 1;
    const int nImageStep = 1;
    const long long nZero = 0;
    hr = OnDevice("GetSharpenessInfo_Accelerator_ROIProc_OCL", [&] {
      ocl::ScopedMem lumi(Wrap(pixelLumChannelBuf.pBuffer, Elements(pixelLumChannelBuf), kReadOnly));
      ocl::ScopedMem image(
          Wrap(const_cast<int*>(pixelImageBuffer.pBuffer), Elements(pixelImageBuffer), kReadOnly));
      ocl::ScopedMem maxima(Wrap(rowMax.data(), static_cast<cl_uint>(h), kWriteOnly));
      ocl::ScopedMem minima(Wrap(rowMin.data(), static_cast<cl_uint>(h), kWriteOnly));
      ocl::ScopedMem histograms(Wrap(rowHistogram.data(), static_cast<cl_uint>(rowHistogram.size()), kWriteOnly));
      ocl::ScopedMem divider(ocl::oclBuf::R(dividers.data(), 33));
      if (!divider.mem) throw std::runtime_error("the dividers could not be made");
      ocl::RunKernel(kKernelFile, "GetSharpenessInfo_Accelerator_ROIProc", {ocl::RoundUp(h, 4)}, {16}, lumi.mem,
                     image.mem, w, h, maxima.mem, minima.mem, histograms.mem, divider.mem,
                     pixelLumChannelBuf.nStride, pixelImageBuffer.nStride, nLumiStep, nImageStep, nZero, nZero);
      MapBack(histograms.mem, rowHistogram.size() * sizeof(int32_t));
      MapBack(maxima.mem, static_cast<size_t>(h) * sizeof(int32_t));
      MapBack(minima.mem, static_cast<size_t>(h) * sizeof(int32_t));
      for (int y = 0; y < h; ++y) {
        for (int k = 0; k < 32; ++k) info.nRangeNumber[k] += static_cast<uint64_t>(rowHistogram[y * 32 + k]);
        if (w > 0) {
          info.nMaxEdge = std::max(info.nMaxEdge, rowMax[y]);
          info.nMinEdge = std::min(info.nMinEdge, rowMin[y]);
        }
      }
    });
  }
  // The shares, pivot and bound follow the counts, also after a device
  // error.
  FinishSharpenessInfo(info);
  return hr;
}

HRESULT CSharpness::LumiColorSpaceToRGB_OCL(const tagPixelBuffer& pixelLumiSrc, const tagIntPixelBuffer& pixelChroma1Src,
                                            const tagIntPixelBuffer& pixelChroma2Src, tagPixelBuffer& output) const {
  _ChkPtrRtn_(pixelLumiSrc.pBuffer);
  _ChkPtrRtn_(pixelChroma1Src.pBuffer);
  _ChkPtrRtn_(pixelChroma2Src.pBuffer);
  PIXEL* pTile = output.pBuffer ? output.pBuffer : output.pOclBuffer;
  if (!output.pOclMem && !pTile) return E_POINTER;
  // Every tile pixel reads its L, a and b: smaller planes would be read past
  // their end.
  if (pixelLumiSrc.nWidth < output.nWidth || pixelLumiSrc.nHeight < output.nHeight ||
      pixelChroma1Src.nWidth < output.nWidth || pixelChroma1Src.nHeight < output.nHeight ||
      pixelChroma2Src.nWidth < output.nWidth || pixelChroma2Src.nHeight < output.nHeight)
    return E_INVALIDARG;
  std::unique_ptr<int32_t[]> table = TableCopy(WorkingSpaceLAB().LAB2XYZTable(), CLABColorContext::kInverseEntries);
  if (!table) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_pnLAB2XYZTable is nullptr!");
    return E_POINTER;
  }
  const int w = output.nWidth, h = output.nHeight;
  return OnDevice("CSharpness::m_fnLABToProPhotoRGB_OCL", [&] {
    ocl::ScopedMem lumi(Wrap(pixelLumiSrc.pBuffer, Elements(pixelLumiSrc), kReadOnly));
    ocl::ScopedMem a(Wrap(const_cast<int*>(pixelChroma1Src.pBuffer), Elements(pixelChroma1Src), kReadOnly));
    ocl::ScopedMem b(Wrap(const_cast<int*>(pixelChroma2Src.pBuffer), Elements(pixelChroma2Src), kReadOnly));
    ocl::ScopedMem lut(Wrap(table.get(), CLABColorContext::kInverseEntries, kReadOnly));
    // The tile's own device buffer when it has one; a tile held only on the
    // host gets one over its pixels, read back, since a null buffer argument
    // would have the kernel write through a null address.
    ocl::ScopedMem own;
    cl_mem tile = output.pOclMem;
    if (!tile) tile = own.mem = Wrap(pTile, Elements(output), kReadWrite);
    ocl::RunKernel(kKernelFile, "LABToProPhotoRGB48", {ocl::RoundUp(w, 16), ocl::RoundUp(h, 4)}, {16, 4}, lumi.mem,
                   a.mem, b.mem, tile, w, h, pixelLumiSrc.nStride, pixelChroma1Src.nStride, pixelChroma2Src.nStride,
                   output.nStride / 4, lut.mem);
    if (own.mem) MapBack(own.mem, Elements(output) * sizeof(PIXEL));
  });
}
