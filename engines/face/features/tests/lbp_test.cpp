// The LBP face feature: the histogram's layout and codes, its three
// distances against a NumPy model in float32, and its blob.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "face/base/CppSQLite3.h"
#include "SyntheticFace.h"
#include "face/features/LBP.h"

using namespace face;

namespace {

constexpr int kSide = 96;
constexpr int kSize = 144 * 256;
using Image = std::vector<uint8_t>;

// A 96 x 96 feature with its buffer, freed with the holder.
struct Feature {
  CLBP lbp;
  Feature() {
    lbp.SetSize(kSide, kSide);
    lbp.AllocBuffer();
    lbp.ZeroBuffer();
  }
  explicit Feature(const Image& face) : Feature() { lbp.Calc_LBP_Histogram(face.data()); }
  ~Feature() { lbp.FreeBuffer(); }
  Feature(const Feature&) = delete;
  Feature& operator=(const Feature&) = delete;
  std::vector<uint8_t> Bytes() const { return {lbp.histogram, lbp.histogram + lbp.histogramSize}; }
  int Bin(int block, int code) const { return lbp.histogram[block * 256 + code]; }
  // The saved stream in a buffer of the histogram's size, as the engine
  // saves it.
  std::vector<uint8_t> Stream() const {
    std::vector<uint8_t> out(static_cast<size_t>(lbp.histogramSize));
    int32_t length = lbp.histogramSize;
    lbp.SaveToZipStream(out.data(), length);
    out.resize(static_cast<size_t>(length));
    return out;
  }
};

using facetest::SyntheticFace;

std::vector<uint16_t> NonZeroBins(const CLBP& a) {
  std::vector<uint16_t> bins;
  for (int i = 0; i < a.histogramSize; ++i)
    if (a.histogram[i]) bins.push_back(static_cast<uint16_t>(i));
  return bins;
}

float Fast(const CLBP& a, const CLBP& b) {
  const std::vector<uint16_t> bins = NonZeroBins(a);
  return CLBP::LBP_Distance_Fast(a, b, static_cast<int32_t>(bins.size()), bins.data());
}

// The model's output for `faces`: their histograms, then three distances
// for each pair (2k, 2k + 1).
struct ModelResult {
  std::vector<std::vector<uint8_t>> histograms;
  std::vector<std::array<float, 3>> distances;
};

ModelResult RunModel(const std::vector<Image>& faces) {
  const std::string stem = testing::TempDir() + "/lbp_model_" + std::to_string(getpid());
  const std::string in = stem + "_in.bin", out = stem + "_out.bin";
  FILE* f = fopen(in.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  ModelResult result;
  if (!f) return result;
  for (const Image& face : faces) fwrite(face.data(), 1, face.size(), f);
  fclose(f);
  const std::string command = std::string("/usr/bin/python3 ") + VX_LBP_MODEL + " " + in + " " + out;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  f = fopen(out.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f) {
    result.histograms.assign(faces.size(), std::vector<uint8_t>(kSize));
    for (auto& h : result.histograms) EXPECT_EQ(fread(h.data(), 1, h.size(), f), h.size());
    result.distances.resize(faces.size() / 2);
    for (auto& d : result.distances) EXPECT_EQ(fread(d.data(), sizeof(float), 3, f), 3u);
    fclose(f);
  }
  remove(in.c_str());
  remove(out.c_str());
  return result;
}

}  // namespace

TEST(LBPFeature, UniformGreyCountsEveryScannedPixelInBinZero) {
  const Feature f(Image(kSide * kSide, 128));
  EXPECT_EQ(f.lbp.blockCount, 144);
  EXPECT_EQ(f.lbp.histogramSize, kSize);
  int total = 0;
  for (int block = 0; block < 144; ++block) {
    const int r = block / 11, c = block % 11;
    const int expected = block >= 121 ? 0 : (r == 0 ? 6 : 8) * (c == 0 ? 6 : 8);
    EXPECT_EQ(f.Bin(block, 0), expected) << "block " << block;
    for (int code = 1; code < 256; ++code) ASSERT_EQ(f.Bin(block, code), 0) << block << " " << code;
    total += f.Bin(block, 0);
  }
  EXPECT_EQ(total, kLBPTotalCount);
}

TEST(LBPFeature, CornerMeansRoundDownAndOnlyGreaterSamplesSetBits) {
  // One pixel Q above a flat 10 at (44, 44): the four pixels two steps away
  // on the axes see it as a single sample (bits 2, 8, 32, 128 in block 60);
  // the pixels whose corner squares hold it see the mean 10 (10, 10, 10, 11
  // and 10, 10, 10, 13 both round down), so no other bit is set.
  for (const int q : {11, 13}) {
    Image face(kSide * kSide, 10);
    face[44 * kSide + 44] = static_cast<uint8_t>(q);
    const Feature f(face);
    for (const int code : {2, 8, 32, 128}) EXPECT_EQ(f.Bin(60, code), 1) << q << " code " << code;
    EXPECT_EQ(f.Bin(60, 0), 60) << q;
    EXPECT_EQ(std::accumulate(f.lbp.histogram, f.lbp.histogram + kSize, 0), kLBPTotalCount);
  }
  // Equal samples set nothing: a flat image already gives code 0 (above);
  // 14 makes the corner mean 11, which sets the diagonal bits too.
  Image face(kSide * kSide, 10);
  face[44 * kSide + 44] = 14;
  const Feature f(face);
  EXPECT_LT(f.Bin(60, 0), 60);
}

TEST(LBPFeature, HistogramsAndDistancesEqualTheModelBitForBit) {
  std::mt19937 random(369);
  std::vector<Image> faces;
  for (int k = 0; k < 100; ++k) faces.push_back(SyntheticFace(random));
  // A pair of equal faces and a flat face against a textured one.
  faces[2] = faces[3];
  faces[4] = Image(kSide * kSide, 90);
  const ModelResult model = RunModel(faces);
  ASSERT_EQ(model.distances.size(), 50u);
  for (size_t k = 0; k < 50; ++k) {
    const Feature a(faces[2 * k]), b(faces[2 * k + 1]);
    ASSERT_EQ(a.Bytes(), model.histograms[2 * k]) << "face " << 2 * k;
    ASSERT_EQ(b.Bytes(), model.histograms[2 * k + 1]) << "face " << 2 * k + 1;
    const float full = CLBP::LBP_Distance(a.lbp, b.lbp, 2147483647);
    const float guess = CLBP::LBP_Distance_Guess(a.lbp, b.lbp, 2147483647);
    EXPECT_EQ(full, model.distances[k][0]) << "pair " << k;
    EXPECT_EQ(Fast(a.lbp, b.lbp), model.distances[k][1]) << "pair " << k;
    EXPECT_EQ(guess, model.distances[k][2]) << "pair " << k;
    EXPECT_LE(guess, full) << "pair " << k;
    // The sparse form is the full distance, up to the order of the sums.
    EXPECT_NEAR(Fast(a.lbp, b.lbp), full, 1e-3f * full) << "pair " << k;
  }
  EXPECT_EQ(model.distances[1][0], 0.0f);
}

TEST(LBPFeature, IdenticalHistogramsAreAtZeroAndAnEmptyListAtTheTotal) {
  std::mt19937 random(7);
  const Image face = SyntheticFace(random);
  const Feature a(face), b(face);
  EXPECT_EQ(CLBP::LBP_Distance(a.lbp, b.lbp, 2147483647), 0.0f);
  EXPECT_EQ(CLBP::LBP_Distance_Guess(a.lbp, b.lbp, 2147483647), 0.0f);
  EXPECT_EQ(Fast(a.lbp, b.lbp), 0.0f);
  const uint16_t unused = 0;
  EXPECT_EQ(CLBP::LBP_Distance_Fast(a.lbp, b.lbp, 0, &unused), 7396.0f);
  EXPECT_EQ(CLBP::LBP_Distance_Fast(a.lbp, b.lbp, -3, &unused), 7396.0f);
}

TEST(LBPFeature, ThresholdStopsAfterTheBlockThatPassesIt) {
  // Blocks 3, 4, 6 and 8 differ, with block sums 1, 3, 4 + 2 and 5; the
  // coarse form skips odd block 3.
  Feature a, b;
  a.lbp.histogram[3 * 256 + 5] = 1;
  a.lbp.histogram[6 * 256 + 0] = 4;
  b.lbp.histogram[6 * 256 + 1] = 2;
  a.lbp.histogram[4 * 256 + 0] = 3;
  a.lbp.histogram[8 * 256 + 0] = 5;
  const float block3 = 1.0f, block4 = 3.0f, block6 = 4.0f + 2.0f, block8 = 5.0f;
  EXPECT_EQ(CLBP::LBP_Distance(a.lbp, b.lbp, 0), block3);
  EXPECT_EQ(CLBP::LBP_Distance(a.lbp, b.lbp, 4), block3 + block4 + block6);
  EXPECT_EQ(CLBP::LBP_Distance(a.lbp, b.lbp, 2147483647), block3 + block4 + block6 + block8);
  EXPECT_EQ(CLBP::LBP_Distance_Guess(a.lbp, b.lbp, 0), block4);
  EXPECT_EQ(CLBP::LBP_Distance_Guess(a.lbp, b.lbp, 2147483647), block4 + block6 + block8);
}

TEST(LBPFeature, BlobRoundTripsThroughTheTextFormAndAnSQLiteColumn) {
  std::mt19937 random(11);
  const Feature a(SyntheticFace(random));
  const std::vector<uint8_t> stream = a.Stream();
  ASSERT_FALSE(stream.empty());
  ASSERT_LT(stream.size(), kSize / 2u);
  CppSQLite3Binary coder;
  coder.setBinary(stream.data(), static_cast<int>(stream.size()));
  const std::string text = reinterpret_cast<const char*>(coder.getEncoded());

  CppSQLite3DB db;
  ASSERT_EQ(db.open(":memory:"), SQLITE_OK);
  ASSERT_EQ(db.execDML("CREATE TABLE SV_face (face_lbp TEXT);"), SQLITE_OK);
  CppSQLite3Buffer sql;
  ASSERT_EQ(db.execDML(sql.format("INSERT INTO SV_face VALUES (%Q);", text.c_str())), SQLITE_OK);
  CppSQLite3Query query;
  ASSERT_EQ(db.execQuery(query, "SELECT face_lbp FROM SV_face;"), SQLITE_OK);
  ASSERT_FALSE(query.eof());
  const char* stored = query.getStringField(0);
  EXPECT_EQ(std::string(stored), text);

  Feature b;
  std::fill(b.lbp.histogram, b.lbp.histogram + kSize, 0xEE);
  b.lbp.LoadFromBlobField(reinterpret_cast<const unsigned char*>(stored), static_cast<int32_t>(strlen(stored)));
  EXPECT_EQ(b.Bytes(), a.Bytes());
  // A text length of 0 leaves the histogram as it is.
  b.lbp.histogram[0] = 42;
  b.lbp.LoadFromBlobField(reinterpret_cast<const unsigned char*>(stored), 0);
  EXPECT_EQ(b.lbp.histogram[0], 42);
}

TEST(LBPFeature, BadStreamsAndShortBuffersAreNotTakenForHistograms) {
  std::mt19937 random(13);
  const Feature a(SyntheticFace(random));
  const std::vector<uint8_t> stream = a.Stream();
  ASSERT_GT(stream.size(), 20u);

  // A buffer too small for the stream: no length, nothing to store.
  std::vector<uint8_t> small(16);
  int32_t smallLength = 16;
  a.lbp.SaveToZipStream(small.data(), smallLength);
  EXPECT_EQ(smallLength, 0);

  // A stream of fewer bytes than the histogram.
  const std::vector<uint8_t> shortRaw(1000, 3);
  std::vector<uint8_t> shortStream(2000);
  uLongf shortLength = shortStream.size();
  ASSERT_EQ(compress2(shortStream.data(), &shortLength, shortRaw.data(), shortRaw.size(), Z_DEFAULT_COMPRESSION), Z_OK);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"truncated stream", {stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2)}},
      {"stream of 1000 bytes", {shortStream.begin(), shortStream.begin() + static_cast<long>(shortLength)}},
      {"not a stream", std::vector<uint8_t>(64, 0x5A)},
  };
  for (const Case& c : cases) {
    Feature b(SyntheticFace(random));
    b.lbp.LoadFromZipStream(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(b.Bytes(), std::vector<uint8_t>(kSize, 0)) << c.what;
    Feature t(SyntheticFace(random));
    CppSQLite3Binary coder;
    coder.setBinary(c.bytes.data(), static_cast<int>(c.bytes.size()));
    const unsigned char* text = coder.getEncoded();
    t.lbp.LoadFromBlobField(text, static_cast<int32_t>(strlen(reinterpret_cast<const char*>(text))));
    EXPECT_EQ(t.Bytes(), std::vector<uint8_t>(kSize, 0)) << c.what << " (text form)";
  }
  // A text the coder cannot decode (an escape cut short).
  Feature t(SyntheticFace(random));
  const unsigned char cut[] = "\x05" "AB\x01";
  t.lbp.LoadFromBlobField(cut, 4);
  EXPECT_EQ(t.Bytes(), std::vector<uint8_t>(kSize, 0));
}

TEST(LBPFeatureDeathTest, NullIndexListIsAProgrammingError) {
  const Feature a, b;
  EXPECT_DEATH(CLBP::LBP_Distance_Fast(a.lbp, b.lbp, 3, nullptr), "Abnormal Exit on FaceRecog/LBP line");
}
