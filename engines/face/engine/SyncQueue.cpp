// The host drains the tag-writing queue one face per pop: the face's
// current tag and representative flag are written into its photo's face
// regions through the tag writer, which finds the region by its rectangle.
#include "face/engine/SyncQueue.h"

#include <string>

#include "face/base/EngineServices.h"
#include "face/base/BoundStatement.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/FaceSchema.h"
#include "face/engine/PathSplit.h"

namespace face {
inline namespace VX_FACE_NS {

namespace syncqueue {

// What a pop reads of its face.
struct PoppedFace {
  FE_Rect rect;
  int32_t person = -1;
  bool representative = false;
  std::string folder;
  std::string photo;
  std::string name;
  int width = 0;
  int height = 0;
};

// The face `id` and, for a person, the name; false when a statement
// failed, `found` false when the face is gone.
bool ReadFace(CppSQLite3DB& db, int32_t id, PoppedFace& face, bool& found) {
  BoundStatement query(db, schema::kSelectSyncFace);
  if (!query.Int(1, id).Step(found)) return false;
  if (!found) return true;
  face.rect.left = query.Column("face_left");
  face.rect.top = query.Column("face_top");
  face.rect.right = query.Column("face_right");
  face.rect.bottom = query.Column("face_bottom");
  face.person = query.Column("person_id");
  face.representative = query.Column("representative") != 0;
  face.folder = query.ColumnText("folder_name");
  face.photo = query.ColumnText("photo_name");
  face.width = query.Column("photo_width");
  face.height = query.Column("photo_height");
  if (face.person <= 0) return true;
  BoundStatement person(db, schema::kSelectPersonName);
  bool named = false;
  if (!person.Int(1, face.person).Step(named)) return false;
  if (named) face.name = person.ColumnText(0);
  return true;
}

}  // namespace syncqueue

HRESULT CFaceRecog::QuerySyncQueueSize(int& size) {
  return GuardOperation([&]() -> HRESULT {
    size = m_syncQueue.Size();
    if (myConfig.m_nDumpInfo) tq_dprintf("QuerySyncQueueSize: %d", size);
    return S_OK;
  });
}

HRESULT CFaceRecog::PopUpSyncQueue() {
  return GuardOperation([&]() -> HRESULT {
    if (m_syncQueue.Size() == 0) return E_FAIL;
    HeldDB db(*this);
    if (!db) return E_FAIL;
    int32_t id = 0;
    if (!m_syncQueue.TakeSmallest(id)) {
      return E_FAIL;
    }
    syncqueue::PoppedFace face;
    bool found = false;
    const bool done = syncqueue::ReadFace(*db, id, face, found);
    db.Release();
    if (!done) {
      m_syncQueue.Enqueue({id});
      return E_FAIL;
    }
    if (!found) return S_OK;

    m_lastPoppedPath = tq_MakeFileFullPath(face.folder.c_str(), face.photo.c_str());
    const char* path = m_lastPoppedPath.c_str();
    // A face whose write fails is not queued again (a photo the writer
    // cannot use would come back at every pop), but the pop answers the
    // failure: nothing may pass for written that was not.
    HRESULT written =
        m_faceEmbedEx->SetFaceRepresentative(path, face.rect, face.representative, face.width, face.height);
    HRESULT tagged = S_OK;
    switch (face.person) {
      case FR_PersonNone:
        tagged = m_faceEmbedEx->RemoveFaceName(path, face.rect, face.width, face.height);
        break;
      case FR_PersonOthers:
        tagged = m_faceEmbedEx->SetFaceAsOthers(path, face.rect, face.width, face.height);
        break;
      case FR_PersonNotAFace:
        tagged = m_faceEmbedEx->SetFaceAsNotFace(path, face.rect, face.width, face.height);
        break;
      default:
        if (face.person > 0)
          tagged = m_faceEmbedEx->SetFaceName(path, face.rect, face.name.c_str(), face.width, face.height);
        break;
    }
    if (written >= 0) written = tagged;
    if (written < 0) return E_FAIL;
    return S_OK;
  });
}

// The last popped path stays valid until the next pop.
HRESULT CFaceRecog::PopUpSyncQueueEx(const char*& path) {
  return GuardOperation([&]() -> HRESULT {
    const HRESULT result = static_cast<IFaceRecog*>(this)->PopUpSyncQueue();
    if (result == S_OK) path = m_lastPoppedPath.c_str();
    return result;
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
