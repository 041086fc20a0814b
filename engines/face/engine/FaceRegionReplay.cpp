// The replays of a face drawn by hand and of removed faces. Besides the
// face database they change the photos' face regions: in write mode a
// redo of a drawn face and an undo of a removal write the region through
// the tag writer, the other two erase it. The database is never held
// during a tag writer call, and a tag writer's failure leaves the database
// change standing.
#include <cstring>
#include <string>
#include <vector>

#include "face/base/BoundStatement.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/DbTransaction.h"
#include "face/engine/FaceSchema.h"
#include "face/engine/PathSplit.h"
#include "face/engine/TaggingSteps.h"
#include "face/features/FaceTags.h"

namespace face {
inline namespace VX_FACE_NS {

namespace faceregion {

// The tag writer's poses for the engine's poses 0 to 7.
constexpr int32_t FrPoseToFePoseTable[8] = {0, 1, 2, 3, 4, 5, 6, 7};

// A pose outside the table (a merged or edited database) counts as 0.
int32_t FePoseOf(int32_t pose) { return pose >= 0 && pose < 8 ? FrPoseToFePoseTable[pose] : 0; }

// The region of a drawn face: no tag, pose 1, neighbours 10, important,
// not (yet) representative.
FE_FaceEx NewFaceRegion(const SV_Rect& r) {
  FE_FaceEx region;
  region.left = r.left;
  region.top = r.top;
  region.right = r.right;
  region.bottom = r.bottom;
  region.tagType = FE_TAG_NONE;
  region.name[0] = '\0';
  region.faceIndex = 0;
  region.pose = FrPoseToFePoseTable[1];
  region.neighbor = 10;
  region.importance = 1;
  region.representative = 0;
  return region;
}

void CopyName(FE_FaceEx& region, const std::string& name) {
  const size_t n = name.size() < sizeof(region.name) - 1 ? name.size() : sizeof(region.name) - 1;
  std::memcpy(region.name, name.data(), n);
  region.name[n] = '\0';
}

// A removed face's metadata facts, noted before the database changes.
struct NotedFace {
  SV_Rect rect{0, 0, 0, 0};
  std::string path;
  int width = 0;
  int height = 0;
};

// A face given back, as read in the undo's transaction.
struct RestoredFace {
  FR_Face face;
  int representative = 0;
  int tagType = FE_TAG_NONE;
  std::string name;
  std::string path;
  int width = 0;
  int height = 0;
};

// The face's metadata facts; false when the lookup failed or the face has
// no photo.
bool FoundFacts(CFaceRecog& recog, int faceId, NotedFace& facts) {
  bool found = false;
  return recog.GetAccessMetadataInfoFromDB(found, facts.rect, facts.path, facts.width, facts.height, faceId) == 0 &&
         found;
}

bool RunOne(CppSQLite3DB& db, const char* sql, int value) { return BoundStatement(db, sql).Int(1, value).Run(); }

// The tag the face's file keeps for `personId`: a live person's name, the
// markers of Others and not-a-face, else none.
bool ReadTagOf(CppSQLite3DB& db, int personId, int& tagType, std::string& name) {
  tagType = FE_TAG_NONE;
  name.clear();
  if (personId == -2) {
    tagType = FE_TAG_OTHERS;
    name = kOthersTagName;
    return true;
  }
  if (personId == -3) {
    tagType = FE_TAG_NOT_A_FACE;
    name = kNotAFaceTagName;
    return true;
  }
  if (personId <= 0) return true;
  BoundStatement query(db, schema::kSelectPersonName);
  bool row = false;
  if (!query.Int(1, personId).Step(row)) return false;
  if (row) {
    tagType = FE_TAG_PERSON;
    name = query.ColumnText(0);
  }
  return true;
}

// Reads a face given back: its stored record, the alternate rectangle
// taken from `alt`, its photo's path and size. No row: zeros, no path.
bool ReadBack(CppSQLite3DB& db, int faceId, const SV_Rect& alt, RestoredFace& out) {
  BoundStatement query(db, schema::kSelectRemovedFaceBack);
  bool row = false;
  if (!query.Int(1, faceId).Step(row)) return false;
  out.face = FR_Face();
  out.face.neighbor = 0;
  out.face.importance = 0;
  if (row) {
    const int left = query.Column(0);
    const int top = query.Column(1);
    out.face.x = left;
    out.face.y = top;
    out.face.width = query.Column(2) - left;
    out.face.height = query.Column(3) - top;
    out.face.pose = query.Column(4);
    out.face.importance = query.Column(5);
    out.face.neighbor = query.Column(6);
    out.representative = query.Column(7);
    const std::string folder = query.ColumnText(8);
    const std::string photo = query.ColumnText(9);
    out.path = tq_MakeFileFullPath(folder.c_str(), photo.c_str());
    out.width = query.Column(10);
    out.height = query.Column(11);
  }
  out.face.rx = alt.left;
  out.face.ry = alt.top;
  out.face.rwidth = alt.right - alt.left;
  out.face.rheight = alt.bottom - alt.top;
  return true;
}

}  // namespace faceregion

void CFaceRecog::FR_FaceToFE_FaceEx(const FR_Face& face, FE_FaceEx& region) {
  region.left = face.x;
  region.top = face.y;
  region.right = face.x + face.width;
  region.bottom = face.y + face.height;
  region.pose = faceregion::FePoseOf(face.pose);
  region.neighbor = face.neighbor;
  region.importance = face.importance;
  region.altLeft = face.rx;
  region.altTop = face.ry;
  region.altRight = face.rx + face.rwidth;
  region.altBottom = face.ry + face.rheight;
}

int CFaceRecog::GetAccessMetadataInfoFromDB(bool& found, SV_Rect& rect, std::string& path, int& width, int& height,
                                            int faceId) {
  HeldDB db(*this);
  if (!db) return SQLITE_ERROR;
  int code = 0;
  {
    BoundStatement query(*db, schema::kSelectFaceMetadataInfo);
    bool row = false;
    if (!query.Int(1, faceId).Step(row)) {
      code = query.Code() != 0 ? query.Code() : SQLITE_ERROR;
    } else {
      found = false;
      if (row) {
        rect.left = query.Column(0);
        rect.top = query.Column(1);
        rect.right = query.Column(2);
        rect.bottom = query.Column(3);
        const std::string folder = query.ColumnText(4);
        const std::string photo = query.ColumnText(5);
        path = tq_MakeFileFullPath(folder.c_str(), photo.c_str());
        width = query.Column(6);
        height = query.Column(7);
        found = true;
      }
    }
  }
  return code;
}

bool CFaceRecog::DoAddNewFaceToPerson(const std::vector<int32_t>& faces, int personId,
                                      const std::vector<int32_t>& photos, int groupId) {
  // The record names one face and one photo; empty lists would be read past.
  if (faces.empty() || photos.empty()) return false;
  const int face = faces[0];
  const int photo = photos[0];
  if (HeldDB db(*this); db) {
    faceregion::RunOne(*db, schema::kRaisePhotoFaceCount, photo);
    BoundStatement(*db, schema::kAttachFace).Int(1, photo).Int(2, groupId).Int(3, face).Run();
  }
  faceregion::NotedFace facts;
  // Without a tag writer object the region would be written through null.
  if (m_embedAccessMode.is_write && m_faceEmbedEx && faceregion::FoundFacts(*this, face, facts))
    m_faceEmbedEx->AddFace(facts.path.c_str(), faceregion::NewFaceRegion(facts.rect), facts.width, facts.height);
  const bool done = RunInTransaction(*this, [&](CppSQLite3DB& db) {
    return BoundStatement(db, schema::kAssignFace).Int(1, personId).Int(2, 1).Int(3, face).Run();
  });
  if (done) EnqueueChangedFaces({face});
  // A face the transaction did not assign is no redo: success would be a
  // failure reported as success, and the queue's cursor would move past it.
  return done;
}

// The region goes first: it is found through the face's photo.
bool CFaceRecog::UnDoAddNewFaceToPerson(const std::vector<int32_t>& faces, const std::vector<int32_t>& photos) {
  // The record names one face and one photo; empty lists would be read past.
  if (faces.empty() || photos.empty()) return false;
  const int face = faces[0];
  faceregion::NotedFace facts;
  // Without a tag writer object the region would be erased through null.
  if (m_embedAccessMode.is_write && m_faceEmbedEx && faceregion::FoundFacts(*this, face, facts))
    m_faceEmbedEx->RemoveFace(facts.path.c_str(), tagsteps::ToFeRect(facts.rect), facts.width, facts.height);
  // Without the database, or when the face could not be detached, the face
  // is still attached: success would be a failure reported as success.
  HeldDB db(*this);
  if (!db) return false;
  faceregion::RunOne(*db, schema::kLowerPhotoFaceCount, photos[0]);
  const bool done = faceregion::RunOne(*db, schema::kDetachNewFace, face);
  return done;
}

bool CFaceRecog::DoRemoveFaces(const std::vector<int32_t>& faces, const std::vector<int32_t>& photos) {
  if (faces.size() != photos.size()) return false;
  const bool write = m_embedAccessMode.is_write;
  std::vector<faceregion::NotedFace> noted;
  if (write) {
    for (const int32_t face : faces) {
      bool found = false;
      faceregion::NotedFace facts;
      if (GetAccessMetadataInfoFromDB(found, facts.rect, facts.path, facts.width, facts.height, face) != 0)
        return false;
      if (found) noted.push_back(facts);
    }
  }
  const bool done = RunInTransaction(*this, [&](CppSQLite3DB& db) {
    for (size_t i = 0; i < faces.size(); ++i)
      if (!faceregion::RunOne(db, schema::kDetachRemovedFace, faces[i]) ||
          !faceregion::RunOne(db, schema::kLowerPhotoFaceCount, photos[i]))
        return false;
    return true;
  });
  if (!done) return false;
  if (write && m_faceEmbedEx)
    for (const faceregion::NotedFace& facts : noted)
      m_faceEmbedEx->RemoveFace(facts.path.c_str(), tagsteps::ToFeRect(facts.rect), facts.width, facts.height);
  return true;
}

// A removal recorded with write mode off carries no rectangles: the faces
// then go back with zero alternate rectangles.
bool CFaceRecog::UndoRemoveFaces(const std::vector<int32_t>& faces, const std::vector<int32_t>& photos,
                                 const std::vector<SV_Rect>& rects, int groupId, int personId,
                                 const std::vector<int32_t>& groups, const std::vector<int32_t>& persons) {
  const bool write = m_embedAccessMode.is_write;
  if (faces.size() != photos.size()) return false;
  if (write && !rects.empty() && rects.size() != faces.size()) return false;
  std::vector<faceregion::RestoredFace> restored;
  const bool done = RunInTransaction(*this, [&](CppSQLite3DB& db) {
    restored.clear();
    for (size_t i = 0; i < faces.size(); ++i) {
      const int group = i < groups.size() ? groups[i] : groupId;
      const int person = i < persons.size() ? persons[i] : personId;
      if (!BoundStatement(db, schema::kReattachRemovedFace)
               .Int(1, person)
               .Int(2, group)
               .Int(3, photos[i])
               .Int(4, faces[i])
               .Run() ||
          !faceregion::RunOne(db, schema::kRaisePhotoFaceCount, photos[i]))
        return false;
      if (!write) continue;
      faceregion::RestoredFace back;
      const SV_Rect alt = i < rects.size() ? rects[i] : SV_Rect{0, 0, 0, 0};
      if (!faceregion::ReadBack(db, faces[i], alt, back) || !faceregion::ReadTagOf(db, person, back.tagType, back.name))
        return false;
      restored.push_back(back);
    }
    return true;
  });
  if (!done) return false;
  if (write && m_faceEmbedEx) {
    for (const faceregion::RestoredFace& back : restored) {
      FE_FaceEx region = faceregion::NewFaceRegion(SV_Rect{0, 0, 0, 0});
      FR_FaceToFE_FaceEx(back.face, region);
      region.representative = back.representative != 0 ? 1 : 0;
      region.tagType = back.tagType;
      faceregion::CopyName(region, back.name);
      m_faceEmbedEx->AddFace(back.path.c_str(), region, back.width, back.height);
    }
  }
  return true;
}

}  // namespace VX_FACE_NS
}  // namespace face
