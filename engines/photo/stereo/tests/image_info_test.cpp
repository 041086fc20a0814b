/*
 * Checks the default settings of AmbrelParameter and how ImageInfo sizes, lays out, fills and
 * releases its picture buffers. The size test sets the full size by hand and calls
 * CalculateSmallSize alone; the buffer tests go through Initialize, which must come before
 * CopyBuffer or a write through the plane pointers. The last test makes the allocations inside
 * Initialize fail one by one and changes the limit of the global memory manager meanwhile.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/include/StereoRecords.h"
#include "photo/image/ImageInfo.h"

namespace photo {
namespace {

TEST(StereoRecords, ParameterDefaults) {
  const AmbrelParameter p;
  EXPECT_EQ(p.nGrabcutIteration, 3);
  EXPECT_EQ(p.nGrabcutMode, 1);
  EXPECT_TRUE(p.bSlopeCue && p.bGeometryCue && p.bFocusCue && p.bSubjectCue && p.bSubjectBlend && p.bLocalAdjustCue);
  EXPECT_FALSE(p.bEdgeRefine);
  EXPECT_EQ(p.nSlopeWeight, 96);
  EXPECT_EQ(p.nGeometryWeight, 30);
  EXPECT_EQ(p.nFocusWeight, 20);
  EXPECT_EQ(p.nSubjectWeight, 64);
  EXPECT_EQ(p.nLocalAdjustWeight, 50);
  EXPECT_EQ(p.nStereoStrength, 128);
  uint32_t bits = 0;
  // Comparing bits catches a change even in the last place of the float; 0x3F28F5C3 is the float
  // nearest 0.66.
  std::memcpy(&bits, &p.fConvergenceRatio, 4);
  EXPECT_EQ(bits, 0x3F28F5C3u);
}

struct SizeCase {
  int32_t w, h, smallW, smallH;
};

TEST(ImageInfo, WorkingSize) {
  // A reduced picture gets a width that is a multiple of 16 and rows in proportion, cut to a whole
  // number: 6000 x 4000 gives 848, and 848 x 4000 / 6000 = 565.33 gives 565. 800 x 600 = 480000
  // pixels stays as it is, while 801 x 600 is reduced.
  const SizeCase cases[] = {
      {4000, 3000, 800, 600}, {6000, 4000, 848, 565}, {1920, 1080, 928, 522}, {3000, 4000, 592, 789},
      {800, 600, 800, 600},   {801, 600, 800, 599},   {100, 50, 100, 50},
      // Widths that would round to 0: the narrowest width, rows limited.
      {9, 60000, 16, 30000},  {1, 480001, 16, 30000},
  };
  for (const SizeCase& c : cases) {
    ImageInfo info;
    info.fullWidth = c.w;
    info.fullHeight = c.h;
    info.CalculateSmallSize();
    EXPECT_EQ(info.smallWidth, c.smallW) << c.w << " x " << c.h;
    EXPECT_EQ(info.smallHeight, c.smallH) << c.w << " x " << c.h;
  }
  // Nearest multiple of 16, ties going down: 808 lies midway between 800 and 816 and gives 800.
  EXPECT_EQ(RoundWorkingWidth(800, 4000), 800);
  EXPECT_EQ(RoundWorkingWidth(807, 4000), 800);
  EXPECT_EQ(RoundWorkingWidth(808, 4000), 800);
  EXPECT_EQ(RoundWorkingWidth(809, 4000), 816);
  EXPECT_EQ(RoundWorkingWidth(1, 8), 16);  // narrow pictures round up
  EXPECT_EQ(RoundWorkingWidth(17, 8), 32);
}

TEST(ImageInfo, BuffersAndStrides) {
  // 17 is the first side to need a second step of 16, so the aligned sizes are 16 and 32.
  for (int32_t side : {1, 17}) {
    ImageInfo info;
    info.Initialize(side, side);
    EXPECT_EQ(info.smallWidth, side);
    for (int32_t stride : {info.fullImage.nStride, info.smallImage.nStride, info.smallYV12.nStride,
                           info.fullMap.nStride, info.smallMap.nStride, info.smallPlanes.nStride})
      EXPECT_EQ(stride % 16, 0) << side;
    EXPECT_GE(info.fullImage.nStride, side * 4);
    EXPECT_EQ(info.smallYV12.nAlignedWidth, (side + 15) & ~15);
    EXPECT_EQ(info.smallYV12.nAlignedHeight, (side + 15) & ~15);
    const BYTEImage_YV12& yv12 = info.smallYV12;
    // V starts at luma and U a quarter of luma later, so the block ends at luma x 3 / 2, the size
    // written below.
    const int64_t luma = int64_t{yv12.nAlignedHeight} * yv12.nStride;
    EXPECT_EQ(yv12.pY, yv12.pData);
    EXPECT_EQ(yv12.pV, yv12.pData + luma);
    EXPECT_EQ(yv12.pU, yv12.pData + luma * 5 / 4);
    EXPECT_LT(yv12.pV, yv12.pU);
    for (const void* p : {static_cast<const void*>(info.fullImage.pData), static_cast<const void*>(yv12.pData),
                          static_cast<const void*>(info.smallPlanes.pBlue),
                          static_cast<const void*>(info.smallPlanes.pRed), static_cast<const void*>(info.smallMap.pData)})
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    // Every byte of every buffer can be written.
    std::memset(yv12.pData, 1, size_t(luma * 3 / 2));
    std::memset(info.smallPlanes.pGreen, 0, size_t(luma) * sizeof(float));
    std::memset(info.fullImage.pData, 0, size_t(info.fullImage.nStride) * info.fullImage.nAlignedHeight);
  }
}

TEST(ImageInfo, CopyBufferRowByRow) {
  ImageInfo info;
  info.Initialize(5, 3);
  // Source rows are 64 bytes apart but hold only 5 x 4 = 20 picture bytes; the rest stays 0xEE, so
  // a copy that mixed up the strides or ran past the width would show.
  std::vector<uint8_t> source(3 * 64, 0xEE);
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 20; ++i) source[size_t(y * 64 + i)] = uint8_t(y * 20 + i);
  AmbrelImage image;
  image.nWidth = 5;
  image.nHeight = 3;
  image.nStride = 64;
  image.nChannels = 4;
  image.pData = source.data();
  std::memset(info.fullImage.pData, 0, size_t(info.fullImage.nStride) * info.fullImage.nAlignedHeight);
  info.CopyBuffer(&image);
  for (int y = 0; y < 3; ++y) {
    const uint8_t* row = info.fullImage.pData + y * info.fullImage.nStride;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(row[i], uint8_t(y * 20 + i));
    EXPECT_EQ(row[20], 0) << "only nWidth x 4 bytes a row";
  }
}

// An allocation failing at each step of Initialize: the exception reaches
// the caller, the blocks taken before stay, the failing record holds no
// block, and the destructor frees each block once (ASan sees a second free).
TEST(ImageInfo, AllocationFailingHalfWay) {
  const uint64_t cap = engutil::g_memory_manager.GetMaxMemorySize();
  engutil::g_memory_manager.SetMaxMemorySize(0);  // no block kept spare for reuse
  for (int fail = 0; fail < 8; ++fail) {
    engutil::g_memory_manager.FreeUnused();  // every block a fresh system allocation
    {
      ImageInfo info;
      // With fail = 3 the first three blocks are taken and the fourth, smallYV12, throws; the
      // array below lists the blocks in that order.
      failalloc::FailAfter(fail);
      EXPECT_THROW(info.Initialize(1000, 700), std::bad_alloc) << fail;
      // Turned off before the checks, whose own allocations could otherwise fail.
      failalloc::FailNone();
      EXPECT_TRUE(failalloc::Failed());
      const void* blocks[] = {info.fullImage.pData,   info.fullMap.pData,      info.smallImage.pData,
                              info.smallYV12.pData,   info.smallPlanes.pBlue,  info.smallPlanes.pGreen,
                              info.smallPlanes.pRed,  info.smallMap.pData};
      for (int i = 0; i < 8; ++i) EXPECT_EQ(blocks[i] != nullptr, i < fail) << "fail " << fail << " block " << i;
      if (fail == 3) {
        EXPECT_TRUE(info.smallYV12.pY == nullptr && info.smallYV12.pU == nullptr);
      }
    }
    // A second Initialize on a record that holds blocks, failing again: the
    // failing record (and the float planes after a failing one) hold no
    // stale pointer, the others a block.
    ImageInfo info;
    info.Initialize(1000, 700);
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(fail);
    EXPECT_THROW(info.Initialize(1200, 900), std::bad_alloc);
    failalloc::FailNone();
    const void* blocks[] = {info.fullImage.pData,  info.fullMap.pData,     info.smallImage.pData,
                            info.smallYV12.pData,  info.smallPlanes.pBlue, info.smallPlanes.pGreen,
                            info.smallPlanes.pRed, info.smallMap.pData};
    for (int i = 0; i < 8; ++i) {
      // The float planes are blocks 4 to 6: with fail = 5 green and red are null, while blue and
      // smallMap hold blocks.
      const bool freed = i == fail || (fail >= 4 && i > fail && i <= 6);
      EXPECT_EQ(blocks[i] == nullptr, freed) << "fail " << fail << " block " << i;
    }
  }
  // A failed EXPECT does not leave the function, so the limit is still restored; a failed ASSERT
  // above would skip this and leave later tests with a limit of 0.
  engutil::g_memory_manager.SetMaxMemorySize(cap);
}

}  // namespace
}  // namespace photo
