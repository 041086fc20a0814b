// The replays of a face drawn by hand and of removed faces on a database
// filled by the test: the database changes, the regions of the fake tag
// writer's files, the records handed to the tag writer, the tag-writing
// queue, the refusals, and the face record's conversion to a region.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DbRows.h"
#include "FakeFaceEmbedEntries.h"
#include "ProbeRecog.h"
#include "TempFolder.h"
#include "face/engine/CFaceRecog.h"

namespace faceregionreplaytest {

using face::AM_UserAction;
using face::CFaceRecog;
using face::FR_Face;

constexpr const char* kPhoto = "/photos/a.jpg";

// The engine's tag writer view with the regions given to AddFace kept as
// they were passed; every call goes on to the fake.
class RegionRecorder final : public IFaceEmbedEx {
 public:
  explicit RegionRecorder(IFaceEmbedEx* next) : next_(next) {}
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override { return next_->QueryInterface(iid, out); }
  HRESULT QueryEmbedFacesEx(const char* p, FE_FaceEx* f, int c, int w, int h, int aw, int ah) override {
    return next_->QueryEmbedFacesEx(p, f, c, w, h, aw, ah);
  }
  HRESULT QueryEmbedFaceExInfo(const char* p, FE_FaceEx& f, const FE_Rect& r, int w, int h) override {
    return next_->QueryEmbedFaceExInfo(p, f, r, w, h);
  }
  HRESULT NewFaceInfo(const char* p, const FE_Face* f, int c, int w, int h) override {
    return next_->NewFaceInfo(p, f, c, w, h);
  }
  HRESULT NewFaceInfoEx(const char* p, const FE_FaceEx* f, int c, int w, int h, int aw, int ah) override {
    return next_->NewFaceInfoEx(p, f, c, w, h, aw, ah);
  }
  HRESULT AddFace(const char* p, const FE_Face& f, int w, int h) override {
    const FE_FaceEx* ex = dynamic_cast<const FE_FaceEx*>(&f);
    added.push_back(ex ? *ex : FE_FaceEx());
    return next_->AddFace(p, f, w, h);
  }
  HRESULT RemoveFace(const char* p, const FE_Rect& r, int w, int h) override { return next_->RemoveFace(p, r, w, h); }
  HRESULT SetFaceName(const char* p, const FE_Rect& r, const char* n, int w, int h) override {
    return next_->SetFaceName(p, r, n, w, h);
  }
  HRESULT SetFaceAsOthers(const char* p, const FE_Rect& r, int w, int h) override {
    return next_->SetFaceAsOthers(p, r, w, h);
  }
  HRESULT SetFaceAsNotFace(const char* p, const FE_Rect& r, int w, int h) override {
    return next_->SetFaceAsNotFace(p, r, w, h);
  }
  HRESULT SetFaceRect(const char* p, const FE_Rect& o, const FE_Rect& n, int w, int h) override {
    return next_->SetFaceRect(p, o, n, w, h);
  }
  HRESULT SetFaceRepresentative(const char* p, const FE_Rect& r, bool v, int w, int h) override {
    return next_->SetFaceRepresentative(p, r, v, w, h);
  }
  HRESULT RemoveFaceName(const char* p, const FE_Rect& r, int w, int h) override {
    return next_->RemoveFaceName(p, r, w, h);
  }

  IFaceEmbedEx* Next() const { return next_; }

  std::vector<FE_FaceEx> added;

 private:
  IFaceEmbedEx* next_;
};

// The engine with the recorder between it and the fake tag writer.
class TestRecog : public facedbrows::ProbeRecog {
 public:
  TestRecog() : recorder(m_faceEmbedEx) { m_faceEmbedEx = &recorder; }
  ~TestRecog() override { m_faceEmbedEx = recorder.Next(); }

  RegionRecorder recorder;
};

FE_FaceEx Region(int left, int top, int right, int bottom, int tagType = FE_TAG_NONE) {
  FE_FaceEx r;
  r.left = left;
  r.top = top;
  r.right = right;
  r.bottom = bottom;
  r.tagType = tagType;
  return r;
}

// The regions of the photo's file: "left top right bottom type name".
std::vector<std::string> FileRegions() {
  IFaceEmbed* reader = nullptr;
  void* object = nullptr;
  std::vector<std::string> out;
  if (fakeembed::CreateObject(&IID_FACEEMBED, &object) != S_OK) return out;
  reader = static_cast<IFaceEmbed*>(object);
  reader->Initialize();
  void* view = nullptr;
  reader->QueryInterface(IID_FACEEMBED_EX, &view);
  std::vector<FE_FaceEx> regions(8);
  auto* ex = static_cast<IFaceEmbedEx*>(view);
  int count = 0;
  if (reader->QueryEmbedFaceCount(kPhoto, count, 400, 300) == S_OK && count > 0 && count <= 8 &&
      ex->QueryEmbedFacesEx(kPhoto, regions.data(), count, 400, 300, 400, 300) == S_OK) {
    for (int i = 0; i < count; ++i) {
      const FE_FaceEx& r = regions[size_t(i)];
      out.push_back(std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
                    std::to_string(r.bottom) + " " + std::to_string(r.tagType) + " " + r.name);
    }
  }
  reader->UnInitialize();
  fakeembed::ReleaseObject(&reader);
  return out;
}

AM_UserAction NewFaceRecord() {
  AM_UserAction a;
  a.nType = ::AM_AddNewFaceToPerson;
  a.vFaceIDs = {40};
  a.vPhotoIDs = {1};
  a.nGroupID = 50;
  a.nPersonID = 4;
  return a;
}

AM_UserAction RemovalRecord(bool withRects) {
  AM_UserAction a;
  a.nType = ::AM_RemoveFaces;
  a.vFaceIDs = {20, 21};
  a.vPhotoIDs = {1, 1};
  a.nGroupID = 30;
  a.nSrcPersonID = 4;
  a.vGroupIDs = {30, 31};
  a.vSrcPersonIDs = {4, 7};
  if (withRects) a.vFaceRects = {SV_Rect{1, 2, 3, 4}, SV_Rect{5, 6, 7, 8}};
  return a;
}

class FaceRegionReplayTest : public TempFolderTest {
 protected:
  // Photo /photos/a.jpg (400 x 300, three faces): face 20 of Ann (4) in
  // group 30, face 21 of Bob (7) in group 31, face 40 drawn by hand for
  // Ann in group 50. The file holds the three regions.
  void SetUp() override {
    TempFolderTest::SetUp();
    facedbrows::OpenFilled(
        recog_, folder_,
        {
            "INSERT INTO SV_folder (id, folder_name) VALUES (1, '/photos/')",
            "INSERT INTO SV_photo (id, folder_id, photo_name, photo_width, photo_height, face_count) VALUES "
            "(1, 1, 'a.jpg', 400, 300, 3)",
            "INSERT INTO SV_person (id, person_name) VALUES (4, 'Ann'), (7, 'Bob')",
            "INSERT INTO SV_group (id) VALUES (30), (31), (50)",
            "INSERT INTO SV_face (id, folder_id, photo_id, group_id, person_id, face_left, face_top, face_right, "
            "face_bottom, face_pose, face_neighbor, importance, representative) VALUES "
            "(20, 1, 1, 30, 4, 10, 20, 110, 140, 3, 8, 1, 1), (21, 1, 1, 31, 7, 200, 40, 300, 160, 2, 9, 0, 0), "
            "(40, 1, 1, 50, 4, 150, 100, 250, 220, 1, 10, 1, 1)",
        });
    fakeembed::PlantRegions(kPhoto,
                            {Region(10, 20, 110, 140, FE_TAG_PERSON), Region(200, 40, 300, 160, FE_TAG_PERSON),
                             Region(150, 100, 250, 220, FE_TAG_PERSON)},
                            400, 300, 400, 300);
  }
  std::string Face(int id) {
    return recog_.Rows("SELECT photo_id, group_id, person_id, representative FROM SV_face WHERE id=" +
                       std::to_string(id))
        .at(0);
  }
  std::string FaceCount() { return recog_.Rows("SELECT face_count FROM SV_photo WHERE id=1").at(0); }

  TestRecog recog_;
};

TEST_F(FaceRegionReplayTest, DrawnFaceWithWriteModeOffChangesTheDatabaseOnly) {
  recog_.WriteMode(false);
  const std::vector<std::string> regions = FileRegions();
  EXPECT_EQ(recog_.UnDoAction(NewFaceRecord()), 1);
  EXPECT_EQ(FaceCount(), "2");
  EXPECT_EQ(Face(40), "-1|-1|-1|1");
  EXPECT_EQ(recog_.DoAction(NewFaceRecord()), 1);
  EXPECT_EQ(FaceCount(), "3");
  EXPECT_EQ(Face(40), "1|50|4|1");
  EXPECT_EQ(FileRegions(), regions);
  EXPECT_EQ(fakeembed::CallCount("AddFace") + fakeembed::CallCount("RemoveFace"), 0);
  EXPECT_TRUE(recog_.Queued().empty());
}

TEST_F(FaceRegionReplayTest, DrawnFaceWithWriteModeOnErasesAndWritesItsRegion) {
  EXPECT_EQ(recog_.UnDoAction(NewFaceRecord()), 1);
  EXPECT_EQ(FileRegions(), (std::vector<std::string>{"10 20 110 140 1 ", "200 40 300 160 1 "}));
  EXPECT_TRUE(recog_.Queued().empty());

  EXPECT_EQ(recog_.DoAction(NewFaceRecord()), 1);
  EXPECT_EQ(FileRegions(), (std::vector<std::string>{"10 20 110 140 1 ", "200 40 300 160 1 ", "150 100 250 220 0 "}));
  ASSERT_EQ(recog_.recorder.added.size(), 1u);
  const FE_FaceEx& r = recog_.recorder.added[0];
  EXPECT_EQ(r.faceIndex, 0);
  EXPECT_EQ(std::string(r.name), "");
  EXPECT_EQ((std::vector<int>{r.pose, r.neighbor, r.importance, r.representative}), (std::vector<int>{1, 10, 1, 0}));
  EXPECT_EQ((std::vector<int>{r.altLeft, r.altTop, r.altRight, r.altBottom}), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(recog_.Queued(), std::vector<int32_t>{40});
}

// A redo whose assignment fails reports the failure: the record stays and
// the cursor does not move.
TEST_F(FaceRegionReplayTest, DrawnFaceRedoReportsAFailedAssignment) {
  recog_.PushElementIntoActionQueue(NewFaceRecord());
  ASSERT_EQ(recog_.Undo(), S_OK);
  recog_.Run(
      "CREATE TRIGGER refuse BEFORE UPDATE OF person_id ON SV_face WHEN NEW.person_id=4 BEGIN "
      "SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(recog_.DoAction(NewFaceRecord()), 0);
  EXPECT_EQ(recog_.Redo(), E_FAIL);
  EXPECT_EQ(recog_.ActionCursor(), -1);
  EXPECT_EQ(recog_.ActionQueue().size(), 1u);
  bool canRedo = false;
  recog_.CanRedo(canRedo);
  EXPECT_TRUE(canRedo);
  EXPECT_TRUE(recog_.Queued().empty());
}

TEST_F(FaceRegionReplayTest, RemovalRefusesListsOfDifferentLengthsAndFailedLookups) {
  const std::vector<std::string> faces = recog_.Rows("SELECT * FROM SV_face ORDER BY id");
  AM_UserAction a = RemovalRecord(true);
  a.vPhotoIDs = {1};
  EXPECT_EQ(recog_.DoAction(a), 0);
  EXPECT_EQ(recog_.UnDoAction(a), 0);
  // With write mode on, the rectangles must match the faces (an empty list
  // stands for zeros).
  a = RemovalRecord(true);
  a.vFaceRects.pop_back();
  EXPECT_EQ(recog_.UnDoAction(a), 0);
  // A metadata lookup that fails stops the removal before any change.
  recog_.Run("ALTER TABLE SV_folder RENAME TO SV_folder_gone");
  EXPECT_EQ(recog_.DoAction(RemovalRecord(true)), 0);
  EXPECT_EQ(recog_.Rows("SELECT * FROM SV_face ORDER BY id"), faces);
  EXPECT_EQ(FaceCount(), "3");
  EXPECT_EQ(fakeembed::CallCount("RemoveFace") + fakeembed::CallCount("AddFace"), 0);
}

TEST_F(FaceRegionReplayTest, RemovalAndItsUndoGiveEachFaceItsOwnGroupAndPerson) {
  EXPECT_EQ(recog_.ApplyAndRecord(RemovalRecord(true)), 1);
  EXPECT_EQ(Face(20), "-1|-1|-1|1");
  EXPECT_EQ(Face(21), "-1|-1|-1|0");
  EXPECT_EQ(FaceCount(), "1");
  EXPECT_EQ(fakeembed::CallCount("RemoveFace"), 2);
  EXPECT_EQ(FileRegions(), std::vector<std::string>{"150 100 250 220 1 "});
  EXPECT_TRUE(recog_.Queued().empty());

  AM_UserActionElement element;
  ASSERT_EQ(recog_.UndoEx(element), S_OK);
  EXPECT_EQ((std::vector<int>{element.nType, element.nPersonID, element.nSrcPersonID}),
            (std::vector<int>{15, -1, 4}));
  EXPECT_EQ(Face(20), "1|30|4|1");
  EXPECT_EQ(Face(21), "1|31|7|0");
  EXPECT_EQ(FaceCount(), "3");
  EXPECT_TRUE(recog_.Queued().empty());
  ASSERT_EQ(recog_.recorder.added.size(), 2u);
  const FE_FaceEx& ann = recog_.recorder.added[0];
  const FE_FaceEx& bob = recog_.recorder.added[1];
  EXPECT_EQ((std::vector<int>{ann.left, ann.top, ann.right, ann.bottom}), (std::vector<int>{10, 20, 110, 140}));
  EXPECT_EQ((std::vector<int>{ann.pose, ann.neighbor, ann.importance, ann.representative}),
            (std::vector<int>{3, 8, 1, 1}));
  EXPECT_EQ((std::vector<int>{ann.altLeft, ann.altTop, ann.altRight, ann.altBottom}), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ((std::vector<int>{bob.pose, bob.neighbor, bob.importance, bob.representative}),
            (std::vector<int>{2, 9, 0, 0}));
  EXPECT_EQ((std::vector<int>{bob.altLeft, bob.altTop, bob.altRight, bob.altBottom}), (std::vector<int>{5, 6, 7, 8}));
  EXPECT_EQ(ann.tagType, FE_TAG_PERSON);
  EXPECT_EQ(std::string(ann.name), "Ann");
  EXPECT_EQ(bob.tagType, FE_TAG_PERSON);
  EXPECT_EQ(std::string(bob.name), "Bob");
  EXPECT_EQ(FileRegions(),
            (std::vector<std::string>{"150 100 250 220 1 ", "10 20 110 140 1 Ann", "200 40 300 160 1 Bob"}));
}

// A removal recorded with write mode off carries no rectangles: undone with
// write mode on, the faces go back with zero alternate rectangles. A
// stored pose outside the table counts as 0; Others keep their marker.
TEST_F(FaceRegionReplayTest, UndoWithoutRectanglesAndWithAStrayPose) {
  recog_.WriteMode(false);
  AM_UserAction a = RemovalRecord(false);
  a.vSrcPersonIDs = {4, -2};
  ASSERT_EQ(recog_.DoAction(a), 1);
  recog_.Run("UPDATE SV_face SET face_pose=9 WHERE id=20");
  recog_.WriteMode(true);
  EXPECT_EQ(recog_.UnDoAction(a), 1);
  ASSERT_EQ(recog_.recorder.added.size(), 2u);
  const FE_FaceEx& first = recog_.recorder.added[0];
  const FE_FaceEx& others = recog_.recorder.added[1];
  EXPECT_EQ(first.pose, 0);
  EXPECT_EQ((std::vector<int>{first.altLeft, first.altTop, first.altRight, first.altBottom}),
            (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(others.tagType, FE_TAG_OTHERS);
  EXPECT_EQ(std::string(others.name), "Vx_UQ_OT_NM");
  EXPECT_EQ(Face(21), "1|31|-2|0");
}

TEST_F(FaceRegionReplayTest, MetadataFactsOfOneFace) {
  bool found = false;
  SV_Rect rect{0, 0, 0, 0};
  std::string path;
  int width = 0;
  int height = 0;
  EXPECT_EQ(recog_.GetAccessMetadataInfoFromDB(found, rect, path, width, height, 21), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ((std::vector<int>{rect.left, rect.top, rect.right, rect.bottom, width, height}),
            (std::vector<int>{200, 40, 300, 160, 400, 300}));
  EXPECT_EQ(path, kPhoto);
  // A detached face has no photo: not found, 0.
  recog_.Run("UPDATE SV_face SET photo_id=-1 WHERE id=21");
  EXPECT_EQ(recog_.GetAccessMetadataInfoFromDB(found, rect, path, width, height, 21), 0);
  EXPECT_FALSE(found);
  // A failed query: its code, the outputs as they were.
  found = true;
  recog_.Run("ALTER TABLE SV_photo RENAME TO SV_photo_gone");
  EXPECT_NE(recog_.GetAccessMetadataInfoFromDB(found, rect, path, width, height, 20), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(rect.left, 200);
}

TEST(FaceRegionRecord, FaceToRegion) {
  FR_Face face;
  face.x = 10;
  face.y = 20;
  face.width = 30;
  face.height = 40;
  face.pose = 3;
  face.neighbor = 8;
  face.rx = 1;
  face.ry = 2;
  face.rwidth = 3;
  face.rheight = 4;
  face.importance = 5;
  FE_FaceEx region;
  region.tagType = FE_TAG_OTHERS;
  std::snprintf(region.name, sizeof(region.name), "%s", "kept");
  region.faceIndex = 6;
  region.representative = 1;
  CFaceRecog::FR_FaceToFE_FaceEx(face, region);
  EXPECT_EQ((std::vector<int>{region.left, region.top, region.right, region.bottom}),
            (std::vector<int>{10, 20, 40, 60}));
  EXPECT_EQ((std::vector<int>{region.pose, region.neighbor, region.importance}), (std::vector<int>{3, 8, 5}));
  EXPECT_EQ((std::vector<int>{region.altLeft, region.altTop, region.altRight, region.altBottom}),
            (std::vector<int>{1, 2, 4, 6}));
  EXPECT_EQ((std::vector<int>{region.tagType, region.faceIndex, region.representative}),
            (std::vector<int>{FE_TAG_OTHERS, 6, 1}));
  EXPECT_EQ(std::string(region.name), "kept");
  face.pose = 9;
  CFaceRecog::FR_FaceToFE_FaceEx(face, region);
  EXPECT_EQ(region.pose, 0);
}

}  // namespace faceregionreplaytest
