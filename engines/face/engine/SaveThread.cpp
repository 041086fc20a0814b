// The save thread of the engine object: the single writer of analysis
// results, the progress pack per stored photo and the discarding of what a
// stopped run left in the save queue.
#include <sched.h>

#include <string>
#include <vector>

#include "face/base/BoundStatement.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/DbTransaction.h"
#include "face/engine/DiskSpace.h"
#include "face/engine/FaceSchema.h"
#include "face/engine/PathSplit.h"

namespace face {
inline namespace VX_FACE_NS {

namespace savethread {

// The stored packs between two disk checks.
constexpr int kPacksPerDiskCheck = 50;

// The id of the first row `lookup` gives, else the row `insert` makes with
// the same text; false when a statement fails.
bool FindOrInsert(CppSQLite3DB& db, const char* lookup, const char* insert, const std::string& text, int& id) {
  BoundStatement query(db, lookup);
  query.Text(1, text);
  bool row = false;
  if (!query.Step(row)) return false;
  if (row) {
    id = query.Column(0);
    return true;
  }
  if (!BoundStatement(db, insert).Text(1, text).Run()) return false;
  id = static_cast<int>(db.lastRowId());
  return true;
}

// The person a tag names: -1 untagged, -2 Others, -3 not a face, else the
// person in use of that name (made when there is none).
bool PersonOfTag(CppSQLite3DB& db, const AuxTagInfo& tag, int& person) {
  person = FR_PersonNone;
  if (tag.name.empty()) return true;
  if (tag.name == kOthersTagName) {
    person = FR_PersonOthers;
    return true;
  }
  if (tag.name == kNotAFaceTagName) {
    person = FR_PersonNotAFace;
    return true;
  }
  return FindOrInsert(db, schema::kSelectPersonIdByName, schema::kInsertPerson, tag.name, person);
}

CppSQLite3Binary* BlobAt(const std::vector<CppSQLite3Binary*>& blobs, size_t index) {
  return index < blobs.size() ? blobs[index] : nullptr;
}

const char* EncodedText(CppSQLite3Binary* blob) {
  return blob ? reinterpret_cast<const char*>(blob->getEncoded()) : nullptr;
}

SV_ImageData ImageDataOf(const TqImage& image) {
  SV_ImageData data;
  data.nWidth = image.width;
  data.nHeight = image.height;
  data.nStride = image.rowStride;
  data.nChannels = image.channels;
  data.pData = image.imageData;
  return data;
}

// Clears and frees both blob lists of the pack.
void FreeBlobs(SaveDBPack& pack) {
  for (std::vector<CppSQLite3Binary*>* blobs : {&pack.lbp, &pack.sift}) {
    for (CppSQLite3Binary* blob : *blobs) {
      if (blob) blob->clear();
      delete blob;
    }
    blobs->clear();
  }
}

}  // namespace savethread

void ReleasePackContents(SaveDBPack& pack) {
  savethread::FreeBlobs(pack);
  TqReleaseImageHeader(&pack.image);
  TqReleaseImageHeader(&pack.thumbnail);
}

bool CFaceRecog::StoreSavePack(const SaveDBPack& pack, std::vector<int32_t>& ids, std::vector<SV_Rect>& rects) {
  const std::string folderName = tq_GetFilePath(pack.path);
  const std::string photoName = tq_GetFileFullName(pack.path);
  const size_t faceCount = pack.faces.size();
  ids.assign(faceCount, -1);
  rects.assign(faceCount, SV_Rect{});

  // The photo's row, its faces and the persons their tags name go in
  // together or not at all: a photo is never recorded as analysed without
  // its faces.
  return RunInTransaction(*this, [&](CppSQLite3DB& connection) {
    CppSQLite3DB* const db = &connection;
    int folderId = -1;
    int photoId = -1;
    bool ok = savethread::FindOrInsert(*db, schema::kSelectFolderIdByName, schema::kInsertFolder, folderName, folderId);
    if (ok) {
      ok = BoundStatement(*db, schema::kInsertPhoto)
               .Int(1, folderId)
               .Text(2, photoName)
               .Int(3, pack.photo_time)
               .Int(4, static_cast<int>(faceCount))
               .Int(5, 0)
               .Int(6, pack.width)
               .Int(7, pack.height)
               .Run();
      if (ok) photoId = static_cast<int>(db->lastRowId());
    }
    const bool tagsApply = IsNameTagged(pack.tags) && pack.tags.size() == faceCount;
    for (size_t k = 0; ok && k < faceCount; ++k) {
      const FR_Face& face = pack.faces[k];
      int person = FR_PersonNone;
      int representative = 0;
      if (tagsApply) {
        representative = pack.tags[k].representative ? 1 : 0;
        ok = savethread::PersonOfTag(*db, pack.tags[k], person);
      }
      const SV_Rect rect = {face.x, face.y, face.x + face.width, face.y + face.height};
      if (ok) {
        ok = BoundStatement(*db, schema::kInsertFace)
                 .Int(1, folderId)
                 .Int(2, photoId)
                 .Int(3, person)
                 .Int(4, rect.left)
                 .Int(5, rect.top)
                 .Int(6, rect.right)
                 .Int(7, rect.bottom)
                 .Int(8, face.pose)
                 .Int(9, face.neighbor)
                 .Int(10, face.importance)
                 .Int(11, representative)
                 .TextOrNull(12, savethread::EncodedText(savethread::BlobAt(pack.lbp, k)))
                 .Int(13, k < pack.sift_counts.size() ? pack.sift_counts[k] : 0)
                 .TextOrNull(14, savethread::EncodedText(savethread::BlobAt(pack.sift, k)))
                 .Run();
        if (ok) ids[k] = static_cast<int32_t>(db->lastRowId());
      }
      rects[k] = {static_cast<int32_t>(static_cast<float>(rect.left) * pack.scale),
                  static_cast<int32_t>(static_cast<float>(rect.top) * pack.scale),
                  static_cast<int32_t>(static_cast<float>(rect.right) * pack.scale),
                  static_cast<int32_t>(static_cast<float>(rect.bottom) * pack.scale)};
    }
    return ok;
  });
}

void CFaceRecog::Proc_SaveToDB() {
  int stored = 0;
  for (;;) {
    // The flag is read before the queue: once it is up no pack can follow,
    // so an empty queue then means the folder is done.
    const bool finished = m_detectFinished.load();
    SaveDBPack pack;
    bool taken = false;
    {
      engutil::PAutoLock hold(m_saveQueueLock);
      if (!m_saveQueue.empty()) {
        pack = m_saveQueue.front();
        m_saveQueue.pop_front();
        taken = true;
      }
    }
    if (!taken) {
      // A closing thread (the object going) leaves the rest to the
      // destructor.
      if (finished || m_saveThread.m_bClose.load()) return;
      sched_yield();
      continue;
    }

    std::vector<int32_t> ids;
    std::vector<SV_Rect> rects;
    const bool ok = StoreSavePack(pack, ids, rects);
    savethread::FreeBlobs(pack);

    if (ok) {
      FR_AnalysisPack progress;
      progress.szFilePath = pack.path.c_str();
      progress.nCompletePhotoCnt = pack.completed_count;
      progress.fAvgProcessTime = pack.average_time;
      progress.fNowProcessTime = pack.process_time;
      progress.nOrientation = pack.orientation;
      progress.nFaceCnt = static_cast<int32_t>(ids.size());
      progress.pFaceIDs = ids.empty() ? nullptr : ids.data();
      progress.pFaceRects = rects.empty() ? nullptr : rects.data();
      SV_ImageData image;
      SV_ImageData thumbnail;
      if (pack.image) {
        image = savethread::ImageDataOf(*pack.image);
        progress.imgSrc = &image;
      }
      if (pack.thumbnail) {
        thumbnail = savethread::ImageDataOf(*pack.thumbnail);
        progress.imgTN = &thumbnail;
      }
      ReportProgress(progress);
    }
    if (pack.pair) {
      engutil::PAutoLock hold(m_poolLock);
      m_bufferPool.push_front(pack.pair);
      pack.pair = nullptr;
    }
    ReleasePackContents(pack);

    if (!ok) {
      SetAnalyzeStatus(FR_AnalyzeDatabaseError);
      return;
    }
    if (++stored == savethread::kPacksPerDiskCheck) {
      if (!HasRoomForDatabase(DBFolder())) {
        SetAnalyzeStatus(FR_AnalyzeDiskFull);
        return;
      }
      stored = 0;
    }
  }
}

void CFaceRecog::ClearSaveDBQueue() {
  engutil::PAutoLock hold(m_saveQueueLock);
  for (SaveDBPack& pack : m_saveQueue) {
    ReleasePackContents(pack);
    delete pack.pair;
    pack.pair = nullptr;
  }
  m_saveQueue.clear();
}

}  // namespace VX_FACE_NS
}  // namespace face
