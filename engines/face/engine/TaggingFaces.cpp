// The tagging operations over chosen faces: a face drawn by the user,
// faces recorded as not a person, untagged or removed, a face's rectangle
// moved, every tag cleared, and a person's birthday and description.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "face/base/EngineServices.h"
#include "face/base/BoundStatement.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/DbTransaction.h"
#include "face/engine/EmbeddedFaces.h"
#include "face/engine/FaceSchema.h"
#include "face/engine/TaggingSteps.h"
#include "face/features/FeatureSelect.h"

namespace face {
// Gathers what each operation over chosen faces needs, then either hands a record to
// ApplyAndRecord or changes the database directly. Adding a drawn face, marking faces as not a
// person, untagging and removing them go through a record. Moving a rectangle, clearing all tags
// and setting person data write at once and leave no record to undo. Vectors in a record run
// parallel to vFaceIDs, so each gathering loop must push one value per face or fail. When photos
// are written too, the old rectangles and face ids have to be read before the rows change.
inline namespace VX_FACE_NS {

namespace taggingfaces {

// The first column of every row, appended.
bool AppendIds(BoundStatement& query, std::vector<int32_t>& ids) {
  bool row = false;
  while (query.Step(row) && row) ids.push_back(query.Column(0));
  // A zero code means the rows ran out; anything else means a step failed, with the ids read
  // before it still in `ids`.
  return query.Code() == 0;
}

// Adds to what `ids` already holds, which lets RemoveAllTaggedInfo collect the faces of many
// persons in one vector.
bool AppendIdsOf(CppSQLite3DB& db, const char* sql, int value, std::vector<int32_t>& ids) {
  BoundStatement query(db, sql);
  query.Int(1, value);
  return AppendIds(query, ids);
}

// A fixed-size text of the host's record, read no further than its size.
template <size_t N>
std::string BoundedText(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

// Cuts the text to what fits and always terminates it: with a char[8] a text of 10 bytes gives 7
// bytes and a zero at index 7.
template <size_t N>
void CopyBounded(char (&to)[N], const std::string& text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

// The drawn face's features in their stored text forms, computed over the
// photo file; empty texts and no descriptors when none came out.
struct DrawnFeatures {
  std::string lbp;
  std::string sift;
  int32_t siftCount = 0;
  // Stays -1 unless the extractor fills in a time for the photo.
  int32_t photoTime = -1;
};

// False means only that the extractor got no resources. A photo that yields no features still
// answers true with empty texts, so the drawn face can be stored without them.
bool ComputeDrawnFeatures(const char* path, TqRect rect, DrawnFeatures& out) {
  CFeatureSelect extractor;
  if (extractor.AllocateResource() != 1) return false;
  FR_PhotoItem item;
  item.path = path;
  item.is_callback = false;
  item.photo_time = -1;
  extractor.CalcFaceFeatureByRect(rect, item);
  // One rectangle was asked for, so only the first entry matters; the list may be empty or hold a
  // null there.
  if (!extractor.LBPFeatures().empty() && extractor.LBPFeatures()[0])
    out.lbp = FeatureText(*extractor.LBPFeatures()[0]);
  if (!extractor.SIFTFeatures().empty() && extractor.SIFTFeatures()[0]) {
    const FaceSIFT& sift = *extractor.SIFTFeatures()[0];
    out.siftCount = static_cast<int32_t>(sift.records.size());
    out.sift = FeatureText(sift);
  }
  out.photoTime = item.photo_time;
  // Comes last because the features turned into texts above are reached through the extractor.
  extractor.FreeResource();
  return true;
}

}  // namespace taggingfaces

// The face is stored first, in a group of its own and without a person; the record applied
// afterwards assigns it to the person.
HRESULT CFaceRecog::AddNewFaceToPerson(const char* path, const SV_Rect& rect, int personId, int& faceId) {
  return GuardOperation([&]() -> HRESULT {
    if (!path) return E_FAIL;
    if (!IsPersonExist(personId)) return E_INVALIDARG;
    int folderId = -1;
    int photoId = -1;
    if (!GetPathID(path, folderId, photoId) || folderId == -1 || photoId == -1) return E_FAIL;
    // A rectangle whose width or height has no int form is refused.
    const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
    // The subtraction is done in 64 bits because two int corners can lie further apart than an int
    // holds: left -2000000000 and right 2000000000 give 4000000000, above 2147483647.
    const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
    if (width < INT32_MIN || width > INT32_MAX || height < INT32_MIN || height > INT32_MAX) return E_FAIL;
    const TqRect box{rect.left, rect.top, static_cast<int>(width), static_cast<int>(height)};
    taggingfaces::DrawnFeatures features;
    // Done before the transaction, so the database is not held while the photo is worked on.
    if (!taggingfaces::ComputeDrawnFeatures(path, box, features)) return E_FAIL;

    // The face's own group and its row go in together: neither stays alone.
    int groupId = -1;
    int newFace = -1;
    const bool stored = RunInTransaction(*this, [&](CppSQLite3DB& db) {
      if (!BoundStatement(db, schema::kInsertOwnGroup).Int(1, features.photoTime).Int(2, features.photoTime).Run())
        return false;
      // Must be read before the face is inserted, which replaces the last row id with its own.
      groupId = static_cast<int>(db.lastRowId());
      BoundStatement insert(db, schema::kInsertDrawnFace);
      insert.Int(1, folderId).Int(2, photoId).Int(3, groupId).Int(4, box.x).Int(5, box.y);
      // The box holds sizes but the row holds corners, so they are added back: x 10 and width 40
      // give a right edge of 50. The sum cannot overflow, being the rectangle's own right or
      // bottom.
      insert.Int(6, box.x + box.width).Int(7, box.y + box.height).Int(8, 1);
      if (!insert.Text(9, features.lbp).Int(10, features.siftCount).Text(11, features.sift).Run()) return false;
      newFace = static_cast<int>(db.lastRowId());
      return true;
    });
    if (!stored) return E_FAIL;
    // The rows are committed by now, so the id is handed out even if applying the record then
    // fails.
    faceId = newFace;

    AM_UserAction action;
    action.nType = AM_AddNewFaceToPerson;
    action.nGroupID = groupId;
    action.nPersonID = personId;
    action.vFaceIDs = {newFace};
    action.vPhotoIDs = {photoId};
    return ApplyAndRecord(action) ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::AddFacesToNotPerson(const int* faceIds, int count, int personId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("AddFacesToNotPerson: ptr=%d, size=%d, person_id=%d", tagsteps::Low32(faceIds), count, personId);
    // Bad arguments answer E_INVALIDARG here, whereas the untagging and removing calls below
    // answer E_FAIL for a null or empty list.
    if (!faceIds || count < 1 || !IsPersonExist(personId)) return E_INVALIDARG;
    AM_UserAction action;
    action.nType = AM_AddFacesToNotPerson;
    action.nPersonID = personId;
    IntPointerToFaceVector(action.vFaceIDs, faceIds, count);
    return ApplyAndRecord(action) ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::RemoveOnePersonFacesTaggedInfo(const int* faceIds, int count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("RemoveOnePersonFacesTaggedInfo: ptr=%d size=%d", tagsteps::Low32(faceIds), count);
    if (!faceIds || count < 1) return E_FAIL;
    AM_UserAction action;
    action.nType = AM_RemoveOnePersonFacesTaggedInfo;
    IntPointerToFaceVector(action.vFaceIDs, faceIds, count);
    HeldDB db(*this);
    if (!db) return E_FAIL;
    bool done = true;
    // Flags are pushed in the order of vFaceIDs so that each can be matched to its face by index;
    // one failed read abandons the whole call.
    for (const int32_t face : action.vFaceIDs) {
      int value = 0;
      done = tagsteps::FirstInt(*db, schema::kSelectFaceRepresentative, face, value);
      if (!done) break;
      action.vRepresentatives.push_back(value);
    }
    // The source person is that of the first face only, so the list is expected to come from a
    // single person.
    if (done) done = tagsteps::FirstInt(*db, schema::kSelectFacePerson, faceIds[0], action.nSrcPersonID);
    db.Release();
    if (!done) return E_FAIL;
    return ApplyAndRecord(action) ? S_OK : E_FAIL;
  });
}

// Everything about the faces is gathered before the record is applied, since their rows can no
// longer be asked afterwards.
HRESULT CFaceRecog::RemoveFaces(const int* faceIds, int count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("RemoveFaces: %d %d", tagsteps::Low32(faceIds), count);
    if (!faceIds || count < 1) return E_FAIL;
    AM_UserAction action;
    action.nType = AM_RemoveFaces;
    IntPointerToFaceVector(action.vFaceIDs, faceIds, count);
    HeldDB db(*this);
    if (!db) return E_FAIL;
    bool done = false;
    {
      BoundStatement first(*db, schema::kSelectFaceGroupAndPerson);
      bool row = false;
      done = first.Int(1, faceIds[0]).Step(row);
      if (done && row) {
        // These two describe the first face only; the vectors filled below keep the values of each
        // face.
        action.nGroupID = first.Column(0);
        action.nSrcPersonID = first.Column(1);
        // Each face's photo with its own group and person, for the undo.
        BoundStatement query(*db, schema::kSelectFacePhotoGroupPerson);
        for (const int32_t face : action.vFaceIDs) {
          bool found = false;
          // One statement is reset and bound again for each face. A face without a row makes the
          // whole removal fail, so no vector ends up shorter than the list.
          done = query.Reset().Int(1, face).Step(found) && found;
          if (!done) break;
          action.vPhotoIDs.push_back(query.Column(0));
          action.vGroupIDs.push_back(query.Column(1));
          action.vSrcPersonIDs.push_back(query.Column(2));
        }
      }
    }
    db.Release();
    if (!done) return E_FAIL;
    // Catches a first face that has no row: `done` is then still true but the loop was skipped, so
    // three faces would stand against zero photos.
    if (action.vPhotoIDs.size() != action.vFaceIDs.size()) return E_FAIL;

    if (m_embedAccessMode.is_write) {
      for (const int32_t face : action.vFaceIDs) {
        bool found = false;
        SV_Rect rect{0, 0, 0, 0};
        std::string path;
        int width = 0;
        int height = 0;
        if (GetAccessMetadataInfoFromDB(found, rect, path, width, height, face) != 0) return E_FAIL;
        // Starts as zeros and is pushed for each face even when the photo has no entry for it,
        // which keeps vFaceRects in step with vFaceIDs.
        SV_Rect alt{0, 0, 0, 0};
        FE_FaceEx entry;
        if (found && m_faceEmbedEx &&
            m_faceEmbedEx->QueryEmbedFaceExInfo(path.c_str(), entry, tagsteps::ToFeRect(rect), width, height) ==
                S_OK)
          alt = SV_Rect{entry.altLeft, entry.altTop, entry.altRight, entry.altBottom};
        action.vFaceRects.push_back(alt);
      }
    }
    return ApplyAndRecord(action) ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::SetFaceRect(int faceId, const SV_Rect& rect) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("SetFaceRect: %d (%d %d %d %d)", faceId, rect.left, rect.top, rect.right, rect.bottom);
    // A rectangle no picture holds (a negative corner, inverted or empty) is
    // refused before anything is read or written, so it never reaches a tag.
    if (rect.left < 0 || rect.top < 0 || rect.right <= rect.left || rect.bottom <= rect.top) return E_FAIL;
    const bool write = m_embedAccessMode.is_write;
    SV_Rect old{0, 0, 0, 0};
    std::string path;
    int width = 0;
    int height = 0;
    HeldDB db(*this);
    if (!db) return E_FAIL;
    bool done = true;
    {
      // A face the database does not know is refused.
      BoundStatement query(*db, schema::kSelectFaceRect);
      bool row = false;
      done = query.Int(1, faceId).Step(row) && row;
      // Read before the update below, because the tag writer finds the region in the photo by its
      // old rectangle.
      if (done) old = SV_Rect{query.Column(0), query.Column(1), query.Column(2), query.Column(3)};
    }
    if (write && done) {
      BoundStatement query(*db, schema::kSelectFacePhotoFile);
      bool row = false;
      done = query.Int(1, faceId).Step(row);
      if (row) {
        // Nothing is put between the two columns, so their texts must already join into a path.
        path = query.ColumnText(0) + query.ColumnText(1);
        width = query.Column(2);
        height = query.Column(3);
      }
    }
    if (done)
      done = BoundStatement(*db, schema::kSetFaceRect)
                 .Int(1, rect.left)
                 .Int(2, rect.top)
                 .Int(3, rect.right)
                 .Int(4, rect.bottom)
                 .Int(5, faceId)
                 .Run();
    db.Release();
    if (!done) return E_FAIL;
    if (write && m_faceEmbedEx)
      m_faceEmbedEx->SetFaceRect(path.c_str(), tagsteps::ToFeRect(old), tagsteps::ToFeRect(rect), width,
                                 height);
    return S_OK;
  });
}

// Clears guesses, marker tags and persons in one transaction, so a checked step that fails rolls
// all of it back. The undo queue and the search cache are touched only after the commit.
HRESULT CFaceRecog::RemoveAllTaggedInfo() {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("RemoveAllTaggedInfo");
    const bool write = m_embedAccessMode.is_write;
    std::vector<int32_t> gathered;
    HeldDB db(*this);
    if (!db) return E_FAIL;
    bool done = db->execDML("BEGIN TRANSACTION") == 0;
    if (done) {
      done = BoundStatement(*db, schema::kClearAllGuesses).Run();
      for (const int marker : {FR_PersonOthers, FR_PersonNotAFace}) {
        if (!done) break;
        // The ids must be read before the untagging, after which the faces are no longer listed
        // under this marker.
        if (write) done = taggingfaces::AppendIdsOf(*db, schema::kSelectPersonFaceIdList, marker, gathered);
        if (done) BoundStatement(*db, schema::kUntagPersonFaces).Int(1, marker).Run();
      }
      // The ids are read into a vector first, so no query over the persons is open while their
      // rows are deleted below.
      std::vector<int32_t> persons;
      if (done) {
        BoundStatement query(*db, schema::kSelectLivePersonIds);
        done = taggingfaces::AppendIds(query, persons);
      }
      for (const int32_t person : persons) {
        if (!done) break;
        done = taggingfaces::AppendIdsOf(*db, schema::kSelectPersonFaceIdList, person, gathered) &&
               BoundStatement(*db, schema::kUntagPersonFaces).Int(1, person).Run() &&
               BoundStatement(*db, schema::kDeletePersonRow).Int(1, person).Run();
      }
      if (done) done = db->execDML("END TRANSACTION") == 0;
      // Also reached when the commit itself fails, but not when the transaction never began.
      if (!done) db->execDML("ROLLBACK");
    }
    db.Release();
    if (!done) return E_FAIL;
    m_fuzzySearch.UpdateCache();
    // Earlier records refer to persons and tags that are gone, so they can no longer be undone.
    ResetActionQueue();
    // Queued after the database was given back, as the queue's locking order asks; PopUpSyncQueue
    // later takes the faces out one at a time and updates their photos.
    if (write) m_syncQueue.Enqueue(gathered);
    return S_OK;
  });
}

HRESULT CFaceRecog::GetPersonData(int personId, FR_PersonData& data) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("GetPersonData: %d", personId);
    if (!IsPersonExist(personId)) return E_FAIL;
    // Emptied first, so a query that finds no row answers S_OK with two empty texts instead of the
    // caller's old content.
    data.birthday[0] = '\0';
    data.description[0] = '\0';
    HeldDB db(*this);
    if (!db) return E_FAIL;
    bool done = false;
    {
      BoundStatement query(*db, schema::kSelectPersonData);
      bool row = false;
      done = query.Int(1, personId).Step(row);
      if (done && row) {
        taggingfaces::CopyBounded(data.birthday, query.ColumnText(0));
        taggingfaces::CopyBounded(data.description, query.ColumnText(1));
      }
    }
    return done ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::SetPersonData(int personId, const FR_PersonData& data) {
  return GuardOperation([&]() -> HRESULT {
    // Copied with a bound because the host's arrays may be filled to the last byte without a
    // terminator; the log line and the statement then work on proper strings.
    const std::string birthday = taggingfaces::BoundedText(data.birthday);
    const std::string description = taggingfaces::BoundedText(data.description);
    if (myConfig.m_nDumpInfo) tq_dprintf("SetPersonData: %d (%s %s)", personId, birthday.c_str(), description.c_str());
    if (!IsPersonExist(personId)) return E_FAIL;
    HeldDB db(*this);
    if (!db) return E_FAIL;
    const bool done =
        BoundStatement(*db, schema::kSetPersonData).Text(1, birthday).Text(2, description).Int(3, personId).Run();
    return done ? S_OK : E_FAIL;
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
