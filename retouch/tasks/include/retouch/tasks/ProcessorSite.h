// What the processor factory hands a new processor: the image object it
// serves, as the processor's row needs it. A row names one attach function
// (the effect it is made on, the data it is linked to); the factory makes
// the processor, calls it with the image's site and knows no family.
#pragma once

#include "retouch/tasks/FamilyState.h"
#include "retouch/tasks/TaskProcessor.h"
#include "retouch/vocabulary/FunctionId.h"

class CBaseEffectData;
class CHistogram;
class CRedEyeDetect;
class IDataCacheAccess;
struct MaskData;
struct MaskInfoLink;

// The image object as one new processor (its identifier and table) sees it.
// None of the pointers is the processor's: each lives as long as the image.
class IProcessorSite {
 public:
  virtual _FUNCTION_ID Id() const = 0;
  virtual int TableCode() const = 0;

  // The effect handler's effect of the identifier at the table's version.
  virtual void* Effect() = 0;
  // The families' per-image states.
  virtual CFamilyStateStore& States() = 0;
  virtual MaskData* Masks() = 0;
  // The effect-data pool's information data of the identifier and version,
  // the pool's own data of them, and the pool itself.
  virtual CBaseEffectData* EffectInfoData() = 0;
  virtual CBaseEffectData* EffectData() = 0;
  virtual void* EffectPool() = 0;
  // The record a picked-colour analysis of this identifier and table is
  // linked to, kept by the image.
  virtual MaskInfoLink* MaskInfoLinkOf() = 0;
  // The snapshot cache.
  virtual void* ImageCaches() = 0;
  // The data caches, or null when the image has none.
  virtual IDataCacheAccess* Caches() = 0;

  // The objects of the families whose state the image object still keeps
  // itself.
  virtual CHistogram* HistogramEngine() = 0;
  virtual CRedEyeDetect* RedEyeDetector() = 0;

 protected:
  ~IProcessorSite() = default;
};

using ProcessorAttach = void (*)(CBaseTaskProcessor& processor, IProcessorSite& site);

// What a new processor's Init receives, and what it is linked to.
using InitPart = void* (*)(IProcessorSite& site);
using LinkPart = void (*)(CBaseTaskProcessor& processor, IProcessorSite& site);

// No link.
inline void NoLink(CBaseTaskProcessor&, IProcessorSite&) {}

// Init with the part, then the link. A row's attach function is one of
// these, e.g. &Attach<TheEffect, InputMasks>.
template <InitPart pfnInit, LinkPart pfnLink = &NoLink>
void Attach(CBaseTaskProcessor& processor, IProcessorSite& site) {
  processor.Init(pfnInit(site));
  pfnLink(processor, site);
}

// What Init receives.
void* TheEffect(IProcessorSite& site);  // the effect handler's effect of the table's version
void* Nothing(IProcessorSite& site);
void* TheHistogramEngine(IProcessorSite& site);
void* TheRedEyeDetector(IProcessorSite& site);

// The links every family may use.
void InputMasks(CBaseTaskProcessor& processor, IProcessorSite& site);
// The pool's information data; the render links the processor again to the
// pool's current record before it makes effect data (the record may be made
// after the processor, and made again).
void InputEffectInfo(CBaseTaskProcessor& processor, IProcessorSite& site);
// The pool itself: information data made after the processor is looked up
// at each use.
void InputEffectPool(CBaseTaskProcessor& processor, IProcessorSite& site);
void InputMaskInfo(CBaseTaskProcessor& processor, IProcessorSite& site);
void OutputImageCaches(CBaseTaskProcessor& processor, IProcessorSite& site);
// The detection answers' record of the identifier (the analysis family's state).
void OutputDetectResult(CBaseTaskProcessor& processor, IProcessorSite& site);
// The spot and object list caches as the parts their processors read.
void InputSpotPatches(CBaseTaskProcessor& processor, IProcessorSite& site);
void InputSpotPixels(CBaseTaskProcessor& processor, IProcessorSite& site);
void InputObjectPatches(CBaseTaskProcessor& processor, IProcessorSite& site);

// The default attach: Init with the row's effect and no link.
void AttachEffect(CBaseTaskProcessor& processor, IProcessorSite& site);

// The image's state of a family key, as the part a processor is linked to
// (TState derives from TLinked); null when the state could not be made.
template <class TLinked, class TState>
TLinked* StateOf(IProcessorSite& site, const StateKey<TState>& key) {
  return site.States().Get(key);
}

// The link parts to a family's state: the part TLinked of the state of Key
// as the processor's input or output.
template <class TLinked, const auto& Key>
void InputState(CBaseTaskProcessor& processor, IProcessorSite& site) {
  processor.LinkInputData(StateOf<TLinked>(site, Key));
}
template <class TLinked, const auto& Key>
void OutputState(CBaseTaskProcessor& processor, IProcessorSite& site) {
  processor.LinkOutputData(StateOf<TLinked>(site, Key));
}
