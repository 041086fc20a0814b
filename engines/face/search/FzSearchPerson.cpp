/*
 * Finds the photos that show the persons queued by name with AddSearch together. Search goes one
 * of two ways: SearchTagged reads the photos tagged with each name and keeps those common to all,
 * while SearchFuzzy loads the faces of the candidate photos and Proc_SearchFace compares the
 * untagged ones with cached features. Both append to m_results and report each hit to the callback
 * if one is set; RetrieveSearch then copies the list out. The names are emptied when a search
 * ends, so the next one needs them added again.
 */
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstring>

#include "face/base/BoundStatement.h"
#include "face/base/CppSQLite3.h"
#include "face/features/AbnormalExit.h"
#include "face/search/FzSearch.h"

namespace face {
inline namespace VX_FACE_NS {

namespace fzperson {

inline constexpr const char* kUnit = "FaceRecog/FzSearch";

// The path cut to the record's room, always terminated; a NULL folder or
// photo name column reads as empty text, not as a null handed to "%s".
void CopyPath(char (&out)[512], const char* folder, const char* photo) {
  std::snprintf(out, sizeof out, "%s%s", folder ? folder : "", photo ? photo : "");
}

// Grows the box to cover both. Starting from {INT_MAX, INT_MAX, -1, -1}, as FindSearchResult does,
// the first call yields the face's own box.
void Widen(SV_Rect& r, int left, int top, int right, int bottom) {
  r.left = std::min(r.left, left);
  r.top = std::min(r.top, top);
  r.right = std::max(r.right, right);
  r.bottom = std::max(r.bottom, bottom);
}

// Removes the first occurrence of `value`; true when there was one.
bool RemoveFirst(std::vector<int>& list, int value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace fzperson



// Undoes t = year*373 + (month-1)*31 + (day-1). For 753629 the year is 2020 with 169 left over;
// 169/31 = 5 gives month 6 and 169%31 = 14 gives day 15. A negative t is passed on unchanged in
// nDay, with the other fields at their defaults.
FR_Date DecodePhotoTime(int t) {
  FR_Date date;
  if (t < 0) {
    date.nDay = t;
    return date;
  }
  date.nYear = t / 373;
  date.nMonth = (t % 373) / 31 + 1;
  date.nDay = (t % 373) % 31 + 1;
  return date;
}

void CFuzzySearch::AddSearch(const std::string& name) {
  std::lock_guard<std::mutex> operation(m_operationLock);
  m_searchNames.push_back(name);
}

void CFuzzySearch::ClearSearch() {
  std::lock_guard<std::mutex> operation(m_operationLock);
  m_searchNames.clear();
}

// The caller's array needs room for as many items as the last Search returned, since no length is
// passed.
void CFuzzySearch::RetrieveSearch(FR_SearchItem* out) const {
  if (!out) return;
  std::copy(m_results.begin(), m_results.end(), out);
}

// The table fixes the priority of the columns: with date and person count set, photos sort by
// photo_time and then by face_count. With no option set the clause is empty and the query runs
// unsorted.
std::string CFuzzySearch::ComposeOrderClause() const {
  std::string clause;
  const struct {
    bool set;
    const char* column;
  } parts[] = {{m_searchOption.bSortByDate, " photo_time ASC"},
               {m_searchOption.bSortByScore, " photo_score DESC"},
               {m_searchOption.bSortByPersonCnt, " face_count ASC"}};
  for (const auto& part : parts) {
    if (!part.set) continue;
    clause += clause.empty() ? "" : ", ";
    clause += part.column;
  }
  if (!clause.empty()) clause.insert(0, "ORDER BY ");
  return clause;
}

// Without names it returns 0 and leaves the earlier results in place. An nThreshold of exactly 1
// selects the search by tags, any other value the comparison of features.
unsigned CFuzzySearch::Search() {
  std::lock_guard<std::mutex> operation(m_operationLock);
  if (m_searchNames.empty()) return 0;
  RefreshIfStale();
  m_results.clear();
  // A larger nThreshold admits more distant faces: 0 gives 2600, 50 gives 2750 and 100 gives 2900.
  // SearchTagged does not use it.
  m_nSearchThreshold = static_cast<int>(static_cast<float>(m_searchOption.nThreshold) * 300.0f / 100.0f + 2600.0f);
  try {
    if (m_searchOption.nThreshold == 1)
      SearchTagged();
    else
      SearchFuzzy();
  } catch (...) {
    // A failed search's partial results would be read by the host as its
    // answer; it leaves none, and takes its names with it.
    m_results.clear();
    m_searchNames.clear();
    throw;
  }
  m_searchNames.clear();
  return static_cast<unsigned>(m_results.size());
}

void CFuzzySearch::SearchTagged() {
  if (!m_owner) AbnormalExit(fzperson::kUnit, __LINE__);
  HeldDB db(m_owner);
  if (!db) return;
  const std::string clause = ComposeOrderClause();
  const int n = static_cast<int>(m_searchNames.size());
  // One list for each name, in the same order. A name without a person in use leaves its list
  // empty, and then no photo can be in all of them.
  std::vector<std::vector<FR_SearchItem>> lists(m_searchNames.size());
  // The order clause is made of fixed texts; the values are bound.
  const std::string photos =
      "SELECT photo_time, folder_name, photo_name, photo_width, photo_height, face_left, face_top, face_right, "
      "face_bottom FROM SV_face AS f, SV_photo AS p, SV_folder AS fdr WHERE f.person_id=?1 AND f.photo_id=p.id "
      "AND p.folder_id=fdr.id AND p.face_count >= ?2 " + clause;
  {
    // The name is the caller's text: bound, never written into the
    // statement.
    BoundStatement person(*db, "SELECT id FROM SV_person WHERE person_name=?1 and is_used=1");
    BoundStatement query(*db, photos.c_str());
    for (size_t k = 0; k < m_searchNames.size(); ++k) {
      bool found = false;
      if (!person.Reset().Text(1, m_searchNames[k]).Step(found) || !found) continue;
      const int personId = person.Column(0);
      CppSQLite3Query rows;
      if (query.Reset().Int(1, personId).Int(2, n).Query(rows) == 0)
        for (; !rows.eof(); rows.nextRow()) {
          FR_SearchItem item;
          fzperson::CopyPath(item.szPhoto, rows.getStringField(1), rows.getStringField(2));
          item.photo_time = DecodePhotoTime(rows.getIntField(0));
          item.nWidth = rows.getIntField(3);
          item.nHeight = rows.getIntField(4);
          item.roi_rect = {rows.getIntField(5), rows.getIntField(6), rows.getIntField(7), rows.getIntField(8)};
          lists[k].push_back(item);
        }
      rows.finalize();
    }
  }
  // The first name's list sets the order of the results, so the order clause holds for them too.
  // Photos are matched by their path text as CopyPath left it.
  for (const FR_SearchItem& first : lists[0]) {
    FR_SearchItem item = first;
    item.type = 0;
    bool inAll = true;
    for (size_t k = 1; k < lists.size() && inAll; ++k) {
      auto partner = std::find_if(lists[k].begin(), lists[k].end(), [&](const FR_SearchItem& other) {
        return std::strcmp(other.szPhoto, item.szPhoto) == 0;
      });
      if (partner == lists[k].end()) {
        inAll = false;
        break;
      }
      fzperson::Widen(item.roi_rect, partner->roi_rect.left, partner->roi_rect.top, partner->roi_rect.right,
                    partner->roi_rect.bottom);
    }
    if (!inAll) continue;
    m_results.push_back(item);
    // Runs with m_operationLock held, so the callback must not call AddSearch, ClearSearch or
    // Search on this object: std::mutex cannot be locked again by the same thread.
    if (m_fnResultCallback) m_fnResultCallback(item);
  }
}

// Splits the cache into searched persons and competitors, loads the faces of photos with at least
// as many faces as names, and has the workers decide photo by photo. A searched name missing from
// the cache adds no person.
void CFuzzySearch::SearchFuzzy() {
  m_searchedPersons.clear();
  m_competitorPersons.clear();
  size_t total = 0;
  for (const CachePersonInfo& entry : m_cache) {
    if (std::find(m_searchNames.begin(), m_searchNames.end(), entry.name) != m_searchNames.end()) {
      m_searchedPersons.push_back(entry.person_id);
      total += entry.features.size();
    } else {
      m_competitorPersons.push_back(entry.person_id);
    }
  }
  if (total < 1) return;
  // The search features live for this search only: freed on every path
  // out, a failure's too.
  struct FreeSearchFeatures {
    std::vector<CLBP*>& features;
    ~FreeSearchFeatures() {
      for (CLBP* feature : features)
        // The slot of a feature whose construction threw is still null.
        if (feature) {
          feature->FreeBuffer();
          delete feature;
        }
      features.clear();
    }
  } freeFeatures{m_searchFeatures};
  m_photoQueue.clear();
  m_nPhotoQueueHead = 0;
  m_photos.clear();
  if (!m_owner) AbnormalExit(fzperson::kUnit, __LINE__);
  HeldDB db(m_owner);
  if (!db) return;
  {
    // The loop below depends on the order by photo_id: it starts a new PhotoInfo whenever the id
    // changes, so the faces of a photo have to arrive together.
    BoundStatement query(*db,
                         "SELECT p.id AS photo_id, f.id AS face_id, person_id, face_lbp FROM SV_face AS f, SV_photo "
                         "AS p WHERE person_id > -2 AND f.photo_id=p.id AND p.face_count >= ?1 ORDER BY photo_id ASC");
    CppSQLite3Query rows;
    if (query.Int(1, static_cast<int>(m_searchNames.size())).Query(rows) == 0)
      for (; !rows.eof(); rows.nextRow()) {
        const int photoId = rows.getIntField(0);
        if (m_photos.empty() || m_photos.back().photo_id != photoId) {
          m_photos.emplace_back();
          m_photos.back().photo_id = photoId;
        }
        PhotoInfo& photo = m_photos.back();
        const int personId = rows.getIntField(2);
        // Each list gets one entry per face, so index f means the same face in all of them.
        // FLT_MAX stands for no match yet.
        photo.face_ids.push_back(rows.getIntField(1));
        photo.persons.push_back(personId);
        photo.distance.push_back(FLT_MAX);
        if (personId == FR_PersonNone) {
          // The list holds the feature from its start: a failed buffer
          // leaves it there to be freed with the others.
          m_searchFeatures.push_back(nullptr);
          CLBP*& feature = m_searchFeatures.back();
          feature = new CLBP;
          feature->SetSize(96, 96);
          feature->AllocBuffer();
          int length = 0;
          const unsigned char* blob = rows.getBlobField(3, length);
          // A NULL face_lbp column gives no bytes to decode.
          if (blob) feature->LoadFromBlobField(blob, length);
          photo.tagged.push_back(0);
          photo.feature_index.push_back(static_cast<int>(m_searchFeatures.size()) - 1);
        } else {
          photo.tagged.push_back(1);
          photo.feature_index.push_back(-1);
        }
      }
    rows.finalize();
  }
  // Given back before the workers run, as FindSearchResult takes its own connection.
  db.Release();

  m_photoQueue.resize(m_photos.size());
  for (size_t i = 0; i < m_photos.size(); ++i) m_photoQueue[i] = static_cast<int>(i);
  RunWorkers(0);
  // Closest first. Each tagged person adds -1 to the sum, so photos found by tags alone come
  // before those with a compared face.
  std::stable_sort(m_results.begin(), m_results.end(), [](const FR_SearchItem& a, const FR_SearchItem& b) {
    return a.similarity_distance < b.similarity_distance;
  });
}

// Takes photos until the queue is empty. Tags are tried first and need no comparison; otherwise
// every searched person still unaccounted for must match an untagged face, and the photo must then
// survive a check against the competitors.
void CFuzzySearch::Proc_SearchFace(TParamBase*) {
  // Null for a person not in the cache; the passes skip such a person rather
  // than read its features through null.
  auto entryOf = [this](int personId) -> const CachePersonInfo* {
    for (const CachePersonInfo& entry : m_cache)
      if (entry.person_id == personId) return &entry;
    return nullptr;
  };
  int index = 0;
  while (TakePhoto(index)) {
    PhotoInfo& photo = m_photos[static_cast<size_t>(index)];
    const size_t faces = photo.face_ids.size();
    std::vector<int> remaining = m_searchedPersons;
    for (size_t f = 0; f < faces && !remaining.empty(); ++f)
      if (photo.tagged[f] && fzperson::RemoveFirst(remaining, photo.persons[f])) photo.distance[f] = -1.0f;
    if (remaining.empty()) {
      photo.result_kind = 0;
      photo.done = true;
      FindSearchResult(index);
      continue;
    }
    // Match pass: each untagged face's closest remaining person within the
    // threshold (the first of equal distances stays).
    for (size_t f = 0; f < faces; ++f) {
      if (photo.tagged[f]) continue;
      const CLBP& face = *m_searchFeatures[static_cast<size_t>(photo.feature_index[f])];
      float best = FLT_MAX;
      int bestPerson = FR_PersonNone;
      for (const int person : remaining) {
        const CachePersonInfo* entry = entryOf(person);
        if (!entry) continue;
        for (const CLBP* feature : entry->features) {
          const float d = CLBP::LBP_Distance_Guess(face, *feature, m_nSearchThreshold);
          if (d < static_cast<float>(m_nSearchThreshold) && d < best) {
            best = d;
            bestPerson = person;
          }
        }
      }
      if (bestPerson != FR_PersonNone) {
        photo.persons[f] = bestPerson;
        photo.distance[f] = best;
      }
    }
    // Two faces may have matched the same person; the second removal then finds nothing and
    // changes nothing.
    for (size_t f = 0; f < faces; ++f) fzperson::RemoveFirst(remaining, photo.persons[f]);
    if (!remaining.empty()) continue;
    // Competitor check: a closer representative of another person takes
    // the face.
    for (size_t f = 0; f < faces; ++f) {
      if (photo.tagged[f] || photo.persons[f] == FR_PersonNone) continue;
      const CLBP& face = *m_searchFeatures[static_cast<size_t>(photo.feature_index[f])];
      // Truncated, so a competitor must come below the whole number: a match at 2500.7 is lost
      // only to a distance under 2500. The first such competitor is enough; the closest is not
      // sought.
      const int bound = static_cast<int>(photo.distance[f]);
      bool taken = false;
      for (size_t c = 0; c < m_competitorPersons.size() && !taken; ++c) {
        const CachePersonInfo* entry = entryOf(m_competitorPersons[c]);
        if (!entry) continue;
        for (const CLBP* feature : entry->features) {
          const float d = CLBP::LBP_Distance_Guess(face, *feature, bound);
          if (d < static_cast<float>(bound)) {
            photo.persons[f] = m_competitorPersons[c];
            photo.distance[f] = d;
            taken = true;
            break;
          }
        }
      }
    }
    // Counted again from the full list, since a competitor may have taken a face. The photo still
    // passes if another untagged face matched the same person.
    remaining = m_searchedPersons;
    for (size_t f = 0; f < faces; ++f) fzperson::RemoveFirst(remaining, photo.persons[f]);
    if (remaining.empty()) {
      photo.result_kind = 1;
      photo.done = true;
      FindSearchResult(index);
    }
  }
}

// Builds one result from a finished photo: path, size, time, the box around the searched persons'
// faces and the summed distance. Without a connection the photo is left out.
void CFuzzySearch::FindSearchResult(int index) {
  if (!m_owner) AbnormalExit(fzperson::kUnit, __LINE__);
  const PhotoInfo& photo = m_photos[static_cast<size_t>(index)];
  HeldDB db(m_owner);
  if (!db) return;
  FR_SearchItem item;
  {
    BoundStatement query(*db,
                         "SELECT folder_name, photo_name, photo_width, photo_height, photo_time FROM SV_photo AS p, "
                         "SV_folder AS f WHERE p.id=?1 AND p.folder_id=f.id");
    CppSQLite3Query rows;
    if (query.Int(1, photo.photo_id).Query(rows) == 0 && !rows.eof()) {
      fzperson::CopyPath(item.szPhoto, rows.getStringField(0), rows.getStringField(1));
      item.nWidth = rows.getIntField(2);
      item.nHeight = rows.getIntField(3);
      item.photo_time = DecodePhotoTime(rows.getIntField(4));
    }
    rows.finalize();
  }
  item.type = photo.result_kind;
  item.roi_rect = {INT_MAX, INT_MAX, -1, -1};
  item.similarity_distance = 0.0f;
  {
    BoundStatement faceQuery(*db, "SELECT face_left, face_top, face_right, face_bottom FROM SV_face WHERE id=?1");
    for (const int person : m_searchedPersons) {
      // The face count stands for none found. Of several faces of one person the smallest distance
      // wins, so a person tagged on two faces is represented by the one at -1, not by the one
      // still at FLT_MAX.
      size_t best = photo.face_ids.size();
      for (size_t f = 0; f < photo.face_ids.size(); ++f)
        if (photo.persons[f] == person && (best == photo.face_ids.size() || photo.distance[f] < photo.distance[best]))
          best = f;
      if (best == photo.face_ids.size()) continue;
      // One tagged person at -1 and one matched at 2400 give 2399.
      item.similarity_distance += photo.distance[best];
      CppSQLite3Query rows;
      if (faceQuery.Reset().Int(1, photo.face_ids[best]).Query(rows) == 0 && !rows.eof())
        fzperson::Widen(item.roi_rect, rows.getIntField(0), rows.getIntField(1), rows.getIntField(2),
                      rows.getIntField(3));
      rows.finalize();
    }
  }
  m_results.push_back(item);
  // Released first so that the callback runs without this method's connection held.
  db.Release();
  if (m_fnResultCallback) m_fnResultCallback(item);
}

}  // namespace VX_FACE_NS
}  // namespace face
