// The HDR working buffers: reuse of a buffer of the same shape, the region
// copies from 8- and 16-bit caller buffers, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "panorama/hdr/HdrWorkBuffers.h"

namespace {

using panorama::CreateIntPixelBuffer;
using panorama::CreatePixelBuffer;
using panorama::ROIBufferDataPixelBuffer_Transform;

// Releases the buffer when the scope ends, which also covers a failed ASSERT, since that returns
// from the test early.
struct OwnedBuffer {
  tagPixelBuffer b;
  ~OwnedBuffer() { panorama::ReleasePixelBuffer(b); }
};

// Height and stride alone decide whether a buffer is kept. The second call differs in width, depth
// and boundary, yet returns S_OK and leaves the samples and those header fields as they were, so a
// caller must not take its own arguments for the buffer's state.
TEST(PanoramaToneBuffers, SameHeightAndStrideKeepTheBufferAsItIs) {
  OwnedBuffer o;
  ASSERT_EQ(CreatePixelBuffer(3, 2, 12, 16, 65535, o.b), S_OK);
  PIXEL* pSamples = o.b.pBuffer;
  pSamples[5] = 1234;
  EXPECT_EQ(CreatePixelBuffer(2, 2, 12, 8, 255, o.b), S_OK);
  EXPECT_EQ(o.b.pBuffer, pSamples);
  EXPECT_EQ(o.b.pBuffer[5], 1234);
  EXPECT_EQ(o.b.nWidth, 3);
  EXPECT_EQ(o.b.nColorDepth, 16);
  EXPECT_EQ(o.b.nChannelBoundary, 65535);

  // Height 4 and stride 20 differ from 2 and 12, so this time the header takes the new values.
  ASSERT_EQ(CreatePixelBuffer(5, 4, 20, 8, 255, o.b), S_OK);
  EXPECT_EQ(o.b.nWidth, 5);
  EXPECT_EQ(o.b.nHeight, 4);
  EXPECT_EQ(o.b.nStride, 20);
  EXPECT_EQ(o.b.nChannelBoundary, 255);

  // No shape without rows or a stride.
  EXPECT_EQ(CreatePixelBuffer(5, 0, 20, 8, 255, o.b), E_INVALIDARG);
  EXPECT_EQ(CreatePixelBuffer(5, 4, -1, 8, 255, o.b), E_INVALIDARG);
  // A refused call leaves the header of the existing buffer in place.
  EXPECT_EQ(o.b.nHeight, 4);

  tagIntPixelBuffer ints;
  ASSERT_EQ(CreateIntPixelBuffer(4, 3, 4, 32, 0, ints), S_OK);
  // Index 11 is the last of 3 rows of 4, and the negative value needs a signed sample.
  ints.pBuffer[11] = -7;
  EXPECT_EQ(ints.pBuffer[11], -7);
  panorama::ReleaseIntPixelBuffer(ints);
  EXPECT_EQ(ints.pBuffer, nullptr);
}

TEST(PanoramaToneBuffers, RegionCopiesTakeThreeValuesAndSetTheFourthToWhite) {
  // A 3 x 3 source; pixel (x, y) holds x + 10 y + c in sample c, the fourth
  // sample 7 (a caller's alpha the copy replaces).
  std::vector<BYTE> bytes(3 * 12 + 3);  // a stride of 13 bytes: rows not aligned
  std::vector<PIXEL> words(3 * 3 * 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c) {
        // Byte samples reach 2 + 20 + 2 = 24 and word samples 22002, so both fit their type and
        // each position can be told from its neighbours.
        bytes[y * 13 + x * 4 + c] = static_cast<BYTE>(c == 3 ? 7 : x + 10 * y + c);
        words[(y * 3 + x) * 4 + c] = static_cast<PIXEL>(c == 3 ? 7 : 1000 * (x + 10 * y) + c);
      }
  struct Case {
    PIXEL_FORMAT format;
    BYTE* pBuffer;
    int nStride;
    int nScale;
  };
  // Source strides count bytes, 24 being 3 pixels of 4 two-byte samples, while the destination's
  // stride of 8 counts samples.
  const Case cases[] = {{PIXEL_ARGB32, bytes.data(), 13, 1},
                        {PIXEL_ARGB64, reinterpret_cast<BYTE*>(words.data()), 24, 1000}};
  for (const Case& c : cases) {
    tagBufferData source;
    source.pBuffer = c.pBuffer;
    source.nWidth = 3;
    source.nHeight = 3;
    source.nStride = c.nStride;
    source.nColorDepth = 16;
    source.nChannelBoundary = 65535;
    source.ePixelFormat = c.format;
    source.eColorSpace = ROMMRGB_SPACE;
    OwnedBuffer o;
    ASSERT_EQ(CreatePixelBuffer(2, 2, 8, 16, 65535, o.b), S_OK);
    // Right and bottom are exclusive: 1 to 3 is two pixels, and an edge equal to the source's size
    // is still inside.
    ASSERT_EQ(ROIBufferDataPixelBuffer_Transform(source, o.b, RECT{1, 1, 3, 3}), S_OK);
    EXPECT_EQ(o.b.nWidth, 2);
    EXPECT_EQ(o.b.nHeight, 2);
    EXPECT_EQ(o.b.nStride, 8);
    EXPECT_EQ(o.b.eColorSpace, ROMMRGB_SPACE);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const PIXEL* p = o.b.pBuffer + y * 8 + x * 4;
        // Copy pixel (0, 0) is source pixel (1, 1), so base is 11 for bytes and 11000 for words.
        // Bytes keep their value and are not spread over the 16-bit range; the fourth sample alone
        // becomes 65535.
        const int base = c.nScale * ((x + 1) + 10 * (y + 1));
        EXPECT_EQ(p[0], base);
        EXPECT_EQ(p[1], base + 1);
        EXPECT_EQ(p[2], base + 2);
        EXPECT_EQ(p[3], 65535);
      }
  }
}

TEST(PanoramaToneBuffers, RegionCopyRefusals) {
  std::vector<BYTE> bytes(4 * 4 * 4, 9);
  tagBufferData source;
  source.pBuffer = bytes.data();
  source.nWidth = 4;
  source.nHeight = 4;
  source.nStride = 16;
  source.ePixelFormat = PIXEL_ARGB32;
  OwnedBuffer o;
  ASSERT_EQ(CreatePixelBuffer(4, 4, 16, 16, 65535, o.b), S_OK);
  // The source is filled with 9, so after this clearing a refused call that copied anyway would
  // show as a sample other than 0.
  std::memset(o.b.pBuffer, 0, 4 * 16 * sizeof(PIXEL));
  // In order: left below 0, top below 0, right past 4, bottom past 4, and a rectangle with its
  // edges reversed.
  const RECT outside[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {2, 2, 5, 4}, {2, 2, 4, 5}, {3, 3, 1, 1}};
  for (const RECT& r : outside) {
    EXPECT_EQ(ROIBufferDataPixelBuffer_Transform(source, o.b, r), E_INVALIDARG) << r.left << "," << r.top;
    EXPECT_EQ(o.b.nWidth, 4);
    EXPECT_EQ(o.b.pBuffer[0], 0);
  }
  // An empty region is no error: the header takes its size, nothing is copied.
  EXPECT_EQ(ROIBufferDataPixelBuffer_Transform(source, o.b, RECT{1, 1, 1, 3}), S_OK);
  EXPECT_EQ(o.b.nWidth, 0);
  EXPECT_EQ(o.b.nHeight, 2);
  EXPECT_EQ(o.b.pBuffer[0], 0);
  // The empty region left height 2 in the header, so this call does not match the old shape and
  // makes the buffer anew; the samples are cleared again for the checks that follow.
  ASSERT_EQ(CreatePixelBuffer(4, 4, 16, 16, 65535, o.b), S_OK);
  std::memset(o.b.pBuffer, 0, 4 * 16 * sizeof(PIXEL));
  source.ePixelFormat = PIXEL_RGB24;
  EXPECT_EQ(ROIBufferDataPixelBuffer_Transform(source, o.b, RECT{0, 0, 2, 2}), E_NOTIMPL);
  EXPECT_EQ(o.b.pBuffer[0], 0);
  // A default header describes no pixels, so even a 1 x 1 region lies outside it.
  tagBufferData empty;
  EXPECT_EQ(ROIBufferDataPixelBuffer_Transform(empty, o.b, RECT{0, 0, 1, 1}), E_INVALIDARG);
  EXPECT_EQ(panorama::SaveDebugPixelBuffer(o.b, L"/tmp", L"dump"), S_OK);
}

}  // namespace
