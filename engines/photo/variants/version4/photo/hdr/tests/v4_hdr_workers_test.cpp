// The version-4 single-image HDR's workers: made on the first pool handed
// down, kept there; the manager's own pool under every processor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "HdrPictures.h"
#include "WithWorkers.h"
#include "engutil/host/CpuCount.h"
#include "photo/colour/ColorConvert.h"
#include "photo/hdr/single/BlockBasedAdjuster.h"
#include "photo/hdr/single/FrequencyBasedProcessor.h"
#include "photo/hdr/single/GuidedImageFilter.h"
#include "photo/hdr/single/SpatialBasedProcessor.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/variants/version4/photo/hdr/HDRManagerV4.h"

namespace {

using photo::PThreadPool;

// Every shell of `object` on `pool`.
template <typename Object>
void ExpectShellsOn(const Object& object, const PThreadPool* pool, const char* what) {
  // Without this check an object with no shells would pass the loop below unnoticed. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_GT(object.GetThreadCount(), 0) << what;
  for (int32_t k = 0; k < object.GetThreadCount(); ++k) EXPECT_EQ(object.GetShellPool(k), pool) << what << " " << k;
}

// A new object has no workers; the first pool makes one per suggested
// thread on it; a second is stored and the shells stay on the first.
template <typename Object, typename Inner>
void ExpectLazySetUp(const char* what, Inner&& inner) {
  WithWorkers set(3);
  // The pools are declared before the object, so they are destroyed after it and its shells never
  // outlive the pool they point to.
  PThreadPool p, q;
  p.CreateThread(2, 0);
  q.CreateThread(2, 0);
  Object object;
  EXPECT_EQ(object.GetThreadCount(), 0) << what;
  EXPECT_EQ(inner(object).GetThreadCount(), 0) << what << ", inner";
  object.SetThreadPool(&p);
  EXPECT_EQ(object.GetThreadCount(), engutil::g_cpu_count.GetSuggestedThreadNumber()) << what;
  ExpectShellsOn(object, &p, what);
  ExpectShellsOn(inner(object), &p, what);
  // The stored pool and the pool of the shells part ways here: GetThreadPool reports q, while each
  // shell still reports p. Code that swaps pools must not expect existing shells to move.
  object.SetThreadPool(&q);
  EXPECT_EQ(object.GetThreadPool(), &q) << what;
  EXPECT_EQ(inner(object).GetThreadPool(), &q) << what << ", inner";
  ExpectShellsOn(object, &p, what);
  ExpectShellsOn(inner(object), &p, what);
}

// For the first two types the inner object is the object itself. For the two processors it is the
// nested worker owner, which shows that the pool is handed down. The lambdas spell out reference
// return types because a deduced one would return a copy, and the checks would then look at the
// wrong object.
TEST(V4HdrWorkers, MadeOnTheFirstPoolAndKeptThere) {
  ExpectLazySetUp<photo::BlockBasedAdjuster>("block adjuster",
                                              [](photo::BlockBasedAdjuster& a) -> photo::BlockBasedAdjuster& { return a; });
  ExpectLazySetUp<photo::GuidedImageFilter>("guided filter",
                                             [](photo::GuidedImageFilter& f) -> photo::GuidedImageFilter& { return f; });
  ExpectLazySetUp<photo::SpatialBasedProcessor>(
      "glow processor", [](photo::SpatialBasedProcessor& s) -> photo::BlockBasedAdjuster& { return s.Adjuster(); });
  ExpectLazySetUp<photo::FrequencyBasedProcessor>(
      "edge processor",
      [](photo::FrequencyBasedProcessor& f) -> const photo::GuidedImageFilter& { return f.Filter().Filter(); });
}

// No pool is set by hand here: the manager's constructor alone must leave its processors with
// shells on its own pool.
TEST(V4HdrManager, ItsPoolIsThePoolOfEveryProcessor) {
  WithWorkers set(3);
  photo::HDRManagerV4 m;
  EXPECT_EQ(m.Pool().m_nThreadCount, 3);
  EXPECT_EQ(m.Pool().m_nQueueSize, 6);
  photo::HDRManager& pipeline = m.Pipeline();
  ExpectShellsOn(pipeline.Spatial(), &m.Pool(), "glow processor");
  ExpectShellsOn(pipeline.Spatial().Adjuster(), &m.Pool(), "block adjuster");
  ExpectShellsOn(pipeline.Frequency(), &m.Pool(), "edge processor");
  ExpectShellsOn(pipeline.Frequency().Filter().Filter(), &m.Pool(), "guided filter");
  m.InitlializeThreadPool();  // threads there: nothing changes
  EXPECT_EQ(m.Pool().m_nThreadCount, 3);
}

// Setter values differ from one another, so a setter wired to the wrong field is caught. They are
// read back from the pipeline's record, and the edge balance and glow values also from further
// places that hold them.
TEST(V4HdrManager, RecordReachesThePipeline) {
  photo::HDRManagerV4 m;
  m.SetHDRGlowStrength(40);
  m.SetHDRGlowRadius(6);
  m.SetHDRGlowBalance(20);
  m.SetHDREdgeStrength(1.5f);
  m.SetHDREdgeRadius(3);
  m.SetHDREdgeBalance(-30);
  const HDRInternalParameter& p = m.Pipeline().GetInternalParameter();
  EXPECT_EQ(p.glowStrength, 40);
  EXPECT_EQ(p.glowRadius, 6);
  EXPECT_EQ(p.glowBalance, 20);
  EXPECT_EQ(p.edgeStrength, 1.5f);
  EXPECT_EQ(p.edgeRadius, 3);
  EXPECT_EQ(p.edgeBalance, -30);
  EXPECT_EQ(m.GetInternalParameter().edgeBalance, -30);
  EXPECT_EQ(m.Pipeline().Spatial().Adjuster().GetGlowRadius(), 6);
  // The adjuster keeps the glow strength on a scale of its own: 40 in the record arrives as 2.0.
  EXPECT_FLOAT_EQ(m.Pipeline().Spatial().Adjuster().GetGlowStrength(), 2.0f);
  // Starts at -1 so that an output left unwritten fails. For 6000 x 4000 the shorter side counts:
  // 4000 / 2400 x 3 is 5, and twice that is 10.
  int32_t padding = -1;
  m.QueryNecessaryPaddingSize(padding, 6000, 4000);
  EXPECT_EQ(padding, 10);  // twice nearest(4000 / 2400 x 3)

  // A record laid out by a caller: the edge balance at byte 40, past the
  // reserved bytes, reaches the edge step.
  HDRInternalParameterV4 defaults;
  unsigned char bytes[sizeof(HDRInternalParameterV4)];
  // Starting from a default record keeps the fields not overwritten below at valid values.
  std::memcpy(bytes, &defaults, sizeof(bytes));
  const int32_t balance = 45;
  std::memcpy(bytes + 40, &balance, 4);
  bytes[36] = bytes[37] = 1;
  HDRInternalParameterV4 laidOut;
  std::memcpy(&laidOut, bytes, sizeof(bytes));
  m.SetInternalParameter(laidOut);
  // The balance was -30 before this record was set, so 45 can only come from byte 40.
  EXPECT_EQ(m.Pipeline().GetInternalParameter().edgeBalance, 45);
}

// Glow strength 0 (the default): every curve entry is (k + 1) / 20.47, so
// a flat grey's lightness L becomes (nearest(20.47 L) + 1) / 20.47.
TEST(V4HdrManager, GlowStrengthZeroLiftsAFlatGreyOneBin) {
  photo::HDRManagerV4 m;
  HDRInternalParameterV4 record;
  // With the edge step off, the lightness change measured below is that of the glow curve.
  record.edgeEnabled = false;
  m.SetInternalParameter(record);
  for (uint16_t grey : {uint16_t(6000), uint16_t(30000), uint16_t(52000)}) {
    hdrtest::Picture p(40, 30, 1);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) p.At(x, y)[0] = p.At(x, y)[1] = p.At(x, y)[2] = grey;
    // GetImage writes its result into the pixels of p, so the input has to be copied first for the
    // comparison.
    const hdrtest::Picture before = p;
    ASSERT_TRUE(m.SetImage(p.Image()));
    HDRImage tile = p.Image();
    ASSERT_TRUE(m.GetImage(tile));
    photo::ColorConvert convert;
    std::vector<float> h(size_t(p.width) * p.height), s(h.size()), l0(h.size()), l1(h.size());
    convert.ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(before.data.data(), before.stride, h.data(), s.data(),
                                                     l0.data(), p.width * 4, p.width, p.height, true, 0, 1);
    // Hue and saturation are overwritten by this second conversion; only the two lightness planes
    // are compared.
    convert.ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(p.data.data(), p.stride, h.data(), s.data(), l1.data(),
                                                     p.width * 4, p.width, p.height, true, 0, 1);
    // The input is flat, so its first pixel stands for all of them. For a lightness of 30, 20.47 x
    // 30 is 614.1, nearest 614, and 615 / 20.47 gives 30.044.
    const float expected = (std::nearbyint(20.47f * l0[0]) + 1) / 20.47f;
    // One bin is 1 / 20.47, about 0.049, so a tolerance of 0.005 still tells neighbouring bins
    // apart. A step of 97 over rows of 40 pixels visits changing columns.
    for (size_t i = 0; i < l1.size(); i += 97) EXPECT_NEAR(l1[i], expected, 0.005f) << grey << " at " << i;
  }
}

}  // namespace
