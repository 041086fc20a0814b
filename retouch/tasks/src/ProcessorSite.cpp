// The parts of the processor rows' attach functions, and the image object's
// store of family states.
#include "retouch/tasks/ProcessorSite.h"

#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/tasks/MaskData.h"
#include "retouch/tasks/SpotObjectCaches.h"
#include "retouch/tasks/TaskProcessor.h"

// Can be called again with overlapping lists: null keys and keys that already have a state are
// skipped, so existing states are kept. After a failure the remaining keys are still tried, and
// the error is returned at the end.
HRESULT CFamilyStateStore::Create(const FamilyStateKey* const* ppKeys, size_t nKeys) {
  HRESULT hr = S_OK;
  for (size_t i = 0; i < nKeys; ++i) {
    const FamilyStateKey* pKey = ppKeys[i];
    if (!pKey || m_states.count(pKey)) continue;
    // A key without a create function counts as a failure, just like a create function that
    // returns null.
    std::unique_ptr<CFamilyState> state(pKey->pfnCreate ? pKey->pfnCreate() : nullptr);
    if (!state) {
      hr = E_OUTOFMEMORY;
      continue;
    }
    m_states.emplace(pKey, std::move(state));
  }
  return hr;
}

// Resets the contents but keeps the state objects, so pointers obtained from Find stay valid.
void CFamilyStateStore::Reset() {
  for (auto& entry : m_states) entry.second->Reset();
}

// Keys are compared by address, so a copy of a key with equal contents is not found. The store
// keeps ownership of the returned state.
CFamilyState* CFamilyStateStore::Find(const FamilyStateKey& key) const {
  auto it = m_states.find(&key);
  return it == m_states.end() ? nullptr : it->second.get();
}

// These getters share one signature so that they can serve as template arguments of Attach, as
// AttachEffect does at the end.
void* TheEffect(IProcessorSite& site) { return site.Effect(); }
void* Nothing(IProcessorSite&) { return nullptr; }
void* TheHistogramEngine(IProcessorSite& site) { return site.HistogramEngine(); }
void* TheRedEyeDetector(IProcessorSite& site) { return site.RedEyeDetector(); }

void InputMasks(CBaseTaskProcessor& processor, IProcessorSite& site) { processor.LinkInputData(site.Masks()); }

void InputEffectInfo(CBaseTaskProcessor& processor, IProcessorSite& site) {
  processor.LinkInputData(site.EffectInfoData());
  // Records which kind of input was linked, as the link call alone does not set this flag here.
  processor.m_bLinkedToEffectInfo = true;
}

void InputEffectPool(CBaseTaskProcessor& processor, IProcessorSite& site) {
  processor.LinkInputData(site.EffectPool());
}

void InputMaskInfo(CBaseTaskProcessor& processor, IProcessorSite& site) {
  processor.LinkInputData(site.MaskInfoLinkOf());
}

void OutputImageCaches(CBaseTaskProcessor& processor, IProcessorSite& site) {
  processor.LinkOutputData(site.ImageCaches());
}

void OutputDetectResult(CBaseTaskProcessor& processor, IProcessorSite& site) {
  DetectResults* pResults = StateOf<DetectResults>(site, kDetectResults);
  // The result is chosen by the site's identifier; without the shared state the processor is
  // linked to null.
  processor.LinkOutputData(pResults ? DetectResultOf(*pResults, site.Id()) : nullptr);
}

namespace {

// The list cache of the identifier as its class, or null without caches.
template <class TCache>
TCache* ListCacheOf(IProcessorSite& site, _FUNCTION_ID id) {
  IDataCacheAccess* pCaches = site.Caches();
  // The dynamic_cast also gives null when the identifier's cache is of another class.
  return pCaches ? dynamic_cast<TCache*>(pCaches->GetCacheObject(id)) : nullptr;
}

}  // namespace

// Each link hands over the cache as the part the processor reads.
void InputSpotPatches(CBaseTaskProcessor& processor, IProcessorSite& site) {
  // The conversion to the base class has to happen before the link, so that the pointer handed
  // over is that of the CSpotPatchSource part. Null stays null.
  CSpotPatchSource* pPatches = ListCacheOf<CSpotRemovalDataCache>(site, FUNCTION_INTERNAL_GENERATE_SPOT);
  processor.LinkInputData(pPatches);
}

void InputSpotPixels(CBaseTaskProcessor& processor, IProcessorSite& site) {
  // The same cache object as for the patches, seen through its pixel interface.
  CSpotPixelSource* pPixels = ListCacheOf<CSpotRemovalDataCache>(site, FUNCTION_INTERNAL_GENERATE_SPOT);
  processor.LinkInputData(pPixels);
}

void InputObjectPatches(CBaseTaskProcessor& processor, IProcessorSite& site) {
  CObjectPatchSource* pPatches = ListCacheOf<CObjectCloneDataCache>(site, FUNCTION_INTERNAL_GENERATE_OBJECT);
  processor.LinkInputData(pPatches);
}

void AttachEffect(CBaseTaskProcessor& processor, IProcessorSite& site) { Attach<TheEffect>(processor, site); }
