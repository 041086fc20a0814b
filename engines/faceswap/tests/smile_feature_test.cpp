// Smile samples (grey conversion, validity, evaluation of each kind), the
// feature index space of a 20 x 20 pool and the features' text form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "SameOffsets.h"
#include "SmilePatch.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "faceswap/models/smile/SmileFeature.h"

namespace {

using engutil::QvImagePtr;
using yoska::QvSize;
using yoska::SmileFeature;
using yoska::SmileFeatureGenerator;
using yoska::SmileSample;

// Checks how smile features are numbered, evaluated and written as text, with synthetic 20 x 20
// patches that need no image files. Pool builds a generator and fills its lists, GetFeature turns
// a pool index into a feature, and a SmileSample evaluates that feature on its own grey copy of an
// image. The list evaluation of the generator is held against the one of the single samples, so
// both paths must give the same value. The index numbers in the tests depend on the order Haar,
// EOH, LBP and on the list lengths, so a change to either moves them all.
int Texture(int x, int y) { return (x * 37 + y * 91 + x * y * 7) % 256; }

// A w x h image of `channels` channels whose channel c of pixel (x, y) is
// Texture(x + 3c, y).
QvImagePtr ColourPatch(int w, int h, int channels) {
  // The shift of 3 per channel gives the channels of one pixel different values, so a conversion
  // that mixes up or skips a channel shows in the result.
  QvImagePtr image(engutil::qvCreateImage(QvSize{w, h}, 8, channels));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        image->imageData[size_t(y) * image->rowStride + size_t(x) * channels + c] = uint8_t(Texture(x + 3 * c, y));
  return image;
}

// The pool of a 20 x 20 generator, every kind's lists filled as the
// training pool fills them.
struct Pool {
  // The lists are filled even when `haar` is false. The test without Haar therefore shows that the
  // flag, not an empty list, takes that kind out of the index space.
  explicit Pool(bool haar = true) : gen(QvSize{20, 20}, "cache", haar, true, true) {
    gen.haarGenerator.GenerateHaarFeatures(false, 2);
    gen.eohGenerator.GenerateFeatureFormats();
    gen.lbpGenerator.GenerateFeatureFormats();
  }
  SmileFeatureGenerator gen;
};

TEST(SmileFeatureGenerator, IndexSpaceOfAllKinds) {
  const Pool pool;
  const SmileFeatureGenerator& gen = pool.gen;
  // The sum of 125199 Haar, 151776 EOH and 30976 LBP features, in that order; valid indices run
  // from 0 to 307950.
  EXPECT_EQ(gen.GetFeatureCount(), 307951);
  int32_t out = -7;
  // Haar indices end at 125198, so 125199 is the first EOH feature and converts to EOH index 0.
  EXPECT_FALSE(gen.ConvertIndexToHaarIndex(125199, out));
  EXPECT_TRUE(gen.ConvertIndexToEOHIndex(125199, out));
  EXPECT_EQ(out, 0);
  const SmileFeature eoh = gen.GetFeature(125199);
  EXPECT_EQ(eoh.featureType, 1);
  EXPECT_EQ(eoh.eoh.rectCount, 1);
  EXPECT_EQ(eoh.eoh.rects[0].x, 1);
  EXPECT_EQ(eoh.eoh.rects[0].y, 1);
  EXPECT_EQ(eoh.eoh.rects[0].width, 3);
  EXPECT_EQ(eoh.eoh.rects[0].height, 3);
  EXPECT_EQ(eoh.eoh.bin_index, 0);
  EXPECT_EQ(eoh.eoh.bin_num, 8);

  // EOH ends at 125199 + 151776 = 276975, where LBP begins, so 277000 is LBP index 25. That is
  // still the first LBP format, at (2, 2), with the remainder 25 as its bin.
  EXPECT_FALSE(gen.ConvertIndexToEOHIndex(277000, out));
  EXPECT_TRUE(gen.ConvertIndexToLBPIndex(277000, out));
  EXPECT_EQ(out, 25);
  const SmileFeature lbp = gen.GetFeature(277000);
  EXPECT_EQ(lbp.featureType, 2);
  EXPECT_EQ(lbp.lbp.x, 2);
  EXPECT_EQ(lbp.lbp.y, 2);
  EXPECT_EQ(lbp.lbp.bin_index, 25);

  // The last Haar index, the other side of the border tested above. Its offsets must be byte for
  // byte those of the generator's own list entry.
  const SmileFeature haar = gen.GetFeature(125198);
  EXPECT_EQ(haar.featureType, 0);
  EXPECT_EQ(haar.haar.sampleSize.width, 20);
  EXPECT_EQ(std::memcmp(&haar.haar.offsets, &gen.haarGenerator.Feature(125198)->offsets, sizeof haar.haar.offsets),
            0);

  // Outside the space: no kind, zero rectangles.
  for (const int32_t index : {-1, 307951}) {
    EXPECT_FALSE(gen.ConvertIndexToLBPIndex(index, out)) << index;
    const SmileFeature none = gen.GetFeature(index);
    EXPECT_EQ(none.featureType, -1) << index;
    EXPECT_EQ(none.eoh.rectCount, 0);
    EXPECT_EQ(none.eoh.rects[0].width, 0);
    EXPECT_EQ(none.lbp.width, 0);
    EXPECT_EQ(none.haar.rects[0].weight, 0.0f);
  }
}

TEST(SmileFeatureGenerator, HaarOffStartsAtTheFirstEohFormat) {
  const Pool pool(false);
  const SmileFeatureGenerator& gen = pool.gen;
  EXPECT_EQ(gen.GetFeatureCount(), 151776 + 30976);
  // No conversion yields -7, so finding it again after the refused Haar conversion shows that a
  // failed call leaves `out` alone.
  int32_t out = -7;
  EXPECT_FALSE(gen.ConvertIndexToHaarIndex(0, out));
  EXPECT_EQ(out, -7);
  EXPECT_TRUE(gen.ConvertIndexToEOHIndex(0, out));
  EXPECT_EQ(out, 0);
  const SmileFeature f = gen.GetFeature(0);
  EXPECT_EQ(f.featureType, 1);
  EXPECT_EQ(f.eoh.rects[0].x, 1);
  EXPECT_EQ(f.eoh.bin_num, 8);
}

TEST(SmileFeatureGenerator, ListEvaluationMatchesTheSamples) {
  const Pool pool;
  const SmileFeatureGenerator& gen = pool.gen;
  const QvImagePtr a = smiletest::Patch(20, 20, Texture);
  const QvImagePtr b = smiletest::Patch(20, 20, [](int x, int y) { return (x * x + 3 * y) % 200; });
  const QvImagePtr partial = ColourPatch(20, 20, 3);
  // A region smaller than the image makes the sample built from it invalid, which gives the list
  // an entry that is present but cannot be evaluated.
  engutil::qvSetImageROI(partial.get(), engutil::QvRect{0, 0, 10, 10});
  SmileSample sa(a.get(), 1), sb(b.get(), -1), invalid(partial.get(), 1);
  const std::vector<SmileSample*> samples{&sa, nullptr, &sb, &invalid};
  // A Haar, an EOH and an LBP index, each evaluated both ways.
  for (const int32_t index : {5000, 125199 + 3001, 276975}) {
    // The start value -99 tells a written 0.0 from a slot that was passed over: null and invalid
    // samples must get 0.0, not keep the old value.
    std::vector<float> values(samples.size(), -99.0f);
    gen.CalculateFeature(samples, index, values.data());
    const SmileFeature f = gen.GetFeature(index);
    EXPECT_EQ(values[0], sa.CalculateFeature(f)) << index;
    EXPECT_EQ(values[2], sb.CalculateFeature(f)) << index;
    // Two different patches must give different values; otherwise the equalities above would also
    // hold for an evaluation that ignores the image.
    EXPECT_NE(values[0], values[2]) << index;
    EXPECT_EQ(values[1], 0.0f) << index;
    EXPECT_EQ(values[3], 0.0f) << index;
  }
  // An index one past the pool writes no slot at all, unlike a null or invalid sample, whose slot
  // is set to 0.0.
  std::vector<float> untouched(samples.size(), -99.0f);
  gen.CalculateFeature(samples, 307951, untouched.data());
  EXPECT_EQ(untouched, std::vector<float>(samples.size(), -99.0f));
  EXPECT_FALSE(gen.PreCalculate(samples));
}

TEST(SmileSample, GreyConversionDecidesValidity) {
  const QvImagePtr partial = ColourPatch(20, 20, 3);
  engutil::qvSetImageROI(partial.get(), engutil::QvRect{0, 0, 10, 10});
  const SmileSample invalid(partial.get(), 1);
  EXPECT_FALSE(invalid.valid);
  // An invalid sample has none of its three sub-samples, so code that reaches into them must look
  // at `valid` first.
  EXPECT_EQ(invalid.haarSample, nullptr);
  EXPECT_EQ(invalid.eohSample, nullptr);
  EXPECT_EQ(invalid.lbpSample, nullptr);
  const SmileSample none(nullptr, 1);
  EXPECT_FALSE(none.valid);

  // Four channels: the blue, green, red weights, the fourth channel unread.
  const QvImagePtr bgra = ColourPatch(20, 20, 4);
  const SmileSample sample(bgra.get(), 1);
  ASSERT_TRUE(sample.valid);
  EXPECT_EQ(sample.label, 1);
  // The LBP sample exposes the grey image it works on, which lets the test read the result of the
  // conversion.
  const engutil::QvImage* grey = sample.lbpSample->Image();
  ASSERT_EQ(grey->channels, 1);
  int differs = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      // At (0, 0) the channels are 0, 111 and 222, so v = 65.157 + 66.378 = 131.535, and the
      // tolerance of 1.0 accepts 131 or 132, whichever way the conversion rounds.
      const double v = 0.114 * Texture(x, y) + 0.587 * Texture(x + 3, y) + 0.299 * Texture(x + 6, y);
      const int got = grey->imageData[size_t(y) * grey->rowStride + x];
      EXPECT_NEAR(got, v, 1.0) << x << "," << y;
      // Counts pixels that differ from channel 0; a conversion that merely copied the first
      // channel would leave this at 0.
      differs += got != Texture(x, y);
    }
  EXPECT_GT(differs, 0);

  SmileFeature other(QvSize{20, 20});
  other.featureType = 3;
  EXPECT_EQ(sample.CalculateFeature(other), 0.0f);
  // No sub-samples: every kind gives 0.0.
  for (const int32_t type : {0, 1, 2}) {
    other.featureType = type;
    EXPECT_EQ(invalid.CalculateFeature(other), 0.0f) << type;
  }
}

TEST(SmileSample, ConvertImageToGrayRefusals) {
  const QvImagePtr colour = ColourPatch(20, 20, 3);
  const QvImagePtr grey20(engutil::qvCreateImage(QvSize{20, 20}, 8, 1));
  const QvImagePtr grey10(engutil::qvCreateImage(QvSize{10, 10}, 8, 1));
  const QvImagePtr colourDst = ColourPatch(20, 20, 3);
  const QvImagePtr two(engutil::qvCreateImage(QvSize{20, 20}, 8, 2));
  EXPECT_TRUE(yoska::qvConvertImageToGray(colour.get(), grey20.get()));
  EXPECT_FALSE(yoska::qvConvertImageToGray(colour.get(), grey10.get()));      // regions differ
  EXPECT_FALSE(yoska::qvConvertImageToGray(colour.get(), colourDst.get()));   // destination not grey
  EXPECT_FALSE(yoska::qvConvertImageToGray(two.get(), grey20.get()));         // two channels
  EXPECT_FALSE(yoska::qvConvertImageToGray(nullptr, grey20.get()));
  EXPECT_FALSE(yoska::qvConvertImageToGray(colour.get(), nullptr));
  // A region past the image is refused, nothing written.
  std::memset(grey20->imageData, 7, size_t(grey20->rowStride) * 20);
  // Columns 15 to 24 run past the width of 20. Both regions are 10 x 20, so the refusal cannot
  // come from differing sizes.
  engutil::qvSetImageROI(colour.get(), engutil::QvRect{15, 0, 10, 20});
  engutil::qvSetImageROI(grey20.get(), engutil::QvRect{0, 0, 10, 20});
  EXPECT_FALSE(yoska::qvConvertImageToGray(colour.get(), grey20.get()));
  EXPECT_EQ(grey20->imageData[0], 7);
  // One channel: the region only, to the destination's region.
  const QvImagePtr src = smiletest::Patch(20, 20, Texture);
  // This region ends exactly at the image's last row, 5 + 15 = 20, and is still accepted.
  engutil::qvSetImageROI(src.get(), engutil::QvRect{4, 5, 10, 20 - 5});
  engutil::qvSetImageROI(grey20.get(), engutil::QvRect{0, 0, 10, 15});
  ASSERT_TRUE(yoska::qvConvertImageToGray(src.get(), grey20.get()));
  EXPECT_EQ(grey20->imageData[0], Texture(4, 5));
  // The last pixel of the region: destination (9, 14) comes from source (4 + 9, 5 + 14) = (13,
  // 19).
  EXPECT_EQ(grey20->imageData[size_t(grey20->rowStride) * 14 + 9], Texture(13, 19));
  // Column 10 is the first one right of the destination region and must still hold the 7 of the
  // fill above.
  EXPECT_EQ(grey20->imageData[10], 7);
}

TEST(SmileFeatureText, KindLines) {
  // Every kind's text read back gives the same feature.
  const Pool pool;
  // One index of each kind: a Haar feature, the last EOH feature (276974) and an LBP feature with
  // bin 25.
  for (const int32_t index : {17, 125199 + 151775, 277000}) {
    const SmileFeature f = pool.gen.GetFeature(index);
    std::stringstream text;
    text << f;
    SmileFeature back(QvSize{20, 20});
    text >> back;
    ASSERT_EQ(back.featureType, f.featureType) << index;
    EXPECT_TRUE(smiletest::SameOffsets(back.haar.offsets, f.haar.offsets)) << index;
    // The parts of the other kinds are compared too, so reading one kind must leave them as
    // GetFeature does.
    EXPECT_EQ(std::memcmp(back.haar.rects, f.haar.rects, sizeof f.haar.rects), 0) << index;
    EXPECT_EQ(std::memcmp(&back.eoh, &f.eoh, sizeof f.eoh), 0) << index;
    EXPECT_EQ(std::memcmp(&back.lbp, &f.lbp, sizeof f.lbp), 0) << index;
    EXPECT_TRUE(text.good() || text.eof());
  }

  // "HAAR" with more after it is still a Haar line.
  std::istringstream haar("HAARX\ntilted 1\nrect0 3 2 4 2 -1.0\nrect1 3 2 2 2 2.0\nrect2 0 0 0 0 0\n");
  SmileFeature f(QvSize{20, 20});
  haar >> f;
  EXPECT_EQ(f.featureType, 0);
  EXPECT_TRUE(f.haar.tilted);
  EXPECT_EQ(f.haar.rects[1].weight, 2.0f);
  // The text carries no offsets, so reading must rebuild them from the rectangles: x 3 and y 2
  // with 22 entries per row give 47.
  EXPECT_EQ(f.haar.offsets.rect[0].p0, 3 + 22 * 2);

  // "EO" and an empty line: consumed, nothing changed, the next line next.
  for (const char* line : {"EO\n", "\n"}) {
    std::istringstream in(std::string(line) + "LBP\n1 2 8 8\nbin_index 4\nbin_num 256\n");
    // Starting from the Haar feature makes a change visible: after the first read the type must
    // still be 0, and only the second read reaches the LBP lines.
    SmileFeature kept = f;
    in >> kept;
    EXPECT_EQ(kept.featureType, 0) << line;
    EXPECT_EQ(std::memcmp(&kept.haar, &f.haar, sizeof f.haar), 0) << line;
    in >> kept;
    EXPECT_EQ(kept.featureType, 2) << line;
    EXPECT_EQ(kept.lbp.bin_index, 4) << line;
  }

  // A feature of no kind writes nothing.
  std::ostringstream none;
  none << SmileFeature(QvSize{20, 20});
  EXPECT_TRUE(none.str().empty());
}

}  // namespace
