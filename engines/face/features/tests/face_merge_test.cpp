// The merge of detected faces with named metadata faces, and the two face
// list comparisons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogLines.h"
#include "FakeFaceEmbedEntries.h"
#include "face/features/FeatureSelect.h"

using namespace face;

namespace merge_test {

FR_Face Face(int x, int y, int w, int h) {
  FR_Face f;
  f.x = x;
  f.y = y;
  f.width = w;
  f.height = h;
  return f;
}

AuxTagInfo Named(const std::string& name) {
  AuxTagInfo t;
  t.name = name;
  t.representative = true;
  return t;
}

struct Merged {
  std::vector<FR_Face> faces;
  std::vector<AuxTagInfo> tags;
};

Merged Merge(const std::vector<FR_Face>& detected, const std::vector<FR_Face>& meta,
             const std::vector<AuxTagInfo>& tags) {
  Merged m{{Face(9, 9, 9, 9)}, {Named("old")}};
  CFeatureSelect::MergeDetectedFacesAndExifFaces(m.faces, m.tags, detected, meta, tags);
  return m;
}

TEST(FaceMerge, DetectedFacesGiveWayToNamedFacesCoveringThem) {
  struct Case {
    const char* what;
    FR_Face detected;
    FR_Face meta;
    bool detectedKept;
  };
  const Case cases[] = {
      {"25 % of each", Face(100, 100, 100, 100), Face(150, 150, 100, 100), true},
      {"64 % of each", Face(100, 100, 100, 100), Face(120, 120, 100, 100), false},
      {"inside a much larger face", Face(100, 100, 40, 40), Face(50, 50, 200, 200), true},
      {"exactly 40 %", Face(0, 0, 100, 100), Face(60, 0, 100, 100), false},
      {"39 %", Face(0, 0, 100, 100), Face(61, 0, 100, 100), true},
      {"apart", Face(0, 0, 10, 10), Face(10, 0, 10, 10), true},
      // Products beyond 32 bits: the same huge face.
      {"50000 square", Face(0, 0, 50000, 50000), Face(0, 0, 50000, 50000), false},
  };
  for (const Case& c : cases) {
    const Merged m = Merge({c.detected}, {c.meta}, {Named("Eve")});
    ASSERT_EQ(m.faces.size(), c.detectedKept ? 2u : 1u) << c.what;
    ASSERT_EQ(m.tags.size(), m.faces.size()) << c.what;
    if (c.detectedKept) {
      EXPECT_EQ(m.faces[0].x, c.detected.x) << c.what;
      EXPECT_EQ(m.tags[0].name, "") << c.what;
      EXPECT_FALSE(m.tags[0].representative) << c.what;
    }
    EXPECT_EQ(m.faces.back().x, c.meta.x) << c.what;
    EXPECT_EQ(m.tags.back().name, "Eve") << c.what;
    EXPECT_TRUE(m.tags.back().representative) << c.what;
  }
}

TEST(FaceMerge, OrderAndUnnamedMetadataFaces) {
  // Unnamed metadata faces are ignored, whatever they cover.
  Merged m = Merge({Face(0, 0, 10, 10), Face(50, 50, 10, 10)}, {Face(0, 0, 10, 10), Face(50, 50, 10, 10)},
                   {AuxTagInfo{}, AuxTagInfo{true, ""}});
  ASSERT_EQ(m.faces.size(), 2u);
  EXPECT_EQ(m.faces[1].x, 50);
  EXPECT_EQ(m.tags[0].name, "");
  EXPECT_EQ(m.tags[1].name, "");
  // Detected faces first in their order, then the named ones in theirs; one
  // named face replaces every detected face it covers; a marker is a name.
  m = Merge({Face(0, 0, 10, 10), Face(1, 1, 10, 10), Face(100, 0, 10, 10)},
            {Face(300, 0, 10, 10), Face(0, 0, 11, 11)}, {Named("Vx_UQ_OT_NM"), Named("Finn")});
  ASSERT_EQ(m.faces.size(), 3u);
  EXPECT_EQ(m.faces[0].x, 100);
  EXPECT_EQ(m.faces[1].x, 300);
  EXPECT_EQ(m.tags[1].name, "Vx_UQ_OT_NM");
  EXPECT_EQ(m.faces[2].width, 11);
  EXPECT_EQ(m.tags[2].name, "Finn");
  // The outputs may be the inputs.
  std::vector<FR_Face> faces = {Face(0, 0, 10, 10)};
  std::vector<AuxTagInfo> tags = {Named("Gil")};
  CFeatureSelect::MergeDetectedFacesAndExifFaces(faces, tags, {Face(0, 0, 10, 10), Face(40, 40, 5, 5)}, faces,
                                                 tags);
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].x, 40);
  EXPECT_EQ(tags[1].name, "Gil");
}

TEST(FaceMerge, TagsShorterThanFacesReadOnlyWhatIsTagged) {
  LogLines log;
  testing::internal::CaptureStderr();
  const Merged m = Merge({Face(0, 0, 10, 10)}, {Face(100, 0, 10, 10), Face(200, 0, 10, 10)}, {Named("Hal")});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n!!!Abnormal Exit on FaceRecog/FeatureSelect line 557!!!\n\n");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("FaceRecog/FeatureSelect line 557"), std::string::npos);
  ASSERT_EQ(m.faces.size(), 2u);
  EXPECT_EQ(m.faces[1].x, 100);
  EXPECT_EQ(m.tags[1].name, "Hal");
}

TEST(FaceListCompare, ExactlyTheSamePairsGreedily) {
  using L = std::vector<FR_Face>;
  EXPECT_TRUE(CFeatureSelect::IsTwoFaceListExactlyTheSame(L{}, L{}));
  EXPECT_FALSE(CFeatureSelect::IsTwoFaceListPartiallyTheSame(L{}, L{}));
  const L a = {Face(0, 0, 10, 10), Face(2, 2, 10, 10)};
  EXPECT_TRUE(CFeatureSelect::IsTwoFaceListExactlyTheSame(a, {Face(1, 1, 10, 10), Face(5, 5, 10, 10)}));
  EXPECT_FALSE(CFeatureSelect::IsTwoFaceListExactlyTheSame(a, {Face(1, 1, 10, 10), Face(6, 6, 10, 10)}));
  EXPECT_FALSE(CFeatureSelect::IsTwoFaceListExactlyTheSame(a, {Face(1, 1, 10, 10)}));
  // The first face takes the first match, although the other pairing fits.
  EXPECT_FALSE(CFeatureSelect::IsTwoFaceListExactlyTheSame({Face(2, 2, 10, 10), Face(5, 5, 10, 10)},
                                                           {Face(4, 4, 10, 10), Face(0, 0, 10, 10)}));
  // The right and bottom edges count too.
  EXPECT_FALSE(CFeatureSelect::IsTwoFaceListExactlyTheSame({Face(0, 0, 10, 10)}, {Face(0, 0, 14, 10)}));
  EXPECT_TRUE(CFeatureSelect::IsTwoFaceListPartiallyTheSame({Face(50, 50, 5, 5), Face(0, 0, 10, 10)},
                                                            {Face(3, 3, 10, 10)}));
  EXPECT_FALSE(CFeatureSelect::IsTwoFaceListPartiallyTheSame({Face(0, 0, 10, 10)}, {Face(4, 0, 10, 10)}));
  EXPECT_FALSE(CFeatureSelect::IsTwoFaceListPartiallyTheSame({Face(0, 0, 10, 10)}, {}));
}

}  // namespace merge_test
