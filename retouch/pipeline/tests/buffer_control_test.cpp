/*
 * Drives CBufferControl's prepare and finish steps over caller images whose channel values are
 * computed from their coordinates, and compares what arrives with that pattern. A typical test
 * builds a Caller, has a working buffer filled from it, reads both sides through Get and Px, then
 * hands the buffer to a finishing step and looks at the caller's bytes again. Working buffers that
 * reach no finishing step are freed by the test itself, device memory included. The OpenCL test
 * takes a host region as its reference and is skipped where no device can be selected.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "retouch/tasks/BufferControl.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclDevice.h"
#include "retouch/exec/RetouchHolders.h"

namespace {

// An 8- or 16-bit BGRA caller buffer with padding at the end of each row.
struct Caller {
  // Stride is in bytes and includes the padding: 37 pixels with 12 padding bytes give 160 for the
  // 8-bit layout and 308 for the 16-bit one. The pattern depends on x, y and c only, so two images
  // of one format hold equal pixels wherever their coordinates overlap.
  Caller(PIXEL_FORMAT format, int w, int h, int padBytes) {
    const int bpp = format == PIXEL_ARGB64 ? 8 : 4;
    buf.ePixelFormat = format;
    buf.nWidth = w;
    buf.nHeight = h;
    buf.nStride = w * bpp + padBytes;
    buf.nColorDepth = bpp == 8 ? 16 : 8;
    buf.nChannelBoundary = bpp == 8 ? 65535 : 255;
    buf.eColorSpace = ROMMRGB_SPACE;
    // The loop below overwrites the pixels but not the row ends, so a padding byte that is no
    // longer 0xEE proves that something wrote past a row.
    bytes.assign(static_cast<size_t>(buf.nStride) * h, 0xEE);
    buf.pBuffer = bytes.data();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) Set(x, y, c, static_cast<uint32_t>((x * 7 + y * 131 + c * 29) * 97));
  }
  // Keeps the low 16 or 8 bits of v, as the layout allows. The layout is read from
  // buf.ePixelFormat, so changing that field changes how the same bytes are addressed. Channels
  // count in memory order: 0 is blue, 3 is alpha.
  void Set(int x, int y, int c, uint32_t v) {
    if (buf.ePixelFormat == PIXEL_ARGB64) {
      uint16_t s = static_cast<uint16_t>(v);
      std::memcpy(&bytes[static_cast<size_t>(y) * buf.nStride + 8 * x + 2 * c], &s, 2);
    } else {
      bytes[static_cast<size_t>(y) * buf.nStride + 4 * x + c] = static_cast<uint8_t>(v);
    }
  }
  uint32_t Get(int x, int y, int c) const {
    if (buf.ePixelFormat == PIXEL_ARGB64) {
      uint16_t s;
      std::memcpy(&s, &bytes[static_cast<size_t>(y) * buf.nStride + 8 * x + 2 * c], 2);
      return s;
    }
    return bytes[static_cast<size_t>(y) * buf.nStride + 4 * x + c];
  }
  // The chunk borrows the row table in rows, which in turn points into bytes. It holds only while
  // this Caller lives, and another call to Chunk() rebuilds the table under earlier chunks.
  tagBufferDataChunk Chunk() {
    rows.clear();
    for (int y = 0; y < buf.nHeight; ++y) rows.push_back(&bytes[static_cast<size_t>(y) * buf.nStride]);
    tagBufferDataChunk c;
    c.ppBuffer = rows.data();
    c.nWidth = buf.nWidth;
    c.nHeight = buf.nHeight;
    c.nStride = buf.nStride;
    c.nColorDepth = buf.nColorDepth;
    c.nChannelBoundary = buf.nChannelBoundary;
    c.ePixelFormat = buf.ePixelFormat;
    c.eColorSpace = buf.eColorSpace;
    return c;
  }
  tagBufferData buf;
  std::vector<uint8_t> bytes;
  std::vector<BYTE*> rows;
};

// The working stride counts 16-bit elements, not bytes, so it indexes pBuffer directly.
uint16_t Px(const tagPixelBuffer& p, int x, int y, int c) { return p.pBuffer[static_cast<size_t>(y) * p.nStride + 4 * x + c]; }

TEST(BufferControl, BothLayoutsReachTheWorkingBufferAndComeBackWithTheirRange) {
  CBufferControl control;
  for (PIXEL_FORMAT format : {PIXEL_ARGB32, PIXEL_ARGB64}) {
    SCOPED_TRACE(format);
    Caller in(format, 37, 23, 12);
    // The pattern is 0 at this place, which scaling would leave at 0 as well. With 200, stretching
    // to 16 bits would give 51400 and be noticed.
    in.Set(0, 0, 0, 200);
    tagPixelBuffer work;
    // The last argument asks for a copy. Without it the 16-bit case would share the caller's
    // memory, and the write to work.pBuffer[0] further down would change the source too.
    ASSERT_EQ(control.m_fnPreProcessInputBuffer(in.buf, work, true), S_OK);
    // The copy is packed: 148 elements per row, with the caller's 12 padding bytes left out.
    EXPECT_EQ(work.nStride, 4 * 37);
    EXPECT_EQ(Px(work, 0, 0, 0), 200) << "widened without scaling";
    EXPECT_EQ(work.nColorDepth, in.buf.nColorDepth);
    EXPECT_EQ(work.nChannelBoundary, in.buf.nChannelBoundary);
    int wrong = 0;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x)
        for (int c = 0; c < 4; ++c) wrong += Px(work, x, y, c) != in.Get(x, y, c);
    EXPECT_EQ(wrong, 0);
    // Back: 8-bit callers receive the low byte of each element.
    work.pBuffer[0] = 0x1234;
    Caller out(format, 37, 23, 12);
    ASSERT_EQ(control.m_fnPostProcessOutputBuffer(out.buf, work), S_OK);
    // The finishing step takes the working buffer over and clears the pointer, so the test must
    // not free it.
    EXPECT_EQ(work.pBuffer, nullptr);
    EXPECT_EQ(out.Get(0, 0, 0), format == PIXEL_ARGB32 ? 0x34u : 0x1234u);
    EXPECT_EQ(out.Get(36, 22, 3), in.Get(36, 22, 3));
    // The offset is the first byte after the pixels of row 0: 148 for the 8-bit layout, 296 for
    // the 16-bit one.
    EXPECT_EQ(out.bytes[37 * (format == PIXEL_ARGB64 ? 8 : 4)], 0xEE) << "the padding is not written";
  }
}

TEST(BufferControl, SixteenBitWholeBuffersAliasUnlessACopyIsAsked) {
  CBufferControl control;
  Caller in(PIXEL_ARGB64, 5, 4, 6);
  tagPixelBuffer work;
  ASSERT_EQ(control.m_fnPreProcessInputBuffer(in.buf, work), S_OK);
  EXPECT_EQ(reinterpret_cast<BYTE*>(work.pBuffer), in.buf.pBuffer);
  // Bytes become elements: 5 pixels of 8 bytes plus 6 of padding make 46 bytes, hence 23 elements.
  // An aliased row keeps its padding, unlike a copied one.
  EXPECT_EQ(work.nStride, in.buf.nStride / 2);
  EXPECT_EQ(control.m_fnPostProcessInputBuffer(in.buf, work), S_OK);
  EXPECT_EQ(reinterpret_cast<BYTE*>(work.pBuffer), in.buf.pBuffer) << "an alias is never freed";
  tagPixelBuffer out;
  ASSERT_EQ(control.m_fnPreProcessOutputBuffer(in.buf, out), S_OK);
  EXPECT_EQ(reinterpret_cast<BYTE*>(out.pBuffer), in.buf.pBuffer);
  EXPECT_EQ(control.m_fnPostProcessOutputBuffer(in.buf, out), S_OK);
}

TEST(BufferControl, RegionsOfPlainAndChunkedSourcesAndTheirWriteBack) {
  CBufferControl control;
  for (PIXEL_FORMAT format : {PIXEL_ARGB32, PIXEL_ARGB64}) {
    SCOPED_TRACE(format);
    Caller in(format, 30, 20, 4);
    // Right and bottom are exclusive, so the region is 14 by 14 and its pixel (0, 0) is source
    // pixel (3, 5).
    const tagVxRECT rect{3, 5, 17, 19};
    tagPixelBuffer plain, chunked;
    ASSERT_EQ(control.m_fnPreProcessInputBufferROI(in.buf, plain, rect), S_OK);
    tagBufferDataChunk chunk = in.Chunk();
    ASSERT_EQ(control.m_fnPreProcessInputBufferROI(chunk, chunked, rect), S_OK);
    ASSERT_EQ(plain.nWidth, 14);
    ASSERT_EQ(plain.nHeight, 14);
    int wrong = 0;
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 14; ++x)
        for (int c = 0; c < 4; ++c)
          wrong += (Px(plain, x, y, c) != in.Get(3 + x, 5 + y, c)) + (Px(chunked, x, y, c) != in.Get(3 + x, 5 + y, c));
    EXPECT_EQ(wrong, 0);
    // Two region write-backs into a tall buffer land on their rows.
    Caller out(format, 30, 40, 4);
    // The target has 40 rows. The regions cover rows 0 to 13 and 26 to 39, so the second ends
    // exactly on the last row and rows 14 to 25 must stay as they were.
    for (int64_t top : {0, 26}) {
      tagPixelBuffer part;
      // Prepared anew on each pass and not freed here, because the write-back consumes the buffer.
      ASSERT_EQ(control.m_fnPreProcessInputBufferROI(in.buf, part, rect), S_OK);
      out.buf.rectROI = RECT{2, top, 16, top + 14};
      ASSERT_EQ(control.m_fnPostProcessOutputBufferROI(out.buf, part), S_OK);
      EXPECT_EQ(out.Get(2, static_cast<int>(top), 1), in.Get(3, 5, 1));
      // The far corner: column 15 is rectROI's last, and with the region's offset it comes from
      // source pixel (3 + 13, 5 + 13).
      EXPECT_EQ(out.Get(15, static_cast<int>(top) + 13, 2), in.Get(16, 18, 2));
    }
    // Holds the same starting pattern as out did, and so serves as the reference for pixels no
    // write-back may touch.
    const Caller fresh(format, 30, 40, 4);
    EXPECT_EQ(out.Get(1, 0, 0), fresh.Get(1, 0, 0)) << "left of rectROI untouched";
    EXPECT_EQ(out.Get(2, 14, 0), fresh.Get(2, 14, 0)) << "between the two regions untouched";
    // A working buffer one pixel narrower than rectROI is refused and freed.
    tagPixelBuffer narrow;
    control.m_fnPreProcessInputBufferROI(in.buf, narrow, tagVxRECT{0, 0, 13, 14});
    out.buf.rectROI = RECT{0, 0, 14, 14};
    EXPECT_EQ(control.m_fnPostProcessOutputBufferROI(out.buf, narrow), E_FAIL);
    EXPECT_EQ(narrow.pBuffer, nullptr);
    // These two were never given to a finishing step, so the test still owns them.
    std::free(plain.pBuffer);
    std::free(chunked.pBuffer);
  }
}

TEST(BufferControl, ChunkNarrowingScalesFromTheWorkingBoundary) {
  CBufferControl control;
  Caller target(PIXEL_ARGB32, 2, 1, 0);
  tagBufferDataChunk chunk = target.Chunk();
  tagPixelBuffer work;
  // The stride of 8 elements matches the 16 bytes allocated below. The block comes from malloc
  // because the finishing step, not the test, releases it.
  work.nWidth = 2, work.nHeight = 1, work.nStride = 8, work.nChannelBoundary = 65535;
  work.pBuffer = static_cast<PIXEL*>(std::malloc(16));
  const PIXEL values[8] = {65535, 0x8000, 255, 0xFFFF, 0, 511, 256, 0x1234};
  std::memcpy(work.pBuffer, values, sizeof values);
  ASSERT_EQ(control.m_fnPostProcessOutputBufferChunk(chunk, work), S_OK);
  EXPECT_EQ(target.Get(0, 0, 0), 255u);
  // The expected values are the high bytes: 0x8000 gives 128, 255 gives 0 and 511 gives 1.
  // Multiplying by 255/65535 and truncating would give 127 for the first.
  EXPECT_EQ(target.Get(0, 0, 1), 128u);
  EXPECT_EQ(target.Get(0, 0, 2), 0u);
  EXPECT_EQ(target.Get(1, 0, 1), 1u);
  EXPECT_EQ(target.Get(1, 0, 3), 0x12u);
  // Equal boundaries store the low byte.
  work.pBuffer = static_cast<PIXEL*>(std::malloc(16));
  std::memcpy(work.pBuffer, values, sizeof values);
  // Now equal to the target's own boundary, so no scaling takes place and 0x1234 is stored as 0x34
  // instead of 0x12.
  work.nChannelBoundary = 255;
  ASSERT_EQ(control.m_fnPostProcessOutputBufferChunk(chunk, work), S_OK);
  EXPECT_EQ(target.Get(1, 0, 3), 0x34u);
}

// Chunked sources are refused as their row converter refuses a format:
// with E_INVALIDARG.
TEST(BufferControl, EveryOtherFormatIsRefusedWithNotImplemented) {
  CBufferControl control;
  for (PIXEL_FORMAT format : {PIXEL_RGB24, PIXEL_RGB48, PIXEL_GRAY8, PIXEL_GRAY16}) {
    SCOPED_TRACE(format);
    // Built with the widest layout and only relabelled afterwards, so the storage is large enough
    // for whatever format the label claims.
    Caller in(PIXEL_ARGB64, 4, 4, 0);
    in.buf.ePixelFormat = format;
    // Must follow the relabelling, since Chunk() copies the format at the time of the call.
    tagBufferDataChunk chunk = in.Chunk();
    tagPixelBuffer work;
    MemoryObj* obj = nullptr;
    int rgb[3];
    EXPECT_EQ(control.m_fnPreProcessInputBuffer(in.buf, work), E_NOTIMPL);
    EXPECT_EQ(control.m_fnPreProcessInputBufferChunk(chunk, work), E_INVALIDARG);
    EXPECT_EQ(control.m_fnPreProcessInputBufferROI(in.buf, work, tagVxRECT{0, 0, 2, 2}), E_NOTIMPL);
    EXPECT_EQ(control.m_fnPreProcessInputBufferROI(chunk, work, tagVxRECT{0, 0, 2, 2}, obj, true, true, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(control.m_fnPreProcessInputBufferROI(chunk, work, tagVxRECT{0, 0, 2, 2}), E_INVALIDARG);
    tagPixelBuffer planes[3];
    EXPECT_EQ(control.m_fnPreProcessInputBufferROISplitBGR(chunk, planes, tagVxRECT{0, 0, 2, 2}), E_INVALIDARG);
    EXPECT_EQ(control.m_fnPreProcessOutputBuffer(in.buf, work), E_NOTIMPL);
    EXPECT_EQ(control.m_fnPreProcessInputPixel(in.buf, 0, 0, rgb), E_NOTIMPL);
    // One work buffer goes through the refused calls, so a null pointer here shows that none of
    // them left an allocation behind in it.
    EXPECT_EQ(work.pBuffer, nullptr);
  }
}

TEST(BufferControl, PixelsPlanesAndBadArguments) {
  CBufferControl control;
  Caller in(PIXEL_ARGB32, 6, 3, 2);
  in.Set(1, 2, 0, 10), in.Set(1, 2, 1, 20), in.Set(1, 2, 2, 30);
  int rgb[3] = {};
  ASSERT_EQ(control.m_fnPreProcessInputPixel(in.buf, 1, 2, rgb), S_OK);
  // The output order is red, green, blue, the reverse of the order in memory.
  EXPECT_EQ(rgb[0], 30);
  EXPECT_EQ(rgb[1], 20);
  EXPECT_EQ(rgb[2], 10);
  // Column 6 is the first one outside a width of 6.
  EXPECT_EQ(control.m_fnPreProcessInputPixel(in.buf, 6, 0, rgb), E_INVALIDARG);
  EXPECT_EQ(control.m_fnPreProcessInputPixel(in.buf, 0, 0, nullptr), E_POINTER);
  tagPixelBuffer planes[3];
  ASSERT_EQ(control.m_fnPreProcessInputBufferROISplitBGR(in.buf, planes, tagVxRECT{1, 1, 4, 3}), S_OK);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(planes[c].nStride, 3);
    EXPECT_EQ(planes[c].nChannelNumber, 1);
    EXPECT_EQ(planes[c].nColorDepth, 8);
    // Each plane is 3 wide, so element 3 opens its second row, which is source pixel (1, 2).
    EXPECT_EQ(planes[c].pBuffer[3], in.Get(1, 2, c));
    std::free(planes[c].pBuffer);
  }
  // A region that leaves the source is refused before any row is read.
  tagPixelBuffer work;
  // The right edge of 7 exceeds the width by one. The request fails as a whole and is not clipped.
  EXPECT_EQ(control.m_fnPreProcessInputBufferROI(in.buf, work, tagVxRECT{4, 0, 7, 2}), E_INVALIDARG);
  // The combined region preparation checks its rectangles before allocating.
  Caller out(PIXEL_ARGB64, 6, 3, 0);
  in.buf.rectROI = RECT{0, 0, 2, 2};
  // Top equals bottom, so the output region is empty while the input one is valid. Neither buffer
  // may be allocated.
  out.buf.rectROI = RECT{0, 1, 2, 1};
  tagPixelBuffer a, b;
  EXPECT_EQ(control.m_fnPreProcessBufferROI(in.buf, out.buf, a, b), E_INVALIDARG);
  EXPECT_EQ(a.pBuffer, nullptr);
  EXPECT_EQ(b.pBuffer, nullptr);
}

// Any failure, a thrown one included, becomes false, so a machine without a usable OpenCL setup
// skips the device test and does not fail it.
bool SelectDevice() {
  try {
    auto& m = ocl::oclGetManager();
    return m.DevCount() > 0 && m.SelDevice(CL_DEVICE_TYPE_ALL, 0) && m.CurrentContext();
  } catch (...) {
    return false;
  }
}

TEST(BufferControl, DeviceFormsHoldTheHostFormsPixels) {
  if (!SelectDevice()) GTEST_SKIP() << "no OpenCL device";
  CBufferControl control;
  Caller in(PIXEL_ARGB64, 19, 11, 6);
  const tagVxRECT rect{2, 3, 17, 10};
  tagPixelBuffer host;
  ASSERT_EQ(control.m_fnPreProcessInputBufferROI(in.buf, host, rect), S_OK);
  const size_t bytes = static_cast<size_t>(host.nStride) * host.nHeight * 2;
  auto readBack = [&](cl_mem mem) {
    // Starts as zeros. If mapping fails these are returned, and the comparison with the pattern
    // reports it without reading through a null pointer.
    std::vector<uint16_t> out(bytes / 2);
    void* mapped = nullptr;
    ocl::oclBuf::map(mem, mapped, CL_MAP_READ, 0, bytes);
    if (mapped) std::memcpy(out.data(), mapped, bytes);
    if (mapped) ocl::oclMem::unmap(mem, mapped);
    return out;
  };
  const std::vector<uint16_t> expect(host.pBuffer, host.pBuffer + bytes / 2);
  // Over a host block of its own.
  tagPixelBuffer dev;
  ASSERT_EQ(control.m_fnPreProcessInputBufferROI(in.buf, dev, rect, true, true), S_OK);
  EXPECT_EQ(dev.pBuffer, nullptr);
  ASSERT_NE(dev.pOclMem, nullptr);
  EXPECT_EQ(readBack(dev.pOclMem), expect);
  // The memory object goes first because it was created over the host block freed on the next
  // line.
  clReleaseMemObject(dev.pOclMem);
  std::free(dev.pOclBuffer);
  // In a memory object of the owner's pool, plain and chunked sources.
  tagBufferDataChunk chunk = in.Chunk();
  for (bool chunked : {false, true}) {
    tagPixelBuffer pooled;
    MemoryObj* obj = nullptr;
    const HRESULT hr = chunked ? control.m_fnPreProcessInputBufferROI(chunk, pooled, rect, obj, true, true, nullptr)
                               : control.m_fnPreProcessInputBufferROI(in.buf, pooled, rect, obj, true, true, nullptr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(pooled.pOclBuffer, obj->pHostMem);
    EXPECT_EQ(readBack(pooled.pOclMem), expect) << chunked;
    // The pool owns both the memory object and its host block, so neither is released by hand, and
    // the contents must be read before this call.
    vxretouch::g_MemoryPoolPtr.Get()->ReleaseOclMemObj(obj);
  }
  // An 8-bit plain source ignores the OpenCL flag.
  Caller small(PIXEL_ARGB32, 4, 4, 0);
  tagPixelBuffer host8;
  ASSERT_EQ(control.m_fnPreProcessInputBufferROI(small.buf, host8, tagVxRECT{0, 0, 4, 4}, true, true), S_OK);
  EXPECT_NE(host8.pBuffer, nullptr);
  EXPECT_EQ(host8.pOclMem, nullptr);
  std::free(host8.pBuffer);
  std::free(host.pBuffer);
}

}  // namespace
