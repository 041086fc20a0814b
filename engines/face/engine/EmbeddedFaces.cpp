// A photo's face regions as its metadata holds them, through the tag
// writer: their count, and the reconciliation that makes the database's
// faces of the photo match them (matched faces moved and retagged, new
// regions stored as faces with features, faces no region matches deleted).
#include "face/engine/EmbeddedFaces.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "face/base/BoundStatement.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/FaceSchema.h"
#include "face/engine/PersonId.h"
#include "face/engine/QueryFill.h"
#include "face/features/FaceTags.h"
#include "face/features/FeatureSelect.h"

namespace face {
inline namespace VX_FACE_NS {

bool IsTheSameFaceRect(const TqRect& a, const TqRect& b) {
  const int64_t left = std::max<int64_t>(a.x, b.x);
  const int64_t right = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t top = std::max<int64_t>(a.y, b.y);
  const int64_t bottom = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  if (right - left <= 0 || bottom - top <= 0) return false;
  const int64_t p = (right - left) * (bottom - top) * 100;
  const auto area = [](const TqRect& r) {
    const int64_t value = int64_t{r.width} * r.height;
    return value == 0 ? int64_t{1} : value;
  };
  return p / area(a) >= 90 && p / area(b) >= 90;
}

int UpdateFaceRectInDB(CppSQLite3DB& db, int faceId, const TqRect& rect) {
  BoundStatement update(db, schema::kSetFaceRect);
  update.Int(1, rect.x).Int(2, rect.y).Int(3, rect.x + rect.width).Int(4, rect.y + rect.height).Int(5, faceId).Run();
  return update.Code();
}

int UpdateFaceNameInDB(CppSQLite3DB& db, int& personId, int faceId, const std::string& name) {
  int person = FR_PersonNone;
  if (name == kOthersTagName) {
    person = FR_PersonOthers;
  } else if (name == kNotAFaceTagName) {
    person = FR_PersonNotAFace;
  } else if (!name.empty()) {
    BoundStatement lookup(db, schema::kSelectAnyPersonIdByName);
    bool row = false;
    if (!lookup.Text(1, name).Step(row)) return lookup.Code();
    if (row) {
      person = lookup.Column(0);
    } else {
      BoundStatement insert(db, schema::kInsertPersonByName);
      if (!insert.Text(1, name).Run()) return insert.Code();
      person = static_cast<int>(db.lastRowId());
    }
  }
  BoundStatement update(db, schema::kSetFacePerson);
  if (!update.Int(1, person).Int(2, faceId).Run()) return update.Code();
  personId = person;
  return 0;
}

namespace embedded {

struct Candidate {
  int32_t id;
  TqRect rect;
};

// A region as the reconciliation uses it, and the face it became.
struct Region {
  TqRect rect;
  AuxTagInfo tag;
  int32_t faceId = -1;
  int32_t person = FR_PersonNone;
};

std::string NameOf(const FE_FaceEx& region) {
  switch (region.tagType) {
    case FE_TAG_PERSON:
      return std::string(region.name, strnlen(region.name, sizeof region.name));
    case FE_TAG_OTHERS:
      return kOthersTagName;
    case FE_TAG_NOT_A_FACE:
      return kNotAFaceTagName;
    default:
      return std::string();
  }
}

// A zlib stream of a feature in its database text form.
template <typename Feature>
std::string EncodedStream(const Feature& feature, int32_t capacity) {
  std::vector<uint8_t> stream(static_cast<size_t>(capacity));
  int32_t length = capacity;
  feature.SaveToZipStream(stream.data(), length);
  CppSQLite3Binary binary;
  binary.setBinary(stream.data(), length);
  const unsigned char* text = binary.getEncoded();
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

}  // namespace embedded

std::string FeatureText(const CLBP& lbp) {
  return embedded::EncodedStream(lbp, lbp.histogramSize + lbp.histogramSize / 100 + 64);
}

std::string FeatureText(const FaceSIFT& sift) {
  const int32_t count = static_cast<int32_t>(sift.records.size());
  return embedded::EncodedStream(sift, 100 * (count > 1 ? count : 1) + 64);
}

namespace embedded {

// The photo the new faces' features are computed over: loaded once, from
// the file itself (a host request could call back into the engine, whose
// database lock the reconciliation holds).
class NewFacePhoto {
 public:
  explicit NewFacePhoto(const char* path) { m_item.path = path; }
  ~NewFacePhoto() {
    if (m_header) TqReleaseImageHeader(&m_header);
  }
  NewFacePhoto(const NewFacePhoto&) = delete;
  NewFacePhoto& operator=(const NewFacePhoto&) = delete;

  // The extractor, made ready and the photo loaded on the first call; null
  // when it cannot be made ready.
  CFeatureSelect* Extractor() {
    if (m_tried) return m_ready ? m_extractor.get() : nullptr;
    m_tried = true;
    m_extractor = std::make_unique<CFeatureSelect>();
    m_ready = m_extractor->AllocateResource() == 1;
    if (!m_ready) return nullptr;
    m_extractor->SetHostRequests(false);
    m_loaded = m_extractor->LoadPhotoAndTime(m_item, m_pixels, m_width, m_height);
    if (m_loaded) {
      m_header = TqCreateImageHeader(TqSize{m_width, m_height}, 8, 3);
      m_loaded = m_header && TqSetImageData(m_header, m_pixels.get(), static_cast<int>(PackedBGRStride(m_width)));
    }
    return m_extractor.get();
  }
  int32_t Time() const { return m_item.photo_time; }
  // The features of one face (stored grid); an unloaded photo gives those
  // of a photo that cannot be loaded.
  void Compute(TqRect rect) {
    if (m_loaded) {
      TqRect turned = CFeatureSelect::OrientedRect(rect, m_item.orientation, m_width, m_height);
      m_extractor->CalcFaceFeatureByRect(turned, m_item, m_header);
    } else {
      m_extractor->CalcFaceFeatureByRect(rect, m_item);
    }
  }

 private:
  FR_PhotoItem m_item;
  std::unique_ptr<CFeatureSelect> m_extractor;
  TqSmartPtr<unsigned char> m_pixels;
  TqImage* m_header = nullptr;
  int m_width = 0;
  int m_height = 0;
  bool m_tried = false;
  bool m_ready = false;
  bool m_loaded = false;
};

// One new face in one transaction: its own group, its row, its tag and its
// features. The region receives the face and its person.
bool StoreNewFace(CppSQLite3DB& db, NewFacePhoto& photo, int folderId, int photoId, Region& region) {
  CFeatureSelect* const extractor = photo.Extractor();
  if (!extractor) return false;
  if (db.execDML("BEGIN TRANSACTION") != 0) return false;
  const TqRect& r = region.rect;
  bool done = BoundStatement(db, schema::kInsertOwnGroup).Int(1, photo.Time()).Int(2, photo.Time()).Run();
  int faceId = -1;
  int person = FR_PersonNone;
  if (done) {
    const int groupId = static_cast<int>(db.lastRowId());
    BoundStatement insert(db, schema::kInsertEmbeddedFace);
    insert.Int(1, folderId).Int(2, photoId).Int(3, groupId).Int(4, r.x).Int(5, r.y).Int(6, r.x + r.width);
    done = insert.Int(7, r.y + r.height).Int(8, 1).Int(9, 10).Int(10, 1).Int(11, 1).Run();
    if (done) faceId = static_cast<int>(db.lastRowId());
  }
  if (done) done = UpdateFaceNameInDB(db, person, faceId, region.tag.name) == 0;
  if (done) {
    photo.Compute(r);
    const CLBP* lbp = extractor->LBPFeatures().empty() ? nullptr : extractor->LBPFeatures()[0].get();
    const FaceSIFT* sift = extractor->SIFTFeatures().empty() ? nullptr : extractor->SIFTFeatures()[0].get();
    done = lbp && sift;
    if (done) {
      const int32_t siftCount = static_cast<int32_t>(sift->records.size());
      const std::string lbpText = FeatureText(*lbp);
      const std::string siftText = FeatureText(*sift);
      done = BoundStatement(db, schema::kSetFaceFeatures)
                 .Text(1, lbpText)
                 .Int(2, siftCount)
                 .Text(3, siftText)
                 .Int(4, faceId)
                 .Run();
    }
  }
  if (done) done = db.execDML("END TRANSACTION") == 0;
  if (!done) {
    db.execDML("ROLLBACK");
    return false;
  }
  region.faceId = faceId;
  region.person = person;
  return true;
}

// Steps 5 to 7 under the database lock: false at the first failure, the
// changes made before it kept.
bool Reconcile(CppSQLite3DB& db, const char* path, int folderId, int photoId, std::vector<Region>& regions) {
  std::vector<Candidate> candidates;
  {
    BoundStatement query(db, schema::kSelectPhotoFaces);
    query.Int(1, photoId);
    for (bool row = false; query.Step(row) && row;) {
      const int left = query.Column("face_left");
      const int top = query.Column("face_top");
      candidates.push_back({query.Column("id"),
                            TqRect{left, top, query.Column("face_right") - left, query.Column("face_bottom") - top}});
    }
    if (query.Code() != 0) return false;
  }
  NewFacePhoto photo(path);
  for (Region& region : regions) {
    size_t match = 0;
    while (match < candidates.size() && !IsTheSameFaceRect(region.rect, candidates[match].rect)) ++match;
    if (match < candidates.size()) {
      const Candidate candidate = candidates[match];
      candidates.erase(candidates.begin() + static_cast<long>(match));
      region.faceId = candidate.id;
      const TqRect& a = region.rect;
      const TqRect& b = candidate.rect;
      const bool moved = a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height;
      if (moved && UpdateFaceRectInDB(db, candidate.id, a) != 0) return false;
      int person = FR_PersonNone;
      if (UpdateFaceNameInDB(db, person, candidate.id, region.tag.name) != 0) return false;
      region.person = person;
    } else if (!StoreNewFace(db, photo, folderId, photoId, region)) {
      return false;
    }
  }
  for (const Candidate& candidate : candidates)
    if (!BoundStatement(db, schema::kDeleteFaceById).Int(1, candidate.id).Run()) return false;
  return BoundStatement(db, schema::kSetPhotoFaceCount).Int(1, static_cast<int>(regions.size())).Int(2, photoId).Run();
}

}  // namespace embedded

HRESULT CFaceRecog::QueryEmbeddedFaceCnt(const char* path, int& count) {
  return GuardOperation([&]() -> HRESULT {
    count = 0;
    int width = 0;
    int height = 0;
    // A missing path would be read through null.
    if (!path || !DoGetPhotoSize(path, width, height)) return E_FAIL;
    const HRESULT result = m_faceEmbed->QueryEmbedFaceCount(path, count, width, height);
    if (result == S_OK) m_fillLimits.Remember(FillList::EmbeddedFaces, path, count);
    return result;
  });
}

HRESULT CFaceRecog::QueryEmbeddedFaces(const char* path, FR_FaceInfo* faces) {
  return GuardOperation([&]() -> HRESULT {
    int width = 0;
    int height = 0;
    if (!faces || !DoGetPhotoSize(path, width, height)) return E_FAIL;
    int count = 0;
    // A negative count would size the region records past any memory.
    if (m_faceEmbed->QueryEmbedFaceCount(path, count, width, height) != S_OK || count < 0) return E_FAIL;
    // The host's array holds what the last count gave for this path.
    if (count > m_fillLimits.Limit(FillList::EmbeddedFaces, path)) return E_FAIL;
    std::vector<FE_FaceEx> records(static_cast<size_t>(count));
    if (m_faceEmbedEx->QueryEmbedFacesEx(path, records.data(), count, width, height, width, height) != S_OK)
      return E_FAIL;
    std::vector<embedded::Region> regions(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      const FE_FaceEx& record = records[i];
      regions[i].rect = TqRect{record.left, record.top, record.right - record.left, record.bottom - record.top};
      regions[i].tag.name = embedded::NameOf(record);
    }
    int folderId = -1;
    int photoId = -1;
    if (!GetPathID(path, folderId, photoId) || folderId == -1 || photoId == -1) return E_FAIL;

    HeldDB db(*this);
    if (!db) return E_FAIL;
    const bool done = embedded::Reconcile(*db, path, folderId, photoId, regions);
    db.Release();
    if (!done) return E_FAIL;
    for (size_t i = 0; i < regions.size(); ++i) {
      FR_FaceInfo& face = faces[i];
      const TqRect& r = regions[i].rect;
      face.id = regions[i].faceId;
      face.org_rect = SV_Rect{r.x, r.y, r.x + r.width, r.y + r.height};
      TranslatePersonID(face.person_id, face.tag_type, regions[i].person);
      queries::CopyText(face.szFilePath, path);
    }
    return S_OK;
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
