/*
 * Converts image records, either one byte block or a table of row pointers, into working buffers
 * of 16-bit samples, and allocates, copies, inverts, widens and makes views of such records. Byte
 * records count their stride in bytes and working buffers count it in samples, so a stride never
 * passes from one kind to the other unconverted. The conversions check pointers, format and
 * rectangle, then go row by row through ConvertRow or ARGB_Transform into memory the caller has
 * already allocated. Views share the memory of their source, while the create, copy and widen
 * functions take new blocks from malloc or calloc, to be released with free.
 */
#include "retouch/common/BufferUtility.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "imaging/common/RetouchAssert.h"

namespace {

// Bytes per pixel are the product of the two counts: 3 x 2 = 6 for PIXEL_RGB48.
struct FormatSize {
  PIXEL_FORMAT eFormat;
  int nChannels;
  int nBytesPerChannel;
};
// A format without a row here makes the three size functions below return E_NOTIMPL, and with them
// the widening functions.
constexpr FormatSize kFormats[] = {
    {PIXEL_RGB24, 3, 1},  {PIXEL_RGB48, 3, 2}, {PIXEL_ARGB32, 4, 1},
    {PIXEL_ARGB64, 4, 2}, {PIXEL_GRAY8, 1, 1}, {PIXEL_GRAY16, 1, 2},
};

// The pointer refers to the constant table, so it stays valid and must not be freed. Callers test
// for null before reading it.
const FormatSize* FindFormat(PIXEL_FORMAT eFormat) {
  for (const FormatSize& f : kFormats)
    if (f.eFormat == eFormat) return &f;
  return nullptr;
}

// Byte or sample counts from record fields, in 64 bits; negative counts are
// empty.
inline size_t Count(int64_t a, int64_t b) { return a > 0 && b > 0 ? static_cast<size_t>(a) * static_cast<size_t>(b) : 0; }

// Copies (16-bit source) or widens (8-bit source) the four channels of
// `pixels` pixels from a source row into samples.
void ConvertRow(PIXEL_FORMAT eFormat, const BYTE* src, PIXEL* dst, size_t pixels) {
  // Neither branch rescales: an 8-bit 255 becomes the sample 255, not 65535. The range of the
  // samples is told by nColorDepth and nChannelBoundary, which the callers copy from the source.
  if (eFormat == PIXEL_ARGB64) {
    std::memcpy(dst, src, pixels * 4 * sizeof(PIXEL));
  } else {
    for (size_t i = 0; i < pixels * 4; ++i) dst[i] = src[i];
  }
}

// ConvertRow steps four channels per pixel, so a three-channel or gray row would be read past its
// end. The conversions ask this first.
inline bool IsFourChannel(PIXEL_FORMAT eFormat) { return eFormat == PIXEL_ARGB32 || eFormat == PIXEL_ARGB64; }

// A rectangle inside a width x height buffer (possibly empty). The
// conversions of a rectangle refuse one that is not (E_INVALIDARG): its rows
// and columns would be read outside the source.
inline bool Inside(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t width, int64_t height) {
  // With left <= right, testing left against 0 and right against the width bounds both edges. In a
  // buffer 10 wide, left 10 and right 10 pass as an empty rectangle, while right 11 is refused.
  return left >= 0 && top >= 0 && left <= right && top <= bottom && right <= width && bottom <= height;
}

}  // namespace

// For an unlisted format the output argument is left as it was, so it holds a size only when the
// result is S_OK. The next two functions keep the same rule.
HRESULT GetChannelPerPixel(PIXEL_FORMAT ePixelFormat, int& nChannelPerPixel) {
  const FormatSize* f = FindFormat(ePixelFormat);
  if (!f) return E_NOTIMPL;
  nChannelPerPixel = f->nChannels;
  return S_OK;
}

HRESULT GetBytePerChannel(PIXEL_FORMAT ePixelFormat, int& nBytePerChannel) {
  const FormatSize* f = FindFormat(ePixelFormat);
  if (!f) return E_NOTIMPL;
  nBytePerChannel = f->nBytesPerChannel;
  return S_OK;
}

HRESULT GetBytePerPixel(PIXEL_FORMAT ePixelFormat, int& nBytePerPixel) {
  const FormatSize* f = FindFormat(ePixelFormat);
  if (!f) return E_NOTIMPL;
  // PIXEL_ARGB64 gives 4 x 2 = 8 and PIXEL_GRAY16 gives 1 x 2 = 2.
  nBytePerPixel = f->nChannels * f->nBytesPerChannel;
  return S_OK;
}

// ---- into working buffers ----------------------------------------------------

namespace {
// A template because the plain and the row-table records share these field names but not a type.
// pBuffer is not touched: its block must already have room for nWidth x 4 x nHeight samples.
template <typename In>
void TakeSizeFields(const In& in, tagPixelBuffer& out) {
  out.nWidth = in.nWidth;
  out.nHeight = in.nHeight;
  out.nColorDepth = in.nColorDepth;
  out.nChannelBoundary = in.nChannelBoundary;
  out.rectROI = in.rectROI;
  // Counted in samples and without padding: a width of 100 gives 400, which is 800 bytes.
  out.nStride = in.nWidth * 4;
}
}  // namespace

HRESULT BufferDataPixelBuffer_Transform(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn) {
  TakeSizeFields(bufferIn, pixelBufferIn);
  // The size fields are already filled in at this point, so a call without samples still succeeds
  // and serves to pass on the sizes. The format is judged only when there is something to convert.
  if (!bufferIn.pBuffer || !pixelBufferIn.pBuffer || bufferIn.nWidth <= 0 || bufferIn.nHeight <= 0) return S_OK;
  if (!IsFourChannel(bufferIn.ePixelFormat)) return E_NOTIMPL;
  const size_t rowSamples = static_cast<size_t>(bufferIn.nWidth) * 4;
  // The source steps by its own byte stride, which skips row padding; the output rows follow each
  // other directly.
  for (int y = 0; y < bufferIn.nHeight; ++y)
    ConvertRow(bufferIn.ePixelFormat, bufferIn.pBuffer + static_cast<ptrdiff_t>(y) * bufferIn.nStride,
               pixelBufferIn.pBuffer + y * rowSamples, bufferIn.nWidth);
  return S_OK;
}

HRESULT BufferDataChunkPixelBuffer_Transform(const tagBufferDataChunk& bufferChunkIn, tagPixelBuffer& pixelBufferIn) {
  TakeSizeFields(bufferChunkIn, pixelBufferIn);
  // The rectangle goes in as top, left, right, bottom and here covers the whole image. A missing
  // row table or output block ends in E_INVALIDARG, unlike the plain version above, which returns
  // S_OK.
  return ARGB_BYTE2PIXEL_Transform_Chunk(0, 0, bufferChunkIn.nWidth, bufferChunkIn.nHeight, bufferChunkIn,
                                         pixelBufferIn, false);
}

HRESULT ARGB_BYTE2PIXEL_Transform_Chunk(int nTop, int nLeft, int nRight, int nBottom,
                                        const tagBufferDataChunk& bufferChunkIn, tagPixelBuffer& pixelBufferOut,
                                        bool bOcl) {
  // bOcl only picks which pointer is written. The conversion itself is the same CPU loop, so
  // pOclBuffer must be writable from the host.
  PIXEL* dst = bOcl ? pixelBufferOut.pOclBuffer : pixelBufferOut.pBuffer;
  if (!bufferChunkIn.ppBuffer || !dst) return E_INVALIDARG;
  if (!IsFourChannel(bufferChunkIn.ePixelFormat)) return E_INVALIDARG;
  if (!Inside(nLeft, nTop, nRight, nBottom, bufferChunkIn.nWidth, bufferChunkIn.nHeight)) return E_INVALIDARG;
  // Needed to step over the columns left of the rectangle: nLeft 10 skips 10 x 4 x 2 = 80 bytes in
  // PIXEL_ARGB64 and 40 in PIXEL_ARGB32.
  const int bytesPerChannel = bufferChunkIn.ePixelFormat == PIXEL_ARGB64 ? 2 : 1;
  // Output starts at row 0 whatever nTop is. The output stride is taken from the record, so the
  // caller sets it beforehand, to at least (nRight - nLeft) x 4 samples. Rows converted before a
  // missing one is met stay written.
  for (int i = 0; nTop + i < nBottom; ++i) {
    const BYTE* row = bufferChunkIn.ppBuffer[nTop + i];
    if (!row) return E_INVALIDARG;  // a missing row is refused like a missing table
    ConvertRow(bufferChunkIn.ePixelFormat, row + static_cast<ptrdiff_t>(nLeft) * 4 * bytesPerChannel,
               dst + static_cast<ptrdiff_t>(i) * pixelBufferOut.nStride, static_cast<size_t>(nRight - nLeft));
  }
  return S_OK;
}

// Spreads the first three channels of each pixel over three single-channel planes and drops the
// fourth. Only samples are written: each plane's stride, in samples, must be set before the call.
HRESULT ARGB_BYTE2PIXEL_SplitBGR_Transform_Chunk(int nTop, int nLeft, int nRight, int nBottom,
                                                 const tagBufferDataChunk& bufferChunkIn,
                                                 tagPixelBuffer* pPixelBufferBGROut) {
  _ChkPtrRtn_(pPixelBufferBGROut);
  if (!bufferChunkIn.ppBuffer) return E_INVALIDARG;
  // The three planes are checked before the first write, so a missing one leaves the others
  // unchanged.
  for (int p = 0; p < 3; ++p)
    if (!pPixelBufferBGROut[p].pBuffer) return E_INVALIDARG;
  if (!IsFourChannel(bufferChunkIn.ePixelFormat)) return E_INVALIDARG;
  if (!Inside(nLeft, nTop, nRight, nBottom, bufferChunkIn.nWidth, bufferChunkIn.nHeight)) return E_INVALIDARG;
  const bool wide = bufferChunkIn.ePixelFormat == PIXEL_ARGB64;
  for (int i = 0; nTop + i < nBottom; ++i) {
    const BYTE* row = bufferChunkIn.ppBuffer[nTop + i];
    if (!row) return E_INVALIDARG;
    for (int x = nLeft; x < nRight; ++x)
      for (int p = 0; p < 3; ++p) {
        PIXEL value;
        // The row is a byte pointer without promised alignment for 16-bit reads, hence memcpy.
        // Pixel 5, channel 2 lies at byte (5 x 4 + 2) x 2 = 44.
        if (wide)
          std::memcpy(&value, row + (static_cast<ptrdiff_t>(x) * 4 + p) * 2, sizeof value);
        else
          value = row[static_cast<ptrdiff_t>(x) * 4 + p];
        tagPixelBuffer& plane = pPixelBufferBGROut[p];
        // Rows and columns count from the corner of the rectangle, so its top left pixel lands at
        // index 0 of the plane.
        plane.pBuffer[static_cast<ptrdiff_t>(i) * plane.nStride + (x - nLeft)] = value;
      }
  }
  return S_OK;
}

namespace {
// Sizes come from the rectangle instead of the source, and the colour space is taken over too. The
// output's own rectROI is not changed.
template <typename In>
void TakeROIFields(const In& in, tagPixelBuffer& out, const tagWinRect& rect) {
  out.nWidth = static_cast<int>(rect.right - rect.left);
  out.nHeight = static_cast<int>(rect.bottom - rect.top);
  out.nColorDepth = in.nColorDepth;
  out.nChannelBoundary = in.nChannelBoundary;
  out.nStride = out.nWidth * 4;
  out.eColorSpace = in.eColorSpace;
}
}  // namespace

HRESULT ROIBufferDataPixelBuffer_Transform(const tagBufferData& bufferIn, tagPixelBuffer& pixelBufferIn,
                                           tagWinRect rect) {
  _ChkPtrRtn_(bufferIn.pBuffer);
  _ChkPtrRtn_(pixelBufferIn.pBuffer);
  // Tested before the fields are written, so a refused rectangle leaves the output record
  // unchanged. An unsupported format is found only later, after the sizes have been set.
  if (!Inside(rect.left, rect.top, rect.right, rect.bottom, bufferIn.nWidth, bufferIn.nHeight)) return E_INVALIDARG;
  TakeROIFields(bufferIn, pixelBufferIn, rect);
  const int w = pixelBufferIn.nWidth, h = pixelBufferIn.nHeight;
  if (bufferIn.ePixelFormat == PIXEL_ARGB64) {
    // The row offset is added while the pointer still counts bytes, the column offset after the
    // cast, in samples. For the same reason the stride is halved in the call: 800 bytes are 400
    // samples.
    const PIXEL* src = reinterpret_cast<const PIXEL*>(bufferIn.pBuffer + rect.top * bufferIn.nStride) + rect.left * 4;
    return ARGB_Transform<PIXEL, PIXEL>(w, h, bufferIn.nStride / 2, w * 4, src, pixelBufferIn.pBuffer);
  }
  if (bufferIn.ePixelFormat == PIXEL_ARGB32) {
    const BYTE* src = bufferIn.pBuffer + rect.top * bufferIn.nStride + rect.left * 4;
    return ARGB_Transform<BYTE, PIXEL>(w, h, bufferIn.nStride, w * 4, src, pixelBufferIn.pBuffer);
  }
  return E_NOTIMPL;
}

HRESULT ROIBufferDataChunkPixelBuffer_Transform(const tagBufferDataChunk& bufferChunkIn,
                                                tagPixelBuffer& pixelBufferIn, tagWinRect rect) {
  _ChkPtrRtn_(bufferChunkIn.ppBuffer);
  _ChkPtrRtn_(pixelBufferIn.pBuffer);
  if (!Inside(rect.left, rect.top, rect.right, rect.bottom, bufferChunkIn.nWidth, bufferChunkIn.nHeight))
    return E_INVALIDARG;
  TakeROIFields(bufferChunkIn, pixelBufferIn, rect);
  // The row-table conversion repeats the format check, so an unsupported format gives E_INVALIDARG
  // here and E_NOTIMPL in the plain version above.
  return ARGB_BYTE2PIXEL_Transform_Chunk(static_cast<int>(rect.top), static_cast<int>(rect.left),
                                         static_cast<int>(rect.right), static_cast<int>(rect.bottom), bufferChunkIn,
                                         pixelBufferIn, false);
}

// ---- region views ------------------------------------------------------------

bool IsUsableROI(const RECT& rect, int nWidth, int nHeight) {
  // Stricter than Inside: an empty rectangle is not usable, so an all-zero one makes the view
  // functions below fall back to the whole image. The edges are bounded first, which keeps the two
  // differences from overflowing.
  return rect.right >= 0 && rect.right <= nWidth && rect.left >= 0 && rect.left <= nWidth && rect.top >= 0 &&
         rect.top <= nHeight && rect.bottom >= 0 && rect.bottom <= nHeight &&
         static_cast<int32_t>(rect.right - rect.left) > 0 && static_cast<int32_t>(rect.bottom - rect.top) > 0;
}

namespace {
// The view of a usable rectangle: sizes of the rectangle, stride and range
// of the source, the first element at unit offset units x left + stride x top.
template <typename Record>
HRESULT RegionView(const Record& src, Record& view, int64_t nUnitsPerPixel) {
  if (!src.pBuffer) return E_INVALIDARG;
  if (!IsUsableROI(src.rectROI, src.nWidth, src.nHeight)) {
    // Without a usable rectangle the view is the whole record, pointer included. Either way it
    // points into the memory of the source and must not be freed or outlive it.
    view = src;
    return S_OK;
  }
  // Only sizes, stride, range and pointer are set on this path. Other fields, such as the view's
  // rectROI, keep what the caller had in them.
  view.nChannelBoundary = src.nChannelBoundary;
  view.nColorDepth = src.nColorDepth;
  view.nStride = src.nStride;
  view.nWidth = static_cast<int>(src.rectROI.right - src.rectROI.left);
  view.nHeight = static_cast<int>(src.rectROI.bottom - src.rectROI.top);
  // With 4 units per pixel, stride 400, left 10 and top 5, the view starts at 4 x 10 + 400 x 5 =
  // 2040. The full source stride is kept so that the next view row is found past the columns
  // outside it.
  view.pBuffer = src.pBuffer + nUnitsPerPixel * src.rectROI.left + static_cast<int64_t>(src.nStride) * src.rectROI.top;
  return S_OK;
}
}  // namespace

HRESULT ROIPixelBuffer_Transform(const tagPixelBuffer& src, tagPixelBuffer& view, int nChannels) {
  return RegionView(src, view, nChannels);
}

HRESULT ROIIntPixelBuffer_Transform(const tagIntPixelBuffer& src, tagIntPixelBuffer& view, int nChannels) {
  return RegionView(src, view, nChannels);
}

// Here the unit is a byte, so the caller passes bytes per pixel where the sample versions take
// channels.
HRESULT ROIBufferData_Transform(const tagBufferData& src, tagBufferData& view, int nBytesPerPixel) {
  return RegionView(src, view, nBytesPerPixel);
}

HRESULT ROIPixelBuffer_Transform(const tagPixelBuffer& src, const tagPixelBuffer& work, tagPixelBuffer& srcView,
                                 tagPixelBuffer& workView) {
  if (!src.pBuffer || !work.pBuffer) return E_INVALIDARG;
  if (!IsUsableROI(src.rectROI, src.nWidth, src.nHeight)) {
    srcView = src;
    workView = work;
    return S_OK;
  }
  // The whole source is copied, not just the rectangle, so work must have room for nHeight x
  // nStride source samples. Nothing is copied when the rectangle is unusable.
  std::memcpy(work.pBuffer, src.pBuffer, Count(src.nHeight, src.nStride) * sizeof(PIXEL));
  RegionView(src, srcView, 4);
  workView = srcView;
  // The copy has the layout of the source, so the same offset finds the same pixel. workView
  // therefore takes the stride of the source, not the one recorded in work.
  workView.pBuffer = work.pBuffer + (srcView.pBuffer - src.pBuffer);
  return S_OK;
}

// ---- buffer management -------------------------------------------------------

namespace {

// A stride of 400 samples over a width of 100 gives 4 channels. The division relies on
// CreateSamples having refused a width of 0.
inline void SetChannelNumber(tagPixelBuffer& buffer) { buffer.nChannelNumber = buffer.nStride / buffer.nWidth; }
// Does nothing, so that the shared template also compiles for integer records.
inline void SetChannelNumber(tagIntPixelBuffer&) {}

// Allocates stride x height samples, or keeps the memory of a record whose
// rows have the same count and length; either way the record takes the new
// sizes, depth and range: a kept block that went on describing its old width
// or range would have its samples read at the wrong depth by the caller that
// asked for the new ones. Only host samples count for the keeping: a record
// with device samples alone gets host samples, which every caller writes.
template <typename Record>
HRESULT CreateSamples(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                      Record& pixelBufferOut) {
  using Sample = std::remove_pointer_t<decltype(pixelBufferOut.pBuffer)>;
  // A size that is not positive describes no samples (and a width of 0 no
  // channel count): refused, the record left as it was.
  if (nWidth <= 0 || nHeight <= 0 || nStride <= 0) return E_INVALIDARG;
  // The width is not compared: 100 pixels of 4 channels and 400 pixels of 1 channel both have
  // stride 400 and can share a block. Kept samples are not cleared.
  const bool reuse = pixelBufferOut.pBuffer && pixelBufferOut.nHeight == nHeight && pixelBufferOut.nStride == nStride;
  if (!reuse) {
    // The record must own its block or hold null; a view passed here would free memory in the
    // middle of its source. Freeing before the new allocation keeps the two blocks from existing
    // at once.
    std::free(pixelBufferOut.pBuffer);
    pixelBufferOut.pBuffer = nullptr;
  }
  pixelBufferOut.nWidth = nWidth;
  pixelBufferOut.nHeight = nHeight;
  pixelBufferOut.nStride = nStride;
  pixelBufferOut.nColorDepth = nColorDepth;
  pixelBufferOut.nChannelBoundary = nChannelBoundary;
  SetChannelNumber(pixelBufferOut);
  if (reuse) return S_OK;
  // The new samples are uninitialised. If the allocation fails, pBuffer is null and the sizes
  // already describe the requested image.
  pixelBufferOut.pBuffer = static_cast<Sample*>(std::malloc(Count(nStride, nHeight) * sizeof(Sample)));
  _ChkPtrRtnNoMemory_(pixelBufferOut.pBuffer);
  return S_OK;
}

}  // namespace

HRESULT CreatePixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                          tagPixelBuffer& pixelBufferOut, signed char bFlag) {
  return CreateSamples(nWidth, nHeight, nStride, nColorDepth, nChannelBoundary, pixelBufferOut);
}

HRESULT CreateIntPixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                             tagIntPixelBuffer& pixelBufferOut, signed char bFlag) {
  return CreateSamples(nWidth, nHeight, nStride, nColorDepth, nChannelBoundary, pixelBufferOut);
}

HRESULT CopyPixelBuffer(const tagPixelBuffer& PixelBufferIn, tagPixelBuffer& PixelBufferOut) {
  // A source without samples has nothing to copy from, and a record copied
  // onto itself would free the samples it is about to read.
  _ChkPtrRtn_(PixelBufferIn.pBuffer);
  if (&PixelBufferIn == &PixelBufferOut) return S_OK;
  // The output must own its block or hold null, because the old samples are freed whatever their
  // size.
  std::free(PixelBufferOut.pBuffer);
  // This also brings over the input's pointer, which the allocation below replaces at once; until
  // then both records name the same samples.
  PixelBufferOut = PixelBufferIn;
  const size_t bytes = Count(PixelBufferIn.nHeight, PixelBufferIn.nStride) * sizeof(PIXEL);
  // At least one byte is requested because malloc(0) may return null, which would look like a lack
  // of memory.
  PixelBufferOut.pBuffer = static_cast<PIXEL*>(std::malloc(bytes ? bytes : 1));
  _ChkPtrRtnNoMemory_(PixelBufferOut.pBuffer);
  std::memcpy(PixelBufferOut.pBuffer, PixelBufferIn.pBuffer, bytes);
  return S_OK;
}

// Inverts in place within the range of the mask. When nChannelBoundary is all ones in binary, the
// result is the boundary minus the value: with 255, a sample of 100 becomes 155 and 0 becomes 255.
HRESULT InverseMask(tagBufferData& mask) {
  if (mask.ePixelFormat != PIXEL_GRAY16 && mask.ePixelFormat != PIXEL_GRAY8) return E_NOTIMPL;
  _ChkPtrRtn_(mask.pBuffer);  // no samples to invert
  for (int y = 0; y < mask.nHeight; ++y) {
    BYTE* row = mask.pBuffer + static_cast<ptrdiff_t>(y) * mask.nStride;
    for (int x = 0; x < mask.nWidth; ++x) {
      if (mask.ePixelFormat == PIXEL_GRAY8) {
        row[x] = static_cast<BYTE>(~row[x] & (mask.nChannelBoundary & 0xFF));
      } else {
        PIXEL v;
        std::memcpy(&v, row + 2 * x, sizeof v);
        v = static_cast<PIXEL>(~v & mask.nChannelBoundary);
        std::memcpy(row + 2 * x, &v, sizeof v);
      }
    }
  }
  return S_OK;
}

namespace {

// One widened row: the wrapped (or zero) margins around the old row.
void WidenRow(const BYTE* oldRow, BYTE* newRow, size_t width, size_t margin, size_t bpp, bool wrap) {
  // Expects 0 <= margin <= width and two rows that do not overlap. With wrapping, a margin of 1
  // turns the pixels A B C D into D A B C D A, so both ends continue across the seam.
  const size_t m = margin * bpp, w = width * bpp;
  if (wrap) {
    std::memcpy(newRow, oldRow + w - m, m);
    std::memcpy(newRow + m + w, oldRow, m);
  } else {
    std::memset(newRow, 0, m);
    std::memset(newRow + m + w, 0, m);
  }
  std::memcpy(newRow + m, oldRow, w);
}

// Puts a new, wider block into the record and only reads the old one, which is not freed. A caller
// that owns the old block must save its pointer before the call.
HRESULT Expand360(tagBufferData& bufData, int nMargin, bool bWrap) {
  int nBytesPerPixel = 0;
  _ChkHrRtn_(GetBytePerPixel(bufData.ePixelFormat, nBytesPerPixel));
  // A margin outside 0 .. width would wrap columns the row does not have,
  // and a buffer without pixels has none to widen: refused, unchanged.
  if (nMargin < 0 || nMargin > bufData.nWidth || bufData.nHeight < 0) return E_INVALIDARG;
  _ChkPtrRtn_(bufData.pBuffer);
  const BYTE* oldBuffer = bufData.pBuffer;
  const int oldWidth = bufData.nWidth, oldStride = bufData.nStride;
  // The margin is added on both sides: width 100 and margin 10 give 120, a stride of 480 bytes in
  // PIXEL_ARGB32. Old width and stride were saved above because the old rows are still read with
  // them.
  bufData.nWidth = oldWidth + 2 * nMargin;
  bufData.nStride = nBytesPerPixel * bufData.nWidth;
  bufData.pBuffer = static_cast<BYTE*>(std::malloc(std::max<size_t>(Count(bufData.nStride, bufData.nHeight), 1)));
  _ChkPtrRtnNoMemory_(bufData.pBuffer);
  for (int y = 0; y < bufData.nHeight; ++y)
    WidenRow(oldBuffer + static_cast<ptrdiff_t>(y) * oldStride, bufData.pBuffer + static_cast<ptrdiff_t>(y) * bufData.nStride,
             oldWidth, nMargin, nBytesPerPixel, bWrap);
  return S_OK;
}

}  // namespace

HRESULT Expand360Mask(tagBufferData& bufData, int nMargin) { return Expand360(bufData, nMargin, false); }

HRESULT Expand360Buffer(tagBufferData& bufData, int nMargin) { return Expand360(bufData, nMargin, true); }

// Row-table form of the widening, with wrapped margins. Table and rows are newly allocated, each
// row on its own; the old ones are neither changed nor freed.
HRESULT Expand360BufferChunk(tagBufferDataChunk& bufDataChunk, int nMargin) {
  int nBytesPerPixel = 0;
  _ChkHrRtn_(GetBytePerPixel(bufDataChunk.ePixelFormat, nBytesPerPixel));
  // As for a plain buffer: a margin outside 0 .. width or a missing row
  // table is refused.
  if (nMargin < 0 || nMargin > bufDataChunk.nWidth || bufDataChunk.nHeight < 0) return E_INVALIDARG;
  _ChkPtrRtn_(bufDataChunk.ppBuffer);
  BYTE** oldRows = bufDataChunk.ppBuffer;
  const int oldWidth = bufDataChunk.nWidth;
  bufDataChunk.nWidth = oldWidth + 2 * nMargin;
  bufDataChunk.nStride = nBytesPerPixel * bufDataChunk.nWidth;
  const size_t rows = static_cast<size_t>(bufDataChunk.nHeight);
  bufDataChunk.ppBuffer = static_cast<BYTE**>(std::calloc(std::max<size_t>(rows, 1), sizeof(BYTE*)));
  _ChkPtrRtnNoMemory_(bufDataChunk.ppBuffer);
  // All rows are allocated before the first is filled, so a failure can drop the new rows and
  // table without having copied anything.
  for (size_t y = 0; y < rows; ++y) {
    bufDataChunk.ppBuffer[y] = static_cast<BYTE*>(std::malloc(std::max<size_t>(bufDataChunk.nStride, 1)));
    if (!bufDataChunk.ppBuffer[y]) {
      for (size_t k = 0; k < y; ++k) std::free(bufDataChunk.ppBuffer[k]);
      std::free(bufDataChunk.ppBuffer);
      bufDataChunk.ppBuffer = nullptr;
      return E_OUTOFMEMORY;
    }
  }
  for (size_t y = 0; y < rows; ++y) {
    if (!oldRows[y]) {  // no old row: the new one is zero bytes, not undefined ones
      std::memset(bufDataChunk.ppBuffer[y], 0, bufDataChunk.nStride);
      continue;
    }
    WidenRow(oldRows[y], bufDataChunk.ppBuffer[y], oldWidth, nMargin, nBytesPerPixel, true);
  }
  return S_OK;
}
