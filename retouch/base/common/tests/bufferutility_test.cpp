/*
 * Checks the buffer helpers against samples whose right values can be worked out by hand. Caller
 * images hold bytes with a stride in bytes, reached through one pointer or a table of row
 * pointers, while working buffers hold PIXEL samples with a stride in samples. CallerImage builds
 * one image in both caller forms and Expected gives the sample a conversion must yield. Region
 * views share the memory they look into, but the create, copy and expand helpers hand out memory
 * that the tests release with std::free.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "retouch/common/BufferUtility.h"
#include "LogCapture.h"

namespace {

// A caller buffer of w x h pixels whose sample for (x, y, c) is a known
// function of its position, with a padded stride and row pointers beside it.
struct CallerImage {
  // data and chunk keep bare pointers into bytes and rows, so neither vector may be resized after
  // construction, and a copied CallerImage would still point at the storage of the first.
  std::vector<BYTE> bytes;
  std::vector<BYTE*> rows;
  tagBufferData data;
  tagBufferDataChunk chunk;

  // The remainder stays at or below 250, so a value fits a byte and, times 257, fits 16 bits
  // (64250). Sample (1, 1, 2) is 7 + 13 + 6 = 26.
  static int Value(int x, int y, int c) { return (x * 7 + y * 13 + c * 3) % 251; }

  CallerImage(int w, int h, PIXEL_FORMAT format) {
    const int bpc = format == PIXEL_ARGB64 ? 2 : 1;
    // The 12 extra bytes keep the stride apart from the packed row size: a width of 5 gives 32
    // bytes instead of 20, or 52 instead of 40 at two bytes per channel. A reader that ignores the
    // stride drifts into the 0xEE filler from the second row on.
    const int stride = w * 4 * bpc + 12;
    bytes.assign(static_cast<size_t>(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
          BYTE* p = bytes.data() + y * stride + (x * 4 + c) * bpc;
          // A factor of 257 repeats the byte in both halves of the 16-bit sample, so 0 to 255
          // spans 0 to 65535.
          const PIXEL v = static_cast<PIXEL>(Value(x, y, c) * (bpc == 2 ? 257 : 1));
          if (bpc == 2)
            std::memcpy(p, &v, 2);
          else
            *p = static_cast<BYTE>(v);
        }
    // The row pointers lead into the same bytes as data.pBuffer, so both forms describe identical
    // pixels and their conversions can be compared with each other.
    for (int y = 0; y < h; ++y) rows.push_back(bytes.data() + y * stride);
    data.pBuffer = bytes.data();
    chunk.ppBuffer = rows.data();
    data.nWidth = chunk.nWidth = w;
    data.nHeight = chunk.nHeight = h;
    data.nStride = chunk.nStride = stride;
    data.nColorDepth = chunk.nColorDepth = bpc * 8;
    data.nChannelBoundary = chunk.nChannelBoundary = bpc == 2 ? 65535 : 255;
    data.ePixelFormat = chunk.ePixelFormat = format;
    data.eColorSpace = chunk.eColorSpace = ROMMRGB_SPACE;
  }
};

// Loading keeps the scale of the source: 8-bit samples stay within 0 to 255 in the wider PIXEL
// type and are not stretched to 16 bits.
int Expected(PIXEL_FORMAT format, int x, int y, int c) {
  return CallerImage::Value(x, y, c) * (format == PIXEL_ARGB64 ? 257 : 1);
}

}  // namespace

TEST(RetouchBufferUtility, FormatTable) {
  struct Case {
    PIXEL_FORMAT format;
    int channels, bytesPerChannel, bytesPerPixel;
  } cases[] = {{PIXEL_RGB24, 3, 1, 3}, {PIXEL_RGB48, 3, 2, 6},  {PIXEL_ARGB32, 4, 1, 4},
               {PIXEL_ARGB64, 4, 2, 8}, {PIXEL_GRAY8, 1, 1, 1}, {PIXEL_GRAY16, 1, 2, 2}};
  for (const Case& c : cases) {
    int ch = 0, bpc = 0, bpp = 0;
    EXPECT_EQ(GetChannelPerPixel(c.format, ch), S_OK);
    EXPECT_EQ(GetBytePerChannel(c.format, bpc), S_OK);
    EXPECT_EQ(GetBytePerPixel(c.format, bpp), S_OK);
    EXPECT_EQ(ch, c.channels);
    EXPECT_EQ(bpc, c.bytesPerChannel);
    EXPECT_EQ(bpp, c.bytesPerPixel);
  }
  // An unknown format must fail without writing its output, so the start value 42 has to survive
  // the call.
  int untouched = 42;
  EXPECT_EQ(GetBytePerPixel(static_cast<PIXEL_FORMAT>(6), untouched), E_NOTIMPL);
  EXPECT_EQ(untouched, 42);
}

TEST(RetouchBufferUtility, WholeBufferIntoWorkingSamples) {
  // 8-bit blue 10, green 20, red 30, alpha 255 widens to the same values.
  BYTE pixel[4] = {10, 20, 30, 255};
  tagBufferData one;
  one.pBuffer = pixel;
  one.nWidth = one.nHeight = 1;
  one.nStride = 4;
  one.nColorDepth = 8;
  one.nChannelBoundary = 255;
  PIXEL out[4] = {};
  // Only the sample pointer is set. The transform fills in size, stride, depth and range from the
  // source.
  tagPixelBuffer target;
  target.pBuffer = out;
  ASSERT_EQ(BufferDataPixelBuffer_Transform(one, target), S_OK);
  EXPECT_EQ((std::vector<PIXEL>(out, out + 4)), (std::vector<PIXEL>{10, 20, 30, 255}));
  EXPECT_EQ(target.nChannelBoundary, 255);
  EXPECT_EQ(target.nColorDepth, 8);

  for (PIXEL_FORMAT format : {PIXEL_ARGB32, PIXEL_ARGB64}) {
    CallerImage image(5, 3, format);
    std::vector<PIXEL> block(5 * 3 * 4), chunk(5 * 3 * 4);
    tagPixelBuffer a, b;
    a.pBuffer = block.data();
    b.pBuffer = chunk.data();
    ASSERT_EQ(BufferDataPixelBuffer_Transform(image.data, a), S_OK);
    ASSERT_EQ(BufferDataChunkPixelBuffer_Transform(image.chunk, b), S_OK);
    // The target is packed and its stride counts samples: 5 pixels of 4 samples make 20, though
    // the source rows take 32 or 52 bytes.
    EXPECT_EQ(a.nStride, 20);
    EXPECT_EQ(block, chunk);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(block[y * 20 + x * 4 + c], Expected(format, x, y, c));
  }
  // Other formats: the size fields are copied, nothing converted.
  CallerImage rgb(2, 2, PIXEL_ARGB32);
  // Only the format label changes here; the bytes keep their four-channel layout, which does no
  // harm because no sample is converted.
  rgb.data.ePixelFormat = PIXEL_RGB24;
  tagPixelBuffer t;
  PIXEL sink[16];
  t.pBuffer = sink;
  EXPECT_EQ(BufferDataPixelBuffer_Transform(rgb.data, t), E_NOTIMPL);
  // The header is already filled when E_NOTIMPL comes back, with a stride of 2 * 4 = 8, so a
  // filled header is no sign of converted samples. Callers have to look at the result code.
  EXPECT_EQ(t.nWidth, 2);
  EXPECT_EQ(t.nStride, 8);
}

TEST(RetouchBufferUtility, RectanglesAndPlanes) {
  // The edges are left, top, right and bottom, with right and bottom exclusive: 4 - 1 = 3 columns
  // and 3 - 1 = 2 rows, starting at source pixel (1, 1).
  const tagWinRect rect{1, 1, 4, 3};
  for (PIXEL_FORMAT format : {PIXEL_ARGB32, PIXEL_ARGB64}) {
    CallerImage image(5, 4, format);
    std::vector<PIXEL> block(3 * 2 * 4), chunk(3 * 2 * 4);
    tagPixelBuffer a, b;
    a.pBuffer = block.data();
    b.pBuffer = chunk.data();
    ASSERT_EQ(ROIBufferDataPixelBuffer_Transform(image.data, a, rect), S_OK);
    ASSERT_EQ(ROIBufferDataChunkPixelBuffer_Transform(image.chunk, b, rect), S_OK);
    EXPECT_EQ(a.nWidth, 3);
    EXPECT_EQ(a.nHeight, 2);
    EXPECT_EQ(a.eColorSpace, ROMMRGB_SPACE);
    EXPECT_EQ(block, chunk);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(block[(y * 3 + x) * 4 + c], Expected(format, x + 1, y + 1, c));
    // A rectangle reaching past the source is refused instead of read.
    EXPECT_EQ(ROIBufferDataPixelBuffer_Transform(image.data, a, {3, 0, 6, 2}), E_INVALIDARG);
    // This rectangle fits the width of 5 but ends at row 5 of an image 4 rows high, so the height
    // must be checked as well as the width.
    EXPECT_EQ(ARGB_BYTE2PIXEL_Transform_Chunk(0, 0, 5, 5, image.chunk, b, false), E_INVALIDARG);

    std::vector<PIXEL> planes[3];
    // One buffer per colour in the order of the source channels, blue first; alpha has no plane.
    // With a single sample per pixel, the stride is 3 for a row of 3 pixels.
    tagPixelBuffer bgr[3];
    for (int p = 0; p < 3; ++p) {
      planes[p].assign(3 * 2, 0);
      bgr[p].pBuffer = planes[p].data();
      bgr[p].nStride = 3;
    }
    ASSERT_EQ(ARGB_BYTE2PIXEL_SplitBGR_Transform_Chunk(1, 1, 4, 3, image.chunk, bgr), S_OK);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(planes[p][y * 3 + x], Expected(format, x + 1, y + 1, p));
  }
  // Into the device-side samples when asked.
  CallerImage image(2, 1, PIXEL_ARGB32);
  // Both targets start at zero, so a write to the wrong one shows. The last argument selects
  // pOclBuffer, and device[4] is the first channel of the second pixel, 1 * 7 = 7.
  std::vector<PIXEL> host(8, 0), device(8, 0);
  tagPixelBuffer t;
  t.pBuffer = host.data();
  t.pOclBuffer = device.data();
  t.nStride = 8;
  ASSERT_EQ(ARGB_BYTE2PIXEL_Transform_Chunk(0, 0, 2, 1, image.chunk, t, true), S_OK);
  EXPECT_EQ(host, std::vector<PIXEL>(8, 0));
  EXPECT_EQ(device[4], Expected(PIXEL_ARGB32, 1, 0, 0));

  // The capture starts only here, so the lines searched below come from the two calls that are
  // refused for a null pointer. The log names the very expression that was null.
  LogCapture log;
  tagBufferData empty;
  EXPECT_EQ(ROIBufferDataPixelBuffer_Transform(empty, t, rect), E_POINTER);
  EXPECT_EQ(ARGB_BYTE2PIXEL_SplitBGR_Transform_Chunk(0, 0, 1, 1, image.chunk, nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] bufferIn.pBuffer is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pPixelBufferBGROut is nullptr!"));
}

TEST(RetouchBufferUtility, OutToRowPointers) {
  // Two pixels: (65535, 257, 512, 65535) and (100, 200, 300, 400).
  const PIXEL src[8] = {65535, 257, 512, 65535, 100, 200, 300, 400};
  BYTE row8[8] = {};
  BYTE* rows8[1] = {row8};
  ASSERT_EQ((ARGB_Transform_Chunk<PIXEL, BYTE>(2, 1, 8, 65535, src, 2, 1, 8, 255, rows8)), S_OK);
  EXPECT_EQ((std::vector<int>(row8, row8 + 8)), (std::vector<int>{255, 1, 2, 255, 0, 0, 1, 1}));
  // With equal ranges nothing is scaled and the cast to BYTE keeps the low eight bits, so an alpha
  // of 300 comes out as 44.
  const PIXEL small[4] = {200, 255, 10, 300};
  ASSERT_EQ((ARGB_Transform_Chunk<PIXEL, BYTE>(1, 1, 4, 255, small, 1, 1, 4, 255, rows8)), S_OK);
  EXPECT_EQ((std::vector<int>(row8, row8 + 4)), (std::vector<int>{200, 255, 10, 300 & 0xFF}));
  // 8-bit range up to 16 bits: times 256, colour channels limited, alpha not.
  PIXEL row16[8] = {};
  PIXEL* rows16[1] = {row16};
  // Full 8-bit white becomes 255 * 256 = 65280, not 65535. The alpha of 300 gives 76800, which
  // wraps in 16 bits to 11264.
  const PIXEL eight[4] = {255, 1, 0, 300};
  ASSERT_EQ((ARGB_Transform_Chunk<PIXEL, PIXEL>(1, 1, 4, 255, eight, 1, 1, 8, 65535, rows16)), S_OK);
  EXPECT_EQ((std::vector<int>(row16, row16 + 4)), (std::vector<int>{65280, 256, 0, (300 * 256) & 0xFFFF}));
  // The overload without ranges copies samples unchanged. Source strides count samples, 8 for two
  // pixels, while target strides count bytes, 16 for the same two pixels at 16 bits.
  ASSERT_EQ((ARGB_Transform_Chunk<PIXEL, PIXEL>(2, 1, 8, src, 2, 1, 16, rows16)), S_OK);
  EXPECT_EQ(0, std::memcmp(row16, src, sizeof src));
  BYTE rgb[6] = {};
  BYTE* rgbRows[1] = {rgb};
  // The source still has four samples per pixel; the target takes three bytes and skips alpha, so
  // the second pixel starts at rgb[3].
  ASSERT_EQ((RGB_Transform_Chunk<PIXEL, BYTE>(2, 1, 8, 65535, src, 2, 1, 6, 255, rgbRows)), S_OK);
  EXPECT_EQ((std::vector<int>(rgb, rgb + 6)), (std::vector<int>{255, 1, 2, 0, 0, 1}));
  // Source and target sizes must agree: 3 columns into 2 is refused, and so are a missing row
  // table and a missing source.
  EXPECT_EQ((ARGB_Transform_Chunk<PIXEL, BYTE>(3, 1, 8, 65535, src, 2, 1, 8, 255, rows8)), E_INVALIDARG);
  EXPECT_EQ((ARGB_Transform_Chunk<PIXEL, BYTE>(2, 1, 8, 65535, src, 2, 1, 8, 255, nullptr)), E_INVALIDARG);
  EXPECT_EQ((ARGB_Transform<BYTE, PIXEL>(1, 1, 4, 4, nullptr, row16)), E_INVALIDARG);
}

TEST(RetouchBufferUtility, RegionViews) {
  std::vector<PIXEL> samples(6 * 4 * 3);
  // Each sample holds its own index, which makes every position in the 6 x 3 image distinct.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<PIXEL>(i);
  tagPixelBuffer src;
  src.pBuffer = samples.data();
  src.nWidth = 6;
  src.nHeight = 3;
  src.nStride = 24;
  src.nColorDepth = 16;
  src.nChannelBoundary = 65535;
  src.rectROI = {2, 1, 5, 3};
  tagPixelBuffer view;
  ASSERT_EQ(ROIPixelBuffer_Transform(src, view, 4), S_OK);
  // The view starts at left * 4 + top * stride = 8 + 24 = 32 samples into the same memory. It
  // keeps the stride of 24, because its rows still lie a full source row apart, and it must not be
  // freed by itself.
  EXPECT_EQ(view.pBuffer, samples.data() + 2 * 4 + 24);
  EXPECT_EQ(view.nWidth, 3);
  EXPECT_EQ(view.nHeight, 2);
  EXPECT_EQ(view.nStride, 24);
  // All-zero rectangle, and one reaching a column past the width: the whole.
  for (const RECT whole : {RECT{0, 0, 0, 0}, RECT{0, 0, 7, 3}}) {
    // Unlike the converting calls above, which refuse a rectangle that does not fit, this one
    // falls back to the whole buffer.
    src.rectROI = whole;
    ASSERT_EQ(ROIPixelBuffer_Transform(src, view, 4), S_OK);
    EXPECT_EQ(view.pBuffer, samples.data());
    EXPECT_EQ(view.nWidth, 6);
  }
  src.rectROI = {2, 1, 5, 3};
  std::vector<PIXEL> copy(samples.size(), 0);
  // The record is copied first for its size and rectangle, then given its own memory, so the call
  // really has to copy samples.
  tagPixelBuffer work = src, srcView, workView;
  work.pBuffer = copy.data();
  ASSERT_EQ(ROIPixelBuffer_Transform(src, work, srcView, workView), S_OK);
  // The whole buffer is copied, not just the rectangle; both views then start at the same offset
  // in their own memory.
  EXPECT_EQ(copy, samples);
  EXPECT_EQ(workView.pBuffer, copy.data() + (srcView.pBuffer - samples.data()));
  EXPECT_EQ(workView.nWidth, 3);

  std::vector<BYTE> bytes(10 * 5);
  tagBufferData data;
  data.pBuffer = bytes.data();
  data.nWidth = 5;
  data.nHeight = 5;
  data.nStride = 10;
  data.rectROI = {1, 2, 3, 4};
  tagBufferData dataView;
  // The last argument is the pixel step in bytes here, giving an offset of 1 * 2 + 2 * 10 = 22
  // bytes.
  ASSERT_EQ(ROIBufferData_Transform(data, dataView, 2), S_OK);
  EXPECT_EQ(dataView.pBuffer, bytes.data() + 2 + 20);
  tagPixelBuffer none;
  EXPECT_EQ(ROIPixelBuffer_Transform(none, view, 4), E_INVALIDARG);
}

TEST(RetouchBufferUtility, CreateAndCopy) {
  tagPixelBuffer buffer;
  ASSERT_EQ(CreatePixelBuffer(100, 10, 400, 16, 65535, buffer), S_OK);
  // The channel count is derived as stride / width, 400 / 100 = 4. It follows the width even when
  // the memory is kept: 400 / 50 gives 8 further down.
  EXPECT_EQ(buffer.nChannelNumber, 4);
  PIXEL* first = buffer.pBuffer;
  ASSERT_NE(first, nullptr);
  // Same height and stride: the memory stays, the record takes the new
  // width, depth and range.
  ASSERT_EQ(CreatePixelBuffer(50, 10, 400, 8, 255, buffer), S_OK);
  EXPECT_EQ(buffer.pBuffer, first);
  EXPECT_EQ(buffer.nWidth, 50);
  EXPECT_EQ(buffer.nColorDepth, 8);
  EXPECT_EQ(buffer.nChannelBoundary, 255);
  EXPECT_EQ(buffer.nChannelNumber, 8);
  // Height and stride both change, so the earlier pointer in first must not be relied on after
  // this call.
  ASSERT_EQ(CreatePixelBuffer(20, 4, 20, 16, 65535, buffer), S_OK);
  EXPECT_EQ(buffer.nChannelNumber, 1);
  for (int i = 0; i < 80; ++i) buffer.pBuffer[i] = static_cast<PIXEL>(i * 3);

  tagPixelBuffer copy;
  ASSERT_EQ(CopyPixelBuffer(buffer, copy), S_OK);
  // The copy has to own separate memory, since both buffers are freed at the end.
  EXPECT_NE(copy.pBuffer, buffer.pBuffer);
  EXPECT_EQ(0, std::memcmp(copy.pBuffer, buffer.pBuffer, 80 * sizeof(PIXEL)));
  EXPECT_EQ(copy.nStride, 20);

  // A buffer that has only its device samples gets host samples too.
  PIXEL device[8];
  tagPixelBuffer deviceOnly;
  deviceOnly.pOclBuffer = device;
  // Height and stride already match the request, yet pBuffer is null, so a matching size alone
  // must not skip the allocation.
  deviceOnly.nHeight = 2;
  deviceOnly.nStride = 4;
  ASSERT_EQ(CreatePixelBuffer(1, 2, 4, 16, 65535, deviceOnly), S_OK);
  EXPECT_NE(deviceOnly.pBuffer, nullptr);
  EXPECT_EQ(deviceOnly.pOclBuffer, device);

  tagIntPixelBuffer ints;
  ASSERT_EQ(CreateIntPixelBuffer(3, 3, 3, 16, 65535, ints), S_OK);
  int* intFirst = ints.pBuffer;
  ASSERT_EQ(CreateIntPixelBuffer(2, 3, 3, 8, 255, ints), S_OK);
  EXPECT_EQ(ints.pBuffer, intFirst);
  EXPECT_EQ(ints.nWidth, 2);
  // A width of zero is refused. The buffer is still freed below, so the refusal must leave its
  // pointer valid.
  EXPECT_EQ(CreatePixelBuffer(0, 2, 4, 16, 65535, buffer), E_INVALIDARG);

  std::free(buffer.pBuffer);
  std::free(copy.pBuffer);
  std::free(deviceOnly.pBuffer);
  std::free(ints.pBuffer);
}

TEST(RetouchBufferUtility, InverseMask) {
  BYTE bytes[4] = {0, 200, 255, 7};
  tagBufferData mask;
  mask.pBuffer = bytes;
  mask.nWidth = 2;
  mask.nHeight = 2;
  mask.nStride = 2;
  mask.nChannelBoundary = 255;
  mask.ePixelFormat = PIXEL_GRAY8;
  ASSERT_EQ(InverseMask(mask), S_OK);
  // Each sample becomes range minus value, in place: 255 - 200 = 55 and 255 - 7 = 248.
  EXPECT_EQ((std::vector<int>(bytes, bytes + 4)), (std::vector<int>{255, 55, 0, 248}));
  PIXEL words[2] = {0, 1000};
  mask.pBuffer = reinterpret_cast<BYTE*>(words);
  mask.nWidth = 2;
  mask.nHeight = 1;
  // The stride counts bytes, so two 16-bit samples need 4. The format decides how the bytes are
  // read.
  mask.nStride = 4;
  mask.nChannelBoundary = 65535;
  mask.ePixelFormat = PIXEL_GRAY16;
  ASSERT_EQ(InverseMask(mask), S_OK);
  EXPECT_EQ(words[0], 65535);
  EXPECT_EQ(words[1], 64535);
  mask.ePixelFormat = PIXEL_ARGB32;
  EXPECT_EQ(InverseMask(mask), E_NOTIMPL);
}

TEST(RetouchBufferUtility, Expand360) {
  // One grey byte per pixel: A B C D E, two rows (the second row shifted).
  BYTE row[10] = {'A', 'B', 'C', 'D', 'E', 'a', 'b', 'c', 'd', 'e'};
  tagBufferData image;
  image.pBuffer = row;
  image.nWidth = 5;
  image.nHeight = 2;
  image.nStride = 5;
  image.ePixelFormat = PIXEL_GRAY8;
  // This copy of the record must be taken before the expansion, which points image at new memory;
  // both expansions then start from the same row bytes.
  tagBufferData mask = image;
  ASSERT_EQ(Expand360Buffer(image, 2), S_OK);
  // The margin is added on both sides, 5 + 2 * 2 = 9. An image wraps round, with D E in front and
  // A B behind, while a mask gets zeros there.
  EXPECT_EQ(image.nWidth, 9);
  EXPECT_EQ(image.nStride, 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image.pBuffer), 18), "DEABCDEABdeabcdeab");
  ASSERT_EQ(Expand360Mask(mask, 2), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mask.pBuffer), 18), std::string("\0\0ABCDE\0\0\0\0abcde\0\0", 18));
  EXPECT_EQ(row[0], 'A');  // the old pixels stay

  BYTE* rows[2] = {row, row + 5};
  tagBufferDataChunk chunk;
  chunk.ppBuffer = rows;
  chunk.nWidth = 5;
  chunk.nHeight = 2;
  chunk.nStride = 5;
  chunk.ePixelFormat = PIXEL_GRAY8;
  // Each row wraps on its own, so the margins of the second row come from its own lower-case
  // letters.
  ASSERT_EQ(Expand360BufferChunk(chunk, 1), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk.ppBuffer[1]), 7), "eabcdea");

  LogCapture log;
  tagBufferData odd = mask;
  odd.ePixelFormat = static_cast<PIXEL_FORMAT>(9);
  EXPECT_EQ(Expand360Buffer(odd, 1), E_NOTIMPL);
  // 80004001 is E_NOTIMPL in hexadecimal. The line quotes the failing call as written in the
  // source, so renaming a variable in that call changes the text expected here.
  EXPECT_TRUE(log.Contains("[Assert] GetBytePerPixel(bufData.ePixelFormat, nBytesPerPixel) , Error! hr=80004001"));
  // A margin wider than the image would read outside its rows.
  tagBufferData wide = mask;
  // The mask is 9 pixels wide by now, so a margin of 10 is just beyond what its rows can supply.
  // The record must stay as it was, because wide shares the memory of mask.
  EXPECT_EQ(Expand360Buffer(wide, 10), E_INVALIDARG);
  EXPECT_EQ(wide.pBuffer, mask.pBuffer);

  std::free(image.pBuffer);
  std::free(mask.pBuffer);
  // The rows and the table that points to them are separate allocations, and the rows must go
  // first while the table can still be read.
  for (int y = 0; y < 2; ++y) std::free(chunk.ppBuffer[y]);
  std::free(chunk.ppBuffer);
}
