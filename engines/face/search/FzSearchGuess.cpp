/*
 * Guesses which known person an untagged face or a group of faces shows, by comparing LBP features
 * with those held in m_cache, and stores a group's four best guesses in SV_group. Batch runs clear
 * the stored guesses, read the group ids, let Proc_GuessFace take groups from a shared queue, then
 * sort the groups by top score and write the chosen ones in transactions. m_operationLock covers a
 * whole operation, while m_groupLock guards the queue and the abort flag, so an abort gets through
 * during a run.
 */
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <ctime>
#include <memory>

#include "face/base/BoundStatement.h"
#include "face/base/CppSQLite3.h"
#include "face/features/AbnormalExit.h"
#include "face/search/FzSearch.h"

namespace face {
inline namespace VX_FACE_NS {

namespace fzguess {

inline constexpr const char* kUnit = "FaceRecog/FzSearch";
// PersonSlot::Score turns exactly this distance into 60, the cut Find_Person_Groups applies; a
// smaller distance is a closer match.
inline constexpr float kCloseDistance = 2800.0f;
// Counted in clock() ticks, as Proc_GuessFace compares it with a difference of clock() values: one
// second of processor time where CLOCKS_PER_SEC is 1000000, as on POSIX systems.
inline constexpr int64_t kBatchTimeLimit = 1000000;

inline constexpr const char* kClearGuesses =
    "UPDATE SV_group SET top1_guess_person_id=-1, top1_guess_score=0, top2_guess_person_id=-1, top2_guess_score=0, "
    "top3_guess_person_id=-1, top3_guess_score=0, top4_guess_person_id=-1, top4_guess_score=0 WHERE "
    "top1_guess_person_id!=-1";
inline constexpr const char* kWriteGuesses =
    "UPDATE SV_group SET top1_guess_person_id=?1, top1_guess_score=?2, top2_guess_person_id=?3, top2_guess_score=?4, "
    "top3_guess_person_id=?5, top3_guess_score=?6, top4_guess_person_id=?7, top4_guess_score=?8 WHERE id=?9";
inline constexpr const char* kCountNotPerson = "SELECT COUNT(*) FROM SV_notperson WHERE person_id=?1 AND face_id=?2";
inline constexpr const char* kSelectUntaggedLBP = "SELECT face_lbp from SV_face WHERE id=?1 AND person_id=-1";
inline constexpr const char* kCountUntaggedInGroup =
    "SELECT COUNT(*) FROM SV_face AS f, SV_group AS g WHERE f.person_id=-1 AND f.group_id=g.id AND g.id=?1 AND "
    "g.is_used=1";
inline constexpr const char* kSelectUntaggedLBPInGroup =
    "SELECT face_lbp from SV_face WHERE group_id=?1 AND person_id=-1 ORDER BY order_in_group ASC";
inline constexpr const char* kSetTopGuess =
    "UPDATE SV_group SET top1_guess_person_id=?1, top1_guess_score=?2 WHERE id=?3";
inline constexpr const char* kClearGroupFaceGuesses = "UPDATE SV_face SET guess_person_id=-1 WHERE group_id=?1";
// Faces recorded in SV_notperson as not this person are left out, so they keep the -1 that
// kClearGroupFaceGuesses has just set.
inline constexpr const char* kSetGroupFaceGuesses =
    "UPDATE SV_face SET guess_person_id=?1 WHERE group_id=?2 AND person_id=-1 AND id NOT IN (SELECT DISTINCT "
    "np.face_id FROM SV_notperson AS np, SV_face as f WHERE np.person_id=?1 AND f.id=np.face_id AND f.group_id=?2)";
// Writes the group only when at least one of its faces carries ?10 as its guess. It therefore has
// to run after kSetGroupFaceGuesses; a group whose untagged faces are all ruled out for the person
// matches no row and stays without guesses.
inline constexpr const char* kWritePersonGroupGuesses =
    "UPDATE SV_group SET top1_guess_person_id=?1, top1_guess_score=?2, top2_guess_person_id=?3, top2_guess_score=?4, "
    "top3_guess_person_id=?5, top3_guess_score=?6, top4_guess_person_id=?7, top4_guess_score=?8 WHERE id=?9 AND id IN "
    "(SELECT DISTINCT g.id FROM SV_group as g, SV_face as f WHERE g.id=?9 AND g.id=f.group_id AND "
    "f.guess_person_id=?10)";

// The group statements: [current only][widened].
inline constexpr const char* kCountGroups[2][2] = {
    {"SELECT COUNT(DISTINCT group_id) FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND g.group_type=0",
     "SELECT COUNT(DISTINCT group_id) FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND g.group_type!=2"},
    {"SELECT COUNT(DISTINCT group_id) FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND g.is_current_analysis=1 AND g.group_type=0",
     "SELECT COUNT(DISTINCT group_id) FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND g.is_current_analysis=1 AND g.group_type!=2"}};
// Indexed like kCountGroups and filtered the same way, so a count from that table serves as the
// row limit here. Change the conditions in both together.
inline constexpr const char* kGroupIds[2][2] = {
    {"SELECT DISTINCT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND g.group_type=0 ORDER BY group_order ASC",
     "SELECT DISTINCT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND g.group_type!=2 ORDER BY group_order ASC"},
    {"SELECT DISTINCT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND g.is_current_analysis=1 AND g.group_type=0 ORDER BY group_order ASC",
     "SELECT DISTINCT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND g.is_current_analysis=1 AND g.group_type!=2 ORDER BY group_order ASC"}};
inline constexpr const char* kFirstFiveGroups[2] = {
    "SELECT DISTINCT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
    "g.is_used=1 AND g.group_type!=2 ORDER BY group_order ASC, group_id ASC LIMIT 5",
    "SELECT DISTINCT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
    "g.is_used=1 AND g.is_current_analysis=1 AND g.group_type!=2 ORDER BY group_order ASC, group_id ASC LIMIT 5"};

// A feature whose buffer cannot be had is freed before the failure leaves.
CLBP* NewFeature() {
  std::unique_ptr<CLBP> feature(new CLBP);
  feature->SetSize(96, 96);
  feature->AllocBuffer();
  return feature.release();
}

void FreeFeature(CLBP* feature) {
  feature->FreeBuffer();
  delete feature;
}

// A feature freed, with its buffer, when its holder goes.
struct FeatureFree {
  void operator()(CLBP* feature) const { FreeFeature(feature); }
};
using OwnedFeature = std::unique_ptr<CLBP, FeatureFree>;

// A failed query reads as 0, so callers handle it as if no group matched.
int Count(CppSQLite3DB* db, const char* text) {
  int value = 0;
  if (db->execScalar(value, text) != 0) return 0;
  return value;
}

// The count a bound statement gives; 0 when it fails.
int Count(BoundStatement& query) {
  int value = 0;
  if (query.Scalar(value) != 0) return 0;
  return value;
}

// Whether SV_notperson records the face as not the person; `query` is
// kCountNotPerson.
bool NotThePerson(BoundStatement& query, int faceId, int personId) {
  return Count(query.Reset().Int(1, personId).Int(2, faceId)) > 0;
}

// Up to `count` fresh group records (every guess -1, 0) with the ids the
// statement returns, in row order.
std::vector<FR_GroupInfo> ReadGroups(CppSQLite3DB* db, const char* text, int count) {
  std::vector<FR_GroupInfo> groups;
  CppSQLite3Query rows;
  if (db->execQuery(rows, text) == 0)
    for (; !rows.eof() && static_cast<int>(groups.size()) < count; rows.nextRow()) {
      FR_GroupInfo group;
      group.id = rows.getIntField(0);
      groups.push_back(group);
    }
  rows.finalize();
  return groups;
}

// The first four guesses of `group` bound as ?1 to ?8 of `statement`, after
// a reset.
BoundStatement& BindGuesses(BoundStatement& statement, const FR_GroupInfo& group) {
  const FR_GuessItem* g = group.guess;
  statement.Reset();
  // Guess k goes to the parameters 2k+1 and 2k+2: k=0 fills ?1 and ?2, k=3 fills ?7 and ?8.
  // Proc_GuessFace ranks five persons, and the fifth is not stored.
  for (int k = 0; k < 4; ++k) statement.Int(2 * k + 1, g[k].person_id).Int(2 * k + 2, g[k].score);
  return statement;
}

// The group's guesses by `write`, kWriteGuesses.
void WriteGuesses(BoundStatement& write, const FR_GroupInfo& group) {
  BindGuesses(write, group).Int(9, group.id).Exec();
}

// The groups holding a guess now, with their first four guesses.
std::vector<FR_GroupInfo> ReadStoredGuesses(CppSQLite3DB& db) {
  std::vector<FR_GroupInfo> groups;
  BoundStatement query(db,
                       "SELECT id, top1_guess_person_id, top1_guess_score, top2_guess_person_id, top2_guess_score, "
                       "top3_guess_person_id, top3_guess_score, top4_guess_person_id, top4_guess_score FROM SV_group "
                       "WHERE top1_guess_person_id!=-1");
  bool row = false;
  while (query.Step(row) && row) {
    FR_GroupInfo group;
    group.id = query.Column(0);
    for (int k = 0; k < 4; ++k) {
      group.guess[k].person_id = query.Column(1 + 2 * k);
      group.guess[k].score = query.Column(2 + 2 * k);
    }
    groups.push_back(group);
  }
  return groups;
}

// Writes `groups`' guesses back in one transaction.
void RestoreGuesses(CppSQLite3DB& db, const std::vector<FR_GroupInfo>& groups) {
  db.execDML("BEGIN TRANSACTION");
  {
    BoundStatement write(db, kWriteGuesses);
    for (const FR_GroupInfo& group : groups) WriteGuesses(write, group);
  }
  db.execDML("END TRANSACTION");
}

}  // namespace fzguess

// Maps a distance to a score from 10 to 99, one point for every 6 units, with 60 at distance 2800.
// A distance of 2590 gives 210*35/210 = 35 and so 95; 2500 would give 110 and is cut to 99; 3400
// would give -40 and is raised to 10.
int PersonSlot::Score(float best) {
  float value = (2800.0f - best) * 35.0f / 210.0f;
  // Far distances (the largest float among them) would not fit an int; they
  // score the floor anyway.
  value = std::max(-1000.0f, std::min(1000.0f, value));
  // The cast truncates toward zero, so 60 covers distances a little beyond 2800 too: 2803 gives
  // -0.5, which becomes 0, while 2806 gives -1 and so 59.
  int score = static_cast<int>(value) + 60;
  score = std::min(score, 99);
  return std::max(score, 10);
}

// Expects scores sorted from high to low and returns two prefix ends: groups before `first` score
// well enough to store, those from there to `second` only fill up to the minimum. With scores 97,
// 96, 85, 70, 40, a minimum of 4 and a maximum of 10, the first loop takes two and the next adds
// the 85, so first is 3 and second is 4. With a minimum of 2 both are 2.
BatchWritePlan PlanBatchWrites(const std::vector<int>& scores, int minimum, int maximum) {
  const int count = static_cast<int>(scores.size());
  int written = 0;
  while (written < count && written < maximum && scores[static_cast<size_t>(written)] >= 95) ++written;
  // Scores of 80 to 94 help to reach the minimum but never go past it. A score of 95 or more can
  // stand here only if the maximum stopped the loop above, and it then ends this one at once.
  if (written < minimum)
    while (written < count && written < minimum && scores[static_cast<size_t>(written)] >= 80 &&
           scores[static_cast<size_t>(written)] < 95)
      ++written;
  BatchWritePlan plan;
  plan.first = static_cast<size_t>(written);
  while (written < count && written < minimum) ++written;
  plan.second = static_cast<size_t>(written);
  return plan;
}

size_t CFuzzySearch::CachedFeatureCount() const {
  size_t total = 0;
  for (const CachePersonInfo& entry : m_cache) total += entry.features.size();
  return total;
}

bool CFuzzySearch::IsFaceNotThePerson(CppSQLite3DB* db, int faceId, int personId) {
  if (!db) return false;
  BoundStatement query(*db, fzguess::kCountNotPerson);
  return fzguess::NotThePerson(query, faceId, personId);
}

bool CFuzzySearch::Guess_Face_Name(int faceId, int& person) {
  std::lock_guard<std::mutex> operation(m_operationLock);
  person = FR_PersonNone;
  RefreshIfStale();
  if (m_cache.empty()) return false;
  if (!m_owner) AbnormalExit(fzguess::kUnit, __LINE__);
  HeldDB db(m_owner);
  if (!db) return false;
  // The face's feature is freed on every path out, a failure's too.
  std::unique_ptr<CLBP, void (*)(CLBP*)> face(nullptr, &fzguess::FreeFeature);
  {
    BoundStatement query(*db, fzguess::kSelectUntaggedLBP);
    CppSQLite3Query rows;
    if (query.Int(1, faceId).Query(rows) == 0 && !rows.eof()) {
      face.reset(fzguess::NewFeature());
      int length = 0;
      const unsigned char* blob = rows.getBlobField(0, length);
      // A NULL face_lbp column gives no bytes to decode.
      if (blob) face->LoadFromBlobField(blob, length);
    }
    rows.finalize();
  }
  if (!face) return false;
  bool found = false;
  int best = INT_MAX;
  {
    BoundStatement notPerson(*db, fzguess::kCountNotPerson);
    for (const CachePersonInfo& entry : m_cache) {
      if (fzguess::NotThePerson(notPerson, faceId, entry.person_id)) continue;
      for (const CLBP* feature : entry.features) {
        const float d = CLBP::LBP_Distance_Guess(*face, *feature, best);
        if (d < static_cast<float>(best) && d <= fzguess::kCloseDistance) {
          person = entry.person_id;
          // Truncation makes the next candidate beat the whole number: after 2500.7 the bound is
          // 2500, so 2500.3 does not replace the person found first.
          best = static_cast<int>(d);
          found = true;
        }
      }
    }
  }
  return found;
}

// Takes the lock for calls from outside. Methods that already hold m_operationLock call
// GuessGroupsLocked instead, since a std::mutex must not be locked twice by one thread.
void CFuzzySearch::Guess_Group_Name(FR_GroupInfo* groups, int count, int64_t timeLimit) {
  std::lock_guard<std::mutex> operation(m_operationLock);
  GuessGroupsLocked(groups, count, timeLimit);
}

// Fills the guesses of the caller's array in place; the caller holds m_operationLock. A timeLimit
// of -1 means no limit. With no cached features the records keep the values they came with.
void CFuzzySearch::GuessGroupsLocked(FR_GroupInfo* groups, int count, int64_t timeLimit) {
  if (count <= 0 || !groups) return;
  RefreshIfStale();
  if (CachedFeatureCount() == 0) return;
  {
    engutil::PAutoLock hold(m_groupLock);
    m_groupQueue.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) m_groupQueue[static_cast<size_t>(i)] = i;
    m_nGroupQueueHead = 0;
    m_bAbort = false;
  }
  m_startTime = clock();
  m_pGuessGroups = groups;
  m_nGuessTimeLimit = timeLimit;
  // The groups are forgotten and the abort flag cleared on every path out.
  auto finish = [this] {
    m_pGuessGroups = nullptr;
    engutil::PAutoLock hold(m_groupLock);
    m_bAbort = false;
  };
  try {
    RunWorkers(1);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Reading the index and moving the head under one lock hands each queue entry to a single worker.
// False means the queue is drained.
bool CFuzzySearch::TakeGroup(int& index) {
  engutil::PAutoLock hold(m_groupLock);
  if (m_nGroupQueueHead >= m_groupQueue.size()) return false;
  index = m_groupQueue[m_nGroupQueueHead++];
  return true;
}

// For each group taken, finds the nearest cached person of every untagged face, counts these as
// votes and ranks the persons by votes, then by best distance. Each call has its own slots, in the
// order of m_cache, and writes guesses only to groups it took itself, so filling them needs no
// lock.
void CFuzzySearch::Proc_GuessFace(TParam_Guess* param) {
  if (!m_owner) AbnormalExit(fzguess::kUnit, __LINE__);
  std::vector<PersonSlot> slots;
  slots.reserve(m_cache.size());
  for (const CachePersonInfo& entry : m_cache) {
    PersonSlot slot;
    slot.name = entry.name;
    slot.person_id = entry.person_id;
    slots.push_back(slot);
  }
  struct Vote {
    float best;
    size_t winner;
  };
  int index = 0;
  while (TakeGroup(index)) {
    FR_GroupInfo& group = param->pGroups[index];
    // The group's features go on every path out, a failure's too.
    std::vector<fzguess::OwnedFeature> faces;
    // The connection is taken for each group; its statements with it.
    HeldDB db(m_owner);
    if (db) {
      {
        BoundStatement count(*db, fzguess::kCountUntaggedInGroup);
        // This count also requires is_used=1, which the feature query does not test, so a group no
        // longer in use gives 0 and loads no faces.
        const int n = fzguess::Count(count.Int(1, group.id));
        BoundStatement query(*db, fzguess::kSelectUntaggedLBPInGroup);
        CppSQLite3Query rows;
        if (n > 0 && query.Int(1, group.id).Query(rows) == 0)
          for (; !rows.eof() && static_cast<int>(faces.size()) < n; rows.nextRow()) {
            fzguess::OwnedFeature face(fzguess::NewFeature());
            int length = 0;
            const unsigned char* blob = rows.getBlobField(0, length);
            // A NULL face_lbp column gives no bytes to decode.
            if (blob) face->LoadFromBlobField(blob, length);
            faces.push_back(std::move(face));
          }
        rows.finalize();
      }
      db.Release();
    }

    for (PersonSlot& slot : slots) {
      slot.votes = 0;
      slot.best = FLT_MAX;
    }
    bool close = false;
    std::vector<Vote> votes;
    for (const fzguess::OwnedFeature& face : faces) {
      float faceBest = FLT_MAX;
      int bound = INT_MAX;
      size_t winner = slots.size();
      for (size_t k = 0; k < m_cache.size(); ++k)
        for (const CLBP* feature : m_cache[k].features) {
          const float d = CLBP::LBP_Distance_Guess(*face, *feature, bound);
          if (d < faceBest && d < static_cast<float>(bound)) {
            faceBest = d;
            winner = k;
            bound = static_cast<int>(d);
          }
        }
      if (winner == slots.size()) continue;
      if (faceBest < slots[winner].best) {
        slots[winner].best = faceBest;
        // Testing only improved slots loses no close face: if the slot's best was already as
        // small, the earlier face that set it has raised the flag.
        if (faceBest <= fzguess::kCloseDistance) close = true;
      }
      votes.push_back({faceBest, winner});
    }
    // Distant votes count only in a timed run where no face came close. With 2700 for A and 2900
    // and 3000 for B, the limit is 2800 and A wins by one vote to none. With 2850 for A and 2900
    // and 3000 for B, a timed run counts all three and B leads two to one; without a time limit
    // nobody gets a vote and A leads by distance.
    const float limit =
        (close || param->nTimeLimit == -1) ? fzguess::kCloseDistance : static_cast<float>(INT_MAX);
    for (const Vote& vote : votes)
      if (vote.best <= limit) ++slots[vote.winner].votes;

    // Sorting a copy leaves slots in m_cache order for the next group. The stable sort keeps cache
    // order between persons equal in votes and distance.
    std::vector<PersonSlot> ranked = slots;
    std::stable_sort(ranked.begin(), ranked.end(), [](const PersonSlot& a, const PersonSlot& b) {
      if (a.votes != b.votes) return a.votes > b.votes;
      return a.best < b.best;
    });
    // With fewer than five cached persons the rest of the record stays as it was. A person who won
    // no face still has FLT_MAX as best and scores 10.
    for (size_t k = 0; k < 5 && k < ranked.size(); ++k) {
      group.guess[k].person_id = ranked[k].person_id;
      group.guess[k].score = PersonSlot::Score(ranked[k].best);
    }
    faces.clear();
    ++m_nProcessedGroups;

    // Checked after the group is finished, so the group in hand is completed first. Groups still
    // queued when a run stops keep the guesses they came with.
    if (m_bAbort) break;
    if (param->nTimeLimit != -1 &&
        static_cast<uint64_t>(clock() - m_startTime) >= static_cast<uint64_t>(param->nTimeLimit))
      break;
  }
}

// Clears the stored guesses, guesses the groups afresh and stores the best of them. False means no
// connection or no group to guess.
bool CFuzzySearch::Guess_All_Group(bool currentOnly) {
  std::lock_guard<std::mutex> operation(m_operationLock);
  if (!m_owner) AbnormalExit(fzguess::kUnit, __LINE__);
  const int current = currentOnly ? 1 : 0;
  int32_t minimum = 0, maximum = 0;
  m_owner->GetBatchGroupCnt(minimum, maximum);
  HeldDB db(m_owner);
  if (!db) return false;
  // The guesses in place go back should the batch fail (run out of memory)
  // once they are cleared.
  const std::vector<FR_GroupInfo> before = fzguess::ReadStoredGuesses(*db);
  db->execDML(fzguess::kClearGuesses);
  try {
    return GuessAllGroupsCleared(db, current, minimum, maximum);
  } catch (...) {
    // GuessAllGroupsCleared may have released the connection before it threw, so another is taken
    // when db is empty.
    if (db) {
      fzguess::RestoreGuesses(*db, before);
    } else if (HeldDB again(m_owner); again) {
      fzguess::RestoreGuesses(*again, before);
    }
    throw;
  }
}

// Expects the guesses already cleared and releases db itself before the guessing. Groups with
// group_type 0 are counted first; when they number fewer than the minimum, the wider filter takes
// in every type but 2.
bool CFuzzySearch::GuessAllGroupsCleared(HeldDB& db, int current, int32_t minimum, int32_t maximum) {
  int widened = 0;
  int n = fzguess::Count(db.get(), fzguess::kCountGroups[current][0]);
  if (n < minimum) {
    widened = 1;
    n = fzguess::Count(db.get(), fzguess::kCountGroups[current][1]);
  }
  db.Release();

  RefreshIfStale();
  const size_t features = CachedFeatureCount();
  if (n < 1) return false;

  // With no features to compare with, up to five groups get FR_PersonOthers at score 0 as their
  // top guess, chosen by the wider filter whichever one the count used.
  if (features == 0) {
    HeldDB top(m_owner);
    // True says that there were groups to guess, not that a guess was stored; the same holds for
    // the later returns without a connection.
    if (!top) return true;
    const std::vector<FR_GroupInfo> first = fzguess::ReadGroups(top.get(), fzguess::kFirstFiveGroups[current], 5);
    top->execDML("BEGIN TRANSACTION");
    {
      BoundStatement write(*top, fzguess::kSetTopGuess);
      for (const FR_GroupInfo& group : first) write.Reset().Int(1, FR_PersonOthers).Int(2, 0).Int(3, group.id).Exec();
    }
    top->execDML("END TRANSACTION");
    return true;
  }

  std::vector<FR_GroupInfo> groups;
  {
    HeldDB read(m_owner);
    if (!read) return true;
    groups = fzguess::ReadGroups(read.get(), fzguess::kGroupIds[current][widened], n);
  }
  GuessGroupsLocked(groups.data(), static_cast<int>(groups.size()), fzguess::kBatchTimeLimit);
  // Groups the time limit left out still have score 0, and a ranked one has at least 10, so the
  // former sort last. PlanBatchWrites needs this descending order.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const FR_GroupInfo& a, const FR_GroupInfo& b) { return a.guess[0].score > b.guess[0].score; });

  std::vector<int> scores;
  for (const FR_GroupInfo& group : groups) scores.push_back(group.guess[0].score);
  const BatchWritePlan plan = PlanBatchWrites(scores, minimum, maximum);
  {
    HeldDB written(m_owner);
    if (!written) return true;
    written->execDML("BEGIN TRANSACTION");
    {
      BoundStatement write(*written, fzguess::kWriteGuesses);
      for (size_t k = 0; k < plan.first; ++k) fzguess::WriteGuesses(write, groups[k]);
    }
    written->execDML("END TRANSACTION");
  }
  if (plan.second > plan.first) {
    HeldDB written(m_owner);
    if (!written) return true;
    written->execDML("BEGIN TRANSACTION");
    {
      BoundStatement write(*written, fzguess::kWriteGuesses);
      for (size_t k = plan.first; k < plan.second; ++k) fzguess::WriteGuesses(write, groups[k]);
    }
    written->execDML("END TRANSACTION");
  }
  return true;
}

// Looks for groups that show one person, always with the wider type filter, and marks both the
// groups and their faces with that guess. It first clears the stored guesses of all groups, other
// persons' included.
void CFuzzySearch::Find_Person_Groups(int person, bool currentOnly, int seconds) {
  std::lock_guard<std::mutex> operation(m_operationLock);
  if (!m_owner) AbnormalExit(fzguess::kUnit, __LINE__);
  const int current = currentOnly ? 1 : 0;
  int n = 0;
  if (HeldDB db(m_owner); db) {
    db->execDML(fzguess::kClearGuesses);
    n = fzguess::Count(db.get(), fzguess::kCountGroups[current][1]);
  }
  if (n > 0) {
    m_nGroupsToProcess = n;
    m_nProcessedGroups = 0;
    std::vector<FR_GroupInfo> groups;
    if (HeldDB db(m_owner); db) groups = fzguess::ReadGroups(db.get(), fzguess::kGroupIds[current][1], n);
    // In 64 bits: a large seconds value would wrap a 32-bit product.
    GuessGroupsLocked(groups.data(), static_cast<int>(groups.size()), static_cast<int64_t>(seconds) * 1000000);
    std::stable_sort(groups.begin(), groups.end(), [](const FR_GroupInfo& a, const FR_GroupInfo& b) {
      return a.guess[0].score > b.guess[0].score;
    });
    if (HeldDB db(m_owner); db) {
      db->execDML("BEGIN TRANSACTION");
      {
        BoundStatement clear(*db, fzguess::kClearGroupFaceGuesses);
        BoundStatement mark(*db, fzguess::kSetGroupFaceGuesses);
        BoundStatement write(*db, fzguess::kWritePersonGroupGuesses);
        for (const FR_GroupInfo& group : groups) {
          // A group counts when the person is its top guess with 60 or more, which means a best
          // distance below 2806.
          if (group.guess[0].person_id != person || group.guess[0].score < 60) continue;
          // The order matters: old face guesses go first, then the faces not ruled out are marked,
          // and the group row is written last because its statement looks for a marked face.
          clear.Reset().Int(1, group.id).Exec();
          mark.Reset().Int(1, person).Int(2, group.id).Exec();
          fzguess::BindGuesses(write, group).Int(9, group.id).Int(10, person).Exec();
        }
      }
      db->execDML("END TRANSACTION");
    }
  }
  m_nLastPerson = person;
}

// Takes no lock, so it can be polled while a search holds m_operationLock. Integer division rounds
// down: 3 of 8 groups give 37.
int CFuzzySearch::GetFindPersonGroupsProgress(int& percent) const {
  const int total = m_nGroupsToProcess;
  const int done = m_nProcessedGroups;
  // Later group guesses keep counting past the groups of the last search,
  // so the figure may pass 100.
  percent = done * 100 / (total > 0 ? total : 1);
  return percent;
}

// Uses m_groupLock alone; waiting for m_operationLock would block until the search had ended. A
// worker sees the flag after the group it is on, and GuessGroupsLocked clears it at the start and
// end of a run.
void CFuzzySearch::AbortFindPersonGroups() {
  engutil::PAutoLock hold(m_groupLock);
  m_bAbort = true;
}

}  // namespace VX_FACE_NS
}  // namespace face
