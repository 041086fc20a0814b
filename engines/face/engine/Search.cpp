// The host's person search, the group and face guesses and the batch guess
// with its one-step apply. The matching itself is the fuzzy search's; these
// operations hand it the host's values and translate what comes back. No
// database hold spans a guess, the representative choice or a replay.
#include <new>
#include <vector>

#include "face/base/EngineServices.h"
#include "face/clustering/FaceCluster.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/FaceSchema.h"
#include "face/engine/PersonId.h"
#include "face/engine/QueryFill.h"

namespace face {
inline namespace VX_FACE_NS {

namespace search {

int ClampedThreshold(int threshold) { return threshold <= 0 ? 1 : threshold > 100 ? 100 : threshold; }

// The stored person a batch guess applies: its person, or Others; false
// for any other guess (untagged, not a face, or no person id). A person tag
// whose id is not above 0 names no person row: applied, it would give the
// group's faces an id of no person (0) or the untagged, Others or not-a-face
// mark, recorded as a person tag.
bool AppliedPerson(const FR_GuessItem& guess, int32_t& person) {
  if (guess.tag_type == FR_TagAsPerson && guess.person_id > 0) {
    person = guess.person_id;
    return true;
  }
  if (guess.tag_type == FR_TagAsOthers) {
    person = FR_PersonOthers;
    return true;
  }
  return false;
}

}  // namespace search

HRESULT CFaceRecog::SetSearchOption(FR_SearchOption option) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("SetSearchOption: %d %d %d %d", option.bSortByDate ? 1 : 0, option.bSortByScore ? 1 : 0,
                 option.bSortByPersonCnt ? 1 : 0, option.nThreshold);
    option.nThreshold = search::ClampedThreshold(option.nThreshold);
    m_fuzzySearch.m_searchOption = option;
    return S_OK;
  });
}

HRESULT CFaceRecog::GetSearchOption(FR_SearchOption& option) {
  return GuardOperation([&]() -> HRESULT {
    option = m_fuzzySearch.m_searchOption;
    if (myConfig.m_nDumpInfo)
      tq_dprintf("GetSearchOption: %d %d %d %d", option.bSortByDate ? 1 : 0, option.bSortByScore ? 1 : 0,
                 option.bSortByPersonCnt ? 1 : 0, option.nThreshold);
    return S_OK;
  });
}

HRESULT CFaceRecog::AddSearchPerson(int personId) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AddSearchPerson: %d", personId);
    bool found = false;
    std::string name;
    const bool done = queries::ForEachRow(
        *this, schema::kSelectAnyPersonName, [&](BoundStatement& query) { query.Int(1, personId); },
        [&](BoundStatement& row) {
          found = true;
          name = row.ColumnText(0);
          return false;
        });
    if (!done || !found) return E_FAIL;
    m_fuzzySearch.AddSearch(name);
    return S_OK;
  });
}

HRESULT CFaceRecog::SearchPerson(int& count) {
  return GuardOperation([&]() -> HRESULT {
    HRESULT result = S_OK;
    try {
      count = static_cast<int>(m_fuzzySearch.Search());
    } catch (const std::bad_alloc&) {
      count = 0;
      result = E_OUTOFMEMORY;
    }
    if (myConfig.m_nDumpInfo) tq_dprintf("SearchPerson: %d", count);
    return result;
  });
}

HRESULT CFaceRecog::RetrieveSearchResult(FR_SearchItem* items) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("RetrieveSearchResult: ptr=%d", items ? 1 : 0);
    m_fuzzySearch.RetrieveSearch(items);
    return S_OK;
  });
}

HRESULT CFaceRecog::SetFuzzySearchCallback(FR_FuncFuzzySearchType callback) {
  return GuardOperation([&]() -> HRESULT {
    m_fuzzySearch.m_fnResultCallback = callback;
    return S_OK;
  });
}

HRESULT CFaceRecog::GuessGroups(FR_GroupInfo* groups, int count) {
  return GuardOperation([&]() -> HRESULT {
    if (!groups) return E_FAIL;
    if (count <= 0) return S_OK;
    try {
      m_fuzzySearch.Guess_Group_Name(groups, count, -1);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    for (int g = 0; g < count; ++g)
      for (FR_GuessItem& guess : groups[g].guess) TranslatePersonID(guess.person_id, guess.tag_type, guess.person_id);
    return S_OK;
  });
}

HRESULT CFaceRecog::GuessFace(int faceId, FR_GuessItem& guess) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("GuessFace: %d", faceId);
    int person = -1;
    try {
      if (!m_fuzzySearch.Guess_Face_Name(faceId, person)) person = -1;
    } catch (const std::bad_alloc&) {
      // Out of memory: no guess, as when none is found (the answer stays
      // S_OK); nothing is thrown out of the interface.
      person = -1;
    }
    TranslatePersonID(guess.person_id, guess.tag_type, person);
    return S_OK;
  });
}

HRESULT CFaceRecog::SetBatchGroupCnt(int minimum, int maximum) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("SetBatchGroupCnt: %d %d", minimum, maximum);
    engutil::PAutoLock hold(m_settingsLock);
    m_batchGroupMinimum = minimum;
    m_batchGroupMaximum = maximum;
    return S_OK;
  });
}

HRESULT CFaceRecog::GetBatchGroupCnt(int& minimum, int& maximum) {
  return GuardOperation([&]() -> HRESULT {
    {
      engutil::PAutoLock hold(m_settingsLock);
      minimum = m_batchGroupMinimum;
      maximum = m_batchGroupMaximum;
    }
    if (myConfig.m_nDumpInfo) tq_dprintf("GetBatchGroupCnt: %d %d", minimum, maximum);
    return S_OK;
  });
}

HRESULT CFaceRecog::BatchGuess(bool& found) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("BatchGuess");
    try {
      found = m_fuzzySearch.Guess_All_Group(m_currentAnalysis);
    } catch (const std::bad_alloc&) {
      found = false;
      return E_OUTOFMEMORY;
    }
    return S_OK;
  });
}

// Every guess is checked before the first group is read, so a refused
// batch changes nothing; a group whose faces cannot be read or given
// representatives stops the batch before anything is applied.
HRESULT CFaceRecog::BatchApply(const int* groupIds, const FR_GuessItem* guesses, int count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("BatchApply: ptr_id=%d ptr_item=%d size=%d", groupIds ? 1 : 0, guesses ? 1 : 0, count);
    if (count < 1 || !groupIds || !guesses) return E_FAIL;
    std::vector<int32_t> persons(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      if (!search::AppliedPerson(guesses[i], persons[static_cast<size_t>(i)])) return E_FAIL;

    AM_UserAction action;
    action.nType = AM_BatchApply;
    action.nGroupID = -1;
    action.nPersonID = -1;
    action.nSrcPersonID = -1;
    for (int i = 0; i < count; ++i) {
      AM_Batch_Info entry;
      entry.nPersonID = persons[static_cast<size_t>(i)];
      const bool read = queries::ForEachRow(
          *this, schema::kSelectUntaggedGroupFaceIds, [&](BoundStatement& query) { query.Int(1, groupIds[i]); },
          [&](BoundStatement& row) {
            entry.vFaceIDs.push_back(row.Column(0));
            return true;
          });
      if (!read || !SetRepresentativeFaces(entry.vRepresentatives, entry.vFaceIDs, this)) return E_FAIL;
      action.vBatchInfo.push_back(std::move(entry));
    }
    return ApplyAndRecord(action) ? S_OK : E_FAIL;
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
