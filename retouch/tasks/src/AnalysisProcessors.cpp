/*
 * Delivers rendered pixels to the outside: histogram tasks pass their block to the histogram
 * engine, and output tasks write theirs into the caller's memory as 24-, 32- or 64-bit pixels. An
 * output block goes through DoTask, which trims the rectangle, reads a device block back to the
 * host and converts the colour space. It then reaches m_fnProcessTask and WriteOutput, which picks
 * the writer by pixel format and by single buffer or chunk. Source strides count 16-bit samples
 * while the caller's strides count bytes, so the two must not be mixed.
 */
#include "retouch/tasks/AnalysisProcessors.h"
#include "TaskHelpers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "retouch/common/BufferUtility.h"
#include "retouch/effect/finishing/HistogramCounter.h"
#include "ocl/OclBuffer.h"
#include "retouch/tasks/OutputBufferSetting.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

namespace {

// Shared body of the two transforms below. The source has four samples a pixel whatever nChannels
// says; with three channels the fourth sample is skipped. A destination larger than the source is
// accepted, and the surplus is left as it was.
HRESULT NarrowRows(int nWidth, int nHeight, int nSrcStride, int nSrcMax, const PIXEL* pSrc, int nDstWidth,
                   int nDstHeight, int nDstStride, int nDstMax, BYTE* pDst, int nChannels) {
  if (!pSrc || !pDst || nDstWidth < nWidth || nDstHeight < nHeight) return E_INVALIDARG;
  // Tested after the pointers, so an empty block with a null buffer still answers E_INVALIDARG,
  // while one with valid arguments succeeds without writing.
  if (nWidth <= 0 || nHeight <= 0) return S_OK;
  // Rows narrower than the pixels they are to hold would spill into the
  // next row and past the caller's last one.
  if (static_cast<int64_t>(nDstStride) < static_cast<int64_t>(nDstWidth) * nChannels) return E_INVALIDARG;
  const bufferutility::Scaling scaling = bufferutility::ScalingFor(nSrcMax, nDstMax);
  // A negative maximum becomes 0 before the cast; otherwise it would turn into a huge unsigned
  // limit and clamp nothing.
  const uint32_t limit = static_cast<uint32_t>(std::max(nDstMax, 0));
  // Into four-byte pixels under a limit from 255 up, each sample is its high
  // byte (16 to 8 bits: a 16-bit value over 256 is at most 255) or its low
  // byte (unscaled): loops the compiler vectorises.
  const bool bytes = nChannels == 4 && scaling != bufferutility::Scaling::Up && limit >= 255;
  const bool high = scaling == bufferutility::Scaling::Down;
  for (int y = 0; y < nHeight; ++y) {
    const PIXEL* s = pSrc + static_cast<ptrdiff_t>(y) * nSrcStride;
    BYTE* d = pDst + static_cast<ptrdiff_t>(y) * nDstStride;
    // The byte loops run only with four channels, so samples and bytes advance together and one
    // index serves both rows.
    const ptrdiff_t n = ptrdiff_t(nWidth) * 4;
    if (bytes && high) {
      for (ptrdiff_t i = 0; i < n; ++i) d[i] = static_cast<BYTE>(s[i] >> 8);
      continue;
    }
    if (bytes) {
      // The cast keeps the low byte and does not saturate: 300 becomes 44, the same as the mask in
      // the general loop below.
      for (ptrdiff_t i = 0; i < n; ++i) d[i] = static_cast<BYTE>(s[i]);
      continue;
    }
    for (int x = 0; x < nWidth; ++x, s += 4, d += nChannels)
      for (int c = 0; c < nChannels; ++c) {
        uint32_t v = s[c];
        // The factor is 1/256 and the cast drops the fraction: 65535 gives 255.996 and so 255, the
        // same result as the shift by 8 in the fast loop.
        if (scaling == bufferutility::Scaling::Down) v = static_cast<uint32_t>(v * 0.00390625f);
        if (scaling == bufferutility::Scaling::Up) v *= 256;
        v &= 0xFF;
        // The limit holds for the first three channels only. Under a limit of 200 a value of 230
        // is stored as 200 there, but stays 230 in the fourth channel.
        d[c] = static_cast<BYTE>(c < 3 ? std::min(v, limit) : v);
      }
  }
  return S_OK;
}

}  // namespace

HRESULT ARGB_Transform(int nWidth, int nHeight, int nSrcStride, int nSrcMax, const PIXEL* pSrc, int nDstWidth,
                       int nDstHeight, int nDstStride, int nDstMax, BYTE* pDst) {
  return NarrowRows(nWidth, nHeight, nSrcStride, nSrcMax, pSrc, nDstWidth, nDstHeight, nDstStride, nDstMax, pDst, 4);
}

// With three channels the byte loops are never taken; each pixel goes through the general loop and
// fills three bytes.
HRESULT RGB_Transform(int nWidth, int nHeight, int nSrcStride, int nSrcMax, const PIXEL* pSrc, int nDstWidth,
                      int nDstHeight, int nDstStride, int nDstMax, BYTE* pDst) {
  return NarrowRows(nWidth, nHeight, nSrcStride, nSrcMax, pSrc, nDstWidth, nDstHeight, nDstStride, nDstMax, pDst, 3);
}

// ---------------------------------------------------------------------------
// CGetHistogram

HRESULT CGetHistogram::Init(void* pEffect) {
  // The cast is unchecked, so the caller must pass a CHistogram. A null pointer is accepted here
  // and is met by the pointer check when a block is processed.
  m_pProcessor = static_cast<CHistogram*>(pEffect);
  return S_OK;
}

COLOR_SPACE CGetHistogram::GetInputColorSpace() { return ProPhotoSwitch(); }

HRESULT CGetHistogram::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData*, tagPixelBuffer& input,
                                       tagPixelBuffer&) {
  static const char kSignature[] =
      "HRESULT CGetHistogram::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData*, tagPixelBuffer&, tagPixelBuffer&)";
  DebugMsg("INTERFACE: %s%s", kSignature, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  const auto* pHistogramSetting = dynamic_cast<const CHistogramSetting*>(pTaskInfo);
  if (!pHistogramSetting) return E_INVALIDARG;
  // Only this function asks the engine with the extra true argument; the other histogram functions
  // share the two-argument call.
  if (pTaskInfo->eFunctionID == FUNCTION_GET_TONECURVE_HISTOGRAM) {
    const HRESULT hr = m_pProcessor->GetHistogram(input, *pHistogramSetting, true);
    if (hr < 0) {
      DebugMsg("[Assert] m_pProcessor->GetHistogram(PixelBufferIn, *pHistogramSetting, true) , Error! hr=%x",
               static_cast<unsigned>(hr));
      return hr;
    }
  } else {
    const HRESULT hr = m_pProcessor->GetHistogram(input, *pHistogramSetting);
    if (hr < 0) {
      DebugMsg("[Assert] m_pProcessor->GetHistogram(PixelBufferIn, *pHistogramSetting) , Error! hr=%x",
               static_cast<unsigned>(hr));
      return hr;
    }
  }
  DebugMsg("INTERFACE: %s%s", kSignature, "() end");
  return S_OK;
}

// ---------------------------------------------------------------------------
// CGetOutputBuffer

namespace {

// The pixels of a block in device memory (its rectangle rectROI of the
// device buffer, nStride samples a row) copied into packed host rows; the
// map covers the block's own pixels only and is undone on every way out.
HRESULT ReadDeviceBlock(const tagPixelBuffer& device, std::vector<PIXEL>& host, tagPixelBuffer& out) {
  // Negative sizes count as zero, so the allocation below cannot be asked for a huge wrapped size.
  const int w = std::max(device.nWidth, 0), h = std::max(device.nHeight, 0);
  try {
    host.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  out = tagPixelBuffer();
  // The view points into the vector and owns nothing, so host must outlive out and must not be
  // resized while out is in use.
  out.pBuffer = host.data();
  out.nWidth = w, out.nHeight = h, out.nStride = 4 * w;
  out.nColorDepth = device.nColorDepth;
  out.nChannelBoundary = device.nChannelBoundary;
  out.nChannelNumber = device.nChannelNumber;
  out.eColorSpace = device.eColorSpace;
  if (!w || !h) return S_OK;
  // Byte offset of the block's first pixel, two bytes a sample: with a stride of 400, top 2 and
  // left 5 it is (800 + 20) * 2 = 1640.
  const int64_t first =
      (static_cast<int64_t>(device.nStride) * device.rectROI.top + 4 * device.rectROI.left) * 2;
  // The last row counts only its own pixels, so the map does not run past a block at the buffer's
  // end: stride 400, 3 rows of 10 pixels give (800 + 40) * 2 = 1680 bytes.
  const int64_t bytes = (static_cast<int64_t>(device.nStride) * (h - 1) + 4 * w) * 2;
  void* mapped = nullptr;
  try {
    ocl::oclBuf::map(device.pOclMem, mapped, CL_MAP_READ, static_cast<size_t>(first), static_cast<size_t>(bytes));
  } catch (const std::runtime_error& e) {
    DebugMsg("[CGetOutputBuffer::m_fnProcessTask] runtime_error (%s)", e.what());
    return static_cast<HRESULT>(0x81000001);
  }
  if (!mapped) return E_FAIL;
  // The mapping already begins at the block's first pixel, so rows are counted from 0 and the
  // rectangle's offset must not be added again.
  const PIXEL* rows = static_cast<const PIXEL*>(mapped);
  for (int y = 0; y < h; ++y)
    std::memcpy(host.data() + static_cast<size_t>(y) * 4 * w, rows + static_cast<ptrdiff_t>(y) * device.nStride,
                static_cast<size_t>(w) * 4 * sizeof(PIXEL));
  try {
    ocl::oclMem::unmap(device.pOclMem, mapped);
  } catch (const std::runtime_error& e) {
    DebugMsg("[CGetOutputBuffer::m_fnProcessTask] runtime_error (%s)", e.what());
    return static_cast<HRESULT>(0x81000001);
  }
  return S_OK;
}

}  // namespace

HRESULT CGetOutputBuffer::DoTask(const ImageSourceInfo& source, const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                 BaseTaskData* pTaskData, tagPixelBuffer& input, tagPixelBuffer& output,
                                 double* pdExeTime) {
  static const char kSignature[] =
      "HRESULT CGetOutputBuffer::DoTask(const ImageSourceInfo&, const tagVxRECT&, const CBaseTaskInfo*, "
      "BaseTaskData*, tagPixelBuffer&, tagPixelBuffer&, double*)";
  DebugMsg("INTERFACE: %s%s", kSignature, "() entry");
  _ChkPtrRtn_(pTaskInfo);
  const auto* setting = dynamic_cast<const COutputBufferSetting*>(pTaskInfo);
  if (!setting) return E_INVALIDARG;
  // The wrap margin of a 360-degree source never reaches the caller unless
  // the run asked for a region of its own.
  tagVxRECT work = IsEmptyVxRect(rect) ? tagVxRECT{0, 0, input.nWidth, input.nHeight} : rect;
  // The margin is cut from both sides: a 1000-pixel-wide block with a margin of 50 leaves columns
  // 50 to 950.
  if (source.b360 && !source.b360Region && source.n360Margin > 0) {
    work.left += source.n360Margin;
    work.right -= source.n360Margin;
  }
  tagPixelBuffer view;
  // A block that lives on the device is read back first: the conversion to
  // the caller's colour space and the writer work on host pixels.
  std::vector<PIXEL> host;
  tagPixelBuffer hostBlock;
  // Host pixels win when a block has both memories; only a block without a host buffer is read
  // back.
  tagPixelBuffer& pixels = input.pOclMem && !input.pBuffer ? hostBlock : input;
  if (!IsEmptyVxRect(work) && &pixels == &hostBlock) {
    tagPixelBuffer region;
    m_fnROI_ConvertPixelBuffer(work, input, region, 4);
    const HRESULT hrRead = ReadDeviceBlock(region, host, hostBlock);
    if (hrRead < 0) return hrRead;
    // The host copy holds just the requested region, starting at its own origin, so the old
    // offsets would point outside it.
    work = tagVxRECT{0, 0, hostBlock.nWidth, hostBlock.nHeight};
  }
  HRESULT hr =
      IsEmptyVxRect(work) ? S_OK : m_fnColorSpace_ConvertPixelBufferROI(work, pixels, view, setting->eColorSpace);
  if (hr < 0 && view.pBuffer) return hr;
  // Taken after the read-back and the colour conversion, so the reported time covers the write
  // alone. Without a place for the time the clock is not read.
  const double start = pdExeTime ? taskhelpers::MonotonicSeconds() : 0.0;
  // A rectangle left empty, for instance by the margin cut, is a success that writes nothing.
  hr = IsEmptyVxRect(work) ? S_OK : m_fnProcessTask(pTaskInfo, pTaskData, view, output);
  if (pdExeTime) *pdExeTime = taskhelpers::MonotonicSeconds() - start;
  if (hr >= 0) DebugMsg("INTERFACE: %s%s", kSignature, "() end");
  return hr;
}

namespace {

// Rows of 16-bit values into the caller's 16-bit memory.
HRESULT CopyRows16(const PIXEL* pSrc, int nSrcStride, int nWidth, int nHeight, const COutputBufferSetting& s) {
  // A pixel is four 16-bit values, hence 8 bytes: a destination 100 pixels wide needs a stride of
  // at least 800 bytes. The source stride is in samples and advances a PIXEL pointer.
  if (!pSrc || !s.pBuffer || s.nWidth < nWidth || s.nHeight < nHeight || s.nStride < s.nWidth * 8)
    return E_INVALIDARG;
  for (int y = 0; y < nHeight; ++y)
    std::memcpy(s.pBuffer + static_cast<ptrdiff_t>(y) * s.nStride, pSrc + static_cast<ptrdiff_t>(y) * nSrcStride,
                static_cast<size_t>(nWidth) * 8);
  return S_OK;
}

// pSrc supplies the pixels and in only their layout. The two 8-bit formats pass 255 as the
// destination maximum, and the block's channel boundary as the source's.
HRESULT WriteOutput(const COutputBufferSetting& s, const PIXEL* pSrc, const tagPixelBuffer& in) {
  const int w = in.nWidth, h = in.nHeight;
  if (!s.bBufferChunk) {
    switch (s.ePixelFormat) {
      case PIXEL_RGB24:
        return RGB_Transform(w, h, in.nStride, in.nChannelBoundary, pSrc, s.nWidth, s.nHeight, s.nStride, 255,
                             s.pBuffer);
      case PIXEL_ARGB32:
        return ARGB_Transform(w, h, in.nStride, in.nChannelBoundary, pSrc, s.nWidth, s.nHeight, s.nStride, 255,
                              s.pBuffer);
      case PIXEL_ARGB64: return CopyRows16(pSrc, in.nStride, w, h, s);
      default: return E_NOTIMPL;
    }
  }
  switch (s.ePixelFormat) {
    case PIXEL_RGB24:
      return RGB_Transform_Chunk<PIXEL, BYTE>(w, h, in.nStride, in.nChannelBoundary, pSrc, s.nWidth, s.nHeight,
                                              s.nStride, 255, s.ppBuffer);
    case PIXEL_ARGB32:
      return ARGB_Transform_Chunk<PIXEL, BYTE>(w, h, in.nStride, in.nChannelBoundary, pSrc, s.nWidth, s.nHeight,
                                               s.nStride, 255, s.ppBuffer);
    case PIXEL_ARGB64:
      // The stride arrives in bytes but the rows are addressed here as 16-bit values, so 800 bytes
      // become 400 values.
      return ARGB_Transform_Chunk<PIXEL, PIXEL>(w, h, in.nStride, pSrc, s.nWidth, s.nHeight, s.nStride / 2,
                                                reinterpret_cast<PIXEL**>(s.ppBuffer));
    default: return E_NOTIMPL;
  }
}

}  // namespace

HRESULT CGetOutputBuffer::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData*, tagPixelBuffer& input,
                                          tagPixelBuffer&) {
  _ChkPtrRtn_(pTaskInfo);
  const auto* s = dynamic_cast<const COutputBufferSetting*>(pTaskInfo);
  if (!s) return E_INVALIDARG;
  // Refused before the device branch, so an unsupported format costs no mapping or host copy.
  if (s->ePixelFormat != PIXEL_RGB24 && s->ePixelFormat != PIXEL_ARGB32 && s->ePixelFormat != PIXEL_ARGB64)
    return E_NOTIMPL;
  if (!input.pOclMem || input.pBuffer) return WriteOutput(*s, input.pBuffer, input);
  // A block in device memory (16-bit samples whatever the caller's layout).
  std::vector<PIXEL> host;
  // Points into host, which therefore has to live until WriteOutput has returned.
  tagPixelBuffer block;
  HRESULT hr = ReadDeviceBlock(input, host, block);
  if (hr >= 0) hr = WriteOutput(*s, block.pBuffer, block);
  return hr;
}
