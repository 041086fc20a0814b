// The version-4 grab-cut's graph: the terminal weight of an unknown pixel is
// -ln P_bg - (-ln P_fg) with both logarithms taken in double precision and
// narrowed to float; certain pixels carry the hard capacity; pixels outside
// the trimap stay out of the graph.
#include <gtest/gtest.h>

#include <cmath>

#include "GrabcutTestKit.h"
#include "engutil/segmentation/Grabcut.h"

namespace {

using engutil::Grabcut;

TEST(V4GrabcutGraph, NodeWeightsTakeDoublePrecisionLogarithms) {
  const int W = 40, H = 30;
  auto info = grabcut_kit::MakeDiscPicture(W, H, 9, 13);
  Grabcut cut;
  cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
  cut.SetTrimap(2, 2, W - 3, H - 3, engutil::TRIMAP_UNKNOWN);
  cut.SetTrimap(18, 13, 21, 16, engutil::TRIMAP_FOREGROUND);
  cut.SetTrimap(2, 2, 5, 5, engutil::TRIMAP_BACKGROUND);
  cut.SetTrimapBoundary();
  cut.BuildGmmUseHistogram();
  cut.InitializeGraph();
  const engutil::ImageGraph& g = cut.m_graph;
  ASSERT_EQ(g.m_nWidth, W);
  ASSERT_EQ(g.m_nHeight, H);
  int unknown = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t p = size_t(y) * cut.m_nStride + x;
      const float terminal = g.m_pNodes[size_t(y) * g.m_nStride + x].fTerminal;
      switch (grabcut_kit::Trimap(cut, x, y)) {
        case engutil::TRIMAP_UNKNOWN: {
          const float pb = cut.m_pBackgroundGmm->GetDifference(cut.m_pfBlue[p], cut.m_pfGreen[p], cut.m_pfRed[p]);
          const float pf = cut.m_pForegroundGmm->GetDifference(cut.m_pfBlue[p], cut.m_pfGreen[p], cut.m_pfRed[p]);
          const float source = float(-std::log(double(pb))), sink = float(-std::log(double(pf)));
          ASSERT_EQ(terminal, source - sink) << x << "," << y;
          ++unknown;
          break;
        }
        case engutil::TRIMAP_FOREGROUND: ASSERT_EQ(terminal, 401.0f) << x << "," << y; break;
        case engutil::TRIMAP_BACKGROUND: ASSERT_EQ(terminal, -401.0f) << x << "," << y; break;
        default: ASSERT_EQ(terminal, 0.0f) << x << "," << y;
      }
    }
  EXPECT_GT(unknown, 500);
}

}  // namespace
