// The thick-edge task on the object's workers: four workers sharing the
// block queue give every block the maps one thread gives it.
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
