// The reconciliation of a photo's stored faces with the face regions of its
// metadata, over the fake tag writer's in-memory regions: the rectangle
// test, the orientation turn of a new face's rectangle, matched faces moved
// and retagged, new faces with their own groups, unmatched faces deleted,
// names turned into persons, and the fill guard against regions added
// since the count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "DbRows.h"
#include "FakeFaceEmbedEntries.h"
#include "PhotoFiles.h"
#include "TempFolder.h"
#include "face/base/HostCallbacks.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/EmbeddedFaces.h"
#include "face/features/FeatureSelect.h"

namespace faceembeddedtest {

using face::CFaceRecog;
using face::TqRect;

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
constexpr char kPhoto[] = "/p/a.jpg";  // no such file: new faces get the unloadable photo's features

class TestRecog : public CFaceRecog {
 public:
  void Run(const std::string& sql) { facedbrows::RunSql(*this, sql); }
  std::vector<std::string> Rows(const std::string& sql) { return facedbrows::RowsOf(*this, sql); }
};

FE_FaceEx Region(int left, int top, int right, int bottom, int tagType = FE_TAG_NONE, const char* name = "") {
  FE_FaceEx region;
  region.left = left;
  region.top = top;
  region.right = right;
  region.bottom = bottom;
  region.tagType = tagType;
  std::strncpy(region.name, name, sizeof region.name - 1);
  return region;
}

TEST(FaceRectTest, NinetyPercentOfBoth) {
  struct Case {
    TqRect a, b;
    bool same;
  } cases[] = {
      {{0, 0, 10, 10}, {0, 0, 10, 10}, true},
      {{0, 0, 10, 10}, {10, 0, 10, 10}, false},            // touching
      {{0, 0, 10, 10}, {0, 0, 20, 10}, false},             // 50 % of the larger
      {{0, 0, 10, 10}, {1, 0, 10, 10}, true},              // exactly 90 %
      {{0, 0, 1000, 1}, {101, 0, 1000, 1}, false},         // 89.9 %
      {{0, 0, 50000, 50000}, {0, 0, 50000, 50000}, true},  // no overflow
      {{5, 5, 0, 0}, {0, 0, 10, 10}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(face::IsTheSameFaceRect(c.a, c.b), c.same) << c.b.x << "," << c.b.width;
    EXPECT_EQ(face::IsTheSameFaceRect(c.b, c.a), c.same) << c.b.x << "," << c.b.width;
  }
}

TEST(FaceRectTest, TurnIntoTheLoadedOrientation) {
  struct Case {
    int orientation;
    TqRect turned;
  } cases[] = {{6, {3740, 100, 60, 50}}, {8, {200, 2850, 60, 50}}, {1, {100, 200, 50, 60}}, {3, {100, 200, 50, 60}}};
  for (const Case& c : cases) {
    const TqRect r = face::CFeatureSelect::OrientedRect(TqRect{100, 200, 50, 60}, c.orientation, 4000, 3000);
    EXPECT_EQ(r.x, c.turned.x) << c.orientation;
    EXPECT_EQ(r.y, c.turned.y) << c.orientation;
    EXPECT_EQ(r.width, c.turned.width) << c.orientation;
    EXPECT_EQ(r.height, c.turned.height) << c.orientation;
  }
}

class FaceEmbeddedTest : public TempFolderTest {
 protected:
  // Photo 1 /p/a.jpg (1000 x 800); person 4 Dee, person 6 Old (deleted).
  // Face 1 (0, 0, 100, 100) is Dee's, face 2 (200, 0, 300, 100) untagged,
  // both in group 1.
  void SetUp() override {
    TempFolderTest::SetUp();
    facedbrows::OpenFilled(
        recog_, folder_,
        {
            "INSERT INTO SV_folder (id, folder_name) VALUES (1, '/p/')",
            "INSERT INTO SV_photo (id, folder_id, photo_name, photo_width, photo_height, face_count) VALUES "
            "(1, 1, 'a.jpg', 1000, 800, 7)",
            "INSERT INTO SV_person (id, person_name, is_used) VALUES (4, 'Dee', 1), (6, 'Old', 0)",
            "INSERT INTO SV_group (id, face_cnt) VALUES (1, 2)",
            "INSERT INTO SV_face (id, folder_id, photo_id, group_id, person_id, face_left, face_top, face_right, "
            "face_bottom) VALUES (1, 1, 1, 1, 4, 0, 0, 100, 100), (2, 1, 1, 1, -1, 200, 0, 300, 100)",
        });
  }
  void TearDown() override {
    fakeembed::Reset();
    TempFolderTest::TearDown();
  }
  void Plant(const std::vector<FE_FaceEx>& regions) { fakeembed::PlantRegions(kPhoto, regions, 1000, 800, 1000, 800); }
  // Count, then reconcile into an array of that many records.
  HRESULT Reconcile(std::vector<FR_FaceInfo>& faces) {
    int count = -1;
    const HRESULT counted = recog_.QueryEmbeddedFaceCnt(kPhoto, count);
    if (counted != S_OK) return counted;
    faces.assign(static_cast<size_t>(count) + 1, FR_FaceInfo{});
    faces.back().id = -99;
    const HRESULT result = recog_.QueryEmbeddedFaces(kPhoto, faces.data());
    EXPECT_EQ(faces.back().id, -99);
    faces.pop_back();
    return result;
  }
  std::vector<std::string> Faces() {
    return recog_.Rows(
        "SELECT id, face_left, face_top, face_right, face_bottom, person_id, group_id, representative FROM SV_face "
        "ORDER BY id");
  }
  std::string FaceCount() { return recog_.Rows("SELECT face_count FROM SV_photo WHERE id=1").at(0); }

  TestRecog recog_;
};

TEST_F(FaceEmbeddedTest, SameRegionsChangeOnlyTheFaceCount) {
  Plant({Region(200, 0, 300, 100), Region(0, 0, 100, 100, FE_TAG_PERSON, "Dee")});
  const std::vector<std::string> before = Faces();
  std::vector<FR_FaceInfo> faces;
  ASSERT_EQ(Reconcile(faces), S_OK);
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].id, 2);
  EXPECT_EQ(faces[0].tag_type, FR_UnTag);
  EXPECT_EQ(faces[1].id, 1);
  EXPECT_EQ(faces[1].person_id, 4);
  EXPECT_EQ(faces[1].tag_type, FR_TagAsPerson);
  EXPECT_EQ(faces[1].org_rect.right, 100);
  EXPECT_STREQ(faces[1].szFilePath, kPhoto);
  EXPECT_EQ(Faces(), before);
  EXPECT_EQ(FaceCount(), "2");
}

TEST_F(FaceEmbeddedTest, ShiftedRegionMovesTheFaceAndNamesBecomePersons) {
  Plant({Region(1, 0, 101, 100, FE_TAG_PERSON, "Zed"), Region(200, 0, 300, 100, FE_TAG_OTHERS)});
  std::vector<FR_FaceInfo> faces;
  ASSERT_EQ(Reconcile(faces), S_OK);
  const std::vector<std::string> zed = recog_.Rows("SELECT id, is_used FROM SV_person WHERE person_name='Zed'");
  ASSERT_EQ(zed.size(), 1u);
  const std::string zedId = zed[0].substr(0, zed[0].find('|'));
  EXPECT_EQ(zed[0], zedId + "|1");
  EXPECT_EQ(Faces(), (std::vector<std::string>{"1|1|0|101|100|" + zedId + "|1|0", "2|200|0|300|100|-2|1|0"}));
  EXPECT_EQ(faces[0].person_id, std::stoi(zedId));
  EXPECT_EQ(faces[1].person_id, -1);
  EXPECT_EQ(faces[1].tag_type, FR_TagAsOthers);

  // A region named like a deleted person takes that person's id.
  Plant({Region(1, 0, 101, 100, FE_TAG_PERSON, "Old"), Region(200, 0, 300, 100, FE_TAG_NOT_A_FACE)});
  ASSERT_EQ(Reconcile(faces), S_OK);
  EXPECT_EQ(recog_.Rows("SELECT person_id FROM SV_face ORDER BY id"), (std::vector<std::string>{"6", "-3"}));
  EXPECT_EQ(faces[1].tag_type, FR_TagAsNotAFace);
}

TEST_F(FaceEmbeddedTest, UnmatchedRegionIsANewFaceAndTheOldOneGoes) {
  // 89 % of face 1; the second region also overlaps face 1 only by 89 %.
  Plant({Region(11, 0, 111, 100, FE_TAG_PERSON, "Dee"), Region(200, 0, 300, 100)});
  std::vector<FR_FaceInfo> faces;
  ASSERT_EQ(Reconcile(faces), S_OK);
  const std::vector<std::string> rows = Faces();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "2|200|0|300|100|-1|1|0");
  const std::string newId = std::to_string(faces[0].id);
  EXPECT_NE(faces[0].id, 1);
  const std::vector<std::string> added = recog_.Rows(
      "SELECT f.face_left, f.face_right, f.person_id, f.representative, f.face_pose, f.face_neighbor, f.importance, "
      "g.group_type, g.face_cnt, f.face_lbp IS NOT NULL, f.num_SIFT_features FROM SV_face AS f, SV_group AS g WHERE "
      "f.group_id=g.id AND f.id=" +
      newId);
  EXPECT_EQ(added, std::vector<std::string>{"11|111|4|1|1|10|1|1|1|1|0"});
  EXPECT_EQ(faces[0].person_id, 4);
  EXPECT_EQ(faces[1].id, 2);
  EXPECT_EQ(FaceCount(), "2");
}

TEST_F(FaceEmbeddedTest, TwoRegionsOverOneFace) {
  Plant({Region(0, 0, 100, 100), Region(1, 0, 101, 100)});
  std::vector<FR_FaceInfo> faces;
  ASSERT_EQ(Reconcile(faces), S_OK);
  EXPECT_EQ(faces[0].id, 1);  // the first takes it
  EXPECT_GT(faces[1].id, 2);  // the second is new; face 2 matched nothing
  EXPECT_EQ(recog_.Rows("SELECT id FROM SV_face WHERE id<=2"), std::vector<std::string>{"1"});
  EXPECT_EQ(recog_.Rows("SELECT person_id FROM SV_face WHERE id=1"), std::vector<std::string>{"-1"});
}

TEST_F(FaceEmbeddedTest, NoRegionsDeletesEveryStoredFace) {
  Plant({});
  std::vector<FR_FaceInfo> faces;
  EXPECT_EQ(Reconcile(faces), S_OK);
  EXPECT_TRUE(faces.empty());
  EXPECT_TRUE(Faces().empty());
  EXPECT_EQ(FaceCount(), "0");
}

TEST_F(FaceEmbeddedTest, RefusalsChangeNothing) {
  Plant({Region(0, 0, 100, 100), Region(200, 0, 300, 100)});
  int count = -1;
  ASSERT_EQ(recog_.QueryEmbeddedFaceCnt(kPhoto, count), S_OK);
  ASSERT_EQ(count, 2);
  // The file gained a region since the count: the host's array is too small.
  Plant({Region(0, 0, 100, 100), Region(200, 0, 300, 100), Region(500, 0, 600, 100)});
  const std::vector<std::string> before = Faces();
  FR_FaceInfo faces[3];
  faces[2].id = -99;
  EXPECT_EQ(recog_.QueryEmbeddedFaces(kPhoto, faces), kFail);
  EXPECT_EQ(faces[2].id, -99);
  EXPECT_EQ(Faces(), before);
  EXPECT_EQ(FaceCount(), "7");

  EXPECT_EQ(recog_.QueryEmbeddedFaces(kPhoto, nullptr), kFail);
  count = -1;
  EXPECT_EQ(recog_.QueryEmbeddedFaceCnt("/p/none.jpg", count), kFail);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(recog_.QueryEmbeddedFaceCnt(nullptr, count), kFail);
  EXPECT_EQ(recog_.QueryEmbeddedFaces("/p/none.jpg", faces), kFail);
  fakeembed::Reset();  // no region list for the photo: the tag writer fails
  EXPECT_EQ(recog_.QueryEmbeddedFaces(kPhoto, faces), kFail);
  EXPECT_EQ(Faces(), before);
}

namespace hostcalls {
std::atomic<int> count{0};
int Size(const char*, uint32_t* width, uint32_t* height) {
  ++count;
  *width = 40;
  *height = 40;
  return 1;
}
int Buffer(const char*, unsigned char*, uint32_t, uint32_t, uint32_t) {
  ++count;
  return 1;
}
}  // namespace hostcalls

// New faces' features come from the photo file itself: a JPEG is loaded
// and described, anything else is never asked of the host (whose handler
// could call back into the engine while the database is held) and gets
// the features of a photo that cannot be loaded.
TEST_F(FaceEmbeddedTest, NewFacesFeaturesFromTheFileOnly) {
  const std::string jpeg = folder_ + "/q.jpg";
  ASSERT_TRUE(photofiles::WriteJpeg(jpeg, 400, 300));
  const std::string folder = folder_ + "/";
  recog_.Run("INSERT INTO SV_folder (id, folder_name) VALUES (2, '" + folder + "')");
  recog_.Run(
      "INSERT INTO SV_photo (id, folder_id, photo_name, photo_width, photo_height) VALUES (2, 2, 'q.jpg', 400, 300), "
      "(3, 2, 'r.png', 400, 300)");
  face::SetHostImageSizeCallback(&hostcalls::Size);
  face::SetHostImageBufferCallback(&hostcalls::Buffer);
  const std::vector<FE_FaceEx> regions = {Region(150, 100, 250, 200)};
  std::vector<std::string> features;
  for (const std::string name : {"q.jpg", "r.png"}) {
    const std::string path = folder + name;
    fakeembed::PlantRegions(path, regions, 400, 300, 400, 300);
    int count = -1;
    ASSERT_EQ(recog_.QueryEmbeddedFaceCnt(path.c_str(), count), S_OK);
    FR_FaceInfo face;
    ASSERT_EQ(recog_.QueryEmbeddedFaces(path.c_str(), &face), S_OK) << name;
    const std::vector<std::string> rows =
        recog_.Rows("SELECT face_lbp FROM SV_face WHERE id=" + std::to_string(face.id));
    ASSERT_EQ(rows.size(), 1u);
    features.push_back(rows[0]);
  }
  face::SetHostImageSizeCallback(nullptr);
  face::SetHostImageBufferCallback(nullptr);
  EXPECT_EQ(hostcalls::count, 0);
  EXPECT_NE(features[0], "NULL");
  EXPECT_NE(features[1], "NULL");
  EXPECT_NE(features[0], features[1]);  // the loaded pixels, not the zeroed histogram
}

TEST(FaceEmbeddedClosed, FailsWithoutADatabase) {
  TestRecog recog;
  int count = -1;
  FR_FaceInfo face;
  EXPECT_EQ(recog.QueryEmbeddedFaceCnt(kPhoto, count), kFail);
  EXPECT_EQ(recog.QueryEmbeddedFaces(kPhoto, &face), kFail);
}

}  // namespace faceembeddedtest
