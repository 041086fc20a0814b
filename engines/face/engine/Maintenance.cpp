// Photo and folder maintenance of the engine object: whether a folder or a
// photo is known, the photo lookup, moving a photo record, and removing
// photos or folders with their faces (the analysis list's entries handed
// back when the removal fails).
#include "face/engine/Maintenance.h"

#include <string>
#include <vector>

#include "face/base/EngineServices.h"
#include "face/base/BoundStatement.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/FaceSchema.h"
#include "face/engine/PathSplit.h"
#include "face/engine/Settings.h"

namespace face {
inline namespace VX_FACE_NS {

std::string JoinIds(const std::vector<int32_t>& ids) {
  std::string text;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(ids[i]);
  }
  return text;
}

std::string JsonIdArray(const std::string& joined) { return "[" + joined + "]"; }

namespace maintenance {

using Bound = BoundStatement;

// The count a path query gives (folder name ?1, photo name ?2 when given).
bool CountOf(CppSQLite3DB& db, const char* sql, const std::string& first, const std::string* second,
             int& count) {
  Bound query(db, sql);
  query.Text(1, first);
  if (second) query.Text(2, *second);
  bool row = false;
  if (!query.Step(row) || !row) return false;
  count = query.Column(0);
  return true;
}

// One statement of a deletion: whether it takes the id list as ?1.
struct Deletion {
  const char* sql;
  bool overIds;
};

// The deletion transaction: the statements in order, those over the ids
// with the JSON array `ids` bound; the first failure ends them and rolls
// back what was begun.
bool DeleteInTransaction(CppSQLite3DB& db, const std::vector<Deletion>& statements, const std::string& ids) {
  if (db.execDML("BEGIN TRANSACTION") != 0) return false;
  bool done = true;
  for (const Deletion& deletion : statements) {
    Bound statement(db, deletion.sql);
    if (deletion.overIds) statement.Text(1, ids);
    done = statement.Exec() == 0;
    if (!done) break;
  }
  if (done) done = db.execDML("END TRANSACTION") == 0;
  if (!done) db.execDML("ROLLBACK");
  return done;
}

// The texts of the first `count` records; a record without text reads as
// the empty text.
std::vector<std::string> TextsOf(const SV_String* strings, int count) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) texts.emplace_back(strings[i].text ? strings[i].text : "");
  return texts;
}

// A removal's database part under one hold of the lock: the id that the
// lookup `sql` (its values bound by `bind`) gives for each text, unknown
// texts skipped, then, when any was found, the deletion `statements` over
// those ids. False when the database is closed, a lookup fails or the
// deletion does.
template <typename Bind>
bool RemoveByLookup(CSQ3BaseDB& handle, const std::vector<std::string>& texts, const char* sql, Bind bind,
                    const std::vector<Deletion>& statements) {
  HeldDB db(handle);
  if (!db) return false;
  std::vector<int32_t> ids;
  bool done = true;
  {
    Bound lookup(*db, sql);
    for (const std::string& text : texts) {
      bool row = false;
      if (!bind(lookup.Reset(), text).Step(row)) {
        done = false;
        break;
      }
      if (row) ids.push_back(lookup.Column(0));
    }
  }
  if (done && !ids.empty()) done = DeleteInTransaction(*db, statements, JsonIdArray(JoinIds(ids)));
  return done;
}

const char* Shown(const char* text) { return text ? text : ""; }

}  // namespace maintenance

HRESULT CFaceRecog::IsFolderExist(const char* folder, bool& exists) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("IsFolderExist: %s", maintenance::Shown(folder));
    // A missing path would be read through null.
    if (!folder) return E_FAIL;
    HeldDB db(*this);
    if (!db) return E_FAIL;
    int count = 0;
    const bool done = maintenance::CountOf(*db, schema::kCountFolderByName, folder, nullptr, count);
    db.Release();
    if (!done) return E_FAIL;
    exists = count > 0;
    return S_OK;
  });
}

HRESULT CFaceRecog::IsPhotoExist(const char* path, bool& exists) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("IsPhotoExist: %s", maintenance::Shown(path));
    // A missing path would be read through null.
    if (!path) return E_FAIL;
    const std::string folder = tq_GetFilePath(path);
    const std::string name = tq_GetFileFullName(path);
    HeldDB db(*this);
    if (!db) return E_FAIL;
    int count = 0;
    const bool done = maintenance::CountOf(*db, schema::kCountPhotoByPath, folder, &name, count);
    db.Release();
    if (!done) return E_FAIL;
    exists = count > 0;
    return S_OK;
  });
}

bool CFaceRecog::GetPathID(const char* path, int& folderId, int& photoId) {
  // A missing path would be read through null.
  if (!path) return false;
  const std::string folder = tq_GetFilePath(path);
  const std::string name = tq_GetFileFullName(path);
  HeldDB db(*this);
  if (!db) return false;
  bool found = false;
  {
    maintenance::Bound query(*db, schema::kSelectPathIds);
    query.Text(1, folder).Text(2, name);
    if (query.Step(found) && found) {
      folderId = query.Column(0);
      photoId = query.Column(1);
    } else {
      found = false;
    }
  }
  return found;
}

// The arguments come in the order of the interface's position table: the
// new path first, then the old one.
HRESULT CFaceRecog::RenamePhotoPath(const char* newPath, const char* oldPath) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("RenamePhotoPath: %s %s", maintenance::Shown(newPath), maintenance::Shown(oldPath));
    // A missing path would be read through null.
    if (!newPath || !oldPath) return E_FAIL;
    int oldFolderId = -1;
    int photoId = -1;
    if (!GetPathID(oldPath, oldFolderId, photoId) || oldFolderId == -1 || photoId == -1) return E_FAIL;

    HeldDB db(*this);
    if (!db) return E_FAIL;
    const std::string folder = tq_GetFilePath(newPath);
    const std::string name = tq_GetFileFullName(newPath);
    const bool begun = db->execDML("BEGIN TRANSACTION") == 0;
    bool done = true;
    int folderId = -1;
    {
      maintenance::Bound lookup(*db, schema::kSelectFolderIdByName);
      bool row = false;
      done = lookup.Text(1, folder).Step(row);
      if (done && row) folderId = lookup.Column(0);
      if (done && !row) {
        done = maintenance::Bound(*db, schema::kInsertFolder).Text(1, folder).Run();
        if (done) folderId = static_cast<int>(db->lastRowId());
      }
    }
    if (done) done = maintenance::Bound(*db, schema::kMovePhoto).Int(1, folderId).Text(2, name).Int(3, photoId).Run();
    if (done) done = maintenance::Bound(*db, schema::kMovePhotoFaces).Int(1, folderId).Int(2, photoId).Run();
    if (done) {
      maintenance::Bound count(*db, schema::kCountFolderPhotos);
      bool row = false;
      done = count.Int(1, oldFolderId).Step(row) && row;
      if (done && count.Column(0) == 0)
        done = maintenance::Bound(*db, schema::kDeleteFolderById).Int(1, oldFolderId).Run();
    }
    if (done) done = db->execDML("END TRANSACTION") == 0;
    if (!done && begun) db->execDML("ROLLBACK");
    return done ? S_OK : E_FAIL;
  });
}

// The running check and the list edits are made under the analysis-list
// lock together, so that no run can start between them.
HRESULT CFaceRecog::RemovePhotos(const SV_String* paths, int count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("RemovePhotos: pointer=%d, photo_count=%d", settings::PointerValue(paths), count);
    if (count < 1 || !paths) return E_FAIL;
    const std::vector<std::string> texts = maintenance::TextsOf(paths, count);
    std::vector<FR_FilePhoto> kept;
    {
      engutil::PAutoLock hold(m_queueLock);
      if (m_running) return E_FAIL;
      for (const std::string& path : texts)
        if (m_analyzeList.HasPhoto(path) >= 0) kept.push_back(m_analyzeList.DeletePhoto(path));
    }

    const bool done = maintenance::RemoveByLookup(
        *this, texts, schema::kSelectPhotoIdByPath,
        [](maintenance::Bound& lookup, const std::string& path) -> maintenance::Bound& {
          return lookup.Text(1, tq_GetFilePath(path)).Text(2, tq_GetFileFullName(path));
        },
        {{schema::kDeleteFacesOfPhotos, true},
         {schema::kDeletePhotosById, true},
         {schema::kDeleteFacelessGroups, false},
         {schema::kDeletePhotolessFolders, false}});
    if (!done) {
      engutil::PAutoLock hold(m_queueLock);
      for (const FR_FilePhoto& photo : kept) m_analyzeList.AddPhoto(photo);
      return E_FAIL;
    }
    ResetActionQueue();
    m_fuzzySearch.UpdateCache();
    return S_OK;
  });
}

HRESULT CFaceRecog::RemoveFolders(const SV_String* folders, int count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("RemoveFolders: pointer=%d, count=%d", settings::PointerValue(folders), count);
    if (count < 1 || !folders) return E_FAIL;
    const std::vector<std::string> texts = maintenance::TextsOf(folders, count);
    std::vector<FR_FileFolder> kept;
    {
      engutil::PAutoLock hold(m_queueLock);
      if (m_running) return E_FAIL;
      for (const std::string& folder : texts) {
        const int index = m_analyzeList.HasFolder(folder);
        if (index >= 0) kept.push_back(m_analyzeList.TakeFolder(index));
      }
    }

    const bool done = maintenance::RemoveByLookup(
        *this, texts, schema::kSelectFolderIdByName,
        [](maintenance::Bound& lookup, const std::string& text) -> maintenance::Bound& {
          // Only "/" counts as the trailing separator here ("" gives "/").
          std::string folder = text;
          if (folder.empty() || folder.back() != '/') folder += '/';
          return lookup.Text(1, folder);
        },
        {{schema::kDeleteFacesOfFolders, true},
         {schema::kDeletePhotosOfFolders, true},
         {schema::kDeleteFacelessGroups, false},
         {schema::kDeleteFoldersById, true}});
    if (!done) {
      engutil::PAutoLock hold(m_queueLock);
      for (FR_FileFolder& folder : kept) m_analyzeList.AppendFolder(std::move(folder));
      return E_FAIL;
    }
    ResetActionQueue();
    m_fuzzySearch.UpdateCache();
    return S_OK;
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
