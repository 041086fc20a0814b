// The snapshot cache's stores and its prediction on its own: block slots,
// pixel reads, the kept output and where snapshots are placed.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "retouch/pipeline/ImageCaches.h"
#include "CacheTestTasks.h"
#include "retouch/pipeline/TaskProcessorFactory.h"

namespace {

using cachetest::CValueProcessor;
using cachetest::Task;

class CValueFactory : public CTaskProcessorFactory {
 public:
  HRESULT GetTaskProcesor(const std::shared_ptr<CBaseTaskInfo>&, CBaseTaskProcessor** pp) override {
    *pp = &processor;
    return S_OK;
  }
  CValueProcessor processor;
};

// A w x h block of 16-bit BGRA whose values tell the pixel: B = x, G = y.
struct Block {
  Block(int w, int h, int pad = 0) : stride(4 * (w + pad)), px(static_cast<size_t>(stride) * h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        PIXEL* p = &px[static_cast<size_t>(y) * stride + 4 * x];
        p[0] = static_cast<PIXEL>(x);
        p[1] = static_cast<PIXEL>(y);
        p[2] = 1000;
        p[3] = 0xFFFF;
      }
    buffer.pBuffer = px.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = stride;
    buffer.nColorDepth = 16;
    buffer.nChannelBoundary = 0xFFFF;
  }
  int stride;
  std::vector<PIXEL> px;
  tagPixelBuffer buffer;
};

struct SnapshotFixture : ::testing::Test {
  CValueFactory factory;
  CImageCacheManager cache{&factory};

  // One render's prediction as the block stage makes it; the list it runs.
  TaskInfoList Predict(TaskInfoList tasks, bool& bMatch, unsigned& nStart) {
    cache.CheckFrontTaskChanged({});
    bMatch = cache.CheckSnapShotMatch(tasks);
    nStart = bMatch ? cache.GetStartIndex() : 0;
    unsigned index = 0;
    EXPECT_EQ(S_OK, cache.PredictSnapShotIndex(tasks, index));
    return tasks;
  }
};

size_t SnapshotTaskAt(const TaskInfoList& tasks) {
  for (size_t i = 0; i < tasks.size(); ++i)
    if (tasks[i]->eFunctionID == FUNCTION_INTERNAL_CACHE_BUFFER) return i;
  return SIZE_MAX;
}

TEST_F(SnapshotFixture, OnlyTheLastTaskChangingResumesAfterTheOthers) {
  cache.SetEnable(true);
  auto list = [](int last) {
    return TaskInfoList{Task(FUNCTION_SET_TONE, 1), Task(FUNCTION_SET_WB, 2), Task(FUNCTION_SET_SHARP, 3),
                        Task(FUNCTION_SET_CLARITY, 4), Task(FUNCTION_SET_SATURATION, last)};
  };
  bool match = true;
  unsigned start = 9;
  TaskInfoList run = Predict(list(1), match, start);
  EXPECT_FALSE(match);
  EXPECT_EQ(SIZE_MAX, SnapshotTaskAt(run));  // nothing to compare with yet
  run = Predict(list(2), match, start);
  EXPECT_FALSE(match);
  EXPECT_EQ(4u, SnapshotTaskAt(run));
  run = Predict(list(3), match, start);
  EXPECT_TRUE(match);
  EXPECT_EQ(4u, start);
  EXPECT_EQ(SIZE_MAX, SnapshotTaskAt(run));

  // A task ahead of the snapshot changed: start from the source.
  auto changed = list(3);
  changed[1] = Task(FUNCTION_SET_WB, 9);
  Predict(changed, match, start);
  EXPECT_FALSE(match);

  // Switched off: no match and no prediction, the tasks unchanged or not.
  cache.SetEnable(false);
  Predict(list(3), match, start);
  run = Predict(list(3), match, start);
  EXPECT_FALSE(match);
  EXPECT_EQ(SIZE_MAX, SnapshotTaskAt(run));
}

TEST_F(SnapshotFixture, NoSnapshotAfterAGetter) {
  cache.SetEnable(true);
  auto list = [](int last) {
    return TaskInfoList{Task(FUNCTION_SET_TONE, 1), Task(FUNCTION_SET_WB, 2), Task(FUNCTION_GET_LEVEL_HISTOGRAM),
                        Task(FUNCTION_SET_CLARITY, 4), Task(FUNCTION_SET_SATURATION, last)};
  };
  bool match = false;
  unsigned start = 0;
  Predict(list(1), match, start);
  EXPECT_EQ(2u, SnapshotTaskAt(Predict(list(2), match, start)));
}

TEST(SnapshotStores, SlotsRectanglesAndPixelReads) {
  CValueFactory factory;
  CImageCacheManager cache(&factory);
  EXPECT_EQ(E_INVALIDARG, cache.InitCache(9, SNAPSHOT_CACHE));
  EXPECT_EQ(E_INVALIDARG, cache.InitCache(-1, SNAPSHOT_CACHE));
  EXPECT_EQ(E_POINTER, cache.InitCache(2, 7));
  ASSERT_EQ(S_OK, cache.InitCache(8, TAT_MAP_CACHE));
  Block a(10, 6, 3), b(10, 6);
  // Two blocks whose buffers overlap in rows 4 and 5; each is valid on its own rows.
  ASSERT_EQ(S_OK, cache.WriteCache(a.buffer, tagVxRECT{0, 0, 10, 6}, tagVxRECT{0, 0, 10, 4}, 0, TAT_MAP_CACHE));
  ASSERT_EQ(S_OK, cache.WriteCache(b.buffer, tagVxRECT{0, 2, 10, 8}, tagVxRECT{0, 4, 10, 8}, 1, TAT_MAP_CACHE));
  for (int k = 2; k < 8; ++k)
    ASSERT_EQ(S_OK, cache.WriteCache(b.buffer, tagVxRECT{20, 0, 30, 6}, tagVxRECT{20, 0, 30, 6}, k, TAT_MAP_CACHE));
  WORD rgb[3] = {};
  ASSERT_EQ(S_OK, cache.ReadCachePixel(rgb, 3, 5, TAT_MAP_CACHE));  // block 1's own row 3
  EXPECT_EQ(1000, rgb[0]);
  EXPECT_EQ(3, rgb[1]);
  EXPECT_EQ(3, rgb[2]);
  ASSERT_EQ(S_OK, cache.ReadCachePixel(rgb, 7, 3, TAT_MAP_CACHE));
  EXPECT_EQ(3, rgb[1]);
  EXPECT_EQ(7, rgb[2]);
  EXPECT_EQ(E_FAIL, cache.ReadCachePixel(rgb, 10, 3, TAT_MAP_CACHE));
  EXPECT_EQ(E_POINTER, cache.ReadCachePixel(nullptr, 1, 1, TAT_MAP_CACHE));

  // A size that disagrees with its rectangle leaves the slot as it was.
  Block wide(11, 6);
  EXPECT_EQ(E_INVALIDARG, cache.WriteCache(wide.buffer, tagVxRECT{0, 0, 10, 6}, tagVxRECT{0, 0, 10, 6}, 0, TAT_MAP_CACHE));
  EXPECT_EQ(E_INVALIDARG, cache.WriteCache(b.buffer, tagVxRECT{0, 0, 10, 6}, tagVxRECT{0, 0, 10, 6}, 8, TAT_MAP_CACHE));
  const ImageCache* store = cache.GetImageCache(TAT_MAP_CACHE);
  EXPECT_EQ(10, store->slots[0].nWidth);
  EXPECT_EQ(40, store->slots[0].nStride);

  // Fewer blocks free the slots above the count and keep the others.
  PIXEL* kept = store->slots[1].pBuffer;
  ASSERT_EQ(S_OK, cache.InitCache(3, TAT_MAP_CACHE));
  EXPECT_EQ(kept, store->slots[1].pBuffer);
  EXPECT_NE(nullptr, store->slots[2].pBuffer);
  for (int k = 3; k < 8; ++k) {
    EXPECT_EQ(nullptr, store->slots[k].pBuffer);
    EXPECT_EQ(4, store->slots[k].nChannelNumber);
    EXPECT_EQ(0, store->validRect[k].right);
  }
  tagPixelBuffer copy;
  ASSERT_EQ(S_OK, cache.ReadCache(copy, 0, TAT_MAP_CACHE));
  EXPECT_EQ(5, copy.pBuffer[4 * 5]);
  std::free(copy.pBuffer);
  EXPECT_EQ(E_INVALIDARG, cache.ReadCache(copy, 8, TAT_MAP_CACHE));

  EXPECT_TRUE(cache.CheckSnapShotSizeMatch(store->bufferRect, 0));
  EXPECT_FALSE(cache.CheckSnapShotSizeMatch(nullptr, 1));
}

TEST(SnapshotStores, KeptOutputIsAPlainCopyOfAChunkedOne) {
  CValueFactory factory;
  CImageCacheManager cache(&factory);
  std::vector<std::vector<BYTE>> rows(3, std::vector<BYTE>(8));
  std::vector<BYTE*> pointers;
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; i < 8; ++i) rows[r][i] = static_cast<BYTE>(10 * r + i);
    pointers.push_back(rows[r].data());
  }
  COutputBufferSetting output;
  output.bBufferChunk = 1;
  output.nWidth = 2;
  output.nHeight = 3;
  output.nStride = 8;
  EXPECT_EQ(E_POINTER, cache.CopyBlockOutput(output, tagVxRECT{4, 5, 6, 8}));
  output.ppBuffer = pointers.data();
  ASSERT_EQ(S_OK, cache.CopyBlockOutput(output, tagVxRECT{4, 5, 6, 8}));
  const COutputBufferSetting& kept = cache.GetOutputCache();
  EXPECT_FALSE(kept.bBufferChunk);
  EXPECT_EQ(nullptr, kept.ppBuffer);
  ASSERT_NE(nullptr, kept.pBuffer);
  EXPECT_EQ(23, kept.pBuffer[2 * 8 + 3]);
  EXPECT_EQ(5, cache.GetOutputCacheRect().top);
  output.bBufferChunk = 0;
  output.ppBuffer = nullptr;
  output.pBuffer = rows[1].data();
  output.nHeight = 1;
  ASSERT_EQ(S_OK, cache.CopyBlockOutput(output, tagVxRECT{0, 0, 2, 1}));
  EXPECT_EQ(12, cache.GetOutputCache().pBuffer[2]);
}

}  // namespace
