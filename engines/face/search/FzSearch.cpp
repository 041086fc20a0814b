#include "face/search/FzSearch.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

#include "face/base/BoundStatement.h"
#include "face/base/CppSQLite3.h"
#include "face/features/AbnormalExit.h"

namespace face {
inline namespace VX_FACE_NS {

namespace fzsearch_detail {

inline constexpr const char* kUnit = "FaceRecog/FzSearch";

void FreeFeature(CLBP* feature) {
  if (!feature) return;
  feature->FreeBuffer();
  delete feature;
}

inline constexpr char kSelectFaceLBP[] = "SELECT face_lbp FROM SV_face WHERE id=?1";

// A 96 x 96 feature loaded from the face's stored blob; `query` is
// kSelectFaceLBP.
CLBP* LoadFaceFeature(BoundStatement& query, int faceId) {
  // Freed, with its buffer, when a failure leaves before it is handed out.
  auto free = [](CLBP* f) {
    f->FreeBuffer();
    delete f;
  };
  std::unique_ptr<CLBP, decltype(free)> feature(new CLBP, free);
  feature->SetSize(96, 96);
  feature->AllocBuffer();
  CppSQLite3Query rows;
  if (query.Reset().Int(1, faceId).Query(rows) == 0 && !rows.eof()) {
    int length = 0;
    const unsigned char* blob = rows.getBlobField("face_lbp", length);
    // A NULL face_lbp column gives no bytes to decode.
    if (blob) feature->LoadFromBlobField(blob, length);
  }
  rows.finalize();
  return feature.release();
}

std::vector<int> QueryIds(CppSQLite3DB* db, const char* text) {
  std::vector<int> ids;
  CppSQLite3Query rows;
  if (db->execQuery(rows, text) == 0)
    for (; !rows.eof(); rows.nextRow()) ids.push_back(rows.getIntField(0));
  rows.finalize();
  return ids;
}

}  // namespace fzsearch_detail



CFuzzySearch::CFuzzySearch(CFaceEngineBase* owner) : m_owner(owner) {}

CFuzzySearch::~CFuzzySearch() {
  for (CachePersonInfo& entry : m_cache)
    for (CLBP* feature : entry.features) fzsearch_detail::FreeFeature(feature);
  for (CLBP* feature : m_searchFeatures) fzsearch_detail::FreeFeature(feature);
}

void CFuzzySearch::UpdateCache() {
  std::lock_guard<std::mutex> operation(m_operationLock);
  UpdateCacheLocked();
}

void CFuzzySearch::RefreshIfStale() {
  if (!m_bCacheStale) return;
  UpdateCacheLocked();
  m_bCacheStale = false;
}

void CFuzzySearch::UpdateCacheLocked() {
  if (!m_owner) AbnormalExit(fzsearch_detail::kUnit, __LINE__);
  int count = 0;
  std::vector<int> ids;
  // A negative count would be taken as a huge array size.
  if (m_owner->QueryPersonCnt(count) == 0 && count > 0) {
    ids.assign(static_cast<size_t>(count), 0);
    m_owner->QueryPersonIDs(ids.data());
  }
  HeldDB db(m_owner);
  if (!db) return;

  std::vector<CachePersonInfo> fresh;
  if (!ids.empty()) {
    // Both statements go before the connection does, on every path out.
    BoundStatement nameQuery(*db, "SELECT person_name FROM SV_person WHERE id=?1 and is_used=1");
    BoundStatement faceQuery(*db, "SELECT id FROM SV_face WHERE person_id=?1 AND representative=1");
    // A database without these tables has no person to read; stepping a
    // statement that did not prepare would read through a null statement.
    if (nameQuery.Code() != 0 || faceQuery.Code() != 0) ids.clear();
    for (const int id : ids) {
      CachePersonInfo entry;
      entry.person_id = id;
      bool row = false;
      if (nameQuery.Reset().Int(1, id).Step(row) && row) entry.name = nameQuery.TextColumn(0);
      faceQuery.Reset().Int(1, id);
      while (faceQuery.Step(row) && row) entry.face_ids.push_back(faceQuery.Column(0));
      if (!entry.face_ids.empty()) fresh.push_back(std::move(entry));
    }
  }
  {
    CachePersonInfo others;
    others.person_id = FR_PersonOthers;
    others.name = "Others";
    others.face_ids =
        fzsearch_detail::QueryIds(db.get(), "SELECT id FROM SV_face WHERE person_id=-2 AND representative=1");
    if (!others.face_ids.empty()) fresh.push_back(std::move(others));
  }

  auto findIn = [](std::vector<CachePersonInfo>& list, int personId) -> CachePersonInfo* {
    for (CachePersonInfo& entry : list)
      if (entry.person_id == personId) return &entry;
    return nullptr;
  };

  // Merge: drop persons that left and faces that stopped being
  // representative; what stays is struck from the fresh list.
  for (size_t i = 0; i < m_cache.size();) {
    CachePersonInfo& cached = m_cache[i];
    CachePersonInfo* now = findIn(fresh, cached.person_id);
    if (!now) {
      for (CLBP* feature : cached.features) fzsearch_detail::FreeFeature(feature);
      m_cache.erase(m_cache.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    cached.name = now->name;
    for (size_t k = 0; k < cached.face_ids.size();) {
      auto it = std::find(now->face_ids.begin(), now->face_ids.end(), cached.face_ids[k]);
      if (it != now->face_ids.end()) {
        now->face_ids.erase(it);
        ++k;
      } else {
        fzsearch_detail::FreeFeature(cached.features[k]);
        cached.features.erase(cached.features.begin() + static_cast<std::ptrdiff_t>(k));
        cached.face_ids.erase(cached.face_ids.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
    ++i;
  }
  // Add: the faces still in the fresh list, and the persons new to the cache.
  {
    BoundStatement lbpQuery(*db, fzsearch_detail::kSelectFaceLBP);
    for (CachePersonInfo& now : fresh) {
      CachePersonInfo* cached = findIn(m_cache, now.person_id);
      if (!cached) {
        CachePersonInfo entry;
        entry.person_id = now.person_id;
        entry.name = now.name;
        m_cache.push_back(std::move(entry));
        cached = &m_cache.back();
      }
      // Room first and the feature before either list grows: a failed
      // allocation leaves the two lists of the same length.
      cached->face_ids.reserve(cached->face_ids.size() + now.face_ids.size());
      cached->features.reserve(cached->features.size() + now.face_ids.size());
      for (const int faceId : now.face_ids) {
        CLBP* feature = fzsearch_detail::LoadFaceFeature(lbpQuery, faceId);
        cached->face_ids.push_back(faceId);
        cached->features.push_back(feature);
      }
    }
  }
}

// ---- the workers ----

int CFuzzySearch::LaunchWorkers(unsigned mode) {
  if (!m_owner) AbnormalExit(fzsearch_detail::kUnit, __LINE__);
  const int workers = static_cast<int>(m_owner->GetCPUCount());
  // The old workers' threads read the array, so they end before it goes.
  if (m_pWorkers)
    for (int i = 0; i < m_nWorkerCount; ++i) m_pWorkers[i].CloseThread();
  m_pWorkers.reset();
  m_nWorkerCount = workers;
  m_pWorkers.reset(new engutil::PThreadControl[static_cast<size_t>(workers)]);
  m_nWorkerMode = mode;
  int result = 0;
  if (mode == 1) {
    m_pGuessParams.reset(new TParam_Guess[static_cast<size_t>(workers)]);
    for (int i = 0; i < workers; ++i) {
      m_pGuessParams[i].nIndex = i;
      m_pGuessParams[i].pOwner = this;
      result = m_pWorkers[i].CreateThreadRun(&Thread_Worker, &m_pGuessParams[i]);
    }
  } else if (mode == 0) {
    m_pSearchParams.reset(new TParamBase[static_cast<size_t>(workers)]);
    for (int i = 0; i < workers; ++i) {
      m_pSearchParams[i].nIndex = i;
      m_pSearchParams[i].pOwner = this;
      result = m_pWorkers[i].CreateThreadRun(&Thread_Worker, &m_pSearchParams[i]);
    }
  }
  return result;
}

bool CFuzzySearch::TerminateWokers() {
  if (!m_pWorkers) AbnormalExit(fzsearch_detail::kUnit, __LINE__);
  for (int i = 0; i < m_nWorkerCount; ++i) m_pWorkers[i].CloseThread();
  m_pWorkers.reset();
  m_pSearchParams.reset();
  m_pGuessParams.reset();
  return false;
}

void* CFuzzySearch::Thread_Worker(void* param) {
  TParamBase* record = static_cast<TParamBase*>(param);
  if (!record || !record->pOwner) AbnormalExit(fzsearch_detail::kUnit, __LINE__);
  CFuzzySearch* self = record->pOwner;
  engutil::PThreadControl& control = self->m_pWorkers[record->nIndex];
  while (control.WaitForStart()) {
    // No exception leaves the thread: the failure goes to the caller, and
    // the finish is signalled all the same.
    try {
      if (self->m_nWorkerMode == 0)
        self->Proc_SearchFace(record);
      else if (self->m_nWorkerMode == 1)
        self->Proc_GuessFace(static_cast<TParam_Guess*>(record));
    } catch (...) {
      self->KeepWorkerFailure(std::current_exception());
    }
    control.SignalComplete();
  }
  return nullptr;
}

void CFuzzySearch::KeepWorkerFailure(std::exception_ptr failure) noexcept {
  std::lock_guard<std::mutex> hold(m_failureLock);
  if (!m_workerFailure) m_workerFailure = std::move(failure);
}

void CFuzzySearch::RunWorkers(unsigned mode) {
  m_workerFailure = nullptr;
  std::vector<char> running;
  // A launch cut short, or no room for the start marks, closes what was
  // launched before the failure leaves; no worker has started yet.
  try {
    LaunchWorkers(mode);
    running.assign(static_cast<size_t>(m_nWorkerCount), 0);
  } catch (...) {
    if (m_pWorkers) TerminateWokers();
    throw;
  }
  const int workers = m_nWorkerCount;
  if (mode == 1)
    for (int i = 0; i < workers; ++i) {
      m_pGuessParams[i].pGroups = m_pGuessGroups;
      m_pGuessParams[i].nTimeLimit = m_nGuessTimeLimit;
    }
  for (int i = 0; i < workers; ++i) running[i] = m_pWorkers[i].m_bThreadCreated;
  for (int i = 0; i < workers; ++i)
    if (running[i]) m_pWorkers[i].SignalStart();
  bool redo = false;
  for (int i = 0; i < workers; ++i)
    if (!running[i] || m_pWorkers[i].WaitCycleComplete() != 0) redo = true;
  TerminateWokers();
  // A worker whose work threw fails the whole operation, on the caller's
  // thread, now that every worker has finished.
  std::exception_ptr failure;
  std::swap(failure, m_workerFailure);
  if (failure) std::rethrow_exception(failure);
  // A worker that could not start leaves items in the queue. Left there, a
  // search whose threads could not be created would answer "nothing found"
  // for photos it never compared (a failure reported as success), so they
  // are processed here.
  if (redo && mode == 0) {
    TParamBase record;
    record.pOwner = this;
    Proc_SearchFace(&record);
  } else if (redo && mode == 1 && !m_bAbort) {
    TParam_Guess record;
    record.pOwner = this;
    record.pGroups = m_pGuessGroups;
    record.nTimeLimit = m_nGuessTimeLimit;
    Proc_GuessFace(&record);
  }
}

bool CFuzzySearch::TakePhoto(int& photo) {
  engutil::PAutoLock hold(m_photoLock);
  if (m_nPhotoQueueHead >= m_photoQueue.size()) return false;
  photo = m_photoQueue[m_nPhotoQueueHead++];
  return true;
}

}  // namespace VX_FACE_NS
}  // namespace face
