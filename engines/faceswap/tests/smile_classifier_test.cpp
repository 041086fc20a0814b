// Smile classifiers: the text form (exact floats, the lines that count,
// partial loads, refused counts, the numeric locale), the integer form
// (written, parsed and loaded back; lengths; refusals) and the built-in
// models.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CommaLocale.h"
#include "SameOffsets.h"
#include "SmilePatch.h"
#include "faceswap/models/smile/SmileClassifier.h"
#include "faceswap/models/smile/SmileModelArrays.h"

namespace {

using engutil::QvImagePtr;
using yoska::ArrayFileReader;
using yoska::QvSize;
using yoska::SmileHistogramClassifier;
using yoska::SmileRealBoostClassifier;

// Builds synthetic classifiers from a fixed seed, sends them through the text form and the integer
// form, and compares what comes back bit by bit. MakeModel gives the same model for the same
// arguments, so a test can rebuild its reference instead of keeping a copy. Loads usually go into
// a classifier that already holds other contents, so that leftovers show. The last test turns to
// the built-in arrays and checks their size, geometry and responses on a noise patch.
constexpr QvSize kSize{20, 20};

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 differ here, and a NaN
// equals itself.
uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// A model of `count` weak classifiers of 64 bins with awkward floats:
// Haar features, every fifth an EOH one, every seventh tilted.
SmileRealBoostClassifier MakeModel(int count, uint32_t seed = 5) {
  // Each weak classifier draws one number for its interval and then 64 for its bins, and its
  // feature depends on i alone. A shorter model is therefore a prefix of a longer one with the
  // same seed.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> any(-3.0f, 3.0f);
  SmileRealBoostClassifier model(kSize, 4);
  // The float just above 0.1f. Printed with six digits it would read back as 0.1f, one step off.
  model.threshold = std::nextafter(0.1f, 1.0f);
  for (int i = 0; i < count; ++i) {
    SmileHistogramClassifier weak(kSize, 64);
    yoska::SmileFeature& f = weak.GetFeature();
    // i = 4 gives one EOH rectangle of width 3, and i = 9 gives two of width 4. This test comes
    // before the tilt rule, so i = 14 is EOH although 7 divides it.
    if (i % 5 == 4) {
      f.featureType = 1;
      f.eoh.rectCount = 1 + i % 2;
      f.eoh.rects[0] = {1, 2, 3 + i % 4, 4};
      if (f.eoh.rectCount == 2) f.eoh.rects[1] = {10, 2, 3 + i % 4, 4};
      f.eoh.bin_index = i % 8;
      f.eoh.bin_num = 8;
    } else {
      const bool tilted = i % 7 == 0;
      f.featureType = 0;
      // The second argument is the row step of the sum table: 21 for upright features, 22 for
      // tilted ones. The two rectangles cancel on a flat patch: -1 * (4 * 2) + 2 * (2 * 2) = 0.
      // The third has weight 0.
      f.haar.SetHaarStructure(tilted, kSize.width + (tilted ? 2 : 1), 6, 2 + i % 5, 4, 2, -1.0f, 6, 2 + i % 5, 2, 2,
                              2.0f, 0, 0, 0, 0, 0.0f);
    }
    weak.minBinValue = -1.0f / 3.0f;
    weak.binInterval = std::ldexp(1.0f, -5) * (1.0f + any(rng) / 100.0f);
    // Scales run from 1e-4 (j % 9 = 0) to 1e4 (j % 9 = 8), so a fixed number of decimals would
    // lose the small values.
    for (int j = 0; j < 64; ++j) weak.binValues.push_back(any(rng) * std::pow(10.0f, float(j % 9 - 4)));
    // Overwritten after all the draws, so the random sequence does not shift. A reader that
    // flushes tiny values to zero, or takes underflow for an error, fails on this bin.
    weak.binValues[3] = 1e-40f;  // subnormal
    model.weakClassifiers.push_back(weak);
  }
  return model;
}

// The ASSERT lines guard the indexing that follows, but they return from this helper only: the
// calling test carries on after a mismatch. Sample weights, featureIndex and error are not
// compared.
void ExpectSameModel(const SmileRealBoostClassifier& a, const SmileRealBoostClassifier& b) {
  EXPECT_EQ(a.stageId, b.stageId);
  EXPECT_EQ(Bits(a.threshold), Bits(b.threshold));
  ASSERT_EQ(a.weakClassifiers.size(), b.weakClassifiers.size());
  for (size_t i = 0; i < a.weakClassifiers.size(); ++i) {
    const SmileHistogramClassifier& x = a.weakClassifiers[i];
    const SmileHistogramClassifier& y = b.weakClassifiers[i];
    EXPECT_EQ(Bits(x.minBinValue), Bits(y.minBinValue)) << i;
    EXPECT_EQ(Bits(x.binInterval), Bits(y.binInterval)) << i;
    EXPECT_EQ(x.binCount, y.binCount) << i;
    ASSERT_EQ(x.binValues.size(), y.binValues.size()) << i;
    for (size_t j = 0; j < x.binValues.size(); ++j) EXPECT_EQ(Bits(x.binValues[j]), Bits(y.binValues[j])) << i;
    ASSERT_EQ(x.feature.featureType, y.feature.featureType) << i;
    if (x.feature.featureType == 0) {
      EXPECT_EQ(x.feature.haar.tilted, y.feature.haar.tilted) << i;
      EXPECT_EQ(std::memcmp(x.feature.haar.rects, y.feature.haar.rects, sizeof x.feature.haar.rects), 0) << i;
      // The text form lists rectangles but no offsets, so equal offsets show that the reader
      // worked them out again, tilt included.
      EXPECT_TRUE(smiletest::SameOffsets(x.feature.haar.offsets, y.feature.haar.offsets)) << i;
    } else {
      // Compares the whole record, so an unused second rectangle has to match too.
      EXPECT_EQ(std::memcmp(&x.feature.eoh, &y.feature.eoh, sizeof x.feature.eoh), 0) << i;
    }
  }
}

std::string Text(const SmileRealBoostClassifier& model) {
  std::ostringstream out;
  out << model;
  return out.str();
}

// The process id keeps test processes running side by side from sharing a file.
std::string TempPath(const char* name) {
  return testing::TempDir() + "smile_classifier_test_" + std::to_string(getpid()) + "_" + name;
}

// The decimal "%d," text of a written array as integers.
std::vector<int32_t> ParseArray(const std::string& path) {
  // A file that cannot be opened gives an empty vector, which the caller's size check then
  // reports.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<int32_t> values;
  std::string item;
  while (std::getline(text, item, ',')) {
    // After the last comma only a line end may be left, and std::stol throws on a blank string.
    // "1,0,\n" gives two values.
    if (item.find_first_not_of(" \n") == std::string::npos) continue;
    values.push_back(int32_t(std::stol(item)));
  }
  return values;
}

TEST(SmileClassifierText, WriteAndReadBackIsExact) {
  // Twelve are enough for each kind: 0 and 7 are tilted, 4 and 9 are EOH with one and two
  // rectangles, the rest are upright.
  const SmileRealBoostClassifier model = MakeModel(12);
  SmileRealBoostClassifier back(kSize, 0);
  back.sampleWeights = {0.5, 0.5};
  std::istringstream in(Text(model));
  in >> back;
  EXPECT_FALSE(in.fail());
  ExpectSameModel(model, back);
  EXPECT_EQ(back.sampleWeights.size(), 2u);  // the weights are not the model's
  for (const SmileHistogramClassifier& weak : back.weakClassifiers) {
    EXPECT_EQ(weak.featureIndex, -1);
    EXPECT_EQ(weak.error, -1.0);
  }
  // Writing the copy again also covers what the text holds beyond the fields compared above.
  EXPECT_EQ(Text(back), Text(model));
}

TEST(SmileClassifierText, NumbersInTheCLocaleWhateverTheProcessLocale) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char tmpl[] = "/tmp/smile_classifier_test.XXXXXX";
  const char* made = mkdtemp(tmpl);
  ASSERT_NE(made, nullptr);
  const std::string dir = made;
  // Copied into a string, because a later setlocale call may overwrite the storage behind the
  // returned pointer.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const bool comma = facetest::MakeCommaLocale(dir);
  std::string text;
  SmileRealBoostClassifier back(kSize, 0);
  const SmileRealBoostClassifier model = MakeModel(3);
  // Nothing is asserted while the comma locale may be active. Results are kept and checked after
  // the clean-up, so that a failure or the skip cannot leave the locale set for later tests.
  if (comma) {
    text = Text(model);
    std::istringstream in(text);
    in >> back;
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
  unsetenv("LOCPATH");
  (void)std::system(("rm -rf " + dir).c_str());
  if (!comma) GTEST_SKIP() << "no decimal-comma locale could be made";
  // The threshold is just over 0.1, so this match needs exponent notation with a point:
  // 1.000000...e-01. A comma locale leaking in would write "1,000000".
  EXPECT_NE(text.find("threshold 1.000000"), std::string::npos);
  ExpectSameModel(model, back);
}

TEST(SmileClassifierText, OnlyTheLinesThatCount) {
  // Line 1 says stage 7, line 2 id 3: the id line counts; the skipped lines
  // are not checked.
  std::istringstream in(
      "stage7\nid 3\nanything\n\n\nthreshold -2.5\n#weak 1\nweak0\nHAAR\ntilted 0\n"
      "rect0 1 1 4 2 -1\nrect1 1 1 2 2 2\nrect2 0 0 0 0 0\n"
      "minimum bin value -1\nbin interval 0.5\n#bin 2\nbin0\nvalue 0.25\nbin1\nvalue -0.75\n");
  // The header is read by position: "anything" and the two blank lines stand where a written model
  // has its pose label, subspace and child id lines.
  SmileRealBoostClassifier model(kSize, 0);
  in >> model;
  EXPECT_EQ(model.stageId, 3);
  EXPECT_EQ(model.threshold, -2.5f);
  ASSERT_EQ(model.weakClassifiers.size(), 1u);
  const SmileHistogramClassifier& weak = model.weakClassifiers[0];
  EXPECT_EQ(weak.binCount, 2);
  EXPECT_EQ(weak.binValues, (std::vector<float>{0.25f, -0.75f}));
  // Corner p1 is x + width in row y of a table 21 entries wide, one more than the patch: 1 + 4 +
  // 21 = 26.
  EXPECT_EQ(weak.feature.haar.offsets.rect[0].p1, 1 + 4 + 21 * 1);
}

TEST(SmileClassifierText, LoadModelKeepsTheFirstWeakClassifiers) {
  const SmileRealBoostClassifier model = MakeModel(500);
  const std::string text = Text(model);
  struct Case {
    int32_t max;
    size_t kept;
  };
  // 0 keeps none, a negative limit keeps all, and a limit above the model's 500 is harmless.
  for (const Case c : {Case{0, 0}, Case{-1, 500}, Case{10, 10}, Case{600, 500}}) {
    std::istringstream in(text);
    // Starts with two weak classifiers of another seed, so the limit 0 has to clear them to pass.
    SmileRealBoostClassifier loaded = MakeModel(2, 9);
    loaded.LoadModel(in, c.max);
    ASSERT_EQ(loaded.weakClassifiers.size(), c.kept) << c.max;
    EXPECT_EQ(Bits(loaded.threshold), Bits(model.threshold));
    if (c.kept > 0) {
      EXPECT_EQ(loaded.weakClassifiers.back().binValues, model.weakClassifiers[c.kept - 1].binValues);
    }
    // The stream stops after the last weak classifier read.
    std::string next;
    std::getline(in, next);
    // With 10 kept the next line is "weak10". With all 500 kept the text is used up and getline
    // leaves an empty string.
    EXPECT_EQ(next, c.kept < 500 ? "weak" + std::to_string(c.kept) : "") << c.max;
  }
}

TEST(SmileClassifierText, NegativeCountsFailTheStream) {
  const std::string head = "stage0\nid 2\npose label -1\n#subspace 1\nchild id -1\nthreshold 1.5\n";
  // A negative weak count: the header is read, the weak classifiers kept.
  SmileRealBoostClassifier model = MakeModel(3);
  std::istringstream weak(head + "#weak -4\n");
  // A negative count passed on to a vector resize would turn into a huge size and throw, so the
  // reader has to refuse it first.
  EXPECT_NO_THROW(weak >> model);
  EXPECT_TRUE(weak.fail());
  EXPECT_EQ(model.stageId, 2);
  EXPECT_EQ(model.threshold, 1.5f);
  EXPECT_EQ(model.weakClassifiers.size(), 3u);
  // A negative bin count in the second weak classifier: the first is read,
  // reading stops there.
  std::string text = Text(MakeModel(3, 11));
  // Searching from "weak1" skips the bin line of the first weak classifier. The header's "#weak 3"
  // has a space and does not match.
  const size_t second = text.find("#bin 64", text.find("weak1"));
  text.replace(second, 7, "#bin -4");
  SmileRealBoostClassifier other(kSize, 0);
  std::istringstream bins(text);
  EXPECT_NO_THROW(bins >> other);
  EXPECT_TRUE(bins.fail());
  // The list already has its full length of three when reading stops, so its size does not tell
  // how many were read.
  ASSERT_EQ(other.weakClassifiers.size(), 3u);
  EXPECT_EQ(other.weakClassifiers[0].binValues, MakeModel(3, 11).weakClassifiers[0].binValues);
  // The refused -4 is not stored: the entry still has a binCount of -1.
  EXPECT_EQ(other.weakClassifiers[1].binCount, -1);
  EXPECT_TRUE(other.weakClassifiers[1].binValues.empty());
}

TEST(SmileClassifierArray, WrittenParsedAndLoadedBack) {
  const SmileRealBoostClassifier model = MakeModel(10);
  const std::string path = TempPath("model.inc");
  ASSERT_EQ(model.SaveToArrayHeader(path.c_str()), 0);
  const std::vector<int32_t> values = ParseArray(path);
  std::remove(path.c_str());
  // 3 header integers; 84 per Haar weak classifier, 4 + 4k + 67 per EOH one.
  size_t expected = 3;
  // For these ten models: eight Haar at 84 words, EOH at 75 and 79, and the header, 3 + 672 + 154
  // = 829.
  for (const SmileHistogramClassifier& weak : model.weakClassifiers)
    expected += weak.feature.featureType == 0 ? 1 + 1 + 15 + 3 + 64 : 1 + 1 + 4 * weak.feature.eoh.rectCount + 2 + 3 + 64;
  ASSERT_EQ(values.size(), expected);
  SmileRealBoostClassifier pointer(kSize, 9), counted(kSize, 9);
  // This form is given no length and cannot notice a short array, so it suits only arrays known to
  // be complete.
  EXPECT_TRUE(pointer.LoadFromArrayHeader(values.data()));
  EXPECT_TRUE(counted.LoadFromArrayHeader(values.data(), int64_t(values.size())));
  ExpectSameModel(model, pointer);
  ExpectSameModel(model, counted);
  // Any prefix is refused and leaves an empty classifier.
  for (const size_t cut : {values.size() - 1, size_t(3 + 84 - 1), size_t(2), size_t(0)}) {
    SmileRealBoostClassifier shorter = MakeModel(2);
    EXPECT_FALSE(shorter.LoadFromArrayHeader(values.data(), int64_t(cut))) << cut;
    EXPECT_TRUE(shorter.weakClassifiers.empty()) << cut;
    EXPECT_EQ(shorter.threshold, 0.0f);
    EXPECT_EQ(shorter.stageId, 0);
  }
}

TEST(SmileClassifierArray, RefusalsAndTheNullArray) {
  SmileRealBoostClassifier model = MakeModel(2);
  // A null array counts as a successful load of an empty classifier, whereas a real pointer with
  // length 0 is refused.
  EXPECT_TRUE(model.LoadFromArrayHeader(nullptr));
  EXPECT_TRUE(model.weakClassifiers.empty());
  EXPECT_EQ(model.stageId, 0);
  EXPECT_EQ(model.threshold, 0.0f);

  // Counts the data cannot hold.
  const int32_t negativeWeak[] = {1, 0, -3};
  // One weak classifier with the unknown feature kind 7, two zero words for its floats, then a bin
  // count of -2.
  const int32_t negativeBins[] = {1, 0, 1, 7, 0, 0, -2};
  // No words follow the header, so the count has to be checked against the remaining length before
  // any storage is sized by it.
  const int32_t hugeWeak[] = {1, 0, 1 << 30};
  for (const auto& words : {std::vector<int32_t>(std::begin(negativeWeak), std::end(negativeWeak)),
                            std::vector<int32_t>(std::begin(negativeBins), std::end(negativeBins)),
                            std::vector<int32_t>(std::begin(hugeWeak), std::end(hugeWeak))}) {
    SmileRealBoostClassifier m = MakeModel(1);
    EXPECT_FALSE(m.LoadFromArrayHeader(words.data(), int64_t(words.size())));
    EXPECT_TRUE(m.weakClassifiers.empty());
  }

  // A feature kind the form has no code for: nothing written.
  SmileRealBoostClassifier lbp = MakeModel(3);
  // The middle one of three, so a writer that checked kinds as it went would already have written
  // the first.
  lbp.weakClassifiers[1].GetFeature().featureType = 2;
  const std::string path = TempPath("lbp.inc");
  EXPECT_EQ(lbp.SaveToArrayHeader(path.c_str()), -1);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(MakeModel(1).SaveToArrayHeader("/nonexistent-dir/model.inc"), -1);

  ArrayFileReader reader;
  EXPECT_EQ(reader.ReadInt(), 0);
  EXPECT_EQ(reader.ReadFloat(), 0.0f);
  // 1065353216 is 0x3F800000, the bit pattern of 1.0f: floats are stored as their bits.
  const int32_t one[] = {1065353216, -7};
  EXPECT_TRUE(reader.SetArray(one));
  EXPECT_EQ(reader.ReadFloat(), 1.0f);
  EXPECT_EQ(reader.ReadInt(), -7);
  // The position counts words of this array. The two reads made before SetArray do not show in it.
  EXPECT_EQ(reader.position, 2);
}

TEST(SmileBuiltInModels, LoadWithEveryWeakClassifierHaar) {
  struct Case {
    const int32_t* array;
    int64_t count;
    int tilted;
  };
  std::mt19937 rng(3);
  const QvImagePtr patch = smiletest::Patch(20, 20, [&](int, int) { return int(rng() % 256); });
  const yoska::SmileSample sample(patch.get(), 1);
  ASSERT_TRUE(sample.valid);
  std::vector<SmileRealBoostClassifier> models;
  for (const Case c : {Case{yoska::g_full_smile_model_array, yoska::g_full_smile_model_array_count, 147},
                       Case{yoska::g_teeth_model_array, yoska::g_teeth_model_array_count, 147},
                       Case{yoska::g_unexposed_smile_model_array, yoska::g_unexposed_smile_model_array_count, 124}}) {
    // 3 header words and 500 Haar weak classifiers of 84 words each: 3 + 42000.
    EXPECT_EQ(c.count, 42003);
    SmileRealBoostClassifier model(kSize, 5);
    ASSERT_TRUE(model.LoadFromArrayHeader(c.array, c.count));
    EXPECT_EQ(model.stageId, 0);
    ASSERT_EQ(model.weakClassifiers.size(), 500u);
    int tilted = 0, nonzero = 0;
    for (const SmileHistogramClassifier& weak : model.weakClassifiers) {
      EXPECT_EQ(weak.feature.featureType, 0);
      EXPECT_EQ(weak.binCount, 64);
      const yoska::HaarFeature& h = weak.feature.haar;
      tilted += h.tilted;
      // Inside the patch: a tilted rectangle's left corner at x - height,
      // its bottom at y + width + height.
      for (const yoska::HaarRect& r : h.rects) {
        // A rectangle of weight 0 adds nothing to the feature, so its coordinates are free.
        if (r.weight == 0.0f) continue;
        // A tilted rectangle at (6, 2), 4 wide and 2 high, reaches from x = 4 to 10 and from y = 2
        // to 8.
        EXPECT_GE(h.tilted ? r.x - r.height : r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.width, 20);
        EXPECT_LE(h.tilted ? r.y + r.width + r.height : r.y + r.height, 20);
      }
      const float v = sample.CalculateFeature(weak.feature);
      EXPECT_TRUE(std::isfinite(v));
      nonzero += v != 0.0f;
    }
    EXPECT_EQ(tilted, c.tilted);
    // Offsets that all pointed at the same entries would give zeros and still be finite, so the
    // non-zero responses are counted as well.
    EXPECT_GT(nonzero, 450);  // a noise patch: few exact ties
    SmileRealBoostClassifier shorter(kSize, 0);
    // One missing word refuses the whole model, even though 499 weak classifiers are complete.
    EXPECT_FALSE(shorter.LoadFromArrayHeader(c.array, c.count - 1));
    models.push_back(model);
  }
  ExpectSameModel(models[0], models[1]);  // teeth: the full-smile model itself
  EXPECT_NE(Text(models[0]), Text(models[2]));
}

}  // namespace
