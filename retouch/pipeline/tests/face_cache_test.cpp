// The face-beautify cache: padded rows, hits by rectangle and buffer kind,
// partial refreshes, the output task pointed into it and the cached face
// tasks that own their feature points.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CacheTestTasks.h"
#include "LogCapture.h"
#include "TestFaces.h"
#include "retouch/tasks/FaceBeautify.h"
#include "retouch/tasks/OutputBufferSetting.h"

namespace {

// A four-byte-per-pixel picture whose every byte tells where it is, held
// whole and as row pointers over the same rows.
struct Picture {
  int w, h;
  std::vector<BYTE> bytes;
  std::vector<BYTE*> rows;
  Picture(int width, int height) : w(width), h(height), bytes(static_cast<size_t>(width) * height * 4) {
    // The values run from 1 to 251 and are never 0, so a picture byte cannot be mistaken for the
    // cache's zero padding.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(1 + i % 251);
    // The row pointers lead into bytes, so both forms show the same pixels and a change to bytes
    // reaches both. A copied Picture would still point into the original's rows.
    for (int y = 0; y < h; ++y) rows.push_back(&bytes[static_cast<size_t>(y) * w * 4]);
  }
  tagBufferData Whole() {
    tagBufferData b;
    b.pBuffer = bytes.data();
    b.nWidth = w;
    b.nHeight = h;
    b.nStride = w * 4;
    b.nColorDepth = 8;
    b.nChannelBoundary = 255;
    b.ePixelFormat = PIXEL_ARGB32;
    return b;
  }
  tagBufferDataChunk Chunk() {
    tagBufferDataChunk b;
    b.ppBuffer = rows.data();
    b.nWidth = w;
    b.nHeight = h;
    b.nStride = w * 4;
    b.ePixelFormat = PIXEL_ARGB32;
    return b;
  }
  BYTE* px(int64_t x, int64_t y) { return &bytes[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 4]; }
};

// The cache's pixel (x, y) of the picture, through either descriptor.
const BYTE* CachePixel(const FaceCache& c, int64_t x, int64_t y) {
  // The cache's first pixel is the corner of its rectangle, so that corner is subtracted: with a
  // rectangle at (2, 1), picture pixel (5, 3) is cache pixel (3, 2).
  const int64_t cx = x - c.cacheROI.left, cy = y - c.cacheROI.top;
  if (c.cacheBufferDataChunk.ppBuffer) return c.cacheBufferDataChunk.ppBuffer[cy] + cx * 4;
  return c.cacheBufferData.pBuffer + cy * c.cacheBufferData.nStride + cx * 4;
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void Prepare(CFaceBeautifyCacheManager& cache, Picture& pic, const tagVxRECT& r, bool bChunk) {
  ASSERT_EQ(S_OK, bChunk ? cache.PrepareCacheChunk(r, pic.Chunk()) : cache.PrepareCache(r, pic.Whole()));
}

}  // namespace

// Ten pixels are padded to twelve, so a row takes 12 * 4 = 48 bytes: 40 of picture and 8 of zeros.
// The picture has more pixels to the right of the rectangle, so copying too much would leave
// nonzero bytes there.
TEST(FaceCacheBuffers, RowsArePaddedToFourPixelsAndZeroFilled) {
  for (bool bChunk : {false, true}) {
    Picture pic(16, 6);
    CFaceBeautifyCacheManager cache;
    const tagVxRECT r{2, 1, 12, 4};  // 10 x 3
    Prepare(cache, pic, r, bChunk);
    const FaceCache& c = cache.GetFaceCache();
    const int nStride = bChunk ? c.cacheBufferDataChunk.nStride : c.cacheBufferData.nStride;
    EXPECT_EQ(48, nStride) << bChunk;
    EXPECT_EQ(10, bChunk ? c.cacheBufferDataChunk.nWidth : c.cacheBufferData.nWidth);
    for (int y = 1; y < 4; ++y) {
      EXPECT_EQ(0, std::memcmp(pic.px(2, y), CachePixel(c, 2, y), 40)) << bChunk << " row " << y;
      for (int b = 40; b < 48; ++b) EXPECT_EQ(0, CachePixel(c, 2, y)[b]) << bChunk << " row " << y;
    }
  }
}

TEST(FaceCacheBuffers, HitsNeedTheRectangleAndTheBufferKind) {
  Picture pic(16, 6);
  const tagVxRECT r{2, 1, 12, 4};
  for (bool bChunk : {false, true}) {
    CFaceBeautifyCacheManager cache;
    // An empty rectangle must not hit a cache that holds nothing, even if the stored rectangle is
    // all zero as well. The same is checked again after the release.
    EXPECT_FALSE(cache.IsCacheHit(tagVxRECT{}, bChunk));
    Prepare(cache, pic, r, bChunk);
    EXPECT_TRUE(cache.IsCacheHit(r, bChunk));
    EXPECT_FALSE(cache.IsCacheHit(r, !bChunk));
    EXPECT_FALSE(cache.IsCacheHit(tagVxRECT{2, 1, 12, 5}, bChunk));
    cache.ReleaseCache();
    EXPECT_FALSE(cache.IsCacheHit(r, bChunk));
    EXPECT_FALSE(cache.IsCacheHit(tagVxRECT{}, bChunk));
    EXPECT_FALSE(cache.HasCache());
  }
}

// Right and bottom are exclusive, so an update that starts at column 12 does not touch a cache
// that ends there. In the first case {8, 0, 20, 4} meets {4, 2, 12, 6} in {8, 2, 12, 4}; its right
// edge lies past the 16-pixel picture, yet the call succeeds because only the overlap is read.
TEST(FaceCacheBuffers, UpdatesCopyOnlyTheOverlap) {
  const tagVxRECT r{4, 2, 12, 6};
  struct Case {
    const char* name;
    tagVxRECT update;
    tagVxRECT copied;  // all zero: nothing
  } cases[] = {
      {"part", {8, 0, 20, 4}, {8, 2, 12, 4}},
      {"touching the right edge", {12, 2, 16, 6}, {}},
      {"touching the top edge", {4, 0, 12, 2}, {}},
      {"inside", {5, 3, 7, 4}, {5, 3, 7, 4}},
  };
  for (bool bChunk : {false, true})
    for (const Case& c : cases) {
      Picture pic(16, 8);
      CFaceBeautifyCacheManager cache;
      Prepare(cache, pic, r, bChunk);
      // Repaints the picture after the cache was filled, so a 200 in the cache marks a refreshed
      // pixel.
      for (BYTE& b : pic.bytes) b = 200;
      ASSERT_EQ(S_OK, bChunk ? cache.UpdateCacheChunk(c.update, pic.Chunk()) : cache.UpdateCache(c.update, pic.Whole()));
      for (int64_t y = r.top; y < r.bottom; ++y)
        for (int64_t x = r.left; x < r.right; ++x) {
          const bool bCopied = x >= c.copied.left && x < c.copied.right && y >= c.copied.top && y < c.copied.bottom;
          const BYTE* p = CachePixel(cache.GetFaceCache(), x, y);
          // Two bytes are checked because the original pattern also contains 200. Bytes three
          // apart in that pattern always differ, so both being 200 proves a copy.
          EXPECT_EQ(bCopied, p[0] == 200 && p[3] == 200) << c.name << bChunk << " at " << x << ", " << y;
        }
    }
}

TEST(FaceCacheBuffers, RefusalsLeaveNoCache) {
  Picture pic(16, 6);
  CFaceBeautifyCacheManager cache;
  tagBufferData odd = pic.Whole();
  odd.ePixelFormat = static_cast<PIXEL_FORMAT>(42);
  EXPECT_EQ(E_INVALIDARG, cache.PrepareCache({0, 0, 4, 4}, odd));
  EXPECT_EQ(E_INVALIDARG, cache.PrepareCache({10, 0, 17, 4}, pic.Whole()));  // past the picture
  EXPECT_EQ(E_INVALIDARG, cache.PrepareCacheChunk({3, 3, 3, 5}, pic.Chunk()));  // empty
  EXPECT_FALSE(cache.HasCache());
  tagBufferData none = pic.Whole();
  none.pBuffer = nullptr;
  LogCapture log;
  EXPECT_EQ(E_POINTER, cache.PrepareCache({0, 0, 4, 4}, none));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] bufData.pBuffer is nullptr!"));
  // Nothing has been prepared so far, so there is no cache buffer to refresh.
  EXPECT_EQ(E_POINTER, cache.UpdateCache({0, 0, 4, 4}, pic.Whole()));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] cacheBuffer.pBuffer is nullptr!"));
  // A refresh that would read past the picture it is given.
  Prepare(cache, pic, {8, 0, 16, 4}, false);
  // The cached rectangle covers columns 8 to 16 but this picture ends at 10, so the overlap cannot
  // be read in full.
  Picture small(10, 6);
  EXPECT_EQ(E_INVALIDARG, cache.UpdateCache({8, 0, 16, 4}, small.Whole()));
  // The format is changed on a copy, leaving the manager's own record alone. The rectangle set
  // below lies inside the cache, so the format is the only reason for the refusal.
  FaceCache oddCache = cache.GetFaceCache();
  oddCache.cacheBufferData.ePixelFormat = static_cast<PIXEL_FORMAT>(42);
  CFBOutputSettingManager oddOutput(oddCache, 0);
  EXPECT_EQ(E_INVALIDARG, oddOutput.Set({8, 0, 9, 1}));
}

TEST(FaceCacheOutput, TheTaskPointsIntoTheCacheAtTheRectangle) {
  Picture pic(16, 8);
  for (bool bChunk : {false, true}) {
    CFaceBeautifyCacheManager cache;
    const tagVxRECT r{2, 1, 12, 7};
    Prepare(cache, pic, r, bChunk);
    CFBOutputSettingManager output(cache.GetFaceCache(), bChunk);
    ASSERT_EQ(S_OK, output.Set({5, 3, 9, 6}));
    auto* task = dynamic_cast<COutputBufferSetting*>(output.GetTask().get());
    ASSERT_NE(nullptr, task);
    EXPECT_EQ(FUNCTION_GET_BUFFER, task->eFunctionID);
    EXPECT_EQ(4, task->nWidth);
    EXPECT_EQ(3, task->nHeight);
    // With row pointers the stride covers the task's own four pixels, 4 * 4 = 16 bytes. In one
    // block it must be the cache's padded row of 48 bytes, or the second row would start in the
    // wrong place.
    EXPECT_EQ(bChunk ? 16 : 48, task->nStride);
    const BYTE* first = bChunk ? task->ppBuffer[0] : task->pBuffer;
    const BYTE* last = bChunk ? task->ppBuffer[2] : task->pBuffer + 2 * task->nStride;
    EXPECT_EQ(CachePixel(cache.GetFaceCache(), 5, 3), first);
    EXPECT_EQ(CachePixel(cache.GetFaceCache(), 5, 5), last);
    // A second Set replaces the row array (the first is freed: the leak
    // check of the sanitizer build holds it), the same task object stays.
    ASSERT_EQ(S_OK, output.Set({2, 1, 12, 7}));
    EXPECT_EQ(task, output.GetTask().get());
    EXPECT_EQ(CachePixel(cache.GetFaceCache(), 2, 6), bChunk ? task->ppBuffer[5] : task->pBuffer + 5 * task->nStride);
    // Rectangles the cache does not hold are refused rather than written past it.
    EXPECT_EQ(E_INVALIDARG, output.Set({1, 1, 12, 7}));
    // Column 12 would fall in the row's padding, so memory exists there, but it is outside the
    // cached rectangle and is refused all the same.
    EXPECT_EQ(E_INVALIDARG, output.Set({2, 1, 13, 7}));
    output.Release();
    // The raw task pointer is still valid because the manager keeps the task; only the row array
    // is gone.
    EXPECT_EQ(nullptr, task->ppBuffer);
  }
  CFBOutputSettingManager empty(FaceCache(), 0);
  LogCapture log;
  EXPECT_EQ(E_POINTER, empty.Set({0, 0, 1, 1}));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] cacheBufferData.pBuffer is nullptr!"));
}

TEST(FaceCacheTasks, CachedTasksOwnTheirPointsAndCompareBySetting) {
  FeaturePoints face = facetest::FaceAt(1, 100, 80);
  auto eyes = std::make_shared<CEyeEnlargeSetting>();
  cachetest::AddFace(*eyes, 1, &face, 40);
  CFaceBeautifyCacheManager cache;
  // True means changed: an empty list against an empty cache is no change, while a task the cache
  // does not hold is one.
  EXPECT_FALSE(cache.CompareCacheTaskInfos({}));
  EXPECT_TRUE(cache.CompareCacheTaskInfos({eyes}));
  ASSERT_EQ(S_OK, cache.UpdateCacheTaskInfos({eyes}));
  EXPECT_TRUE(cache.CompareCacheTaskInfos({}));
  EXPECT_FALSE(cache.CompareCacheTaskInfos({eyes}));

  // The list starts with two entries so that the size check can tell replacing from appending.
  TaskInfoList copies{eyes, eyes};
  ASSERT_EQ(S_OK, cache.GetCacheTaskInfos(copies));
  ASSERT_EQ(1u, copies.size());  // replaced, not appended to
  auto* cached = dynamic_cast<CEyeEnlargeSetting*>(copies[0].get());
  ASSERT_NE(nullptr, cached);
  const FeaturePoints* pCachedPoints = cached->mapEffectSetting.at(1).pFaceFPts;
  ASSERT_NE(nullptr, pCachedPoints);
  EXPECT_NE(&face, pCachedPoints);
  // The caller's points move; the cache keeps where they were and sees the change.
  const FeaturePoints before = face;
  face.lEye.left.x -= 6;
  EXPECT_TRUE(*pCachedPoints == before);
  // The task still points at the same FeaturePoints object, so the change is found by comparing
  // the points' contents and not their address.
  EXPECT_TRUE(cache.CompareCacheTaskInfos({eyes}));
  // A new amount alone is no change to what the cached data depends on.
  face = before;
  // The amount goes from 40 to 90 with the points restored, and the cache still counts as current.
  eyes->mapEffectSetting.at(1).nAmount = 90;
  EXPECT_FALSE(cache.CompareCacheTaskInfos({eyes}));
  // Replacing and releasing free the copies (the sanitizer build's leak check).
  ASSERT_EQ(S_OK, cache.UpdateCacheTaskInfos({eyes}));
  // The update just above already freed the earlier copies, so cached and pCachedPoints must not
  // be read from there on.
  ASSERT_EQ(S_OK, cache.ReleaseAllResource());
  cache.GetCacheTaskInfos(copies);
  EXPECT_TRUE(copies.empty());
  LogCapture log;
  // A plain tone task is not a face setting and has no feature points to copy, so the whole call
  // is refused.
  EXPECT_EQ(E_POINTER, CFaceBeautifyCacheManager::DeepCopyFeaturePoints({cachetest::Task(FUNCTION_SET_TONE)}));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pFaceSetting is nullptr!"));
}
