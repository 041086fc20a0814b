// The family list: one line per effect family, each naming the descriptor
// its family declares beside its processors.
#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <utility>

#include "retouch/tasks/EffectFamily.h"

// One line here is enough to add a family: the macros below turn the list into extern declarations
// and into kFamilies. The order carries meaning. It decides ties between steps of equal nOrder,
// which family answers first in a merged record, and in which order the hooks run.
#define VX_EFFECT_FAMILIES(FAMILY) \
  FAMILY(kAnalysisFamily)          \
  FAMILY(kToneFamily)              \
  FAMILY(kMaskedToneFamily)        \
  FAMILY(kMaskToolFamily)          \
  FAMILY(kGeometryFamily)          \
  FAMILY(kFaceFamily)              \
  FAMILY(kHslFamily)               \
  FAMILY(kWhiteBalanceFamily)      \
  FAMILY(kSharpnessFamily)         \
  FAMILY(kVignetteFamily)          \
  FAMILY(kWarpFamily)              \
  FAMILY(kLensCorrectFamily)       \
  FAMILY(kGrainFamily)             \
  FAMILY(kClarityFamily)           \
  FAMILY(kLightDetailFamily)       \
  FAMILY(kDehazeFamily)            \
  FAMILY(kDefringeFamily)          \
  FAMILY(kCameraCorrectFamily)     \
  FAMILY(kMaskColourFamily)        \
  FAMILY(kNoiseHDRFamily)          \
  FAMILY(kMaskDetailFamily)        \
  FAMILY(kSkinToneFamily)          \
  FAMILY(kColourFamily)

// A const at namespace scope has internal linkage unless it is declared extern, so without that
// word these names would not reach the definitions in the families' own files.
#define VX_DECLARE_FAMILY(name) extern const EffectFamily name;
VX_EFFECT_FAMILIES(VX_DECLARE_FAMILY)
#undef VX_DECLARE_FAMILY

namespace {

#define VX_LIST_FAMILY(name) &name,
// Holds addresses alone, so the table itself is ready before dynamic initialisation begins.
const EffectFamily* const kFamilies[] = {VX_EFFECT_FAMILIES(VX_LIST_FAMILY)};
#undef VX_LIST_FAMILY

// Versions are kept as bits: V(3) is 1u << 3 = 8, and several versions can be joined with |. With
// a 32-bit unsigned the argument must lie between 0 and 31.
constexpr unsigned V(int v) { return 1u << v; }

// The rows still waiting for their families. A pair is listed while the
// translation accepts it but some part of it is missing: the builder (the
// record answers E_NOTIMPL), the processor of a table (the factory's
// not-found path), or the effect a processor is made on.
const AwaitedRow kAwaited[] = {
    // No processor ever: the block list carries the map cache task in their
    // place, and the map queries read that cache.
    {FUNCTION_GET_HSL_TAT_MAP, V(3), "none (map cache task)"},
    {FUNCTION_GET_TONECURVE_TAT_MAP, V(3), "none (map cache task)"},
};

}  // namespace

// The array has no null at its end, so the caller must stop at nCount.
const EffectFamily* const* EffectFamilies(size_t& nCount) {
  nCount = sizeof(kFamilies) / sizeof(kFamilies[0]);
  return kFamilies;
}

const FamilyRow* FindFamilyRow(_FUNCTION_ID id, int nVersion) {
  // Built at the first call and then shared; C++ runs the initialisation of a function's static
  // once, even with several threads. The map stores pointers into the families' own tables, so
  // those must not move.
  static const std::map<std::pair<int, int>, const FamilyRow*> rows = [] {
    std::map<std::pair<int, int>, const FamilyRow*> m;
    // Assignment through [] lets a later family replace an earlier row with the same identifier
    // and version. FindById does the reverse and keeps the first entry.
    for (const EffectFamily* family : kFamilies)
      for (size_t i = 0; i < family->nRows; ++i)
        m[{family->pRows[i].id, family->pRows[i].nVersion}] = &family->pRows[i];
    return m;
  }();
  auto found = rows.find({static_cast<int>(id), nVersion});
  return found == rows.end() ? nullptr : found->second;
}

const AwaitedRow* AwaitedRows(size_t& nCount) {
  nCount = sizeof(kAwaited) / sizeof(kAwaited[0]);
  return kAwaited;
}

HRESULT CreateFamilyStates(CFamilyStateStore& store) {
  HRESULT hr = S_OK;
  // A failing family does not stop the loop: the families after it still get their states, and the
  // call as a whole reports E_OUTOFMEMORY whatever the code was.
  for (const EffectFamily* family : kFamilies)
    if (store.Create(family->pStates, family->nStates) < 0) hr = E_OUTOFMEMORY;
  return hr;
}

namespace {

// The steps of every family, stably sorted by their order.
template <class TStep>
std::vector<const TStep*> CollectSteps(const TStep* (*pfnFirst)(const FamilySteps&, size_t&)) {
  std::vector<const TStep*> steps;
  for (const EffectFamily* family : kFamilies) {
    // A family may have rows and states without a record of steps.
    if (!family->pSteps) continue;
    size_t n = 0;
    const TStep* first = pfnFirst(*family->pSteps, n);
    for (size_t i = 0; i < n; ++i) steps.push_back(first + i);
  }
  // Steps with the same nOrder stay in family order and, within a family, in table order. Orders
  // 20, 10, 20 from families A, B, C come out as B, A, C.
  std::stable_sort(steps.begin(), steps.end(), [](const TStep* a, const TStep* b) { return a->nOrder < b->nOrder; });
  return steps;
}

}  // namespace

const std::vector<const FrontStep*>& AllFrontSteps() {
  // The lambda uses the comma operator: it stores the count in n and then returns the first
  // element of the list. It captures nothing, which is what lets it convert to the plain function
  // pointer that CollectSteps takes.
  static const std::vector<const FrontStep*> steps = CollectSteps<FrontStep>(
      [](const FamilySteps& s, size_t& n) { return n = s.nFront, s.pFront; });
  return steps;
}

const std::vector<const TailStep*>& AllTailSteps() {
  static const std::vector<const TailStep*> steps = CollectSteps<TailStep>(
      [](const FamilySteps& s, size_t& n) { return n = s.nTail, s.pTail; });
  return steps;
}

const std::vector<const RenderPreparation*>& AllRenderPreparations() {
  static const std::vector<const RenderPreparation*> steps = CollectSteps<RenderPreparation>(
      [](const FamilySteps& s, size_t& n) { return n = s.nPreparation, s.pPreparation; });
  return steps;
}

const std::vector<const DataCacheKind*>& AllDataCacheKinds() {
  static const std::vector<const DataCacheKind*> kinds = CollectSteps<DataCacheKind>(
      [](const FamilySteps& s, size_t& n) { return n = s.nDataCaches, s.pDataCaches; });
  return kinds;
}

const std::vector<const BlockEffectPool*>& AllBlockEffectPools() {
  static const std::vector<const BlockEffectPool*> pools = [] {
    // There is no sort here: the pools stay in family order, then in table order.
    std::vector<const BlockEffectPool*> v;
    for (const EffectFamily* family : kFamilies)
      for (size_t i = 0; family->pSteps && i < family->pSteps->nEffectPools; ++i)
        v.push_back(&family->pSteps->pEffectPools[i]);
    return v;
  }();
  return pools;
}

const std::vector<_FUNCTION_ID>& DetectionFilterIds(DETECTION_KIND eKind) {
  static const std::array<std::vector<_FUNCTION_ID>, 2> lists = [] {
    std::vector<const DetectionFilter*> all;
    for (const EffectFamily* family : kFamilies)
      for (size_t i = 0; family->pSteps && i < family->pSteps->nDetectionFilters; ++i)
        all.push_back(&family->pSteps->pDetectionFilters[i]);
    // Sorted before the split, so both lists follow nOrder across the families.
    std::stable_sort(all.begin(), all.end(),
                     [](const DetectionFilter* a, const DetectionFilter* b) { return a->nOrder < b->nOrder; });
    std::vector<_FUNCTION_ID> auto_, redEye;
    for (const DetectionFilter* filter : all)
      (filter->eKind == DETECTION_KIND_REDEYE ? redEye : auto_).push_back(filter->id);
    return std::array<std::vector<_FUNCTION_ID>, 2>{auto_, redEye};
  }();
  // A kind other than DETECTION_KIND_REDEYE reads the first list, matching the split above, where
  // such filters went to auto_. The reference leads into a static and stays valid after the call.
  return lists[eKind == DETECTION_KIND_REDEYE ? 1 : 0];
}

namespace {

// Of each member, the first family's answer: the list's that is not null.
template <class T, class... TMembers>
T FirstOfEach(const T* FamilySteps::*pList, TMembers T::*... members) {
  // The members start as null, and one that no family fills stays null, so callers have to test a
  // member before they call it.
  T all{};
  for (const EffectFamily* family : kFamilies) {
    const T* p = family->pSteps ? family->pSteps->*pList : nullptr;
    // The fold runs the assignment once per listed member, so one record can be put together from
    // several families. If A sets pfnRedEye, and B sets pfnRedEye and pfnHueBands, the result has
    // the first from A and the second from B. A member missing from the argument list is not
    // merged.
    if (p) ((all.*members = all.*members ? all.*members : p->*members), ...);
  }
  return all;
}

// Every family's answer of the member, in the families' order: the first
// failure, else S_OK.
template <class T, class... TParams, class... TArgs>
HRESULT RunEach(const T* FamilySteps::*pList, HRESULT (*T::*pMember)(TParams...), TArgs&&... args) {
  for (const EffectFamily* family : kFamilies) {
    const T* p = family->pSteps ? family->pSteps->*pList : nullptr;
    if (!p || !(p->*pMember)) continue;
    // The same arguments go to several families, so they have to be lvalues: an rvalue forwarded
    // here could be moved from by the first family. The callers below pass their named parameters.
    const HRESULT hr = (p->*pMember)(std::forward<TArgs>(args)...);
    // Families after a failure are not called, unlike in CreateFamilyStates. A positive code does
    // not end the loop and is not passed on.
    if (hr < 0) return hr;
  }
  return S_OK;
}

}  // namespace

const FamilySearches& AllSearches() {
  using S = FamilySearches;
  static const S searches = FirstOfEach(&FamilySteps::pSearches, &S::pfnRedEye, &S::pfnCloneHeal, &S::pfnHueBands,
                                        &S::pfnToneCurveWeights, &S::pfnNoiseEstimate, &S::pfnIsDropper,
                                        &S::pfnDropTemperature, &S::pfnToneDetectionExposure);
  return searches;
}

const FamilyRecords& AllFamilyRecords() {
  using R = FamilyRecords;
  // pfnSetUp is not merged: it has to run for the families that have one, not just for the first,
  // and SetUpFamilyStates does that through RunEach.
  static const R records =
      FirstOfEach(&FamilySteps::pRecords, &R::pfnBeforeClear, &R::pfnAddSelectionLine, &R::pfnClearSelectionLines,
                  &R::pfnSelectionLines, &R::pfnSelections, &R::pfnAddFeaturePoints, &R::pfnReleaseWarpCaches,
                  &R::pfnReleaseLensBlur);
  return records;
}

const MasterRecords& AllMasterRecords() {
  using M = MasterRecords;
  // Here too pfnSetUp is handled apart, by SetUpMasterFamilyStates.
  static const M records = FirstOfEach(&FamilySteps::pMasterRecords, &M::pfnWarpingContainer, &M::pfnReady,
                                       &M::pfnTakes, &M::pfnAddInfo, &M::pfnClearInfo, &M::pfnClearById,
                                       &M::pfnClearAll, &M::pfnQueryMeshCtrlTable, &M::pfnQueryValidMeshPoint,
                                       &M::pfnQueryEnableAddMeshPoint);
  return records;
}

HRESULT CreateMasterFamilyStates(CFamilyStateStore& master) {
  HRESULT hr = S_OK;
  // Master states hang on pSteps, so a family without steps adds none. A failure is noted and the
  // loop goes on.
  for (const EffectFamily* family : kFamilies)
    if (family->pSteps && master.Create(family->pSteps->pMasterStates, family->pSteps->nMasterStates) < 0)
      hr = E_OUTOFMEMORY;
  return hr;
}

HRESULT SetUpMasterFamilyStates(CFamilyStateStore& master, int nWidth, int nHeight) {
  return RunEach(&FamilySteps::pMasterRecords, &MasterRecords::pfnSetUp, master, nWidth, nHeight);
}

IMaskMakers* CreateMaskMakers() {
  // The first family with a maker wins. A list without one ends in the exception instead of a null
  // pointer.
  for (const EffectFamily* family : kFamilies)
    if (family->pSteps && family->pSteps->pfnMaskMakers) return family->pSteps->pfnMaskMakers();
  throw std::logic_error("no family makes the mask makers");
}

HRESULT SetUpFamilyStates(CFamilyStateStore& states, const CFamilyStateStore* pMaster, float fScale) {
  return RunEach(&FamilySteps::pRecords, &FamilyRecords::pfnSetUp, states, pMaster, fScale);
}

namespace {

const std::vector<const StateHooks*>& AllStateHooks() {
  static const std::vector<const StateHooks*> hooks = [] {
    std::vector<const StateHooks*> v;
    // One pointer per family that has hooks, in list order. A family may fill just some of them,
    // so the functions below test the hook they need before calling it.
    for (const EffectFamily* family : kFamilies)
      if (family->pSteps && family->pSteps->pStateHooks) v.push_back(family->pSteps->pStateHooks);
    return v;
  }();
  return hooks;
}

}  // namespace

bool InFamilyOwnPass(const CFamilyStateStore& states) {
  // The first family that reports a pass of its own settles the answer.
  for (const StateHooks* hooks : AllStateHooks())
    if (hooks->pfnInOwnPass && hooks->pfnInOwnPass(states)) return true;
  return false;
}


HRESULT FamilyBlockSource(const CFamilyStateStore& states, const tagVxRECT& rect, BlockSource& source) {
  const std::vector<const StateHooks*>& all = AllStateHooks();
  // Walks from the last family to the first, so a later family's source takes precedence. S_FALSE
  // passes the question on to the next family; other codes, failures included, end the search.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!(*it)->pfnBlockSource) continue;
    const HRESULT hr = (*it)->pfnBlockSource(states, rect, source);
    if (hr != S_FALSE) return hr;
  }
  return S_FALSE;
}

// The hooks edit the same list one after another, so a family sees what the ones before it left.
void TrimFamilyBlocks(const CFamilyStateStore& states, TaskInfoList& blockTasks) {
  for (const StateHooks* hooks : AllStateHooks())
    if (hooks->pfnTrimBlocks) hooks->pfnTrimBlocks(states, blockTasks);
}

void EndFamilyPasses(const CFamilyStateStore& states) {
  for (const StateHooks* hooks : AllStateHooks())
    if (hooks->pfnAfterRender) hooks->pfnAfterRender(states);
}

void LinkFamilyStates(CBaseTaskProcessor& processor, IProcessorSite& site) {
  for (const StateHooks* hooks : AllStateHooks())
    if (hooks->pfnLinkProcessor) hooks->pfnLinkProcessor(processor, site);
}

HRESULT RunFamilyPasses(CFaceRunHost& image, const tagROI& roi, TaskInfoList& tasks) {
  for (const StateHooks* hooks : AllStateHooks()) {
    if (!hooks->pfnBeforeRender) continue;
    // A hook receives the task list by reference and may change it for the families after it; the
    // first failure keeps those from running.
    const HRESULT hr = hooks->pfnBeforeRender(image, roi, tasks);
    if (hr < 0) return hr;
  }
  return S_OK;
}

// The result must be kept and passed to EndFamilyRenders, so that a family whose start hook
// declined, or that has none, does not get the end call.
std::vector<const StateHooks*> StartFamilyRenders(const TaskInfoList& tasks) {
  std::vector<const StateHooks*> started;
  for (const StateHooks* hooks : AllStateHooks())
    if (hooks->pfnRenderStart && hooks->pfnRenderStart(tasks)) started.push_back(hooks);
  return started;
}

void EndFamilyRenders(const std::vector<const StateHooks*>& started, IEffectProvider* pEffects,
                      signed char* pReloadBlurSource) {
  for (const StateHooks* hooks : started)
    if (hooks->pfnRenderEnd) hooks->pfnRenderEnd(pEffects, pReloadBlurSource);
}

const std::vector<const MarkMove*>& AllMarkMoves() {
  // The pointers lead into the hooks' records, which hold the move by value. Moves without a
  // function are left out, so MoveFamilyMarks can call pfnMove untested.
  static const std::vector<const MarkMove*> moves = [] {
    std::vector<const MarkMove*> v;
    for (const StateHooks* hooks : AllStateHooks())
      if (hooks->moveMarks.pfnMove) v.push_back(&hooks->moveMarks);
    std::stable_sort(v.begin(), v.end(),
                     [](const MarkMove* a, const MarkMove* b) { return a->nOrder < b->nOrder; });
    return v;
  }();
  return moves;
}

HRESULT MoveFamilyMarks(IRenderStepSite& site, RenderMarks& marks, bool bOwnPass) {
  HRESULT first = S_OK;
  for (const MarkMove* move : AllMarkMoves()) {
    // During a family's own pass, a move runs just if its bInOwnPass is set.
    if (bOwnPass && !move->bInOwnPass) continue;
    const HRESULT hr = move->pfnMove(site, marks);
    // The remaining moves still run after a failure; the code of the first failing one is kept and
    // returned at the end.
    if (first >= 0 && hr < 0) first = hr;
  }
  return first;
}

namespace {

// The first family's entry of the identifier in one list of the families'
// steps, or null.
template <class T, const T* FamilySteps::*pList, size_t FamilySteps::*pCount>
const T* FindById(_FUNCTION_ID id) {
  // A different pair of list and count members makes another instance of the template, with a
  // static map of its own. emplace does nothing for a key that is already there, which keeps the
  // first family's entry.
  static const std::map<_FUNCTION_ID, const T*> entries = [] {
    std::map<_FUNCTION_ID, const T*> m;
    for (const EffectFamily* family : kFamilies)
      for (size_t i = 0; family->pSteps && i < family->pSteps->*pCount; ++i)
        m.emplace((family->pSteps->*pList)[i].id, &(family->pSteps->*pList)[i]);
    return m;
  }();
  auto found = entries.find(id);
  return found == entries.end() ? nullptr : found->second;
}

}  // namespace

const TaskScale* FindTaskScale(_FUNCTION_ID id) {
  return FindById<TaskScale, &FamilySteps::pScale, &FamilySteps::nScale>(id);
}

const PixelMoveMaker* FindPixelMove(_FUNCTION_ID id) {
  return FindById<PixelMoveMaker, &FamilySteps::pPixelMoves, &FamilySteps::nPixelMoves>(id);
}

const BlockWidening* FindBlockWidening(_FUNCTION_ID id) {
  // Searched directly at each call, without a map; the first match in family order is returned.
  for (const EffectFamily* family : kFamilies)
    for (size_t i = 0; family->pSteps && i < family->pSteps->nWidening; ++i)
      if (family->pSteps->pWidening[i].id == id) return &family->pSteps->pWidening[i];
  return nullptr;
}

bool IsFamilyFrontTask(_FUNCTION_ID id) {
  // An identifier counts either through an ordered front step or through the plain list of front
  // tasks.
  for (const FrontStep* step : AllFrontSteps())
    if (step->id == id) return true;
  for (const EffectFamily* family : kFamilies)
    for (size_t i = 0; family->pSteps && i < family->pSteps->nFrontTasks; ++i)
      if (family->pSteps->pFrontTasks[i] == id) return true;
  return false;
}

bool IsFamilyTailTask(_FUNCTION_ID id, bool bWriters) {
  for (const TailStep* step : AllTailSteps()) {
    // Read-stage steps do not make a task a tail task. With bWriters set, release steps do not
    // count either: an identifier whose sole step is in TAIL_STAGE_RELEASE gives true without
    // bWriters and false with it. The loop goes on after a step that does not count, since the
    // identifier may have another one in a different stage.
    if (step->id != id || step->eStage == TAIL_STAGE_READ) continue;
    if (!bWriters || step->eStage != TAIL_STAGE_RELEASE) return true;
  }
  return false;
}
