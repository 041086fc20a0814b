// The engine object's operations whose behaviour comes with the database,
// the analysis, the tagging, the queries and the search: until each is
// built here, it changes nothing and answers E_FAIL.
#include "face/engine/CFaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {

HRESULT CFaceRecog::SetSearchOption(FR_SearchOption) { return E_FAIL; }
HRESULT CFaceRecog::GetSearchOption(FR_SearchOption&) { return E_FAIL; }
HRESULT CFaceRecog::AddSearchPerson(int) { return E_FAIL; }
HRESULT CFaceRecog::SearchPerson(int&) { return E_FAIL; }
HRESULT CFaceRecog::RetrieveSearchResult(FR_SearchItem*) { return E_FAIL; }
HRESULT CFaceRecog::GuessGroups(FR_GroupInfo*, int) { return E_FAIL; }
HRESULT CFaceRecog::GuessFace(int, FR_GuessItem&) { return E_FAIL; }
HRESULT CFaceRecog::SetBatchGroupCnt(int, int) { return E_FAIL; }
HRESULT CFaceRecog::GetBatchGroupCnt(int&, int&) { return E_FAIL; }
HRESULT CFaceRecog::BatchGuess(bool&) { return E_FAIL; }
HRESULT CFaceRecog::BatchApply(const int*, const FR_GuessItem*, int) { return E_FAIL; }
HRESULT CFaceRecog::StartFindPersonGroups(int, int) { return E_FAIL; }
HRESULT CFaceRecog::GetFindPersonGroupsProgress(int&) { return E_FAIL; }
HRESULT CFaceRecog::AbortFindPersonGroups() { return E_FAIL; }
HRESULT CFaceRecog::SetFuzzySearchCallback(FR_FuncFuzzySearchType) { return E_FAIL; }

}  // namespace VX_FACE_NS
}  // namespace face
