// The read side of the face database for the host: photo ids, sizes and
// dates, the database counts, and the lists of faces, persons, folders and
// photos. Each operation holds the database lock for its own statements
// only; every value is bound.
#include <string>

#include "face/base/EngineServices.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/FaceSchema.h"
#include "face/engine/PathSplit.h"
#include "face/engine/PersonId.h"
#include "face/engine/QueryFill.h"
#include "face/engine/Settings.h"

namespace face {
inline namespace VX_FACE_NS {

namespace queries {

// Keeps a null out of the trace lines' %s, where it would be undefined behaviour.
const char* Shown(const char* text) { return text ? text : ""; }

// The fields a face row gives every face record: its tag and rectangle.
template <typename Record>
void FillFaceFields(Record& face, BoundStatement& row) {
  // Columns are looked up by name, so each statement whose rows come here has to deliver person_id
  // and the four face_ columns under these names. The raw person id is split into id and tag: a
  // stored 7 gives person 7, a stored 0 gives -1 and untagged.
  TranslatePersonID(face.person_id, face.tag_type, row.Column("person_id"));
  face.org_rect.left = row.Column("face_left");
  face.org_rect.top = row.Column("face_top");
  face.org_rect.right = row.Column("face_right");
  face.org_rect.bottom = row.Column("face_bottom");
}

// The faces of the photo at `path` into `faces`, at most `limit` of them.
template <typename Record, typename Extra>
bool FillPhotoFaces(CSQ3BaseDB& handle, const char* path, int photoId, Record* faces, int limit, Extra extra) {
  // Shared by QueryFaces and QueryFacesEx: `extra` runs after the common fields are set and adds
  // what the larger record has on top.
  int written = 0;
  return ForEachRow(
      handle, schema::kSelectPhotoFaces, [&](BoundStatement& query) { query.Int(1, photoId); },
      [&](BoundStatement& row) {
        // The check precedes the write, so a limit of 0 leaves the host's array untouched and
        // surplus rows are dropped.
        if (written >= limit) return false;
        Record& face = faces[written++];
        face.id = row.Column("id");
        CopyText(face.szFilePath, path);
        FillFaceFields(face, row);
        extra(face, row);
        return true;
      });
}

// Ids from the first column of each row, at most `limit`.
template <typename Bind>
bool FillIds(CSQ3BaseDB& handle, const char* sql, Bind bind, int* ids, int limit) {
  // The id is read by position, so the statement must select it first. With a limit of 2, rows 7,
  // 9, 12 leave 7 and 9 in `ids`.
  int written = 0;
  return ForEachRow(handle, sql, bind, [&](BoundStatement& row) {
    if (written >= limit) return false;
    ids[written++] = row.Column(0);
    return true;
  });
}

// Texts into the host's string records: `text` makes one from a row.
template <typename Bind, typename Text>
bool FillStrings(CSQ3BaseDB& handle, const char* sql, Bind bind, SV_String* strings, int limit, Text text) {
  int written = 0;
  // Kept apart from the result of the walk: a text that could not be stored has to fail the whole
  // fill, while stopping at the limit leaves this true and is no failure by itself.
  bool stored = true;
  const bool done = ForEachRow(handle, sql, bind, [&](BoundStatement& row) {
    if (written >= limit) return false;
    stored = StoreSVString(strings[written++], text(row));
    return stored;
  });
  return done && stored;
}

// Stored folder names keep their trailing separator, because the lookups bind what tq_GetFilePath
// returns, so plain concatenation is enough: "/a/" and "b.jpg" give "/a/b.jpg". The statement must
// name its columns folder_name and photo_name.
std::string FolderAndPhoto(BoundStatement& row) { return row.ColumnText("folder_name") + row.ColumnText("photo_name"); }

}  // namespace queries

// The common first step of the operations on one photo. It is false for a null path, an unknown
// photo or an id of -1, and `photoId` is written on success only. The lookup's lock hold is local
// to GetPathID, so callers take their own for the statement that follows.
bool CFaceRecog::PhotoIdOf(const char* path, int& photoId) {
  int folderId = -1;
  int id = -1;
  if (!GetPathID(path, folderId, id) || folderId == -1 || id == -1) return false;
  photoId = id;
  return true;
}

HRESULT CFaceRecog::QueryPhotoID(const char* path, int& photoId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) {
      if (path)
        tq_dprintf("QueryPhotoID: photo_path = %s", path);
      else
        tq_dprintf("QueryPhotoID: invalid parameter");
    }
    int folderId = -1;
    int id = -1;
    // A null path is only logged above; GetPathID is what turns it down. `photoId` keeps the
    // caller's value on failure.
    if (!GetPathID(path, folderId, id)) return E_FAIL;
    photoId = id;
    return S_OK;
  });
}

// Has no guard of its own; GetPhotoSize runs it inside one. The size passes through locals, so the
// caller's width and height change together or not at all.
bool CFaceRecog::DoGetPhotoSize(const char* path, int& width, int& height) {
  int photoId = -1;
  if (!PhotoIdOf(path, photoId)) return false;
  bool found = false;
  int w = 0;
  int h = 0;
  const bool done = queries::ForEachRow(
      *this, schema::kSelectPhotoSize, [&](BoundStatement& query) { query.Int(1, photoId); },
      [&](BoundStatement& row) {
        // Tells a photo without a row from one whose stored size is 0 x 0.
        found = true;
        w = row.Column(0);
        h = row.Column(1);
        return false;
      });
  if (!done || !found) return false;
  width = w;
  height = h;
  return true;
}

HRESULT CFaceRecog::GetPhotoSize(const char* path, int& width, int& height) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) {
      if (path)
        tq_dprintf("GetPhotoSize: photo_path = %s", path);
      else
        tq_dprintf("GetPhotoSize: invalid parameter");
    }
    return DoGetPhotoSize(path, width, height) ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::SetPhotoSize(const char* path, int width, int height) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) {
      if (path)
        tq_dprintf("SetPhotoSize: photo_path=%s width=%d, height=%d", path, width, height);
      else
        tq_dprintf("SetPhotoSize: invalid parameter");
    }
    int photoId = -1;
    if (!PhotoIdOf(path, photoId)) return E_FAIL;
    HeldDB db(*this);
    if (!db) return E_FAIL;
    bool changed = false;
    {
      BoundStatement update(*db, schema::kSetPhotoSize);
      // An UPDATE that matches no row still succeeds in SQLite, so the change count is needed to
      // notice that the photo went away after its id was looked up.
      changed = update.Int(1, width).Int(2, height).Int(3, photoId).Run() && update.Changes() > 0;
    }
    return changed ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::QueryPhotoDate(const char* path, FR_Date& date) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryPhotoDate: %s", queries::Shown(path));
    int photoId = -1;
    if (!PhotoIdOf(path, photoId)) return E_FAIL;
    int code = 0;
    // CountOf serves here as a read of one integer: the value is the photo's day code, not a
    // number of rows.
    if (!queries::CountOf(
            *this, schema::kSelectPhotoTime, [&](BoundStatement& query) { query.Int(1, photoId); }, code))
      return E_FAIL;
    // Code 753536 gives 2020-03-15: 753536 / 373 is 2020 with 76 left, 76 / 31 is 2 and makes
    // month 3, and the 14 left over makes day 15.
    date = DateFromCode(code);
    return S_OK;
  });
}

HRESULT CFaceRecog::GetStatus(FR_Status& status) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("GetStatus");
    HeldDB db(*this);
    if (!db) return E_FAIL;
    int counts[5] = {};
    bool done = true;
    // The five counts are taken under one hold of the lock, so they belong to the same state of
    // the database. The order of kStatusCounts must match the assignments below: folders, photos,
    // faces, persons, groups. The first failure ends the loop.
    for (int i = 0; i < 5 && done; ++i) {
      BoundStatement count(*db, schema::kStatusCounts[i]);
      bool row = false;
      done = count.Step(row) && row;
      if (done) counts[i] = count.Column(0);
    }
    // Each count statement ended with its loop pass, so none is open when the lock goes. `status`
    // is written only after all five succeeded, so a failure never leaves it half filled.
    db.Release();
    if (!done) return E_FAIL;
    status.nNumFolder = counts[0];
    status.nNumPhoto = counts[1];
    status.nNumFace = counts[2];
    status.nNumPerson = counts[3];
    status.nNumGroup = counts[4];
    return S_OK;
  });
}

// ---- faces ----

HRESULT CFaceRecog::QueryFaceCnt(const char* path, int& count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryFaceCnt: %s", queries::Shown(path));
    int photoId = -1;
    if (!PhotoIdOf(path, photoId)) return E_FAIL;
    // List kind and path together are the key under which QueryFaces and QueryFacesEx later ask
    // m_fillLimits for their limit; a change to the key here has to be made there too.
    return queries::CountForFill(
        *this, m_fillLimits, FillList::Faces, path, schema::kCountPhotoFaces,
        [&](BoundStatement& query) { query.Int(1, photoId); }, count);
  });
}

HRESULT CFaceRecog::QueryFaces(const char* path, FR_FaceInfo* faces) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("QueryFaces: %s (ptr = %d)", queries::Shown(path), settings::PointerValue(faces));
    if (!faces) return E_FAIL;
    int photoId = -1;
    // Has to come before the fill: it turns down a null path, which would otherwise be used as the
    // limit's key and copied into each record.
    if (!PhotoIdOf(path, photoId)) return E_FAIL;
    // The host passes no array size, so the limit from m_fillLimits is the only bound on how many
    // records are written.
    const bool done = queries::FillPhotoFaces(*this, path, photoId, faces, m_fillLimits.Limit(FillList::Faces, path),
                                              [](FR_FaceInfo&, BoundStatement&) {});
    return done ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::QueryFacesEx(const char* path, FR_FaceInfoEx* faces) {
  return GuardOperation([&]() -> HRESULT {
    if (!path || !faces) return E_FAIL;
    int photoId = -1;
    if (!PhotoIdOf(path, photoId)) return E_FAIL;
    // Uses the same kind and key as QueryFaces, so QueryFaceCnt serves both record types; only
    // face_pose is added.
    const bool done = queries::FillPhotoFaces(
        *this, path, photoId, faces, m_fillLimits.Limit(FillList::Faces, path),
        [](FR_FaceInfoEx& face, BoundStatement& row) { face.face_pose = row.Column("face_pose"); });
    return done ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::QueryAllFaceCnt(int& count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryAllFaceCnt");
    // This list covers the whole database, so its key text is empty; QueryAllFaces must ask with
    // the same kind and the same empty key.
    return queries::CountForFill(*this, m_fillLimits, FillList::GroupedFaces, std::string(), schema::kCountGroupedFaces,
                                 queries::NoValues, count);
  });
}

HRESULT CFaceRecog::QueryAllFaces(FR_FaceInfo* faces) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryAllFace: ptr=%d", settings::PointerValue(faces));
    if (!faces) return E_FAIL;
    const int limit = m_fillLimits.Limit(FillList::GroupedFaces, std::string());
    int written = 0;
    const bool done =
        queries::ForEachRow(*this, schema::kSelectGroupedFaces, queries::NoValues, [&](BoundStatement& row) {
          if (written >= limit) return false;
          FR_FaceInfo& face = faces[written++];
          face.id = row.Column("id");
          // The faces come from many photos, so the path is built from each row instead of being
          // passed in as in FillPhotoFaces.
          queries::CopyText(face.szFilePath, queries::FolderAndPhoto(row));
          queries::FillFaceFields(face, row);
          return true;
        });
    return done ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::QueryFaceInfo(int faceId, FR_FaceInfo& face) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryFaceInfo: %d", faceId);
    bool found = false;
    const bool done = queries::ForEachRow(
        *this, schema::kSelectFaceInfo, [&](BoundStatement& query) { query.Int(1, faceId); },
        [&](BoundStatement& row) {
          // An unknown id runs without error but delivers no row, so this flag makes it a failure;
          // `face` is then left as it was.
          found = true;
          face.id = faceId;
          // This statement names the photo column file_name, not photo_name, so FolderAndPhoto
          // cannot be used on its rows.
          queries::CopyText(face.szFilePath, row.ColumnText("folder_name") + row.ColumnText("file_name"));
          queries::FillFaceFields(face, row);
          return false;
        });
    return done && found ? S_OK : E_FAIL;
  });
}

// ---- persons ----

HRESULT CFaceRecog::QueryPersonCnt(int& count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryPersonCnt");
    return queries::CountForFill(*this, m_fillLimits, FillList::Persons, std::string(), schema::kCountPersons,
                                 queries::NoValues, count);
  });
}

HRESULT CFaceRecog::QueryPersonIDs(int* ids) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryPersonIDs: ptr=%d", settings::PointerValue(ids));
    if (!ids) return E_FAIL;
    // Takes its limit under the kind and empty key that QueryPersonCnt passes.
    return queries::FillIds(*this, schema::kSelectPersonIds, queries::NoValues, ids,
                            m_fillLimits.Limit(FillList::Persons, std::string()))
               ? S_OK
               : E_FAIL;
  });
}

HRESULT CFaceRecog::QueryPersonID(const char* name, int& personId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryPersonID: %s", queries::Shown(name));
    if (!name) return E_FAIL;
    // Here, too, CountOf is a read of one integer: the first column is the person's id.
    return queries::CountOf(
               *this, schema::kSelectPersonIdByName, [&](BoundStatement& query) { query.Text(1, name); }, personId)
               ? S_OK
               : E_FAIL;
  });
}

HRESULT CFaceRecog::QueryPersonName(int personId, SV_String* name) {
  return GuardOperation([&]() -> HRESULT {
    if (!name) return E_FAIL;
    // Set by the row itself, not by its text, so a person stored with an empty name is not
    // mistaken for an unknown one.
    bool found = false;
    std::string text;
    const bool done = queries::ForEachRow(
        *this, schema::kSelectPersonName, [&](BoundStatement& query) { query.Int(1, personId); },
        [&](BoundStatement& row) {
          found = true;
          text = row.ColumnText(0);
          return false;
        });
    // The && chain stops early, so the host's string is touched only after the read succeeded and
    // found a row.
    return done && found && StoreSVString(*name, text) ? S_OK : E_FAIL;
  });
}

// The person check takes the lock alone; the faces are read under a new
// hold.
HRESULT CFaceRecog::QueryPersonFaceCnt(int personId, int& count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryPersonFaceCnt: %d", personId);
    // Separates an unknown person, which fails, from a known person without faces, whose count is
    // 0.
    if (!IsPersonExist(personId)) return E_FAIL;
    // The key is the id in decimal, "12" for person 12, which keeps the limits of different
    // persons apart; QueryPersonFaceIDs builds it the same way.
    return queries::CountForFill(
        *this, m_fillLimits, FillList::PersonFaces, std::to_string(personId), schema::kCountPersonFaces,
        [&](BoundStatement& query) { query.Int(1, personId); }, count);
  });
}

HRESULT CFaceRecog::QueryPersonFaceIDs(int personId, int* ids) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryPersonFaceIDs: %d ptr=%d", personId, settings::PointerValue(ids));
    // The null check stands first, so a missing array costs no database lookup.
    if (!ids || !IsPersonExist(personId)) return E_FAIL;
    return queries::FillIds(
               *this, schema::kSelectPersonFaceIds, [&](BoundStatement& query) { query.Int(1, personId); }, ids,
               m_fillLimits.Limit(FillList::PersonFaces, std::to_string(personId)))
               ? S_OK
               : E_FAIL;
  });
}

// ---- folders and photos ----

HRESULT CFaceRecog::QueryFolderCnt(int& count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryFolderCnt");
    return queries::CountForFill(*this, m_fillLimits, FillList::Folders, std::string(), schema::kCountFolders,
                                 queries::NoValues, count);
  });
}

HRESULT CFaceRecog::QueryFolders(SV_String* folders) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryFolders: ptr=%d", settings::PointerValue(folders));
    if (!folders) return E_FAIL;
    // Names are handed out as stored, trailing separator included, which is the form IsKnownFolder
    // expects back.
    return queries::FillStrings(*this, schema::kSelectFolderNames, queries::NoValues, folders,
                                m_fillLimits.Limit(FillList::Folders, std::string()),
                                [](BoundStatement& row) { return row.ColumnText(0); })
               ? S_OK
               : E_FAIL;
  });
}

HRESULT CFaceRecog::QueryPhotoCnt(int& count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryPhotoCnt");
    return queries::CountForFill(*this, m_fillLimits, FillList::Photos, std::string(), schema::kCountPhotos,
                                 queries::NoValues, count);
  });
}

HRESULT CFaceRecog::QueryPhotos(SV_String* photos) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryPhotos: ptr=%d", settings::PointerValue(photos));
    if (!photos) return E_FAIL;
    // Each entry is a full path that can be passed back to the path-based queries, since they
    // split it at the same place.
    return queries::FillStrings(*this, schema::kSelectPhotoPaths, queries::NoValues, photos,
                                m_fillLimits.Limit(FillList::Photos, std::string()), queries::FolderAndPhoto)
               ? S_OK
               : E_FAIL;
  });
}

// The folder name as given, with its trailing separator.
bool CFaceRecog::IsKnownFolder(const char* folder) {
  bool exists = false;
  // Null is ruled out before the call, and `exists` counts only once S_OK came back. IsFolderExist
  // is itself a guarded operation and the callers are already inside GuardOperation, so the guards
  // nest here.
  return folder && IsFolderExist(folder, exists) == S_OK && exists;
}

HRESULT CFaceRecog::QueryFolderPhotoCnt(const char* folder, int& count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("QueryFolderPhotoCnt: %s", queries::Shown(folder));
    // An unknown or null folder fails here instead of counting as 0, and past this line `folder`
    // can be used as key text and bound value.
    if (!IsKnownFolder(folder)) return E_FAIL;
    return queries::CountForFill(
        *this, m_fillLimits, FillList::FolderPhotos, folder, schema::kCountPhotosInFolder,
        [&](BoundStatement& query) { query.Text(1, folder); }, count);
  });
}

HRESULT CFaceRecog::QueryFolderPhotos(const char* folder, SV_String* photos) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("QueryFolderPhotos: %s , ptr=%d", queries::Shown(folder), settings::PointerValue(photos));
    if (!photos || !IsKnownFolder(folder)) return E_FAIL;
    // The folder text is both the bound value and the limit's key, so it must be spelled as it was
    // for QueryFolderPhotoCnt: "/a/" and "/a" are different keys.
    return queries::FillStrings(
               *this, schema::kSelectPhotosInFolder, [&](BoundStatement& query) { query.Text(1, folder); }, photos,
               m_fillLimits.Limit(FillList::FolderPhotos, folder), queries::FolderAndPhoto)
               ? S_OK
               : E_FAIL;
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
