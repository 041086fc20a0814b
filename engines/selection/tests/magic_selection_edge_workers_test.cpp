// The edge builders on the object's workers: four workers sharing the
// thick-edge block queue give every block the maps one thread gives it, and
// the encoded edge map's blocks on three workers give the maps of one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "selection/magicselect/MagicSelection.h"
#include "selection/tests/FurPhoto.h"

namespace {

// The detector's Canny runs on OpenCV's pool, whose joins the thread checker
// cannot see into; kept on the calling thread, it sees only the object's
// workers and their shared queue.
const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

using kelto::EncodedBinaryMap;
using kelto::MagicSelection;
using kelto::QvRect;

struct Maps {
  explicit Maps(size_t n) : edges(n, nullptr), bands(n, nullptr) {}
  ~Maps() {
    for (EncodedBinaryMap* m : edges) delete m;
    for (EncodedBinaryMap* m : bands) delete m;
  }
  std::vector<EncodedBinaryMap*> edges, bands;
};

bool SameBits(const EncodedBinaryMap* a, const EncodedBinaryMap* b) {
  if (!a || !b) return a == b;
  return a->m_nWidth == b->m_nWidth && a->m_nHeight == b->m_nHeight &&
         std::memcmp(a->m_pBits, b->m_pBits, size_t(a->m_nBytesPerRow) * size_t(a->m_nHeight)) == 0;
}

}  // namespace

TEST(MagicSelectionThickEdgeWorkers, FourWorkersGiveTheMapsOfOne) {
  // Nine blocks: in sky, across the horizon and in fur.
  kelto_test::FurPhoto fur(360, 360);
  MagicSelection m;
  m.m_nThreadCount = 4;
  ASSERT_EQ(m.Initialize(fur.image, false), S_OK);
  std::vector<QvRect> blocks;
  for (int y = 0; y < 360; y += 120)
    for (int x = 0; x < 360; x += 120) blocks.push_back(QvRect{x, y, 120, 120});
  Maps parallel(blocks.size()), single(blocks.size());
  ASSERT_TRUE(m.MultiThreadPrepareThickEdgeMap(blocks.data(), int(blocks.size()), parallel.edges.data(),
                                               parallel.bands.data()));
  // One worker: the task runs on the calling thread (the worker count is
  // put back before the workers are closed).
  m.m_nThreadCount = 1;
  const bool ok =
      m.MultiThreadPrepareThickEdgeMap(blocks.data(), int(blocks.size()), single.edges.data(), single.bands.data());
  m.m_nThreadCount = 4;
  ASSERT_TRUE(ok);
  int withBands = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_TRUE(SameBits(parallel.edges[i], single.edges[i])) << i;
    EXPECT_TRUE(SameBits(parallel.bands[i], single.bands[i])) << i;
    withBands += parallel.bands[i] != nullptr;
  }
  // The flat sky blocks have none; the fur and horizon blocks have bands.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(parallel.bands[i], nullptr) << i;
  EXPECT_EQ(withBands, 6);
}

// With more workers than four, only the first four slots are handed the
// band task: each holds a detector and images of a whole enlarged block.
TEST(MagicSelectionThickEdgeWorkers, AtMostFourWorkersTakeBandBlocks) {
  kelto_test::FurPhoto fur(360, 360);
  MagicSelection m;
  m.m_nThreadCount = 6;
  ASSERT_EQ(m.Initialize(fur.image, false), S_OK);
  ASSERT_EQ(m.m_nThreadCount, 6);
  std::vector<QvRect> blocks;
  for (int y = 0; y < 360; y += 120)
    for (int x = 0; x < 360; x += 120) blocks.push_back(QvRect{x, y, 120, 120});
  for (int i = 0; i < 6; ++i) m.m_pThreadParams[i].nTaskType = kelto::MS_TASK_NONE;
  Maps maps(blocks.size());
  ASSERT_TRUE(m.MultiThreadPrepareThickEdgeMap(blocks.data(), int(blocks.size()), maps.edges.data(),
                                               maps.bands.data()));
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(m.m_pThreadParams[i].nTaskType == kelto::MS_TASK_PREPARE_THICK_EDGE_MAP, i < 4) << i;
}

namespace {

bool SameRows(const kelto::QvImage* a, const kelto::QvImage* b) {
  if (!a || !b) return a == b;
  if (a->width != b->width || a->height != b->height) return false;
  for (int y = 0; y < a->height; ++y)
    if (std::memcmp(a->imageData + ptrdiff_t(y) * a->rowStride, b->imageData + ptrdiff_t(y) * b->rowStride,
                    size_t(a->width)) != 0)
      return false;
  return true;
}

}  // namespace

// The smallest picture of two blocks (left and right): the encoded edge map,
// the gradient strips and the band map built on three workers are those of
// one thread, and the edges reach both blocks.
TEST(MagicSelectionEdgeMapWorkers, ThreeWorkersGiveTheMapsOfOne) {
  kelto_test::FurPhoto fur(2210, 2200);
  MagicSelection one, three;
  one.m_nThreadCount = 1;
  three.m_nThreadCount = 3;
  ASSERT_EQ(one.Initialize(fur.image, false), S_OK);
  ASSERT_EQ(three.Initialize(fur.image, false), S_OK);
  int count = 0;
  QvRect* list = nullptr;
  three.DetermineEdgeDetectBlocks(count, list);
  const std::vector<QvRect> blocks(list, list + count);
  delete[] list;
  ASSERT_EQ(count, 2);

  EXPECT_TRUE(SameRows(one.m_pEdgeMap, three.m_pEdgeMap));
  ASSERT_NE(three.m_pThickEdgeMap, nullptr);
  EXPECT_TRUE(SameRows(one.m_pThickEdgeMap, three.m_pThickEdgeMap));
  ASSERT_EQ(one.m_gradientMagnitude.count, three.m_gradientMagnitude.count);
  for (int k = 0; k < three.m_gradientMagnitude.count; ++k) {
    const QvRect& r = three.m_gradientMagnitude.rects[k];
    EXPECT_EQ(std::memcmp(one.m_gradientMagnitude.arrays[k], three.m_gradientMagnitude.arrays[k],
                          size_t(r.width) * size_t(r.height) * sizeof(short)),
              0)
        << k;
  }
  for (const QvRect& b : blocks) {
    int edges = 0;
    for (int y = b.y; y < b.y + b.height; ++y)
      for (int x = b.x; x < b.x + b.width; ++x)
        edges += (three.m_pEdgeMap->imageData[ptrdiff_t(y) * three.m_pEdgeMap->rowStride + x] & 0x80) != 0;
    EXPECT_GT(edges, 1000) << b.x;
  }
}
