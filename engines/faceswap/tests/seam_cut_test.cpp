// The seam cut between two aligned images: terminal weights from the alpha
// map, arcs from the difference map, the cut along a valley of small
// differences and its cost, the boundary factor of the cost, the debug
// files and their numbers, refused images and buffers that cannot be had
// (FailingAlloc).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "engutil/image/QvImage.h"
#include "engutil/segmentation/ImageGraph.h"
#include "faceswap/models/seamcut/ImageSeamCut.h"

namespace {

using engutil::ImageGraph;
using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvSize;
using yoska::ImageSeamCut;

QvImagePtr Image(int w, int h, int channels, uint8_t value) {
  QvImagePtr image(engutil::qvCreateImage(QvSize{w, h}, 8, channels));
  std::memset(image->imageData, value, size_t(image->rowStride) * size_t(h));
  return image;
}

uint8_t& At(QvImage* image, int x, int y, int c = 0) {
  return image->imageData[y * image->rowStride + x * image->channels + c];
}

// Two images, both masks 255, the alpha map `alpha`.
struct Pair {
  Pair(int w, int h, uint8_t alpha)
      : src(Image(w, h, 3, 100)), dst(Image(w, h, 3, 100)), srcValid(Image(w, h, 1, 255)),
        dstValid(Image(w, h, 1, 255)), alpha(Image(w, h, 1, alpha)) {}
  void Initialize(ImageSeamCut& cut, const char* dumpDir = nullptr) const {
    cut.Initialize(src.get(), srcValid.get(), dst.get(), dstValid.get(), dumpDir);
  }
  QvImagePtr src, dst, srcValid, dstValid, alpha;
};

float DiffAt(const ImageSeamCut& cut, int x, int y) { return cut.m_pDiff[y * cut.m_nPlaneStride + x]; }

TEST(ImageSeamCut, TerminalWeightsFromTheAlphaMap) {
  struct Case {
    uint8_t alpha, srcMask;
    bool valid;
    float terminal, flow;  // source - sink and min(source, sink)
  } cases[] = {{128, 255, true, 0.0f, 8.065071f},
               {255, 255, true, 2048.5281f, 0.0f},
               {0, 255, true, -2048.5281f, 0.0f},
               {64, 255, true, -8.065071f, 4.0325355f},
               {255, 254, false, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << int(c.alpha) << " mask " << int(c.srcMask));
    Pair pair(3, 2, c.alpha);
    At(pair.srcValid.get(), 1, 1) = c.srcMask;
    // Every other pixel's mask 254: only (1, 1) can take weights.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        if (x != 1 || y != 1) At(pair.dstValid.get(), x, y) = 254;
    ImageSeamCut cut;
    pair.Initialize(cut);
    ImageGraph graph;
    ASSERT_TRUE(graph.Initialize(3, 2));
    cut.AssignNodeWeight(graph, pair.alpha.get());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(graph.IsNodeValid(i % 3, i / 3), i == 4 && c.valid) << i;
    EXPECT_NEAR(graph.m_pNodes[4].fTerminal, c.terminal, 1e-5f);
    EXPECT_NEAR(graph.m_fFlow, c.flow, 1e-5f);
  }
}

// Arcs start only where both masks are set, with the same weight both ways,
// and may lead outside them (D 0.1875 there).
TEST(ImageSeamCut, ArcWeightsFromTheDifferenceMap) {
  Pair pair(4, 3, 128);
  At(pair.dst.get(), 1, 1, 2) = 100 + 51;  // channel 2 differs by 0.2
  At(pair.dstValid.get(), 3, 1) = 0;
  ImageSeamCut cut;
  pair.Initialize(cut);
  EXPECT_NEAR(DiffAt(cut, 1, 1), 0.04f, 1e-6f);
  EXPECT_EQ(DiffAt(cut, 3, 1), 0.1875f);
  EXPECT_EQ(DiffAt(cut, 0, 0), 0.0f);
  ImageGraph graph;
  ASSERT_TRUE(graph.Initialize(4, 3));
  cut.AssignArcWeight(graph);
  EXPECT_NEAR(graph.GetArcWeight(1, 1, 3), 0.04f * 50.0f, 1e-5f);   // right
  EXPECT_NEAR(graph.GetArcWeight(2, 1, 7), 0.04f * 50.0f, 1e-5f);   // and back
  EXPECT_NEAR(graph.GetArcWeight(2, 2, 0), 0.04f * 35.355339f, 1e-5f);  // up-left into it
  EXPECT_NEAR(graph.GetArcWeight(2, 1, 3), 0.1875f * 50.0f, 1e-5f);  // into the pixel outside
  for (int d = 0; d < 4; ++d) EXPECT_EQ(graph.GetArcWeight(3, 1, d), 0.0f) << d;  // none from it
}

// Identical images: no arc carries anything, so each pixel follows its own
// preference; a pixel where a mask is not 255 comes out 0.
TEST(ImageSeamCut, IdenticalImagesFollowTheAlphaMap) {
  const uint8_t alphas[] = {1, 127, 128, 129, 254, 255};
  Pair pair(24, 20, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x) At(pair.alpha.get(), x, y) = alphas[(x + y) % 6];
  At(pair.dstValid.get(), 5, 5) = 254;
  At(pair.alpha.get(), 5, 5) = 255;
  std::vector<uint8_t> before;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x) before.push_back(At(pair.alpha.get(), x, y));
  ImageSeamCut cut;
  pair.Initialize(cut);
  float cost = -1.0f;
  cut.GetBestCut(pair.alpha.get(), &cost, nullptr);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x) {
      const bool source = before[size_t(y * 24 + x)] > 128 && !(x == 5 && y == 5);
      ASSERT_EQ(At(pair.alpha.get(), x, y), source ? 255 : 0) << x << "," << y;
    }
  EXPECT_EQ(cost, 0.0f);
}

// Column 0 fixed to the source, column 59 to the other side, no preference
// between: the seam runs through the valley of small differences at columns
// 23 and 24, and its cost is the residual across it (the arcs back from the
// other side, twice their weight once the cut is saturated).
TEST(ImageSeamCut, SeamFollowsTheValleyAndCostsTheResidualAcrossIt) {
  const int w = 60, h = 40;
  Pair pair(w, h, 128);
  for (int y = 0; y < h; ++y) {
    At(pair.alpha.get(), 0, y) = 255;
    At(pair.alpha.get(), w - 1, y) = 0;
    for (int x = 0; x < w; ++x) {
      const bool valley = x == 23 || x == 24;
      At(pair.src.get(), x, y, 0) = x < w / 2 ? 200 : 20;  // left blue, right red
      At(pair.src.get(), x, y, 2) = x < w / 2 ? 20 : 200;
      for (int c = 0; c < 3; ++c) At(pair.dst.get(), x, y, c) = At(pair.src.get(), x, y, c);
      // D = 0.01 in the valley, 0.06 elsewhere (one channel apart).
      At(pair.dst.get(), x, y, 1) = uint8_t(At(pair.src.get(), x, y, 1) + (valley ? 25.5 : 62.46));
    }
  }
  ImageSeamCut cut;
  pair.Initialize(cut);
  const float dv = DiffAt(cut, 23, 0) + DiffAt(cut, 24, 0);
  ASSERT_NEAR(dv, 0.02f, 1e-3f);
  float cost = -1.0f;
  cut.GetBestCut(pair.alpha.get(), &cost, nullptr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(At(pair.alpha.get(), x, y), x <= 23 ? 255 : 0) << x << "," << y;
  // Every boundary pixel has D <= 0.08: factor 1.
  EXPECT_NEAR(cost, float(h - 1) * 2.0f * dv * 35.355339f, 1e-3f);
}

TEST(ImageSeamCut, BoundaryFactor) {
  const struct {
    float mean, factor;
  } cases[] = {{0.0f, 1.0f}, {0.03f, 1.0f}, {0.065f, 2.0f}, {0.1f, 3.0f}, {0.5f, 3.0f}};
  for (const auto& c : cases) EXPECT_NEAR(ImageSeamCut::BoundaryFactor(c.mean), c.factor, 1e-5f) << c.mean;
}

// A crafted boundary: labels 255 but at the centre of a 40 x 40 grid, so the
// boundary is the frame (156 pixels) and the centre's four neighbours; the
// eight arcs around the centre carry 1 each. D on k frame pixels sets the
// mean of D / 0.08 over the 160 boundary pixels.
TEST(ImageSeamCut, CostFactorFromTheDifferenceAlongTheBoundary) {
  const struct {
    int k;
    float d, cost;
  } cases[] = {{0, 0.0f, 8.0f}, {20, 0.08f, 8.0f}, {8, 0.104f, 16.0f}, {20, 0.08001f, 24.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.k << " at " << c.d);
    Pair pair(40, 40, 255);
    At(pair.alpha.get(), 20, 20) = 0;
    ImageSeamCut cut;
    pair.Initialize(cut);
    for (int i = 0; i < c.k; ++i) cut.m_pDiff[i] = c.d;  // row 0
    ImageGraph graph;
    ASSERT_TRUE(graph.Initialize(40, 40));
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) graph.SetNodeWeight(x, y, 1.0f, 0.0f);
    for (int d = 0; d < 8; ++d) graph.SetArcWeight(20, 20, d, 1.0f, 1.0f);
    float total = -1.0f, mean = -1.0f;
    cut.EvaluateSeamCutCost(pair.alpha.get(), graph, total, mean);
    EXPECT_NEAR(total, c.cost, 1e-4f);
    EXPECT_NEAR(mean, c.cost / 8.0f, 1e-5f);
  }
}

std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(ImageSeamCut, DebugFilesAndTheirNumbers) {
  char folder[] = "/tmp/seamcut_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  Pair pair(20, 18, 128);
  At(pair.alpha.get(), 0, 0) = 255;
  ImageSeamCut cut;
  pair.Initialize(cut);
  const int first = ImageSeamCut::m_dump_label.load();
  cut.GetBestCut(pair.alpha.get(), nullptr, nullptr);
  EXPECT_EQ(ImageSeamCut::m_dump_label.load(), first + 1);
  EXPECT_TRUE(Files(folder).empty());
  pair.Initialize(cut, folder);
  cut.GetBestCut(pair.alpha.get(), nullptr, folder);
  const std::string n = std::to_string(first + 1);
  const std::set<std::string> expected = {"dump" + n + "_0_src_img.png",          "dump" + n + "_1_dst_img.png",
                                          "dump" + n + "_2_valid_src_img.png",    "dump" + n + "_3_valid_dst_img.png",
                                          "dump" + n + "_4_cut_alpha_map.png",    "dump" + n + "_5_cut_result_map.png",
                                          "dump" + n + "_6_difference_img.png"};
  EXPECT_EQ(Files(folder), expected);
  EXPECT_EQ(ImageSeamCut::m_dump_label.load(), first + 2);
  std::filesystem::remove_all(folder);
}

// What Initialize refuses and what it cannot allocate leave the object
// empty; GetBestCut then writes nothing but the cost 0.
TEST(ImageSeamCut, RefusedImagesAndMissingBuffersLeaveTheObjectEmpty) {
  const std::function<void(Pair&)> refusals[] = {
      [](Pair& p) { p.src = Image(6, 5, 1, 0); },
      [](Pair& p) { p.dst = Image(7, 5, 3, 0); },
      [](Pair& p) { p.dst->rowStride -= 1; },
      [](Pair& p) { p.srcValid = Image(6, 4, 1, 255); },
      [](Pair& p) { p.dstValid = Image(6, 5, 3, 255); },
      [](Pair& p) { p.srcValid.reset(); },
  };
  auto expectEmpty = [](ImageSeamCut& cut) {
    EXPECT_EQ(cut.m_pDiff, nullptr);
    EXPECT_EQ(cut.m_pSrcValid, nullptr);
    EXPECT_EQ(cut.m_nWidth, 0);
    QvImagePtr alpha = Image(6, 5, 1, 77);
    float cost = -1.0f;
    cut.GetBestCut(alpha.get(), &cost, nullptr);
    EXPECT_EQ(cost, 0.0f);
    EXPECT_EQ(At(alpha.get(), 3, 3), 77);
  };
  for (size_t i = 0; i < std::size(refusals); ++i) {
    SCOPED_TRACE(i);
    Pair pair(6, 5, 128);
    refusals[i](pair);
    ImageSeamCut cut;
    pair.Initialize(cut);
    expectEmpty(cut);
    cut.Uninitialize();
    cut.Uninitialize();
  }
  // Each of the seven planes and the two mask copies failing in turn.
  for (int call = 0; call < 9; ++call) {
    SCOPED_TRACE(testing::Message() << "allocation " << call);
    Pair pair(6, 5, 128);
    ImageSeamCut cut;
    failalloc::FailAfter(call);
    pair.Initialize(cut);
    EXPECT_TRUE(failalloc::Failed());
    failalloc::FailNone();
    expectEmpty(cut);
  }
  // An alpha map smaller than the object.
  Pair pair(6, 5, 128);
  ImageSeamCut cut;
  pair.Initialize(cut);
  QvImagePtr small = Image(5, 5, 1, 9);
  float cost = -1.0f;
  cut.GetBestCut(small.get(), &cost, nullptr);
  EXPECT_EQ(cost, 0.0f);
  EXPECT_EQ(At(small.get(), 2, 2), 9);
}

}  // namespace
