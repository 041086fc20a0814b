// The engine object's person search and guesses: the person cache (each
// person's name and the LBP features of its representative faces), the
// worker threads with their parameter records and queues, and the search
// by tags and by likeness. It reaches the face database, the persons and
// the thread count through its owner. Construction reads nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "face/base/FaceEngineBase.h"
#include "face/features/LBP.h"
#include "face/include/FaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {

class CFuzzySearch;

// One person of the cache: its id (-2 for the Others person), its name and
// its representative faces with one owned feature each, in the same order.
struct CachePersonInfo {
  int person_id = 0;
  std::string name;
  std::vector<int> face_ids;
  std::vector<CLBP*> features;
};

struct TParamBase {
  int nIndex = 0;
  CFuzzySearch* pOwner = nullptr;
};

struct TParam_Guess : TParamBase {
  FR_GroupInfo* pGroups = nullptr;
  int64_t nTimeLimit = -1;  // processor clock ticks; -1 for none
};

// One candidate photo of a fuzzy search, a row per face.
struct PhotoInfo {
  int photo_id = 0;
  std::vector<int> face_ids;
  std::vector<int> persons;     // -1 untagged; the worker writes matches here
  std::vector<int> tagged;      // 1 tagged, 0 untagged
  std::vector<int> feature_index;  // into the search features; -1 when tagged
  std::vector<float> distance;
  int result_kind = 0;
  bool done = false;
};

// One person's tally while a worker guesses a group: the faces whose
// nearest person it is (votes) and the smallest such distance.
struct PersonSlot {
  std::string name;
  int person_id = 0;
  int votes = 0;
  float best = 0.0f;

  // trunc((2800 - best) x 35 / 210) + 60 in single precision, kept within
  // 10 to 99; a slot without faces (best the largest float) scores 10.
  static int Score(float best);
};

// How many of the batch guess's groups (sorted, best first score first)
// are written: [0, first) in the first transaction (95 and up to the
// maximum, then 80 to 94 up to the minimum), [first, second) in the second
// (any score, up to the minimum).
struct BatchWritePlan {
  size_t first = 0;
  size_t second = 0;
};
BatchWritePlan PlanBatchWrites(const std::vector<int>& scores, int minimum, int maximum);

// The face database's day code t = year x 373 + (month - 1) x 31 + day - 1
// as a date; a negative code gives (0, 0, t).
FR_Date DecodePhotoTime(int t);

class CFuzzySearch {
 public:
  explicit CFuzzySearch(CFaceEngineBase* owner);
  ~CFuzzySearch();
  CFuzzySearch(const CFuzzySearch&) = delete;
  CFuzzySearch& operator=(const CFuzzySearch&) = delete;

  // Refreshes the person cache from the owner's persons: entries whose
  // person is gone or has no representative face leave, kept faces keep
  // their features, new representative faces are read and appended.
  void UpdateCache();

  // Creates the owner's thread count of workers in `mode` (0 search, 1
  // guess) and starts their threads; the result of the last start.
  int LaunchWorkers(unsigned mode);
  // Closes every worker and frees the parameter records; false.
  bool TerminateWokers();
  static void* Thread_Worker(void* param);

  // ---- the person search ----
  void AddSearch(const std::string& name);
  void ClearSearch();
  // Runs the search over the names added since the last one; the number
  // of results. No name: 0, and the previous results stay.
  unsigned Search();
  // Copies the results of the last search to `out` (null copies nothing).
  void RetrieveSearch(FR_SearchItem* out) const;
  // The ORDER BY clause the sort options give to the tags-only search.
  std::string ComposeOrderClause() const;

  // The host's options, written by the engine object.
  FR_SearchOption m_searchOption;
  // Receives each result as it is found; none unless set.
  FR_FuncFuzzySearchType m_fnResultCallback = nullptr;

  // ---- the guesses ----
  // The nearest cached person within 2800 of an untagged face that is not
  // recorded as not being that person; false and -1 otherwise.
  bool Guess_Face_Name(int faceId, int& person);
  static bool IsFaceNotThePerson(CppSQLite3DB* db, int faceId, int personId);
  // The five most likely persons of each group record, on the workers;
  // `timeLimit` in processor clock ticks, -1 for none.
  void Guess_Group_Name(FR_GroupInfo* groups, int count, int64_t timeLimit);
  // Guesses all groups (or the current analysis's) and writes the top
  // guesses of the most promising ones into SV_group; true when there
  // was a group to guess.
  bool Guess_All_Group(bool currentOnly);
  // Marks the groups whose first guess is `person`; `seconds` of processor
  // time bound the guessing (negative: none).
  void Find_Person_Groups(int person, bool currentOnly, int seconds);
  int GetFindPersonGroupsProgress(int& percent) const;
  void AbortFindPersonGroups();

  const std::vector<CachePersonInfo>& Cache() const { return m_cache; }
  const std::vector<FR_SearchItem>& Results() const { return m_results; }
  int SearchThreshold() const { return m_nSearchThreshold; }
  int LastPerson() const { return m_nLastPerson; }
  bool HasWorkers() const { return m_pWorkers != nullptr; }

 private:
  // The batch guess after the old guesses were cleared, `db` held (it
  // gives the connection back where the guessing needs none).
  bool GuessAllGroupsCleared(HeldDB& db, int current, int32_t minimum, int32_t maximum);
  void UpdateCacheLocked();
  void RefreshIfStale();
  void SearchTagged();
  void SearchFuzzy();
  void Proc_SearchFace(TParamBase* param);
  void Proc_GuessFace(TParam_Guess* param);
  void GuessGroupsLocked(FR_GroupInfo* groups, int count, int64_t timeLimit);
  bool TakeGroup(int& index);
  size_t CachedFeatureCount() const;
  void FindSearchResult(int photo);
  // Launches, fills and starts the workers in `mode`, waits for them and
  // closes them; the share of a worker that did not start is done here.
  // When a worker's work threw, the first such exception is raised here,
  // once every worker has finished and been closed.
  void RunWorkers(unsigned mode);
  // Keeps the first failure of the running workers for RunWorkers.
  void KeepWorkerFailure(std::exception_ptr failure) noexcept;
  bool TakePhoto(int& photo);

  CFaceEngineBase* m_owner;
  std::vector<CLBP*> m_searchFeatures;
  std::vector<PhotoInfo> m_photos;
  std::vector<int> m_searchedPersons;
  std::vector<int> m_competitorPersons;
  std::unique_ptr<engutil::PThreadControl[]> m_pWorkers;
  std::unique_ptr<TParamBase[]> m_pSearchParams;
  std::unique_ptr<TParam_Guess[]> m_pGuessParams;
  engutil::PCritSec m_groupLock;
  engutil::PCritSec m_photoLock;
  int m_nWorkerCount = 0;
  unsigned m_nWorkerMode = 0;
  clock_t m_startTime = 0;
  std::atomic<bool> m_bAbort{false};
  // The first exception a worker's work threw in the current run.
  std::exception_ptr m_workerFailure;
  std::mutex m_failureLock;
  std::vector<CachePersonInfo> m_cache;
  bool m_bCacheStale = true;
  int m_nLastPerson = -1;
  int m_nSearchThreshold = 0;
  std::vector<std::string> m_searchNames;
  std::vector<FR_SearchItem> m_results;
  std::vector<int> m_groupQueue;
  size_t m_nGroupQueueHead = 0;
  // The groups and limit the next guess run gives its workers.
  FR_GroupInfo* m_pGuessGroups = nullptr;
  int64_t m_nGuessTimeLimit = -1;
  std::vector<int> m_photoQueue;
  size_t m_nPhotoQueueHead = 0;
  std::atomic<int> m_nGroupsToProcess{0};
  std::atomic<int> m_nProcessedGroups{0};
  // Held for each whole operation (search, guess, refresh); never by the
  // progress query or the abort.
  std::mutex m_operationLock;
};

}  // namespace VX_FACE_NS
}  // namespace face
