// Profile matching: type-word decoding, the whisker's direction and
// samples, the one- and two-dimensional searches with their tie rule, the
// distances, the gradient matrix, and the stand-alone steps against the
// search that runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engutil/shapemodel/AsmProfile.h"

namespace engutil {
namespace {

using engutil::qvCreateImage;
using engutil::qvReleaseImage;
using engutil::QvSize;

// An 8-bit grey image whose pixel (row, col) is f(row, col).
template <typename F>
QvImage* Grey(int w, int h, F f) {
  QvImage* img = qvCreateImage(QvSize{w, h}, 8, 1);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) img->imageData[r * img->rowStride + c] = static_cast<unsigned char>(f(r, c));
  }
  return img;
}

struct ImageHolder {
  QvImage* img;
  ~ImageHolder() { qvReleaseImage(&img); }
};

// Level 0 of a model whose landmark `iPoint` has the given mean profile and
// dense matrix (or, with a null dense, the sparse elements); the model frees
// the matrices.
void SetLandmark(tAsmModel& model, int iPoint, uint32_t spec, const std::vector<double>& mean, TqMat* dense,
                 const tSparseMat& sparse = {}) {
  tAsmLev& lev = model.AsmLevs[0];
  if (lev.Profs.empty()) {
    lev.Profs.assign(68, std::vector<TqMat*>(1, nullptr));
    lev.Covars.assign(68, std::vector<TqMat*>(1, nullptr));
    lev.SparseCovars.assign(68, std::vector<tSparseMat>(1));
    lev.ProfSpecs.assign(68, 0x41u);
  }
  TqMat* m = tqmAlloc(static_cast<int32_t>(mean.size()), 1);
  for (size_t i = 0; i < mean.size(); ++i) m->data[i] = mean[i];
  tqmFree(&lev.Profs[iPoint][0]);
  tqmFree(&lev.Covars[iPoint][0]);
  lev.Profs[iPoint][0] = m;
  lev.ProfSpecs[iPoint] = spec;
  if (dense != nullptr) {
    lev.Covars[iPoint][0] = dense;
  } else {
    lev.Covars[iPoint][0] = tqmAlloc(1, 1);  // the sparse form's placeholder
    lev.Covars[iPoint][0]->data[0] = 0;
    lev.SparseCovars[iPoint][0] = sparse;
  }
}

// The mean profile of a step edge at the landmark: one spike of 17
// samples, normalised to a mean absolute value of 1.
std::vector<double> StepEdgeMean() {
  std::vector<double> mean(17, 0);
  mean[8] = 17;
  return mean;
}

TqMat* Identity(int n) {
  TqMat* m = tqmAlloc(n, n);
  tqZero(m);
  for (int i = 0; i < n; ++i) m->data[i * n + i] = 1;
  return m;
}

TEST(AsmProfile, TypeWords) {
  struct Case {
    uint32_t spec;
    int subProfiles;
    int width49;  // nGetProfWidth(49, spec)
  };
  const Case cases[] = {
      {0x41, 1, 49}, {0x80000041, 1, 7}, {0xFF41, 2, 49}, {0xFFFF41, 3, 49}, {0x80FF0041, 1, 7}, {0x8000FF41, 2, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nSubProfsForProfSpec(c.spec), c.subProfiles) << std::hex << c.spec;
    EXPECT_EQ(nGetProfWidth(49, c.spec), c.width49) << std::hex << c.spec;
  }
  EXPECT_EQ(nGetProfWidth(50, 0x80000041), 7);
  EXPECT_EQ(GetSubProfSpec(0x80030201, 0), 0x80000001u);
  EXPECT_EQ(GetSubProfSpec(0x80030201, 1), 0x80000002u);
  EXPECT_EQ(GetSubProfSpec(0x80030201, 2), 0x80000003u);
  EXPECT_EQ(GetSubProfSpec(0x80030201, 4), 0x80000001u);  // shift taken modulo 32

  tAsmModel model;
  SetLandmark(model, 5, 0x80000041, std::vector<double>(25, 0), Identity(25));
  EXPECT_EQ(nGetProfWidthFromModel(5, 0, model.AsmLevs[0]), 5);
  EXPECT_EQ(nGetProfWidthFromModel(5, 1, model.AsmLevs[0]), 0);
  EXPECT_EQ(nGetProfWidthFromModel(70, 0, model.AsmLevs[0]), 0);
}

TEST(AsmProfile, WhiskerDirection) {
  QvPoint2D32f shape[68] = {};
  // Landmark 1 unused: landmark 2 takes 0 and 3 as neighbours.
  shape[0] = {10, 10};
  shape[2] = {20, 10};
  shape[3] = {30, 20};
  double dx = 0, dy = 0;
  GetProfStepSize(dx, dy, shape, 2, 0, gLandTab, false);
  {
    const double r = 1 / std::sqrt(2.0);
    const double sx = 1 + r, sy = r;  // unit(0 -> 2) + unit(2 -> 3)
    // Normal (sy, -sx), its larger component scaled to 1.
    EXPECT_NEAR(dx, sy / sx, 1e-12);
    EXPECT_EQ(dy, -1);
  }
  // The explicit table: landmark 0 runs from 21 to 1, whatever is in between.
  shape[21] = {0, 20};
  shape[1] = {20, 0.5f};
  GetProfStepSize(dx, dy, shape, 0, 0, gLandTab, true);
  QvPoint2D64d v;
  GetBisector(v, {0, 20}, {10, 10}, {20, 0.5}, 0);
  const double big = std::fmax(std::fabs(v.x), std::fabs(v.y));
  EXPECT_DOUBLE_EQ(dx, v.x / big);
  EXPECT_DOUBLE_EQ(dy, v.y / big);
  EXPECT_TRUE(std::fabs(dx) == 1 || std::fabs(dy) == 1);
  // Neighbours that cancel: the whisker runs along unit(P - Pprev).
  QvPoint2D64d back;
  GetBisector(back, {5, 10}, {10, 10}, {5, 10}, 0);
  EXPECT_EQ(back.x, 1);
  EXPECT_EQ(back.y, 0);
  // At a quarter turn the whisker lies along the averaged tangent.
  GetBisector(back, {0, 0}, {10, 0}, {20, 0}, M_PI / 2);
  EXPECT_NEAR(back.x, 1, 1e-12);
  EXPECT_NEAR(back.y, 0, 1e-12);
  // A landmark with no other used landmark has no direction.
  QvPoint2D32f lone[68] = {};
  lone[7] = {3, 4};
  GetProfStepSize(dx, dy, lone, 7, 0, gLandTab, false);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
}

// A landmark at centred (x, y) on a vertical contour: its whisker is
// horizontal, pointing to +x.
void VerticalContour(QvPoint2D32f* shape, float x, float y) {
  shape[9] = {x, y - 10};
  shape[10] = {x, y};
  shape[11] = {x, y + 10};
}

TEST(AsmProfile, WhiskerSamplesRepeatTheBorder) {
  ImageHolder ramp{Grey(64, 32, [](int, int c) { return 3 * c; })};
  QvPoint2D32f shape[68] = {};
  VerticalContour(shape, -32, 0.25f);  // column 0
  TqMat* out = tqmAlloc(50, 50);
  int widthOut = 0;
  PrepareProf1D(ramp.img, shape, 0x41, gLandTab, 10, 23, widthOut, 0, 0, false, out);
  EXPECT_EQ(widthOut, 23);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(out->data[i], i <= 11 ? 0 : 3) << i;
  // Moved sideways by 2 (along -y at a whisker of (1, 0)): rows differ, the
  // ramp does not.
  PrepareProf1D(ramp.img, shape, 0x41, gLandTab, 10, 23, widthOut, 0, 2, false, out);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(out->data[i], i <= 11 ? 0 : 3) << i;
  tqmFree(&out);
}

TEST(AsmProfile, OneDimensionalSearch) {
  const int w = 64, h = 32, edgeCol = 40;
  const std::vector<double> mean = StepEdgeMean();
  struct Case {
    const char* name;
    int landmarkCol;
    bool flat;
    int want;
  };
  const Case cases[] = {
      {"edge 2 pixels ahead", edgeCol - 2, false, 2},
      {"edge 1 pixel behind", edgeCol + 1, false, -1},
      {"flat: the largest offset", edgeCol, true, 3},
  };
  for (const Case& c : cases) {
    ImageHolder img{Grey(w, h, [&](int, int col) { return c.flat ? 90 : (col >= edgeCol ? 200 : 50); })};
    tAsmModel model;
    SetLandmark(model, 10, 0x41, mean, Identity(17));
    QvPoint2D32f shape[68] = {};
    VerticalContour(shape, static_cast<float>(c.landmarkCol - w / 2), 3);
    tSearchImages images;
    images.Img = img.img;
    int ix = 99, iy = 99;
    FindBestMatchingProf(ix, iy, 10, shape, gLandTab, 3, images, model.AsmLevs[0], 1000, 0, false, 1);
    EXPECT_EQ(ix, c.want) << c.name;
    EXPECT_EQ(iy, 0) << c.name;
  }
}

// Two-dimensional search on a hand-made gradient matrix and one-cell
// patches: a positive cell matches the mean exactly, a negative one lies at
// distance 4 (after the sigmoid, +-1 / 1.1 with scale 10), a zero cell
// gives a distance that is not a number.
class TwoDimensional : public testing::Test {
 protected:
  static constexpr int kW = 9, kH = 9;
  void SetUp() override {
    SetLandmark(model, 4, 0x80000041, {1 / 1.1}, nullptr, {{0, 2, -9999}, {0, 0, 1}});
    grad = tqmAlloc(kH, kW);
    images.Grads.push_back(grad);
    shape[4] = {0.2f, 0.3f};  // cell column kW/2 - ix, row kH/2 - 1 + iy
  }
  void Cells(double all, std::vector<std::pair<int, int>> positive, double value = 1) {
    FillGslMatElem(grad, all, 0, 0, kH, kW);
    for (auto [ix, iy] : positive) tqmSet(grad, kH / 2 - 1 + iy, kW / 2 - ix, value);
  }
  void Search(int& ix, int& iy) {
    FindBestMatchingProf(ix, iy, 4, shape, gLandTab, 2, images, model.AsmLevs[0], 10, 0, false, 1);
  }
  tAsmModel model;
  tSearchImages images;
  TqMat* grad = nullptr;
  QvPoint2D32f shape[68] = {};
};

TEST_F(TwoDimensional, TieRule) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> minima;
    int wantX, wantY;
  };
  const Case cases[] = {
      {"(-1, 1) then (1, 1): 1 & 1 > 0 keeps the first", {{-1, 1}, {1, 1}}, -1, 1},
      {"(1, 1) then (1, 2): 1 & 2 = 0 takes the later", {{1, 1}, {1, 2}}, 1, 2},
      {"(-2, -2) then (2, 2)", {{-2, -2}, {2, 2}}, -2, -2},
      {"(1, -1) then (2, 0): both <= 0 take the later", {{1, -1}, {2, 0}}, 2, 0},
  };
  for (const Case& c : cases) {
    Cells(-1, c.minima);
    int ix = 99, iy = 99;
    Search(ix, iy);
    EXPECT_EQ(ix, c.wantX) << c.name;
    EXPECT_EQ(iy, c.wantY) << c.name;
  }
}

TEST_F(TwoDimensional, NotANumberNeverWins) {
  // Zero cells everywhere but one negative candidate: it wins at distance 4.
  Cells(0, {{2, -1}}, -5);
  int ix = 99, iy = 99;
  Search(ix, iy);
  EXPECT_EQ(ix, 2);
  EXPECT_EQ(iy, -1);
  double prof[1];
  Get2dProf(prof, 1, 0x80000041, 0, images.Grads, shape, 4, 0, 0, 1, 10, 1);
  EXPECT_TRUE(std::isnan(prof[0]));
  Cells(0, {});
  Search(ix, iy);
  EXPECT_EQ(ix, 0);
  EXPECT_EQ(iy, 0);
  // A null gradient slot reads as zeros.
  images.Grads[0] = nullptr;
  Search(ix, iy);
  EXPECT_EQ(ix, 0);
  images.Grads[0] = grad;
}

TEST_F(TwoDimensional, PatchCellsAndNormalisation) {
  for (int r = 0; r < kH; ++r) {
    for (int c = 0; c < kW; ++c) tqmSet(grad, r, c, 10 * r + c);
  }
  // Side 3 around column kW/2 + 0 - ix, row kH/2 - 0 - 1 + iy, for the
  // landmark at the top-left corner cell (0, 0) shifted by (ix, iy).
  shape[4] = {-4, 3};  // column 0, row 0
  double prof[9];
  Get2dProfFromGradMats(prof, 9, 0x80000041, 0, images.Grads, shape, 4, -1, 1, 3);
  // Centre column 1, row 1: the 3 x 3 block at rows 0..2, columns 0..2.
  const double block[9] = {0, 1, 2, 10, 11, 12, 20, 21, 22};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(prof[k], block[k]) << k;
  Get2dProfFromGradMats(prof, 9, 0x80000041, 0, images.Grads, shape, 4, 0, 0, 3);
  const double corner[9] = {0, 0, 0, 0, 0, 1, 0, 10, 11};  // outside reads 0
  for (int k = 0; k < 9; ++k) EXPECT_EQ(prof[k], corner[k]) << k;

  double p[4] = {1, -3, 0, 4};
  Normalize2d(p, 4, 0, 20, 2);
  const double s = 4 * 2 / 8.0;
  const double want[4] = {s / (s + 2), -3 * s / (3 * s + 2), 0, 4 * s / (4 * s + 2)};
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(p[k], want[k]) << k;
  double q[3] = {2, -4, 0};
  Normalize1d(q, 3, 0, 1);  // mean absolute value becomes 1
  EXPECT_DOUBLE_EQ(q[0], 1);
  EXPECT_DOUBLE_EQ(q[1], -2);
  double flat[3] = {1e-12, 0, 0};
  Normalize1d(flat, 3, 0, 1);
  EXPECT_EQ(flat[0], 1e-12);
}

TEST(AsmProfile, SparseForm) {
  // Marker, the diagonal (2, 3, 5), one off-diagonal pair A(0, 2) = 1.5.
  std::vector<double> triplets = {3, 3, -9999, 0, 0, 2, 1, 1, 3, 2, 2, 5, 0, 2, 1.5};
  TqMat mat{triplets.data(), 5, 3};
  EXPECT_TRUE(fSparseMat(&mat));
  tSparseMat elems = {{9, 9, 9}};
  CopyMatToSparseMat(elems, &mat);
  ASSERT_EQ(elems.size(), 5u);
  EXPECT_EQ(elems[0].Val, -9999);
  EXPECT_EQ(elems[0].iRow, 3);
  EXPECT_EQ(elems[4].iCol, 2);
  std::vector<double> dense = {2, 0, 1.5, 0, 3, 0, 1.5, 0, 5};
  TqMat denseMat{dense.data(), 3, 3};
  const double d[3] = {0.5, -1, 2};
  EXPECT_DOUBLE_EQ(Sparse_xAx(d, 3, elems), xAx(d, 3, &denseMat));
  const double byHand = 2 * 0.25 + 3 * 1 + 5 * 4 + 2 * 1.5 * 0.5 * 2;
  EXPECT_DOUBLE_EQ(xAx(d, 3, &denseMat), byHand);

  std::vector<double> other = {0, 0, -1, -1.7, 70000.9, 2.5};
  TqMat notMarked{other.data(), 2, 3};
  EXPECT_FALSE(fSparseMat(&notMarked));
  TqMat fourColumns{other.data(), 1, 4};
  EXPECT_FALSE(fSparseMat(&fourColumns));
  EXPECT_FALSE(fSparseMat(nullptr));
  CopyMatToSparseMat(elems, &notMarked);
  ASSERT_EQ(elems.size(), 2u);
  EXPECT_EQ(elems[1].iRow, -1);                                  // toward zero
  EXPECT_EQ(elems[1].iCol, static_cast<int16_t>(70000 - 65536));  // low 16 bits
  EXPECT_EQ(elems[1].Val, 2.5f);
  CopyMatToSparseMat(elems, nullptr);
  EXPECT_EQ(elems.size(), 2u);
}

TEST(AsmProfile, Gradients) {
  ImageHolder ramp{Grey(4, 4, [](int r, int c) { return 10 * r + 3 * c; })};
  std::vector<uint32_t> specs(68, 0x41u);
  std::vector<TqMat*> grads;
  EXPECT_TRUE(InitGradsIfNeeded(grads, specs, ramp.img, 68));
  EXPECT_TRUE(grads.empty());  // one-dimensional only: nothing built

  specs[30] = 0x80000041u;
  specs[50] = 0x80000041u;
  ASSERT_TRUE(InitGradsIfNeeded(grads, specs, ramp.img, 68));
  ASSERT_EQ(grads.size(), 1u);
  ASSERT_NE(grads[0], nullptr);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(grads[0]->data[r * 4 + c], r < 3 && c < 3 ? 13 : 0) << r << "," << c;
    }
  }
  tqmFree(&grads[0]);
  grads.clear();

  // Differing two-dimensional type words once ended the process: now a
  // message and a refusal, nothing built.
  specs[60] = 0x80000042u;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(InitGradsIfNeeded(grads, specs, ramp.img, 68));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ProfSpec not constant over all 2D profiles");
  EXPECT_TRUE(grads.empty());
  // Only the first nPoints type words count.
  EXPECT_TRUE(InitGradsIfNeeded(grads, specs, ramp.img, 60));
  ASSERT_EQ(grads.size(), 1u);
  tqmFree(&grads[0]);
  grads.clear();

  // Two sub-profiles: two slots, slot 1 left empty.
  tSearchImages images;
  ASSERT_TRUE(InitGrads(images.Grads, ramp.img, 0x8000FF41u));
  ASSERT_EQ(images.Grads.size(), 2u);
  EXPECT_NE(images.Grads[0], nullptr);
  EXPECT_EQ(images.Grads[1], nullptr);
  EXPECT_FALSE(InitGrads(grads, nullptr, 0x80000041u));
}

// The search's inline steps against the stand-alone ones: whisker, windows
// and distances, on random landmarks of a random image, dense and sparse.
TEST(AsmProfile, StepsAgreeWithTheSearch) {
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  ImageHolder img{Grey(80, 60, [&](int, int) { return next() % 256; })};
  for (int trial = 0; trial < 20; ++trial) {
    const bool sparse = trial % 2 == 1;
    const bool twoD = trial % 5 == 2;
    const uint32_t spec = twoD ? 0x80000041u : 0x41u;
    const int n = 9 + 2 * (trial % 3);
    std::vector<double> mean(n);
    for (double& m : mean) m = static_cast<double>(next() % 2000) / 1000.0 - 1;
    tAsmModel model;
    const int iPoint = static_cast<int>(next() % 68);
    tSparseMat elems = {{0, 2, -9999}};
    TqMat* dense = tqmAlloc(n, n);
    tqZero(dense);
    for (int i = 0; i < n; ++i) {
      const double v = 0.5 + static_cast<double>(next() % 100) / 100.0;
      dense->data[i * n + i] = v;
      elems.push_back({static_cast<int16_t>(i), static_cast<int16_t>(i), static_cast<float>(v)});
    }
    for (int i = 0; i + 2 < n; i += 3) {
      const float v = 0.25f;
      dense->data[i * n + i + 2] = dense->data[(i + 2) * n + i] = v;
      elems.push_back({static_cast<int16_t>(i), static_cast<int16_t>(i + 2), v});
    }
    if (sparse) {
      SetLandmark(model, iPoint, spec, mean, nullptr, elems);
      tqmFree(&dense);
    } else {
      SetLandmark(model, iPoint, spec, mean, dense);
    }
    QvPoint2D32f shape[68];
    for (QvPoint2D32f& p : shape) {
      p = {static_cast<float>(next() % 6000) / 100.0f - 30, static_cast<float>(next() % 4000) / 100.0f - 20};
    }
    tSearchImages images;
    images.Img = img.img;
    if (twoD) {
      ASSERT_TRUE(InitGrads(images.Grads, img.img, spec));
    }
    const int radius = 3, len = n + 2 * radius, vertical = twoD ? radius : 0;
    TqMat* whisker = tqmAlloc(50, 50);
    tqZero(whisker);
    int widthOut = 0;
    PrepareProf1D(img.img, shape, spec, gLandTab, iPoint, len, widthOut, 0, 0, trial % 4 == 0, whisker);
    int wantX = 0, wantY = 0;
    double best = 1.7976931348623157e308;
    for (int y = -vertical; y <= vertical; ++y) {
      for (int x = -radius; x <= radius; ++x) {
        const double d = GetProfDist(images, iPoint, x, y, len, model.AsmLevs[0], shape, 1000, whisker, 1);
        if ((x & y) <= 0 ? d <= best : d < best) {
          best = d;
          wantX = x;
          wantY = y;
        }
      }
    }
    tqmFree(&whisker);
    int ix = 99, iy = 99;
    FindBestMatchingProf(ix, iy, iPoint, shape, gLandTab, radius, images, model.AsmLevs[0], 1000, 0,
                         trial % 4 == 0, 1);
    EXPECT_EQ(ix, wantX) << trial;
    EXPECT_EQ(iy, wantY) << trial;
  }
}

// Models the readers refuse, met here too: nothing is sampled and the
// landmark stays.
TEST(AsmProfile, UnfitProfilesGiveNoMove) {
  ImageHolder img{Grey(64, 32, [](int, int c) { return c >= 40 ? 200 : 50; })};
  QvPoint2D32f shape[68] = {};
  VerticalContour(shape, 6, 3);
  tSearchImages images;
  images.Img = img.img;
  struct Case {
    const char* name;
    int n;
    bool denseOfWrongSize;
    bool elementOutside;
  };
  const Case cases[] = {
      {"2,600-element profile", 2600, false, false},
      {"dense matrix of another size", 17, true, false},
      {"sparse element outside", 17, false, true},
  };
  for (const Case& c : cases) {
    tAsmModel model;
    std::vector<double> mean(c.n, 0);
    mean[c.n / 2] = c.n;
    tSparseMat elems(c.n + 1, tSparseElem{0, 0, 1});
    if (c.elementOutside) elems.push_back({3, 17, 1});
    SetLandmark(model, 10, 0x41, mean, c.denseOfWrongSize ? Identity(16) : nullptr, elems);
    int ix = 99, iy = 99;
    FindBestMatchingProf(ix, iy, 10, shape, gLandTab, 3, images, model.AsmLevs[0], 1000, 0, false, 1);
    EXPECT_EQ(ix, 0) << c.name;
    EXPECT_EQ(iy, 0) << c.name;
    // The matrix checks hold for the distance step on its own as well.
    if (c.n == 17) {
      EXPECT_TRUE(std::isnan(GetProfDist(images, 10, 0, 0, 23, model.AsmLevs[0], shape, 1000, nullptr, 1)))
          << c.name;
    }
  }
  // The same landmark with a fitting profile moves.
  tAsmModel model;
  SetLandmark(model, 10, 0x41, StepEdgeMean(), Identity(17));
  int ix = 99, iy = 99;
  FindBestMatchingProf(ix, iy, 10, shape, gLandTab, 3, images, model.AsmLevs[0], 1000, 0, false, 1);
  EXPECT_EQ(ix, 2);
}

}  // namespace
}  // namespace engutil

namespace engutil {
namespace profile_windows {

// A copy of the rectangle [x0, x0 + w) x [y0, y0 + h) of img.
QvImage* Crop(const QvImage* img, int x0, int y0, int w, int h) {
  QvImage* out = qvCreateImage(QvSize{w, h}, 8, 1);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      out->imageData[r * out->rowStride + c] = img->imageData[(y0 + r) * img->rowStride + x0 + c];
  return out;
}

// Profile matching on a window of the level that holds the pixels the
// header names (one pixel round the whisker's or the patches' reach, the
// gradients' neighbour right and below) gives the whole level's distances
// and offsets; the cells of a patch outside the level still read 0.
TEST(AsmProfile, WindowsOfTheLevelMatchAsTheWholeLevel) {
  const int w = 61, h = 47, radius = 3;
  unsigned seed = 5;
  ImageHolder img{Grey(w, h, [&](int, int) { return (seed = seed * 1103515245u + 12345u) >> 24; })};
  std::vector<double> mean2d(25);
  for (double& m : mean2d) m = ((seed = seed * 1103515245u + 12345u) >> 24) / 128.0 - 1;
  tAsmModel model;
  SetLandmark(model, 10, 0x41, StepEdgeMean(), Identity(17));
  SetLandmark(model, 40, 0x80000041, mean2d, Identity(25));
  // Whisker: (17 + 2 r - 1) / 2 + 1 steps; patch: r + 2 cells and the
  // gradient's neighbour.
  const int reach1d = (17 + 2 * radius - 1) / 2 + 1, reach2d = radius + 2 + 1;
  // Landmarks inside, near each edge and past one.
  const QvPoint2D32f places[] = {{0.3f, -1.6f}, {-27.5f, 4.2f}, {26.6f, 20.1f}, {-10.2f, -22.7f}, {40, 3}};
  for (const QvPoint2D32f at : places) {
    QvPoint2D32f shape[68] = {};
    VerticalContour(shape, at.x, at.y);
    shape[39] = {at.x - 1, at.y + 8};
    shape[40] = at;
    shape[41] = {at.x + 1, at.y - 8};
    const int col = w / 2 + static_cast<int>(std::lround(at.x)), row = h / 2 - static_cast<int>(std::lround(at.y));
    for (const int reach : {reach1d, reach2d}) {
      const int x0 = std::clamp(col - reach - 1, 0, w - 1), x1 = std::clamp(col + reach + 1, 0, w - 1);
      const int y0 = std::clamp(row - reach - 1, 0, h - 1), y1 = std::clamp(row + reach + 1, 0, h - 1);
      ImageHolder window{Crop(img.img, x0, y0, x1 - x0 + 1, y1 - y0 + 1)};
      tSearchImages whole, part;
      whole.Img = img.img;
      part.Img = window.img;
      part.X0 = x0;
      part.Y0 = y0;
      part.Width = w;
      part.Height = h;
      const std::vector<uint32_t> specs = model.AsmLevs[0].ProfSpecs;
      ASSERT_TRUE(InitGradsIfNeeded(whole.Grads, specs, whole.Img, 68));
      ASSERT_TRUE(InitGradsIfNeeded(part.Grads, specs, part.Img, 68));
      const int landmark = reach == reach1d ? 10 : 40;
      int wx = 99, wy = 99, px = 98, py = 98;
      FindBestMatchingProf(wx, wy, landmark, shape, gLandTab, radius, whole, model.AsmLevs[0], 1000, 0, false, 1);
      FindBestMatchingProf(px, py, landmark, shape, gLandTab, radius, part, model.AsmLevs[0], 1000, 0, false, 1);
      EXPECT_EQ(px, wx) << at.x << ", " << at.y;
      EXPECT_EQ(py, wy) << at.x << ", " << at.y;
      if (landmark == 40) {
        // Every candidate's distance, not only the winner.
        for (int iy = -radius; iy <= radius; ++iy) {
          for (int ix = -radius; ix <= radius; ++ix) {
            const double a = GetProfDist(whole, 40, ix, iy, 0, model.AsmLevs[0], shape, 1000, nullptr, 1);
            const double b = GetProfDist(part, 40, ix, iy, 0, model.AsmLevs[0], shape, 1000, nullptr, 1);
            EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << at.x << ", " << at.y << " " << ix << ", " << iy;
          }
        }
      }
    }
  }
}

}  // namespace profile_windows
}  // namespace engutil
