/*
 * Moves pixels between caller buffers, plain or split into row pointers, and the four-channel
 * PIXEL buffers that effects work on, then back again. A prepared buffer either borrows the
 * caller's 16-bit memory or owns a malloc block, and the post-process calls tell the two apart by
 * address, freeing only what is not the caller's. The caller's buffer must therefore outlive the
 * working one, whose pBuffer must not be moved in between. Plain caller strides count bytes and
 * working strides count PIXELs, hence the halving on 16-bit paths. Region reads can also fill a
 * given block or an OpenCL buffer.
 */
#include "retouch/tasks/BufferControl.h"
#include "TaskHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "retouch/common/BufferUtility.h"
#include "retouch/exec/ColorTransform.h"
#include "ocl/OclBuffer.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "imaging/exec/ROIBufferThreadProc.h"

namespace {

// Both formats have four elements per pixel, which the 4 * x offsets throughout rely on.
bool Converted(PIXEL_FORMAT f) { return f == PIXEL_ARGB32 || f == PIXEL_ARGB64; }

// A chunked source is read by the row-pointer converter, whose answer to a
// format it does not read is E_INVALIDARG; it is given here, before any
// block is made.
constexpr HRESULT kChunkFormatRefused = E_INVALIDARG;

// Stores the elapsed time of a region conversion, whatever its result.
struct Stopwatch {
  // A null pointer switches timing off. The destructor does the writing, so early returns are
  // timed as well, provided the watch is declared first in a function.
  explicit Stopwatch(double* p) : out(p), start(p ? taskhelpers::MonotonicSeconds() : 0.0) {}
  ~Stopwatch() {
    if (out) *out = taskhelpers::MonotonicSeconds() - start;
  }
  double* out;
  double start;
};

PIXEL* AllocPixels(int64_t w, int64_t h, int channels = 4) {
  // An empty size gives null just as a lack of memory does, so a caller that has not checked the
  // size reports E_OUTOFMEMORY for both.
  if (w <= 0 || h <= 0) return nullptr;
  // Widened before multiplying, so large images do not overflow int. A 100 x 50 region of four
  // channels takes 100 * 50 * 4 * 2 = 40000 bytes.
  return static_cast<PIXEL*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * channels * sizeof(PIXEL)));
}

// A region must be non-empty and lie inside the buffer before any row is read.
bool InsideBuffer(const tagVxRECT& r, int nWidth, int nHeight) {
  // Right and bottom are exclusive. In a buffer 100 wide, 0 to 100 passes, while 0 to 101 and the
  // empty 50 to 50 are refused.
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= nWidth &&
         r.bottom <= nHeight;
}

// Tells borrowed memory from an owned block. A range is tested rather than the start address
// because an output region may begin in the middle of the caller's buffer. With height 10 and
// stride 800, byte 7999 is inside and byte 8000 is not.
bool WithinCaller(const void* p, const tagBufferData& caller) {
  const BYTE* b = static_cast<const BYTE*>(p);
  const BYTE* begin = caller.pBuffer;
  if (!b || !begin) return false;
  const BYTE* end = begin + static_cast<int64_t>(caller.nHeight) * caller.nStride;
  return b >= begin && b < end;
}

bool AliasesChunk(const tagPixelBuffer& px, const tagBufferDataChunk& chunk) {
  // Chunk rows are separate pointers with no common range to test, so the first row's address
  // stands for the whole.
  return chunk.ppBuffer && px.pBuffer && reinterpret_cast<BYTE*>(px.pBuffer) == chunk.ppBuffer[0];
}

// For malloc blocks only: borrowed memory must be ruled out first. Clearing the pointer lets a
// second post-process call pass without effect. The OpenCL fields are not touched.
void FreeOwned(tagPixelBuffer& px) {
  std::free(px.pBuffer);
  px.pBuffer = nullptr;
}

// A template because plain, chunked and working buffers share these field names. Sizes, stride and
// channel count are left to the caller.
template <typename Src>
void TakeColourState(const Src& src, tagPixelBuffer& px) {
  px.nColorDepth = src.nColorDepth;
  px.nChannelBoundary = src.nChannelBoundary;
  px.eColorSpace = src.eColorSpace;
  px.rawInfo = src.rawInfo;
}

// Rows of a plain caller region into packed four-element rows.
HRESULT ReadPlainRows(const tagBufferData& in, const tagVxRECT& r, PIXEL* dst) {
  const int w = static_cast<int>(r.right - r.left), h = static_cast<int>(r.bottom - r.top);
  if (in.ePixelFormat == PIXEL_ARGB32) {
    // Offset in bytes: with stride 800, top 2 and left 3 it is 2 * 800 + 4 * 3 = 1612.
    const BYTE* src = in.pBuffer + r.top * in.nStride + 4 * r.left;
    return ARGB_Transform<BYTE, PIXEL>(w, h, in.nStride, 4 * w, src, dst);
  }
  // The same offset in PIXELs, the byte stride being halved: (2 * 800) / 2 + 4 * 3 = 812.
  const PIXEL* src = reinterpret_cast<const PIXEL*>(in.pBuffer) + (r.top * in.nStride) / 2 + 4 * r.left;
  return ARGB_Transform<PIXEL, PIXEL>(w, h, in.nStride / 2, 4 * w, src, dst);
}

// The same rows split over the owner's coworker pool while effects spread
// their work there (single-block multithreading): a band's copy is as large
// as an effect's pass. Small regions, and calls while bands run on the pool
// themselves, copy on the calling thread.
struct RegionReader {
  const tagBufferData* in;
  tagVxRECT whole;
  PIXEL* dst;
  HRESULT Read(tagVxRECT part) const {
    // A band can be empty, and then there is nothing to copy.
    if (IsEmptyVxRect(part)) return S_OK;
    // The band counts rows from the region's top and its columns are ignored, so full region rows
    // are read. With the region's top at 100, band 10 to 20 reads rows 110 to 120 and writes from
    // packed row 10 on.
    const tagVxRECT rows{whole.left, whole.top + part.top, whole.right, whole.top + part.bottom};
    return ReadPlainRows(*in, rows, dst + part.top * 4 * (whole.right - whole.left));
  }
};

class RegionReadJob : public vxretouch::ROIBufferAccelerator<RegionReadJob, RegionReader, BYTE, PIXEL> {
 public:
  using ROIBufferAccelerator::ROIBufferAccelerator;
  // The pointer arguments go unused, since the reader holds its own source and destination; only
  // the band's rectangle matters.
  HRESULT m_fnProcess(const BYTE*, PIXEL*) override { return m_pAlgorithm->Read(m_rectDstPart); }
};

HRESULT ReadPlainRegion(const tagBufferData& in, const tagVxRECT& r, PIXEL* dst) {
  const int64_t pixels = (r.right - r.left) * (r.bottom - r.top);
  // 1 << 20 is 1048576 pixels, so a 1024 x 1024 region is split and a 1000 x 1000 one is copied
  // directly.
  if (!RetouchModuleInfo::s_bEnableSBMT || pixels < (1 << 20)) return ReadPlainRows(in, r, dst);
  auto pool = vxretouch::g_ThreadPoolPtr.Get();
  if (!pool) return ReadPlainRows(in, r, dst);
  const RegionReader reader{&in, r, dst};
  // One column wide because only rows are divided among the bands; the reader takes the real width
  // from the region. It must not be zero wide, or the bands would count as empty.
  const tagVxRECT rows{0, 0, 1, r.bottom - r.top};
  RegionReadJob job(&reader, in.pBuffer, dst, 0, 0, 0, 0, rows, rows, nullptr, false);
  // The job and the reader live on this stack frame, so this relies on RunThreadTasks returning
  // only after the bands are done.
  return pool->RunThreadTasks(&job);
}

// Reads rows of a region of a plain caller buffer into packed rows of the
// block and converts them there to the working space, a few rows at a time
// so that the kernel finds them in cache. Part rows count from the region's
// top; every pixel is converted on its own, so a region's pixels are those
// the whole buffer's conversion gives them.
struct WorkingSpaceReader {
  const tagBufferData* in;
  PIXEL* dst;
  tagVxRECT region;
  HRESULT Convert(tagVxRECT part) const {
    if (IsEmptyVxRect(part)) return S_OK;
    const int w = static_cast<int>(region.right - region.left);
    // About 32768 pixels per step: width 4000 gives 8 rows, and width 40000 gives 0, raised to 1
    // so that the loop advances. The width must not be zero here, which both callers check
    // beforehand.
    const int64_t rowsPerStep = std::max<int64_t>(1, (int64_t{1} << 15) / w);
    for (int64_t top = part.top; top < part.bottom; top += rowsPerStep) {
      const int64_t bottom = std::min<int64_t>(part.bottom, top + rowsPerStep);
      if (in->ePixelFormat == PIXEL_ARGB32 && in->eColorSpace == sRGB_SPACE) {
        // 8-bit rows read and converted in one pass where the kernel has one.
        const HRESULT hr = g_ColorTransform.ReadToWorkingSpaceRows(
            in->pBuffer + (region.top + top) * in->nStride + 4 * region.left, in->nStride, dst + top * 4 * w, w,
            static_cast<int>(bottom - top));
        // E_NOTIMPL means only that there is no one-pass kernel, so the rows go on to the two-step
        // path below. Any other failure ends the conversion.
        if (hr != E_NOTIMPL) {
          if (hr < 0) return hr;
          continue;
        }
      }
      // Two steps: the rows are copied into their final place in dst, then converted there in
      // place. The source rectangle counts from the buffer's top, the conversion's rectangle from
      // the region's top.
      HRESULT hr = ReadPlainRows(*in, tagVxRECT{region.left, region.top + top, region.right, region.top + bottom},
                                 dst + top * 4 * w);
      if (hr >= 0)
        hr = g_ColorTransform.ToWorkingSpaceRows(dst, 4 * w, tagVxRECT{0, top, w, bottom}, in->eColorSpace);
      if (hr < 0) return hr;
    }
    return S_OK;
  }
};

class WorkingSpaceJob
    : public vxretouch::ROIBufferAccelerator<WorkingSpaceJob, WorkingSpaceReader, BYTE, PIXEL> {
 public:
  using ROIBufferAccelerator::ROIBufferAccelerator;
  HRESULT m_fnProcess(const BYTE*, PIXEL*) override { return m_pAlgorithm->Convert(m_rectDstPart); }
};

// Describes packed rows: columns 10 to 60 give width 50 and stride 200. rectROI and the pixel
// pointers are left as they are.
void RegionShape(const tagVxRECT& r, tagPixelBuffer& px) {
  px.nWidth = static_cast<int>(r.right - r.left);
  px.nHeight = static_cast<int>(r.bottom - r.top);
  px.nStride = 4 * px.nWidth;
  px.nChannelNumber = 4;
}

HRESULT CreateDeviceBuffer(tagPixelBuffer& px, PIXEL* block) {
  // Takes over the block. CL_MEM_USE_HOST_PTR makes it the storage behind the memory object, so it
  // has to stay allocated for as long as that object exists.
  px.pOclBuffer = block;
  cl_mem mem = nullptr;
  try {
    mem = ocl::oclBuf::create<PIXEL>(block, static_cast<cl_uint>(px.nStride) * px.nHeight,
                                     CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
  } catch (const std::exception& e) {
    DebugMsg("%s", e.what());
    mem = nullptr;
  }
  if (!mem) {
    DebugMsg("[Warning][m_fnPreProcessInputBufferROI] oclBuf::create failed!");
    px.pOclBuffer = nullptr;
    // The block is freed here on failure, so callers must not touch or free it after an error.
    std::free(block);
    return E_FAIL;
  }
  px.pOclMem = mem;
  return S_OK;
}

// A pooled object of the region's size, mapped for writing while `fill`
// writes the pixels through pOclBuffer.
template <typename Fill>
HRESULT FillPooledObject(tagPixelBuffer& px, MemoryObj*& pMemObj, Fill fill) {
  auto pool = vxretouch::g_MemoryPoolPtr.Get();
  _ChkPtrRtn_(pool);
  // Needs RegionShape to have run, since the size comes from stride and height at two bytes per
  // PIXEL. A 4000 x 3000 region takes 16000 * 3000 * 2 = 96000000 bytes.
  const int64_t bytes = static_cast<int64_t>(px.nStride) * px.nHeight * 2;
  // The pool takes the size as an int. A 20000 x 15000 region needs 2400000000 bytes and is
  // refused before the cast could wrap.
  if (bytes > INT32_MAX) return E_OUTOFMEMORY;
  HRESULT hr = pool->AllocateOclMemObj(pMemObj, static_cast<int>(bytes), 4096, false);
  // Success without an object is also turned into an error, so the code below can rely on pMemObj.
  if (hr < 0 || !pMemObj) return hr < 0 ? hr : E_OUTOFMEMORY;
  px.pOclMem = pMemObj->pClMemObj;
  void* mapped = nullptr;
  try {
    ocl::oclBuf::map(px.pOclMem, mapped, CL_MAP_WRITE, 0, static_cast<size_t>(bytes));
  } catch (const std::exception& e) {
    DebugMsg("%s", e.what());
    mapped = nullptr;
  }
  if (!mapped) {
    // With no mapping there is nowhere to write, so the object goes back to the pool and the
    // record's OpenCL pointers are cleared rather than left referring to it.
    pool->ReleaseOclMemObj(pMemObj);
    px.pOclMem = nullptr;
    px.pOclBuffer = nullptr;
    return E_FAIL;
  }
  // Has to be set before fill runs, because both fill functions write through pOclBuffer.
  px.pOclBuffer = static_cast<PIXEL*>(mapped);
  hr = fill();
  try {
    // Unmapped even when fill failed, since OpenCL wants the mapping ended before the device uses
    // the object. A failed unmap is only logged; the result returned is that of fill.
    ocl::oclMem::unmap(px.pOclMem, mapped);
  } catch (const std::exception& e) {
    DebugMsg("%s", e.what());
  }
  // The mapped address is no longer valid after the unmap, so the record moves to the object's
  // host memory. If fill failed, the object still stays in pMemObj.
  px.pOclBuffer = static_cast<PIXEL*>(pMemObj->pHostMem);
  return hr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Into working buffers

HRESULT CBufferControl::m_fnPreProcessInputBuffer(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn,
                                                  bool bCopy) {
  _ChkPtrRtn_(bufferIn.pBuffer);
  if (!Converted(bufferIn.ePixelFormat)) return E_NOTIMPL;
  pixelBufferIn.nWidth = bufferIn.nWidth;
  pixelBufferIn.nHeight = bufferIn.nHeight;
  pixelBufferIn.rectROI = bufferIn.rectROI;
  TakeColourState(bufferIn, pixelBufferIn);
  // Borrowed, not copied: writes to the working buffer reach the caller's pixels. Callers that
  // must keep the source intact pass bCopy; 8-bit input gets its own block in any case.
  if (bufferIn.ePixelFormat == PIXEL_ARGB64 && !bCopy) {
    pixelBufferIn.pBuffer = reinterpret_cast<PIXEL*>(bufferIn.pBuffer);
    pixelBufferIn.nStride = bufferIn.nStride / 2;
    return S_OK;
  }
  PIXEL* block = AllocPixels(bufferIn.nWidth, bufferIn.nHeight);
  if (!block) {
    DebugMsg("[Warning][m_fnPreProcessInputBuffer] E_OUTOFMEMORY!");
    return E_OUTOFMEMORY;
  }
  // Attached before the rows are read, so that after a failed read m_fnPostProcessInputBuffer can
  // still find the block and free it.
  pixelBufferIn.pBuffer = block;
  pixelBufferIn.nStride = 4 * bufferIn.nWidth;
  tagVxRECT whole{0, 0, bufferIn.nWidth, bufferIn.nHeight};
  return ReadPlainRegion(bufferIn, whole, block);
}

HRESULT CBufferControl::m_fnReadToWorkingSpace(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn,
                                               PIXEL* pBlock) {
  _ChkPtrRtn_(bufferIn.pBuffer);
  _ChkPtrRtn_(pBlock);
  if (!Converted(bufferIn.ePixelFormat)) return E_NOTIMPL;
  // Only these two source spaces are converted here; others are refused before the block is
  // written.
  if (bufferIn.eColorSpace != sRGB_SPACE && bufferIn.eColorSpace != sRGB64_SPACE) return E_NOTIMPL;
  if (bufferIn.nWidth <= 0 || bufferIn.nHeight <= 0) return E_INVALIDARG;
  const WorkingSpaceReader reader{&bufferIn, pBlock, tagVxRECT{0, 0, bufferIn.nWidth, bufferIn.nHeight}};
  const int64_t pixels = static_cast<int64_t>(bufferIn.nWidth) * bufferIn.nHeight;
  // The pool is used from 65536 pixels, for example 256 x 256, and only while single-block
  // multithreading is on. Otherwise the same reader runs on this thread over all rows.
  auto pool = RetouchModuleInfo::s_bEnableSBMT && pixels >= (1 << 16) ? vxretouch::g_ThreadPoolPtr.Get() : nullptr;
  const tagVxRECT rows{0, 0, 1, bufferIn.nHeight};
  HRESULT hr;
  if (pool) {
    WorkingSpaceJob job(&reader, bufferIn.pBuffer, pBlock, 0, 0, 0, 0, rows, rows, nullptr, false);
    hr = pool->RunThreadTasks(&job);
  } else {
    hr = reader.Convert(rows);
  }
  // The record is filled in only after success, so a failed call leaves it as it was, though
  // pBlock may be partly written.
  if (hr < 0) return hr;
  // pBlock must hold 4 * width * height PIXELs and outlive the record. It lies outside bufferIn,
  // so m_fnPostProcessInputBuffer would pass it to std::free.
  pixelBufferIn.pBuffer = pBlock;
  pixelBufferIn.nWidth = bufferIn.nWidth;
  pixelBufferIn.nHeight = bufferIn.nHeight;
  pixelBufferIn.nStride = 4 * bufferIn.nWidth;
  pixelBufferIn.nChannelNumber = 4;
  pixelBufferIn.rectROI = bufferIn.rectROI;
  TakeColourState(bufferIn, pixelBufferIn);
  // Must follow TakeColourState, which has just copied the source's space, depth and boundary. The
  // pixels are already 16-bit ROMM by now.
  pixelBufferIn.eColorSpace = ROMMRGB_SPACE;
  pixelBufferIn.nColorDepth = 16;
  pixelBufferIn.nChannelBoundary = 65535;
  return S_OK;
}

HRESULT CBufferControl::m_fnReadRegionToWorkingSpace(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn,
                                                     tagVxRECT rect, PIXEL* pBlock) {
  _ChkPtrRtn_(bufferIn.pBuffer);
  _ChkPtrRtn_(pBlock);
  if (!Converted(bufferIn.ePixelFormat)) return E_NOTIMPL;
  if (bufferIn.eColorSpace != sRGB_SPACE && bufferIn.eColorSpace != sRGB64_SPACE) return E_NOTIMPL;
  if (!InsideBuffer(rect, bufferIn.nWidth, bufferIn.nHeight)) return E_INVALIDARG;
  const WorkingSpaceReader reader{&bufferIn, pBlock, rect};
  // Runs on the calling thread whatever the size. Rows are given from 0, as the reader adds the
  // region's own top.
  const HRESULT hr = reader.Convert(tagVxRECT{0, 0, 1, rect.bottom - rect.top});
  if (hr < 0) return hr;
  RegionShape(rect, pixelBufferIn);
  pixelBufferIn.pBuffer = pBlock;
  TakeColourState(bufferIn, pixelBufferIn);
  pixelBufferIn.eColorSpace = ROMMRGB_SPACE;
  pixelBufferIn.nColorDepth = 16;
  pixelBufferIn.nChannelBoundary = 65535;
  return S_OK;
}

HRESULT CBufferControl::m_fnPreProcessInputBufferChunk(const tagBufferDataChunk& bufferChunkIn,
                                                       tagPixelBuffer& pixelBufferIn) {
  _ChkPtrRtn_(bufferChunkIn.ppBuffer);
  if (!Converted(bufferChunkIn.ePixelFormat)) return kChunkFormatRefused;
  // Chunked input is copied even when it is 16-bit, because a working buffer needs one block with
  // a fixed stride.
  PIXEL* block = AllocPixels(bufferChunkIn.nWidth, bufferChunkIn.nHeight);
  if (!block) {
    DebugMsg("[Warning][m_fnPreProcessInputBuffer] E_OUTOFMEMORY!");
    return E_OUTOFMEMORY;
  }
  pixelBufferIn.pBuffer = block;
  pixelBufferIn.nWidth = bufferChunkIn.nWidth;
  pixelBufferIn.nHeight = bufferChunkIn.nHeight;
  pixelBufferIn.nStride = 4 * bufferChunkIn.nWidth;
  pixelBufferIn.rectROI = bufferChunkIn.rectROI;
  TakeColourState(bufferChunkIn, pixelBufferIn);
  // The bounds go in as top, left, right, bottom, so width comes before height here.
  return ARGB_BYTE2PIXEL_Transform_Chunk(0, 0, bufferChunkIn.nWidth, bufferChunkIn.nHeight, bufferChunkIn,
                                         pixelBufferIn, false);
}

namespace {

// Overloaded for the two source kinds so that the templates below can treat them alike. Pointer,
// format and rectangle are tested in that order, before any memory is taken.
HRESULT CheckRegionSource(const tagBufferData& bufferIn, const tagVxRECT& rect) {
  _ChkPtrRtn_(bufferIn.pBuffer);
  if (!Converted(bufferIn.ePixelFormat)) return E_NOTIMPL;
  return InsideBuffer(rect, bufferIn.nWidth, bufferIn.nHeight) ? S_OK : E_INVALIDARG;
}

HRESULT CheckRegionSource(const tagBufferDataChunk& bufferChunkIn, const tagVxRECT& rect) {
  _ChkPtrRtn_(bufferChunkIn.ppBuffer);
  if (!Converted(bufferChunkIn.ePixelFormat)) return kChunkFormatRefused;
  return InsideBuffer(rect, bufferChunkIn.nWidth, bufferChunkIn.nHeight) ? S_OK : E_INVALIDARG;
}

// A checked region into `block`, which the record then points at.
HRESULT ReadRegionInto(const tagBufferData& in, tagPixelBuffer& px, const tagVxRECT& rect, PIXEL* block) {
  RegionShape(rect, px);
  TakeColourState(in, px);
  px.pBuffer = block;
  return ReadPlainRegion(in, rect, block);
}

HRESULT ReadRegionInto(const tagBufferDataChunk& in, tagPixelBuffer& px, const tagVxRECT& rect, PIXEL* block) {
  RegionShape(rect, px);
  TakeColourState(in, px);
  // The transform gets its destination from the record, so shape and pointer have to be set before
  // the call.
  px.pBuffer = block;
  return ARGB_BYTE2PIXEL_Transform_Chunk(static_cast<int>(rect.top), static_cast<int>(rect.left),
                                         static_cast<int>(rect.right), static_cast<int>(rect.bottom), in, px, false);
}

// A new block for a checked region; null, with the reason in hr, when the
// region is refused or memory runs out.
template <typename Source>
PIXEL* NewRegionBlock(const Source& in, const tagVxRECT& rect, HRESULT& hr) {
  hr = CheckRegionSource(in, rect);
  if (hr < 0) return nullptr;
  PIXEL* block = AllocPixels(rect.right - rect.left, rect.bottom - rect.top);
  // Empty regions were refused by the check above, so null can only mean that memory ran out.
  if (!block) {
    DebugMsg("[Warning][m_fnPreProcessInputBufferROI] E_OUTOFMEMORY!");
    hr = E_OUTOFMEMORY;
  }
  return block;
}

template <typename Source>
HRESULT ReadIntoCallerBlock(const Source& in, tagPixelBuffer& px, const tagVxRECT& rect, PIXEL* pBlock,
                            double* pdTime) {
  Stopwatch watch(pdTime);
  const HRESULT hrCheck = CheckRegionSource(in, rect);
  // A refused region leaves both the record and the block untouched. The block must have room for
  // 4 * width * height PIXELs and stays the caller's.
  if (hrCheck < 0) return hrCheck;
  _ChkPtrRtn_(pBlock);
  return ReadRegionInto(in, px, rect, pBlock);
}

}  // namespace

HRESULT CBufferControl::m_fnReadInputRegion(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn,
                                            tagVxRECT rect, PIXEL* pBlock, double* pdTime) {
  return ReadIntoCallerBlock(bufferIn, pixelBufferIn, rect, pBlock, pdTime);
}

HRESULT CBufferControl::m_fnReadInputRegion(const tagBufferDataChunk& bufferChunkIn, tagPixelBuffer& pixelBufferIn,
                                            tagVxRECT rect, PIXEL* pBlock, double* pdTime) {
  return ReadIntoCallerBlock(bufferChunkIn, pixelBufferIn, rect, pBlock, pdTime);
}

HRESULT CBufferControl::m_fnPreProcessInputBufferROI(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn,
                                                     tagVxRECT rect, bool, bool bOcl, double* pdTime) {
  Stopwatch watch(pdTime);
  HRESULT hrBlock = S_OK;
  PIXEL* block = NewRegionBlock(bufferIn, rect, hrBlock);
  if (!block) return hrBlock;
  // ReadRegionInto points pBuffer at the new block. On the OpenCL path the block belongs to
  // pOclBuffer instead, so the former pBuffer is put back; otherwise two fields would refer to one
  // block and it could be freed twice.
  PIXEL* keep = pixelBufferIn.pBuffer;
  const HRESULT hr = ReadRegionInto(bufferIn, pixelBufferIn, rect, block);
  // Only 16-bit plain input becomes a device buffer. With 8-bit input bOcl has no effect and the
  // block stays in pBuffer.
  if (bOcl && bufferIn.ePixelFormat == PIXEL_ARGB64) {
    pixelBufferIn.pBuffer = keep;
    const HRESULT hrDev = CreateDeviceBuffer(pixelBufferIn, block);
    // A device failure comes first, as the block is already gone by then; otherwise the result of
    // the read is returned.
    return hrDev < 0 ? hrDev : hr;
  }
  return hr;
}

HRESULT CBufferControl::m_fnPreProcessInputBufferROI(const tagBufferDataChunk& bufferChunkIn,
                                                     tagPixelBuffer& pixelBufferIn, tagVxRECT rect, bool, bool bOcl,
                                                     double* pdTime) {
  Stopwatch watch(pdTime);
  HRESULT hrBlock = S_OK;
  PIXEL* block = NewRegionBlock(bufferChunkIn, rect, hrBlock);
  if (!block) return hrBlock;
  PIXEL* keep = pixelBufferIn.pBuffer;
  HRESULT hr = ReadRegionInto(bufferChunkIn, pixelBufferIn, rect, block);
  // Unlike plain input, chunks of either format become a device buffer, since the block already
  // holds PIXELs after the transform.
  if (bOcl) {
    pixelBufferIn.pBuffer = keep;
    const HRESULT hrDev = CreateDeviceBuffer(pixelBufferIn, block);
    return hrDev < 0 ? hrDev : hr;
  }
  return hr;
}

HRESULT CBufferControl::m_fnPreProcessInputBufferROI(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn,
                                                     tagVxRECT rect, MemoryObj*& pMemObj, bool bFlag, bool bOcl,
                                                     double* pdTime) {
  // Without OpenCL, or with 8-bit input, the region goes to an ordinary malloc block and pMemObj
  // is not touched. The caller has to look at which of pBuffer and pOclMem was filled.
  if (!bOcl || bufferIn.ePixelFormat != PIXEL_ARGB64)
    return m_fnPreProcessInputBufferROI(bufferIn, pixelBufferIn, rect, bFlag, false, pdTime);
  Stopwatch watch(pdTime);
  _ChkPtrRtn_(bufferIn.pBuffer);
  if (!InsideBuffer(rect, bufferIn.nWidth, bufferIn.nHeight)) return E_INVALIDARG;
  // Comes before FillPooledObject, which works out the object's size from this stride and height.
  RegionShape(rect, pixelBufferIn);
  TakeColourState(bufferIn, pixelBufferIn);
  return FillPooledObject(pixelBufferIn, pMemObj,
                          [&] { return ReadPlainRegion(bufferIn, rect, pixelBufferIn.pOclBuffer); });
}

HRESULT CBufferControl::m_fnPreProcessInputBufferROI(const tagBufferDataChunk& bufferChunkIn,
                                                     tagPixelBuffer& pixelBufferIn, tagVxRECT rect,
                                                     MemoryObj*& pMemObj, bool bFlag, bool bOcl, double* pdTime) {
  if (!bOcl) return m_fnPreProcessInputBufferROI(bufferChunkIn, pixelBufferIn, rect, bFlag, false, pdTime);
  Stopwatch watch(pdTime);
  _ChkPtrRtn_(bufferChunkIn.ppBuffer);
  if (!Converted(bufferChunkIn.ePixelFormat)) return kChunkFormatRefused;
  if (!InsideBuffer(rect, bufferChunkIn.nWidth, bufferChunkIn.nHeight)) return E_INVALIDARG;
  RegionShape(rect, pixelBufferIn);
  TakeColourState(bufferChunkIn, pixelBufferIn);
  return FillPooledObject(pixelBufferIn, pMemObj, [&] {
    // The last argument is true here because the pixels go to the mapped pOclBuffer, not to
    // pBuffer as in the other chunk reads.
    return ARGB_BYTE2PIXEL_Transform_Chunk(static_cast<int>(rect.top), static_cast<int>(rect.left),
                                           static_cast<int>(rect.right), static_cast<int>(rect.bottom),
                                           bufferChunkIn, pixelBufferIn, true);
  });
}

HRESULT CBufferControl::m_fnPreProcessInputBufferROI(const tagPixelBuffer& pixelBufferSrc,
                                                     tagPixelBuffer& pixelBufferDst, tagVxRECT rect, bool,
                                                     double* pdTime) {
  Stopwatch watch(pdTime);
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  if (!InsideBuffer(rect, pixelBufferSrc.nWidth, pixelBufferSrc.nHeight)) return E_INVALIDARG;
  PIXEL* block = AllocPixels(rect.right - rect.left, rect.bottom - rect.top);
  if (!block) return E_OUTOFMEMORY;
  RegionShape(rect, pixelBufferDst);
  TakeColourState(pixelBufferSrc, pixelBufferDst);
  pixelBufferDst.pBuffer = block;
  // Working strides already count PIXELs, so nothing is halved: stride 400, top 2 and left 3 give
  // 812.
  const PIXEL* src = pixelBufferSrc.pBuffer + rect.top * pixelBufferSrc.nStride + 4 * rect.left;
  return ARGB_Transform<PIXEL, PIXEL>(pixelBufferDst.nWidth, pixelBufferDst.nHeight, pixelBufferSrc.nStride,
                                      pixelBufferDst.nStride, src, block);
}

namespace {

// Three one-channel planes of the region; frees what it made on failure.
template <typename Src>
HRESULT MakePlanes(const Src& src, tagPixelBuffer* planes, const tagVxRECT& r) {
  const int w = static_cast<int>(r.right - r.left), h = static_cast<int>(r.bottom - r.top);
  for (int i = 0; i < 3; ++i) {
    planes[i].pBuffer = AllocPixels(w, h, 1);
    if (!planes[i].pBuffer) {
      // If the third plane cannot be made, planes 0 and 1 are freed, so after E_OUTOFMEMORY the
      // caller holds none of them.
      for (int j = 0; j < i; ++j) FreeOwned(planes[j]);
      return E_OUTOFMEMORY;
    }
    planes[i].nWidth = w;
    planes[i].nHeight = h;
    planes[i].nStride = w;
    planes[i].nChannelNumber = 1;
    TakeColourState(src, planes[i]);
  }
  return S_OK;
}

template <typename Read>
void SplitRows(tagPixelBuffer* planes, Read read) {
  // Plane c takes element c of each pixel, so planes 0, 1 and 2 are blue, green and red in memory
  // order, and the fourth element is dropped.
  for (int y = 0; y < planes[0].nHeight; ++y)
    for (int x = 0; x < planes[0].nWidth; ++x)
      for (int c = 0; c < 3; ++c) planes[c].pBuffer[static_cast<int64_t>(y) * planes[c].nStride + x] = read(x, y, c);
}

}  // namespace

HRESULT CBufferControl::m_fnPreProcessInputBufferROISplitBGR(const tagBufferData& bufferIn,
                                                             tagPixelBuffer* pPixelBufferBGRIn, tagVxRECT rect, bool) {
  _ChkPtrRtn_(bufferIn.pBuffer);
  _ChkPtrRtn_(pPixelBufferBGRIn);
  if (!InsideBuffer(rect, bufferIn.nWidth, bufferIn.nHeight)) return E_INVALIDARG;
  HRESULT hr = MakePlanes(bufferIn, pPixelBufferBGRIn, rect);
  if (hr < 0) {
    DebugMsg("[Warning][m_fnPreProcessInputBuffer] E_OUTOFMEMORY!");
    return hr;
  }
  if (bufferIn.ePixelFormat == PIXEL_ARGB32) {
    SplitRows(pPixelBufferBGRIn, [&](int x, int y, int c) -> PIXEL {
      // The byte is widened but not scaled: 200 stays 200 in the plane, matching the depth and
      // boundary taken from the source.
      return bufferIn.pBuffer[(rect.top + y) * bufferIn.nStride + 4 * (rect.left + x) + c];
    });
  } else if (bufferIn.ePixelFormat == PIXEL_ARGB64) {
    const PIXEL* p = reinterpret_cast<const PIXEL*>(bufferIn.pBuffer);
    SplitRows(pPixelBufferBGRIn, [&](int x, int y, int c) -> PIXEL {
      return p[((rect.top + y) * bufferIn.nStride) / 2 + 4 * (rect.left + x) + c];
    });
  } else {
    return E_NOTIMPL;  // the planes stay with the caller
  }
  return S_OK;
}

HRESULT CBufferControl::m_fnPreProcessInputBufferROISplitBGR(const tagBufferDataChunk& bufferChunkIn,
                                                             tagPixelBuffer* pPixelBufferDstBGR, tagVxRECT rect,
                                                             bool) {
  _ChkPtrRtn_(bufferChunkIn.ppBuffer);
  _ChkPtrRtn_(pPixelBufferDstBGR);
  if (!Converted(bufferChunkIn.ePixelFormat)) return kChunkFormatRefused;
  if (!InsideBuffer(rect, bufferChunkIn.nWidth, bufferChunkIn.nHeight)) return E_INVALIDARG;
  HRESULT hr = MakePlanes(bufferChunkIn, pPixelBufferDstBGR, rect);
  if (hr < 0) return hr;
  // If the transform fails, the planes already made stay in the caller's array.
  return ARGB_BYTE2PIXEL_SplitBGR_Transform_Chunk(static_cast<int>(rect.top), static_cast<int>(rect.left),
                                                  static_cast<int>(rect.right), static_cast<int>(rect.bottom),
                                                  bufferChunkIn, pPixelBufferDstBGR);
}

HRESULT CBufferControl::m_fnPreProcessInputBufferROISplitBGR(const tagPixelBuffer& pixelBufferSrc,
                                                             tagPixelBuffer* pPixelBufferDstBGR, tagVxRECT rect,
                                                             bool) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pPixelBufferDstBGR);
  if (!InsideBuffer(rect, pixelBufferSrc.nWidth, pixelBufferSrc.nHeight)) return E_INVALIDARG;
  HRESULT hr = MakePlanes(pixelBufferSrc, pPixelBufferDstBGR, rect);
  if (hr < 0) return hr;
  const int step = pixelBufferSrc.nChannelNumber;
  SplitRows(pPixelBufferDstBGR, [&](int x, int y, int c) -> PIXEL {
    return pixelBufferSrc.pBuffer[(rect.top + y) * pixelBufferSrc.nStride + 4 * rect.left + step * x + c];
  });
  return S_OK;
}

HRESULT CBufferControl::m_fnPreProcessInputPixel(const tagBufferData& bufferIn, int x, int y, int* RGB) {
  _ChkPtrRtn_(bufferIn.pBuffer);
  _ChkPtrRtn_(RGB);
  // Coordinates count from 0, so x equal to the width is already outside.
  if (x < 0 || y < 0 || x >= bufferIn.nWidth || y >= bufferIn.nHeight) return E_INVALIDARG;
  if (bufferIn.ePixelFormat == PIXEL_ARGB32) {
    const BYTE* p = bufferIn.pBuffer + static_cast<int64_t>(y) * bufferIn.nStride + 4 * static_cast<int64_t>(x);
    // Memory order is blue, green, red, and the indices turn it round. Values are not scaled, so
    // 8-bit input gives 0 to 255 and 16-bit input 0 to 65535.
    RGB[0] = p[2], RGB[1] = p[1], RGB[2] = p[0];
    return S_OK;
  }
  if (bufferIn.ePixelFormat == PIXEL_ARGB64) {
    const PIXEL* p = reinterpret_cast<const PIXEL*>(bufferIn.pBuffer) +
                     (static_cast<int64_t>(y) * bufferIn.nStride) / 2 + 4 * static_cast<int64_t>(x);
    RGB[0] = p[2], RGB[1] = p[1], RGB[2] = p[0];
    return S_OK;
  }
  return E_NOTIMPL;
}

HRESULT CBufferControl::m_fnPreProcessInputPixel(const tagBufferDataChunk& bufferChunkIn, int x, int y, int* RGB) {
  _ChkPtrRtn_(bufferChunkIn.ppBuffer);
  _ChkPtrRtn_(RGB);
  if (x < 0 || y < 0 || x >= bufferChunkIn.nWidth || y >= bufferChunkIn.nHeight) return E_INVALIDARG;
  // Each row has its own pointer, so no stride is involved; the row is checked as well because a
  // valid table may still hold a null entry.
  const BYTE* row = bufferChunkIn.ppBuffer[y];
  _ChkPtrRtn_(row);
  if (bufferChunkIn.ePixelFormat == PIXEL_ARGB32) {
    const BYTE* p = row + 4 * static_cast<int64_t>(x);
    RGB[0] = p[2], RGB[1] = p[1], RGB[2] = p[0];
    return S_OK;
  }
  if (bufferChunkIn.ePixelFormat == PIXEL_ARGB64) {
    const PIXEL* p = reinterpret_cast<const PIXEL*>(row) + 4 * static_cast<int64_t>(x);
    RGB[0] = p[2], RGB[1] = p[1], RGB[2] = p[0];
    return S_OK;
  }
  return E_NOTIMPL;
}

// ---------------------------------------------------------------------------
// Output preparation

HRESULT CBufferControl::m_fnPreProcessOutputBuffer(const tagBufferData& bufferOut, tagPixelBuffer& pixelBufferOut,
                                                   bool bForceCreateBuffer) {
  if (!Converted(bufferOut.ePixelFormat)) return E_NOTIMPL;
  pixelBufferOut.nWidth = bufferOut.nWidth;
  pixelBufferOut.nHeight = bufferOut.nHeight;
  pixelBufferOut.nColorDepth = bufferOut.nColorDepth;
  pixelBufferOut.nChannelBoundary = bufferOut.nChannelBoundary;
  pixelBufferOut.rectROI = bufferOut.rectROI;
  pixelBufferOut.rawInfo = bufferOut.rawInfo;
  pixelBufferOut.nChannelNumber = 4;
  if (bufferOut.ePixelFormat == PIXEL_ARGB64 && !bForceCreateBuffer) {
    // Only the borrowing path needs the caller's memory at this point; with a separate block it is
    // first used at write-back.
    _ChkPtrRtn_(bufferOut.pBuffer);
    pixelBufferOut.pBuffer = reinterpret_cast<PIXEL*>(bufferOut.pBuffer);
    pixelBufferOut.nStride = bufferOut.nStride / 2;
    return S_OK;
  }
  // The new block is not filled with the caller's pixels, so whatever is left unwritten reaches
  // the output as undefined values.
  pixelBufferOut.pBuffer = AllocPixels(bufferOut.nWidth, bufferOut.nHeight);
  if (!pixelBufferOut.pBuffer) {
    DebugMsg("[Warning][m_fnPreProcessOutputBuffer] E_OUTOFMEMORY!");
    return E_OUTOFMEMORY;
  }
  pixelBufferOut.nStride = 4 * bufferOut.nWidth;
  return S_OK;
}

HRESULT CBufferControl::m_fnPreProcessOutputBufferROI(const tagBufferData& bufferOut, tagPixelBuffer& pixelBufferOut,
                                                      tagVxRECT dstROI, bool bForceCreateBuffer) {
  if (!Converted(bufferOut.ePixelFormat)) return E_NOTIMPL;
  if (IsEmptyVxRect(dstROI)) return E_INVALIDARG;
  const int w = static_cast<int>(dstROI.right - dstROI.left), h = static_cast<int>(dstROI.bottom - dstROI.top);
  pixelBufferOut.nWidth = w;
  pixelBufferOut.nHeight = h;
  // Depth and boundary are fixed at 16-bit values here, whatever the caller's buffer states.
  pixelBufferOut.nColorDepth = 16;
  pixelBufferOut.nChannelBoundary = 65535;
  // The working buffer holds only the region, so its own rectangle starts at 0: a region from
  // (100, 50) to (300, 150) becomes 0, 0, 200, 100.
  pixelBufferOut.rectROI = RECT{0, 0, w, h};
  pixelBufferOut.rawInfo = bufferOut.rawInfo;
  pixelBufferOut.nChannelNumber = 4;
  if (bufferOut.ePixelFormat == PIXEL_ARGB64 && !bForceCreateBuffer) {
    _ChkPtrRtn_(bufferOut.pBuffer);
    // Needed because the pointer below goes straight into the caller's memory. A separate block
    // skips this test, and m_fnPostProcessOutputBufferROI checks the rectangle before writing.
    if (!InsideBuffer(dstROI, bufferOut.nWidth, bufferOut.nHeight)) return E_INVALIDARG;
    pixelBufferOut.pBuffer =
        reinterpret_cast<PIXEL*>(bufferOut.pBuffer) + (dstROI.top * bufferOut.nStride) / 2 + 4 * dstROI.left;
    // The stride remains that of a full caller row, so the region's rows are not packed: row y
    // starts at y * nStride, not at 4 * w * y.
    pixelBufferOut.nStride = bufferOut.nStride / 2;
    return S_OK;
  }
  pixelBufferOut.pBuffer = AllocPixels(w, h);
  if (!pixelBufferOut.pBuffer) {
    DebugMsg("[Warning][m_fnPreProcessOutputBuffer] E_OUTOFMEMORY!");
    return E_OUTOFMEMORY;
  }
  pixelBufferOut.nStride = 4 * w;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Write-back

HRESULT CBufferControl::m_fnPostProcessOutputBuffer(tagBufferData& bufferOut, tagPixelBuffer& pixelBufferOut) {
  const bool alias = WithinCaller(pixelBufferOut.pBuffer, bufferOut);
  const HRESULT hr = m_fnWriteOutputBuffer(bufferOut, pixelBufferOut);
  // An owned block is freed whether or not the write succeeded; borrowed memory is left alone.
  if (!alias) FreeOwned(pixelBufferOut);
  return hr;
}

HRESULT CBufferControl::m_fnWriteOutputBuffer(tagBufferData& bufferOut, const tagPixelBuffer& pixelBufferOut) {
  if (pixelBufferOut.nWidth != bufferOut.nWidth || pixelBufferOut.nHeight != bufferOut.nHeight) return E_FAIL;
  // A borrowed buffer already holds its result in the caller's memory, so there is nothing to
  // copy.
  if (WithinCaller(pixelBufferOut.pBuffer, bufferOut)) return S_OK;
  _ChkPtrRtn_(bufferOut.pBuffer);
  HRESULT hr = S_OK;
  if (bufferOut.ePixelFormat == PIXEL_ARGB64)
    hr = ARGB_Transform<PIXEL, PIXEL>(bufferOut.nWidth, bufferOut.nHeight, pixelBufferOut.nStride,
                                      bufferOut.nStride / 2, pixelBufferOut.pBuffer,
                                      reinterpret_cast<PIXEL*>(bufferOut.pBuffer));
  else if (bufferOut.ePixelFormat == PIXEL_ARGB32)
    hr = ARGB_Transform<PIXEL, BYTE>(bufferOut.nWidth, bufferOut.nHeight, pixelBufferOut.nStride, bufferOut.nStride,
                                     pixelBufferOut.pBuffer, bufferOut.pBuffer);
  return hr;
}

HRESULT CBufferControl::m_fnPostProcessOutputBufferROI(tagBufferData& bufferOut, tagPixelBuffer& pixelBufferOut) {
  // The target is read from bufferOut again, so rectROI must still be the region the working
  // buffer was prepared for; another size ends in E_FAIL.
  const RECT& r = bufferOut.rectROI;
  const bool alias = WithinCaller(pixelBufferOut.pBuffer, bufferOut);
  if (pixelBufferOut.nWidth != r.right - r.left || pixelBufferOut.nHeight != r.bottom - r.top) {
    if (!alias) FreeOwned(pixelBufferOut);
    return E_FAIL;
  }
  if (alias) return S_OK;
  // The rectangle is the caller's: refuse one that leaves the buffer rather
  // than write past it.
  const tagVxRECT dst{r.left, r.top, r.right, r.bottom};
  if (!InsideBuffer(dst, bufferOut.nWidth, bufferOut.nHeight) || !bufferOut.pBuffer) {
    FreeOwned(pixelBufferOut);
    return bufferOut.pBuffer ? E_INVALIDARG : E_POINTER;
  }
  HRESULT hr = S_OK;
  const int w = pixelBufferOut.nWidth, h = pixelBufferOut.nHeight;
  if (bufferOut.ePixelFormat == PIXEL_ARGB64)
    hr = ARGB_Transform_ROI<PIXEL, PIXEL>(0, 0, w, h, pixelBufferOut.nStride, pixelBufferOut.pBuffer, 0, 0, w, h,
                                          bufferOut.nStride / 2,
                                          reinterpret_cast<PIXEL*>(bufferOut.pBuffer) +
                                              (r.top * bufferOut.nStride) / 2 + 4 * r.left);
  else if (bufferOut.ePixelFormat == PIXEL_ARGB32)
    hr = ARGB_Transform_ROI<PIXEL, BYTE>(0, 0, w, h, pixelBufferOut.nStride, pixelBufferOut.pBuffer, 0, 0, w, h,
                                         bufferOut.nStride, bufferOut.pBuffer + r.top * bufferOut.nStride + 4 * r.left);
  // The block is released after the copy whatever its result, so the working buffer cannot be
  // written back a second time.
  FreeOwned(pixelBufferOut);
  return hr;
}

HRESULT CBufferControl::m_fnPostProcessOutputBufferChunk(tagBufferDataChunk& bufferChunkOut,
                                                         tagPixelBuffer& pixelBufferOut) {
  const bool alias = AliasesChunk(pixelBufferOut, bufferChunkOut);
  if (pixelBufferOut.nWidth != bufferChunkOut.nWidth || pixelBufferOut.nHeight != bufferChunkOut.nHeight) {
    if (!alias) FreeOwned(pixelBufferOut);
    return E_FAIL;
  }
  // The working buffer starts at the chunk's first row and is the caller's memory, so nothing is
  // copied or freed.
  if (alias) return S_OK;
  _ChkPtrRtn_(bufferChunkOut.ppBuffer);
  const int w = bufferChunkOut.nWidth, h = bufferChunkOut.nHeight;
  HRESULT hr = S_OK;
  if (bufferChunkOut.ePixelFormat == PIXEL_ARGB64)
    hr = ARGB_Transform_Chunk<PIXEL, PIXEL>(w, h, pixelBufferOut.nStride, pixelBufferOut.pBuffer, w, h,
                                            bufferChunkOut.nStride,
                                            reinterpret_cast<PIXEL**>(bufferChunkOut.ppBuffer));
  else if (bufferChunkOut.ePixelFormat == PIXEL_ARGB32)
    hr = ARGB_Transform_Chunk<PIXEL, BYTE>(w, h, pixelBufferOut.nStride, pixelBufferOut.nChannelBoundary,
                                           pixelBufferOut.pBuffer, w, h, bufferChunkOut.nStride,
                                           bufferChunkOut.nChannelBoundary, bufferChunkOut.ppBuffer);
  FreeOwned(pixelBufferOut);
  return hr;
}

HRESULT CBufferControl::m_fnPostProcessInputBuffer(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn) {
  // Also fits blocks from the region reads, which lie outside bufferIn and are freed. A borrowed
  // pointer is kept, and a null one passes through std::free without effect.
  if (!WithinCaller(pixelBufferIn.pBuffer, bufferIn)) FreeOwned(pixelBufferIn);
  return S_OK;
}

HRESULT CBufferControl::m_fnPostProcessInputBufferChunk(const tagBufferDataChunk& bufferChunkIn,
                                                        tagPixelBuffer& pixelBufferIn) {
  if (!AliasesChunk(pixelBufferIn, bufferChunkIn)) FreeOwned(pixelBufferIn);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Combined

HRESULT CBufferControl::m_fnPreProcessBuffer(const tagBufferData& bufferIn, const tagBufferData& bufferOut,
                                             tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  _ChkHrRtn_(m_fnPreProcessInputBuffer(bufferIn, pixelBufferIn));
  // If this step fails, the input stays prepared, together with its block if one was made, and
  // still needs its post-process call.
  _ChkHrRtn_(m_fnPreProcessOutputBuffer(bufferOut, pixelBufferOut));
  return S_OK;
}

HRESULT CBufferControl::m_fnPreProcessBuffer(const tagBufferDataChunk& bufferChunkIn,
                                             const tagBufferDataChunk& bufferChunkOut, tagPixelBuffer& pixelBufferIn,
                                             tagPixelBuffer& pixelBufferOut) {
  _ChkHrRtn_(m_fnPreProcessInputBufferChunk(bufferChunkIn, pixelBufferIn));
  // The output goes through the input reader too, so its block starts out with the pixels the
  // output chunk holds now.
  _ChkHrRtn_(m_fnPreProcessInputBufferChunk(bufferChunkOut, pixelBufferOut));
  return S_OK;
}

HRESULT CBufferControl::m_fnPreProcessBufferROI(const tagBufferData& bufferIn, const tagBufferData& bufferOut,
                                                tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  const RECT& o = bufferOut.rectROI;
  const RECT& i = bufferIn.rectROI;
  // Empty rectangles are refused before anything is allocated, so this error leaves nothing to
  // release.
  if (!(o.top < o.bottom) || !(i.left < i.right && i.top < i.bottom) || !(o.left < o.right)) return E_INVALIDARG;
  // The caller's memory can be borrowed only when the region is the whole output. For 800 x 600, a
  // rectangle of 0, 0, 800, 600 allows it, while 0, 0, 800, 300 forces a separate block that is
  // copied back afterwards.
  const bool bForceCreateBuffer =
      o.left != 0 || o.top != 0 || o.right != bufferOut.nWidth || o.bottom != bufferOut.nHeight;
  const tagVxRECT srcROI{i.left, i.top, i.right, i.bottom};
  const tagVxRECT dstROI{o.left, o.top, o.right, o.bottom};
  _ChkHrRtn_(m_fnPreProcessInputBufferROI(bufferIn, pixelBufferIn, srcROI));
  _ChkHrRtn_(m_fnPreProcessOutputBufferROI(bufferOut, pixelBufferOut, dstROI, bForceCreateBuffer));
  return S_OK;
}

HRESULT CBufferControl::m_fnPostProcessBuffer(const tagBufferData& bufferIn, tagBufferData& bufferOut,
                                              tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  // Released first, so that the input block is freed even when the write-back fails and the macro
  // returns early.
  m_fnPostProcessInputBuffer(bufferIn, pixelBufferIn);
  _ChkHrRtn_(m_fnPostProcessOutputBuffer(bufferOut, pixelBufferOut));
  return S_OK;
}

HRESULT CBufferControl::m_fnPostProcessBuffer(const tagBufferDataChunk& bufferChunkIn,
                                              tagBufferDataChunk& bufferChunkOut, tagPixelBuffer& pixelBufferIn,
                                              tagPixelBuffer& pixelBufferOut) {
  // Chunk input was copied when prepared, so its block is normally freed here, again ahead of the
  // write that may fail.
  m_fnPostProcessInputBufferChunk(bufferChunkIn, pixelBufferIn);
  _ChkHrRtn_(m_fnPostProcessOutputBufferChunk(bufferChunkOut, pixelBufferOut));
  return S_OK;
}

HRESULT CBufferControl::m_fnPostProcessBufferROI(const tagBufferData& bufferIn, tagBufferData& bufferOut,
                                                 tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  m_fnPostProcessInputBuffer(bufferIn, pixelBufferIn);
  // Takes its target from bufferOut.rectROI, the same field that m_fnPreProcessBufferROI sized the
  // working buffer from.
  _ChkHrRtn_(m_fnPostProcessOutputBufferROI(bufferOut, pixelBufferOut));
  return S_OK;
}
