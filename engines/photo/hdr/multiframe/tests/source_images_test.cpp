/*
 * Drives a SourceImageHandler through a fake caller, whose two callbacks answer with sizes, pixels
 * and EXIF and count how often they are asked. The fixture registers both callbacks before it
 * initializes the handler for three frames; the tests then compare returned frames, call counts
 * and the pool's block counts. In a callback's answer, 1 is success, a negative number makes the
 * request return 0, and 0 makes it throw std::bad_alloc. Expected pixels come from passing the
 * callback's own linear ramp through the ProPhoto curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <new>

#include "engutil/memory/MemoryManager.h"
#include "photo/hdr/multiframe/SourceImageHandler.h"

namespace {

using photo::MHDRImageEXIF;
using photo::MHDRImagePlanar;
using photo::SourceImageHandler;

// What the test's callbacks answer and what they saw.
struct Caller {
  int sizeAnswer = 1;
  int bufferAnswer = 1;
  int width = 40;
  int height = 6;
  bool writeExif = true;
  int sizeCalls = 0;
  int bufferCalls = 0;
  // The record as the buffer callback received it, copied before any EXIF is written.
  MultiFrameHDRImagePlanar seen;
};

// The index is added to the height so that a mixed-up frame number shows: by default frame 1 is 40
// x 7. Both sizes are expected to arrive as 0.
int SizeCallback(void* user, int index, int& width, int& height) {
  auto* caller = static_cast<Caller*>(user);
  ++caller->sizeCalls;
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  width = caller->width;
  height = caller->height + index;
  return caller->sizeAnswer;
}

// Linear ramps: plane c, row y, column x holds 1000 x (x + y) + 7 x c.
uint16_t Linear(int c, int x, int y) { return uint16_t(1000 * (x + y) + 7 * c); }

// The stride counts bytes, so the row offset is added before the cast to 16-bit samples. Pixels
// are written whatever the answer will be, so a refused frame has been filled too.
int BufferCallback(void* user, int index, MultiFrameHDRImagePlanar& image) {
  auto* caller = static_cast<Caller*>(user);
  ++caller->bufferCalls;
  caller->seen = image;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        reinterpret_cast<uint16_t*>(image.plane[c] + y * image.stride)[x] = Linear(c, x, y);
  if (caller->writeExif) {
    image.exposureTime = 0.01f * float(index + 1);
    image.fNumber = 4.0f;
    image.isoSpeed = 100 * (index + 1);
  }
  return caller->bufferAnswer;
}

// The ProPhoto gamma encoding of a linear code, as 16 bits.
int Encoded(int linear) {
  // The straight and the power part meet near 1/512, where both give about 1/32. Code 14 lies
  // below that and becomes 16 x 14 = 224; code 1000 takes the power branch.
  const double v = linear / 65535.0;
  return int(std::lrint(65535.0 * (v > 0.001953 ? std::pow(v, 1.0 / 1.8) : 16.0 * v)));
}

class SourceImageHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handler.SetMultiFrameHDRCallback(&caller, BufferCallback, SizeCallback);
    handler.Initialize(3);
  }
  // The table has one entry for each of the three frames of SetUp, so the index must be 0 to 2.
  MHDRImageEXIF Exif(int index) {
    MHDRImageEXIF table[3];
    EXPECT_EQ(handler.GetImageEXIF(table), 1);
    return table[index];
  }
  // Equal readings before and after a failed request show that it left no block behind.
  uint64_t BlocksInUse() const {
    return engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount();
  }

  // Declared before the handler, which is given its address, so that it is destroyed after it.
  Caller caller;
  SourceImageHandler handler;
};

TEST_F(SourceImageHandlerTest, ProductionFramesAreFetchedOnceEncodedAndCached) {
  MHDRImagePlanar* frame = nullptr;
  ASSERT_EQ(handler.RequestProductionImagePtr(1, frame), 1);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 40);
  EXPECT_EQ(frame->height, 7);
  EXPECT_EQ(frame->channels, 3);
  EXPECT_EQ(frame->format, uint32_t(photo::MHDRFormat16U));
  // The record the callback got describes the new frame.
  EXPECT_EQ(caller.seen.width, 40);
  EXPECT_EQ(caller.seen.height, 7);
  // 40 samples of 2 bytes, with no padding.
  EXPECT_EQ(caller.seen.stride, 80);
  EXPECT_EQ(caller.seen.reserved, 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(caller.seen.plane[c], frame->planes[c]);

  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < frame->height; ++y)
      for (int x = 0; x < frame->width; ++x)
        ASSERT_NEAR(reinterpret_cast<uint16_t*>(frame->planes[c] + y * frame->stride)[x], Encoded(Linear(c, x, y)),
                    1)
            << c << " " << x << " " << y;

  const MHDRImageEXIF exif = Exif(1);
  EXPECT_FLOAT_EQ(exif.exposureTime, 0.02f);
  EXPECT_FLOAT_EQ(exif.fNumber, 4.0f);
  EXPECT_EQ(exif.isoSpeed, 200);

  MHDRImagePlanar* again = nullptr;
  ASSERT_EQ(handler.RequestProductionImagePtr(1, again), 1);
  EXPECT_EQ(again, frame);
  // The second request was answered from the cache, without asking either callback again.
  EXPECT_EQ(caller.sizeCalls, 1);
  EXPECT_EQ(caller.bufferCalls, 1);

  EXPECT_EQ(handler.ReleaseProductionImage(1), 1);
  ASSERT_EQ(handler.RequestProductionImagePtr(1, again), 1);
  EXPECT_EQ(caller.bufferCalls, 2);
  // Three frames make 0 to 2 the valid indices, so 3 and -1 are both refused.
  EXPECT_EQ(handler.ReleaseProductionImage(3), 0);
  EXPECT_EQ(handler.ReleaseProductionImage(-1), 0);
  EXPECT_EQ(handler.RequestProductionImagePtr(3, again), 0);
}

TEST_F(SourceImageHandlerTest, RefusedFramesCacheNothing) {
  // Seed frame 0's EXIF, then have its sizes refused.
  MHDRImagePlanar* frame = nullptr;
  ASSERT_EQ(handler.RequestProductionImagePtr(0, frame), 1);
  handler.ReleaseProductionImage(0);
  // Taken after the release, so that frame 0 itself is not part of the baseline.
  const uint64_t inUse = BlocksInUse();

  // Three cases fail at the size step, by answer, zero width or negative height, and must not
  // reach the buffer callback; the last one fails in the buffer callback itself.
  struct Case {
    int sizeAnswer, width, height, bufferAnswer;
    bool bufferCalled;
  } cases[] = {{-1, 40, 6, 1, false}, {1, 0, 6, 1, false}, {1, 40, -6, 1, false}, {1, 40, 6, -1, true}};
  for (const Case& c : cases) {
    caller.sizeAnswer = c.sizeAnswer;
    caller.width = c.width;
    caller.height = c.height;
    caller.bufferAnswer = c.bufferAnswer;
    caller.bufferCalls = 0;
    MHDRImagePlanar* out = reinterpret_cast<MHDRImagePlanar*>(&caller);  // a marker
    EXPECT_EQ(handler.RequestProductionImagePtr(0, out), 0);
    EXPECT_EQ(caller.bufferCalls, c.bufferCalled ? 1 : 0);
    // A refused size leaves the output pointer as it was, while a refused buffer sets it to null.
    EXPECT_EQ(out, c.bufferCalled ? nullptr : reinterpret_cast<MHDRImagePlanar*>(&caller));
    EXPECT_EQ(BlocksInUse(), inUse);
    if (!c.bufferCalled) {
      EXPECT_EQ(Exif(0).isoSpeed, 100);  // untouched
    }
  }
}

TEST_F(SourceImageHandlerTest, ExifLeftAloneBecomesZero) {
  MHDRImagePlanar* frame = nullptr;
  ASSERT_EQ(handler.RequestProductionImagePtr(2, frame), 1);
  ASSERT_EQ(Exif(2).isoSpeed, 300);
  handler.ReleaseProductionImage(2);
  // The earlier values for frame 2 must not survive a fetch whose callback writes no EXIF.
  caller.writeExif = false;
  ASSERT_EQ(handler.RequestProductionImagePtr(2, frame), 1);
  const MHDRImageEXIF exif = Exif(2);
  EXPECT_EQ(exif.exposureTime, 0.0f);
  EXPECT_EQ(exif.fNumber, 0.0f);
  EXPECT_EQ(exif.isoSpeed, 0);
}

TEST_F(SourceImageHandlerTest, OutOfMemoryAnswersThrowAndLeaveNothing) {
  // At this width the ramp passes 65535 and wraps (66000 becomes 464), which does no harm because
  // this test compares no pixels.
  caller.width = 512;  // planes large enough for the pool to list
  const uint64_t inUse = BlocksInUse();
  MHDRImagePlanar* out = nullptr;
  caller.sizeAnswer = 0;
  EXPECT_THROW(handler.RequestProductionImagePtr(0, out), std::bad_alloc);
  int w = 0;
  int h = 0;
  EXPECT_THROW(handler.RequestImageSize(0, w, h), std::bad_alloc);
  caller.sizeAnswer = 1;
  caller.bufferAnswer = 0;
  EXPECT_THROW(handler.RequestProductionImagePtr(0, out), std::bad_alloc);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(BlocksInUse(), inUse);
  MHDRImageEXIF exif{};
  // Unlike a negative answer, which still hands out an image, running out of memory leaves the
  // pointer null.
  EXPECT_THROW(handler.RequestImageEncode(0, out, 512, 4, exif), std::bad_alloc);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(BlocksInUse(), inUse);

  caller.bufferAnswer = 1;  // nothing was cached: the callback is asked again
  caller.bufferCalls = 0;
  ASSERT_EQ(handler.RequestProductionImagePtr(0, out), 1);
  EXPECT_EQ(caller.bufferCalls, 1);
}

TEST_F(SourceImageHandlerTest, PreviewFramesNeedThePreviewSize) {
  MHDRImagePlanar* preview = nullptr;
  EXPECT_EQ(handler.RequestPreviewImagePtr(0, preview), 0);
  EXPECT_EQ(handler.SetPreviewImageSize(0, 10), 0);
  EXPECT_EQ(handler.RequestPreviewImagePtr(0, preview), 0);
  ASSERT_EQ(handler.SetPreviewImageSize(12, 5), 1);
  ASSERT_EQ(handler.RequestPreviewImagePtr(0, preview), 1);
  EXPECT_EQ(preview->width, 12);
  EXPECT_EQ(preview->height, 5);
  EXPECT_EQ(preview->format, uint32_t(photo::MHDRFormat16U));
  MHDRImagePlanar* again = nullptr;
  ASSERT_EQ(handler.RequestPreviewImagePtr(0, again), 1);
  EXPECT_EQ(again, preview);
  EXPECT_EQ(handler.RequestPreviewImagePtr(3, again), 0);
  // Preview frames are made without asking the caller for a size or for pixels.
  EXPECT_EQ(caller.sizeCalls + caller.bufferCalls, 0);
  EXPECT_EQ(handler.ReleasePreviewImageAll(), 1);
  handler.Initialize(2);  // clears the preview size
  EXPECT_EQ(handler.RequestPreviewImagePtr(0, again), 0);
}

TEST_F(SourceImageHandlerTest, SizeAndEncodeRequestsCacheNothing) {
  int width = 0, height = 0;
  EXPECT_EQ(handler.RequestImageSize(1, width, height), 1);
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 7);
  // Left at -3 during the encode requests below, which take their size as arguments and still
  // succeed.
  caller.sizeAnswer = -3;
  width = height = 0;
  EXPECT_EQ(handler.RequestImageSize(1, width, height), 0);

  for (int answer : {1, -1}) {
    caller.bufferAnswer = answer;
    MHDRImagePlanar* image = nullptr;
    MHDRImageEXIF exif{};
    EXPECT_EQ(handler.RequestImageEncode(2, image, 9, 4, exif), answer > 0 ? 1 : 0);
    ASSERT_NE(image, nullptr);  // the caller's either way
    EXPECT_EQ(image->width, 9);
    EXPECT_EQ(image->height, 4);
    EXPECT_EQ(exif.isoSpeed, 300);
    // The last pixel of the 9 x 4 image: plane 1, column 8, row 3 has the linear code 11007.
    EXPECT_NEAR(reinterpret_cast<uint16_t*>(image->planes[1] + 3 * image->stride)[8], Encoded(Linear(1, 8, 3)), 1);
    EXPECT_EQ(Exif(2).isoSpeed, 0);  // the table is not touched
    photo::ReleaseMHDRImagePlanar(&image);
  }
  caller.bufferAnswer = 1;
  caller.bufferCalls = 0;
  MHDRImagePlanar* frame = nullptr;
  caller.sizeAnswer = 1;
  ASSERT_EQ(handler.RequestProductionImagePtr(2, frame), 1);
  // A call here proves that the encode requests for frame 2 left nothing in the cache.
  EXPECT_EQ(caller.bufferCalls, 1);
}

}  // namespace
