// The matting colour model: its table, components and mixture, the
// histogram seeding and the hard-assignment learning; a mixture that cannot
// be had (FailingNew's operator new) leaves none.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "FailingNew.h"
#include "engutil/image/QvImage.h"
#include "selection/graphcut/MattingColorModel.h"

namespace {

using kelto::MattingColorModel;
using kelto::MattingGaussian;
using kelto::MattingGMM;

// A W x H image of `channels` bytes per pixel that releases itself.
struct Picture {
  Picture(int w, int h, int channels, uint8_t fill) : image(engutil::qvCreateImage({w, h}, 8, channels)) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * channels; ++x) image->imageData[size_t(y) * size_t(image->rowStride) + size_t(x)] = fill;
  }
  ~Picture() { engutil::qvReleaseImage(&image); }
  uint8_t* At(int x, int y) {
    return image->imageData + size_t(y) * size_t(image->rowStride) + size_t(x) * size_t(image->channels);
  }
  engutil::QvImage* image;
};

TEST(MattingColorModel, TableComponentsAndMixture) {
  const MattingGMM gmm(2, 3);
  const kelto::MattingExpTableLookup& table = gmm.m_ExpTable;
  const float last = std::exp(-13.9975f);
  for (const float x : {0.0f, 3.0f, std::numeric_limits<float>::infinity()}) EXPECT_EQ(table.Expf(x), 1.0f) << x;
  for (const float x : {-14.0f, -1e30f, -std::numeric_limits<float>::infinity()})
    EXPECT_NEAR(table.Expf(x), last, last * 1e-5f) << x;
  EXPECT_NEAR(table.Expf(-1.0f), std::exp(-1.0f), 0.003f);

  MattingGaussian g(3);
  EXPECT_FLOAT_EQ(g.m_fWeight, 1.0f / 3.0f);
  const float m4[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 8};
  float out[16];
  std::fill(out, out + 16, -7.0f);
  g.GetInverse(m4, out, 4);
  for (float v : out) EXPECT_EQ(v, -7.0f);
  EXPECT_EQ(MattingGaussian::GetDeterminant(m4, 4), 0.0f);
  const float m3[9] = {2, 0, 1, 0, 3, 0, 1, 0, 1};
  EXPECT_EQ(MattingGaussian::GetDeterminant(m3, 3), 3.0f);
  EXPECT_EQ(MattingGaussian::GetDeterminant(m3, 1), 2.0f);
  // The inverse scales by the stored determinant, not the source's.
  g.m_fDet = 6.0f;
  g.GetInverse3D(m3, out);
  EXPECT_FLOAT_EQ(out[0], 3.0f / 6.0f);
  EXPECT_FLOAT_EQ(out[2], -3.0f / 6.0f);
  EXPECT_FLOAT_EQ(out[8], 6.0f / 6.0f);

  // No sample: only the weight changes.
  g.m_pMean[0] = 0.25f;
  EXPECT_EQ(g.Update(), 0.0f);
  EXPECT_EQ(g.m_fWeight, 0.0f);
  EXPECT_EQ(g.m_pMean[0], 0.25f);
  EXPECT_EQ(g.m_fDet, 6.0f);
  // Two samples: mean, covariance with the ridge, its inverse, the shift.
  const float a[3] = {0.2f, 0.4f, 0.6f}, b[3] = {0.4f, 0.4f, 0.6f};
  g.AddFeature(a);
  g.AddFeature(b);
  const float shift = g.Update();
  EXPECT_FLOAT_EQ(g.m_pMean[0], 0.3f);
  EXPECT_NEAR(g.m_pCov[0], 0.01f + 0.001f, 1e-6f);
  EXPECT_NEAR(g.m_pCov[4], 0.001f, 1e-6f);
  EXPECT_NEAR(g.m_pCov[1], 0.0f, 1e-6f);
  EXPECT_NEAR(g.m_fDet, 0.011e-6f, 1e-9f);
  EXPECT_NEAR(g.m_pInvCov[0] * g.m_pCov[0], 1.0f, 1e-3f);
  EXPECT_NEAR(shift, std::sqrt(0.05f * 0.05f + 0.4f * 0.4f + 0.6f * 0.6f), 1e-5f);
  g.CleanSum();
  EXPECT_EQ(g.m_nCount, 0);
  EXPECT_EQ(g.m_pSumSq[0], 0.0f);
  EXPECT_FLOAT_EQ(g.m_pMean[0], 0.3f);

  // A mixture without samples: even weights, no shift. A determinant not
  // above 0 (here negative, whose root is NaN) gives a finite table value,
  // and the mixture's value leaves the component out.
  MattingGMM mixture(4, 3);
  EXPECT_EQ(mixture.UpdateGmm(), 0.0f);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(mixture.m_ppGaussians[k]->m_fWeight, 0.25f);
  const float x[3] = {0.5f, 0.5f, 0.5f};
  for (int k = 0; k < 4; ++k) mixture.m_ppGaussians[k]->m_fDet = k == 0 ? -1.0f : 0.0f;
  mixture.m_ppGaussians[0]->m_fSqrtDet = std::sqrt(-1.0f);
  EXPECT_NEAR(mixture.GetDifference(0, x), last, last * 1e-5f);
  EXPECT_EQ(mixture.GetDifference(0.5f, 0.5f, 0.5f), 0.0f);
  mixture.m_ppGaussians[1]->m_fWeight = 0.0f;
  EXPECT_EQ(mixture.GetDifference(1, x), 0.0f);
}

TEST(MattingColorModel, OneColourIsLearnedByOneComponent) {
  Picture image(8, 5, 3, 0), mask(8, 5, 1, 0);
  const uint8_t colour[3] = {200, 100, 30};
  int selected = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x) {
      std::copy(colour, colour + 3, image.At(x, y));
      if ((x + y) % 3 != 0) *mask.At(x, y) = 255, ++selected;
    }
  ASSERT_NE(selected % 5, 0);
  MattingColorModel model;
  ASSERT_TRUE(model.Initialize(image.image, mask.image));
  ASSERT_TRUE(model.IsInitialized());
  const MattingGMM& gmm = *model.m_pGMM;
  const MattingGaussian& g = *gmm.m_ppGaussians[0];
  EXPECT_EQ(g.m_fWeight, 1.0f);
  for (int k = 1; k < 5; ++k) EXPECT_EQ(gmm.m_ppGaussians[k]->m_fWeight, 0.0f);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(g.m_pMean[c], colour[c] / 255.0f, 1e-6f);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(g.m_pCov[i], i % 4 == 0 ? 0.001f : 0.0f, 1e-6f) << i;
  EXPECT_NEAR(model.Predict(colour), 31623.0f, 400.0f);
  const uint8_t far[3] = {0, 255, 255};
  EXPECT_LT(model.Predict(far), 1.0f);
  // More iterations from here keep it; the model released predicts 0.
  EXPECT_GT(model.EM_Optimize(image.image, mask.image), 0);
  EXPECT_TRUE(model.Learning(image.image, mask.image));
  EXPECT_EQ(gmm.m_ppGaussians[0]->m_fWeight, 1.0f);
  EXPECT_TRUE(model.Release());
  EXPECT_EQ(model.m_pGMM, nullptr);
  EXPECT_EQ(model.Predict(colour), 0.0f);
}

TEST(MattingColorModel, SeedingFromTheHistogram) {
  // Ten pixels of one colour and five components: four seeds at the
  // colour's bin (its centre plus half a bin), the fifth mean stays 0;
  // eleven pixels seed all five.
  const uint8_t colour[3] = {40, 130, 250};  // bins 1, 4, 7
  const float seed[3] = {(31.875f + 15.9375f) / 255.0f, (4 * 31.875f + 15.9375f) / 255.0f,
                         (7 * 31.875f + 15.9375f) / 255.0f};
  for (const int pixels : {10, 11}) {
    Picture image(pixels, 1, 3, 0), mask(pixels, 1, 1, 1);
    for (int x = 0; x < pixels; ++x) std::copy(colour, colour + 3, image.At(x, 0));
    MattingColorModel model;
    model.m_nMaxIterations = 0;
    ASSERT_TRUE(model.AllocateGMMModel());
    EXPECT_FALSE(model.InitializeGMM(image.image, mask.image));  // seeded, no iteration
    EXPECT_TRUE(model.IsInitialized());
    EXPECT_EQ(model.EM_Optimize(image.image, mask.image), 0);
    EXPECT_FALSE(model.Learning(image.image, mask.image));
    for (int k = 0; k < 5; ++k) {
      const bool seeded = k < (pixels == 10 ? 4 : 5);
      for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(model.m_pGMM->m_ppGaussians[k]->m_pMean[c], seeded ? seed[c] : 0.0f) << pixels << " " << k;
      EXPECT_FLOAT_EQ(model.m_pGMM->m_ppGaussians[k]->m_fWeight, 1.0f / 3.0f);
    }
  }
  // Black and the colour, two components: 11 and 10 pixels seed both in
  // bin order; 10 and 10 fill the quotas exactly, and only the colour's bin
  // passes the running sum's quota, which leaves the second unseeded.
  for (const int black : {11, 10}) {
    Picture image(11, 2, 3, 0), mask(11, 2, 1, 1);
    for (int x = 0; x < 11; ++x) std::copy(colour, colour + 3, image.At(x, 1));
    *mask.At(10, 1) = 0;
    if (black == 10) *mask.At(10, 0) = 0;
    MattingColorModel model;
    model.m_nComponents = 2;
    model.m_nMaxIterations = 0;
    ASSERT_TRUE(model.AllocateGMMModel());
    model.InitializeGMM(image.image, mask.image);
    const float* first = model.m_pGMM->m_ppGaussians[0]->m_pMean;
    const float* second = model.m_pGMM->m_ppGaussians[1]->m_pMean;
    EXPECT_FLOAT_EQ(first[0], black == 11 ? 15.9375f / 255.0f : seed[0]) << black;
    EXPECT_FLOAT_EQ(second[0], black == 11 ? seed[0] : 0.0f) << black;
  }
}

TEST(MattingColorModel, RefusalsAndEmptyMasks) {
  Picture image(6, 4, 3, 90), mask(6, 4, 1, 255), narrow(5, 4, 1, 255), grey(6, 4, 1, 90), empty(6, 4, 1, 0);
  MattingColorModel model;
  EXPECT_EQ(model.EM_Optimize(image.image, mask.image), -1);  // before any initialisation
  EXPECT_FALSE(model.Learning(image.image, mask.image));
  EXPECT_FALSE(model.M_Step());
  EXPECT_FALSE(model.E_Step(image.image, mask.image));  // no mixture
  EXPECT_FALSE(model.InitializeGMM(image.image, mask.image));
  EXPECT_EQ(model.Predict(image.At(0, 0)), 0.0f);
  struct Refused {
    const char* name;
    engutil::QvImage* image;
    engutil::QvImage* mask;
  };
  for (const Refused r : {Refused{"different widths", image.image, narrow.image},
                          Refused{"null mask", image.image, nullptr}, Refused{"null image", nullptr, mask.image},
                          Refused{"one channel", grey.image, mask.image}}) {
    ASSERT_TRUE(model.Initialize(image.image, mask.image));
    EXPECT_FALSE(model.Initialize(r.image, r.mask)) << r.name;
    EXPECT_FALSE(model.IsInitialized()) << r.name;
    EXPECT_NE(model.m_pGMM, nullptr) << r.name;  // the fresh mixture stays
    EXPECT_FALSE(model.E_Step(r.image, r.mask)) << r.name;
  }
  // An empty mask: initialised from nothing, zero means.
  EXPECT_TRUE(model.Initialize(image.image, empty.image));
  EXPECT_TRUE(model.IsInitialized());
  for (int k = 0; k < 5; ++k) EXPECT_EQ(model.m_pGMM->m_ppGaussians[k]->m_pMean[0], 0.0f);
  EXPECT_TRUE(model.Learning(image.image, empty.image));
  EXPECT_FALSE(model.E_Step(image.image, empty.image));
  EXPECT_TRUE(model.ReleaseGMMModel());
  EXPECT_EQ(model.EM_Optimize(image.image, mask.image), -1);
}

// Every allocation of a mixture failed in turn: no mixture, false, nothing
// leaked (the sanitiser's leak check), and the next allocation works.
TEST(MattingColorModel, AMixtureThatCannotBeHadLeavesNone) {
  MattingColorModel model;
  int failures = 0;
  for (int calls = 0; calls < 64; ++calls) {
    failnew::FailAfter(calls);
    const bool made = model.AllocateGMMModel();
    const bool failed = failnew::Failed();
    failnew::FailNone();
    if (!failed) {
      EXPECT_TRUE(made);
      break;
    }
    ++failures;
    EXPECT_FALSE(made) << calls;
    EXPECT_EQ(model.m_pGMM, nullptr) << calls;
  }
  EXPECT_GE(failures, 2 + 5 * 6);  // the table, the pointers, five components of five arrays each, the shifts
  Picture image(4, 4, 3, 10), mask(4, 4, 1, 1);
  EXPECT_TRUE(model.Initialize(image.image, mask.image));
}

}  // namespace
