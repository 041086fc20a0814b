// The whole-image steps of a render that a family declares beside its
// processors: front steps run over the working source before the blocks,
// tail steps over the rendered area after them. The image object runs every
// family's steps in their order and knows none of them; a step reaches the
// image through the site.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "definitions/RegionOfInterest.h"
#include "retouch/effect/base/BaseCropSetting.h"
#include "retouch/tasks/EffectProvider.h"
#include "retouch/tasks/FamilyState.h"
#include "retouch/tasks/ProcessorSite.h"
#include "retouch/tasks/TaskProcessor.h"
#include "retouch/tasks/TaskProcessorSource.h"

class CBaseDataCache;
class CBrushInfoContainer;
class CBufferControl;
class CEffectDataPool;
class CFaceRunHost;
class CGradientAdjustment;
class CSpotRemoveSetting;
class CTaskManager;
class CWarpingContainer;
class IMaskMakers;
class IDataCacheAccess;
struct BaseMaskClearInfo;
struct BaseMaskInfo;
struct MeshTable;
struct tagMeshPoint;
struct tagPixelInfo;
struct tagSelectionLineSet;
struct tagRedEyeDetectionSetting;
struct tagRedEyeRecoverySetting;

// The image object as a front or tail step sees it. None of the pointers is
// the step's: each lives as long as the image.
class IRenderStepSite {
 public:
  virtual CFamilyStateStore& States() = 0;
  // The image's processors, looked up as the blocks' ones.
  virtual CTaskProcessorFactory& Processors() = 0;
  // The effect handler, or null.
  virtual IEffectProvider* Effects() = 0;
  // The data caches, or null when the image has none.
  virtual IDataCacheAccess* Caches() = 0;
  // The selection outlines.
  virtual SelectionData* Selections() = 0;
  virtual bool IsVideoMode() const = 0;

  // The registered image in the working space and the master's, each as a
  // buffer or, when IsChunk(), as rows. Image(), MasterImage() and Source()
  // make the whole working copy of a registered picture that has none yet
  // (a render of pointwise steps alone reads without it): a step that needs
  // only the size asks WorkingWidth() and WorkingHeight().
  virtual bool IsChunk() const = 0;
  virtual const tagBufferData& Image() const = 0;
  virtual const tagBufferDataChunk& ImageChunk() const = 0;
  virtual const tagBufferData& MasterImage() const = 0;
  virtual const tagBufferDataChunk& MasterImageChunk() const = 0;
  // The working source (widened for 360-degree images) and its size.
  virtual const ImageSourceInfo& Source() const = 0;
  virtual int WorkingWidth() const = 0;
  virtual int WorkingHeight() const = 0;
  // The owner's flag that asks for the blur source to be sent again, or null.
  virtual signed char* BlurReloadFlag() = 0;
  // The objects the last object-generation pass generated anew.
  virtual std::set<int>& GeneratedObjects() = 0;
  // The task runner over one whole buffer.
  virtual HRESULT RunTasks(tagPixelBuffer& buffer, TaskInfoList& tasks, ImageSourceInfo& sourceInfo) = 0;

 protected:
  ~IRenderStepSite() = default;
};

// ---- front steps -------------------------------------------------------------

// One front step: the task of its identifier is taken out of the front list
// and run; the steps run in ascending order over all families, then the
// front tasks left run through the task runner. `taken` holds the tasks the
// steps before took, in order.
struct FrontStep {
  _FUNCTION_ID id = FUNCTION_ID_UNKNOWN;
  int nOrder = 0;
  HRESULT (*pfnRun)(IRenderStepSite& site, const std::shared_ptr<CBaseTaskInfo>& task,
                    const TaskInfoList& taken, const tagVxRECT& rect) = nullptr;
  // A cancelled render ends with E_FAIL before this step (whether or not
  // its task is there), and after it when it ran.
  bool bCancelBefore = false;
  bool bCancelAfter = false;
};

// ---- tail steps --------------------------------------------------------------

// What the tail steps share: the region asked for, where the input lies in
// the source, the input and output rows and the crop, when the tail has one.
struct TailFrame {
  const tagROI& roi;
  const tagVxRECT& rect;
  const tagBufferDataChunk& in;
  tagBufferDataChunk& out;
  const CBaseCropSetting* pCrop;
};

enum TAIL_STAGE {
  // Before the output is made; a tail left empty after such a step ends
  // there with S_OK. The frame is null.
  TAIL_STAGE_RELEASE,
  // The step whose task is the crop: it sizes the output and writes it from
  // the input.
  TAIL_STAGE_FRAME,
  // Steps that write the output after the frame (on the frame's output when
  // there is a crop, else from the input); skipped once a step failed, and
  // the first failure is the tail's.
  TAIL_STAGE_OUTPUT,
  // Steps that read the finished output; their result is not the tail's.
  TAIL_STAGE_READ,
};

struct TailStep {
  _FUNCTION_ID id = FUNCTION_ID_UNKNOWN;
  int nOrder = 0;
  TAIL_STAGE eStage = TAIL_STAGE_OUTPUT;
  HRESULT (*pfnRun)(IRenderStepSite& site, const std::shared_ptr<CBaseTaskInfo>& task, TailFrame* pFrame) = nullptr;
};

// ---- task scaling ------------------------------------------------------------

// How a task of the identifier comes from the photo's coordinates to those of
// an image object fScale times smaller (fScale is not 1); E_POINTER for a
// task that is not of the family's setting class.
struct TaskScale {
  _FUNCTION_ID id = FUNCTION_ID_UNKNOWN;
  HRESULT (*pfnScale)(CBaseTaskInfo& task, float fScale) = nullptr;
  // For a 360-degree image widened by dx columns on the left: a copy of the
  // task moved right by dx (null when it cannot be made, or for a task not
  // of the family's class); none when the task does not move. With
  // bFirstOnly only the list's first task of the identifier moves.
  std::shared_ptr<CBaseTaskInfo> (*pfnShift)(const CBaseTaskInfo& task, int dx) = nullptr;
  bool bFirstOnly = false;
};

// ---- render preparation ------------------------------------------------------

// Before a render is planned, the first task of the identifier in the
// render's list is prepared from the whole list; it may also set the region
// the render covers. The preparations run in ascending order over all
// families; the first failure ends the render.
struct RenderPreparation {
  _FUNCTION_ID id = FUNCTION_ID_UNKNOWN;
  int nOrder = 0;
  HRESULT (*pfnPrepare)(CBaseTaskInfo& task, const TaskInfoList& tasks, tagROI& roi) = nullptr;
};

// ---- block effect pools ------------------------------------------------------

// A task whose effect works in a device pool of its own, one block large: a
// render on the device with such a task reserves the pool for its largest
// block. nEffect is the pool's effect kind (retouch/exec/OclMemoryPool.h),
// pszEffect its name in the render's log.
struct BlockEffectPool {
  _FUNCTION_ID id = FUNCTION_ID_UNKNOWN;
  int nEffect = 0;
  const char* pszEffect = "";
};

// ---- block widening ----------------------------------------------------------

// A task told the input rectangles its group reads for the blocks of a
// render with more than one block (one per block, top to bottom), from
// which it takes how far neighbouring blocks' inputs overlap. The render
// tells the first such task of its last task group that has one, and no
// other.
struct BlockWidening {
  _FUNCTION_ID id = FUNCTION_ID_UNKNOWN;
  // False for a task that is not of the family's setting class (the render
  // then looks further).
  bool (*pfnWidened)(CBaseTaskInfo& task, const tagVxRECT* pROIInArray, int nBlockCount) = nullptr;
};

// ---- detection filters -------------------------------------------------------

// The searches that render the image's tasks before they answer: the colour
// temperature, auto tone and auto saturation ones, and the red-eye one.
enum DETECTION_KIND { DETECTION_KIND_AUTO, DETECTION_KIND_REDEYE };

// A task such a search leaves out: before the search renders, the last run
// of tasks of each listed identifier is taken out of the list, one
// identifier after the other. Taking one run out can join two runs of
// another identifier, so the identifiers of a kind keep one order over all
// families (nOrder, ascending).
struct DetectionFilter {
  DETECTION_KIND eKind = DETECTION_KIND_AUTO;
  _FUNCTION_ID id = FUNCTION_ID_UNKNOWN;
  int nOrder = 0;
};

// ---- searches ----------------------------------------------------------------

// The image object as a family's search sees it: a step's site, with the
// image's task list, its conversions and the render over a region.
class ISearchSite : public IRenderStepSite {
 public:
  // The image's task list (its lock, its copies, its order).
  virtual CTaskManager& TaskList() = 0;
  // The image's conversions from the caller's buffers into working buffers.
  virtual CBufferControl& Conversions() = 0;
  // The source as registered, before a 360-degree image was widened.
  virtual const ImageSourceInfo& SourceUnwidened() const = 0;
  virtual bool Is360() const = 0;
  // The columns a 360-degree image was widened by on each side.
  virtual int ExpandRadius() const = 0;
  // A block for a buffer of the sizes (kept when height and stride match).
  virtual HRESULT CreateBufferData(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                                   tagBufferData& buffer) = 0;
  virtual HRESULT CreatePixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                                    tagPixelBuffer& buffer) = 0;
  // Takes out the tasks a search of the kind leaves out.
  virtual HRESULT FilterDetectionTasks(DETECTION_KIND eKind, TaskInfoList& tasks) = 0;
  // A render of the tasks over the region of the working source.
  virtual HRESULT RunRegion(const tagROI& roi, TaskInfoList& tasks) = 0;
  // The task runner over the rectangle of one buffer.
  virtual HRESULT RunTasksIn(tagPixelBuffer& buffer, const tagVxRECT& rect, TaskInfoList& tasks,
                             ImageSourceInfo& sourceInfo) = 0;

 protected:
  ~ISearchSite() = default;
};

// The searches and pixel queries a family answers for the image object;
// each null when no family answers it (the image then answers E_NOTIMPL,
// or E_INVALIDARG where a processor is asked for what it does not make).
struct FamilySearches {
  // The red eye inside the detection setting's crop: its recovery record,
  // in image coordinates.
  HRESULT (*pfnRedEye)(ISearchSite& site, const tagRedEyeDetectionSetting& detect,
                       tagRedEyeRecoverySetting& recovery) = nullptr;
  // The source patch for a spot's destination and radius; the spot's
  // coordinates in image coordinates.
  HRESULT (*pfnCloneHeal)(ISearchSite& site, CSpotRemoveSetting& spot) = nullptr;
  // The two colour bands about the hue and their weights.
  HRESULT (*pfnHueBands)(int nHue, HUE_COLOR_DEF& eLower, HUE_COLOR_DEF& eUpper, double& dLower,
                         double& dUpper) = nullptr;
  // The tone curve's four weights of the record's 16-bit ProPhoto pixel.
  HRESULT (*pfnToneCurveWeights)(IEffectProvider& effects, tagPixelInfo& pixel) = nullptr;
  // The processor's noise estimate of the whole source; E_INVALIDARG when
  // the processor makes none.
  HRESULT (*pfnNoiseEstimate)(CBaseTaskProcessor& processor, const ImageSourceInfo& source,
                              EFFECT_VERSION eVersion, bool bVideoMode) = nullptr;
  // Whether the processor is a white-balance dropper, and its temperature
  // and tint for a ProPhoto pixel under the white point.
  bool (*pfnIsDropper)(CBaseTaskProcessor& processor) = nullptr;
  HRESULT (*pfnDropTemperature)(CBaseTaskProcessor& processor, double dRGB[3], double dWhitePointTemperature,
                                double dWhitePointTint, int nChannelBoundary, double& dTemperature,
                                double& dTint) = nullptr;
  // The exposure task the automatic tone analysis renders in place of the
  // list's masked exposure task: its exposure value alone, at the
  // detection's version; null when the task is not an exposure setting.
  std::shared_ptr<CBaseTaskInfo> (*pfnToneDetectionExposure)(const CBaseTaskInfo& exposure,
                                                             EFFECT_VERSION eVersion) = nullptr;
};

// ---- the families' states in every render -----------------------------------

// Where a block reads its source rows: one of the two descriptors, and the
// block's rectangle in it.
struct BlockSource {
  const tagBufferData* pBuffer = nullptr;
  const tagBufferDataChunk* pChunk = nullptr;  // used when set
  tagVxRECT rect{};
};

// The marks a render moves after its front steps: the brush strokes, the
// gradients and the tasks of the render's blocks (the selections are the
// site's).
struct RenderMarks {
  CBrushInfoContainer& brushes;
  CGradientAdjustment& gradients;
  TaskInfoList& blockTasks;
};

// A family's move of the marks after the front steps: the marks follow what
// the family last moved in the picture. The moves of all families run in
// ascending order; every one runs, and the first failure is the render's
// when its front steps succeeded (marks left unmoved would render in the
// wrong place).
struct MarkMove {
  int nOrder = 0;
  // Also in a render inside a family's own pass.
  bool bInOwnPass = false;
  HRESULT (*pfnMove)(IRenderStepSite& site, RenderMarks& marks) = nullptr;
};

// What a family's per-image state does in every render and to every new
// processor, whatever the render's tasks; each null when the family has
// none of it.
struct StateHooks {
  // True while the family's own pass renders through the pipeline (a render
  // inside one of its tasks): such a render prepares no masks, moves only
  // the marks that move in its own pass too, and keeps no fast-mask copy of
  // its blocks.
  bool (*pfnInOwnPass)(const CFamilyStateStore& states) = nullptr;
  MarkMove moveMarks{};
  // The source of a block whose first group reads the registered image: S_OK
  // with the source filled, S_FALSE when the family gives none now, or the
  // failure that ends the render (the block lies outside what it holds).
  HRESULT (*pfnBlockSource)(const CFamilyStateStore& states, const tagVxRECT& rect, BlockSource& source) = nullptr;
  // Links every new processor to the family's state.
  LinkPart pfnLinkProcessor = nullptr;
  // Before a render of the image's tasks over the region: the family's own
  // pass when the tasks ask for it (it renders through the pipeline),
  // else the release of what its last pass kept. A failure ends the render
  // with its code.
  HRESULT (*pfnBeforeRender)(CFaceRunHost& image, const tagROI& roi, TaskInfoList& tasks) = nullptr;
  // Around every render of an image's tasks, whatever its answer: the start
  // tells from the render's list whether the family's end must follow it
  // (true), and the end runs once the render is over.
  bool (*pfnRenderStart)(const TaskInfoList& tasks) = nullptr;
  void (*pfnRenderEnd)(IEffectProvider* pEffects, signed char* pReloadBlurSource) = nullptr;
  // In every render, once its tasks are split: the block tasks whose work
  // the picture of the family's pass before the render already holds leave
  // the block list, and that picture becomes the blocks' source
  // (pfnBlockSource) for the rest of this render.
  void (*pfnTrimBlocks)(const CFamilyStateStore& states, TaskInfoList& blockTasks) = nullptr;
  // After the render of the image's tasks, whatever its answer: what the
  // pass before it offered to this render's blocks is offered no longer.
  void (*pfnAfterRender)(const CFamilyStateStore& states) = nullptr;
};

// A photo coordinate or length at the image object's scale, rounded.
inline int ScaledCoordinate(int v, float fScale) {
  return static_cast<int>(static_cast<double>(static_cast<float>(v) / fScale) + 0.5);
}

// The same held within int (a value near INT_MAX rounds past it in single
// precision), and 0 for a scale that gives no number.
inline int ScaledCoordinateWithin(int v, float fScale) {
  const double d = static_cast<double>(static_cast<float>(v) / fScale) + 0.5;
  if (!(d == d)) return 0;
  return static_cast<int>(std::clamp(d, -2147483648.0, 2147483647.0));
}

// ---- tasks that move the picture's pixels ------------------------------------

// How one task moves the whole picture's pixels in a render (a warp, a lens
// correction): its move of a 16-bit BGRA image, and a copy of what decides
// the move, which tells a later render's move apart. The move reaches the
// processor and the pool's data of the render it was made in; kept after
// that render, it is only compared.
class CPixelMove {
 public:
  virtual ~CPixelMove() = default;
  virtual HRESULT Apply(const tagPixelBuffer& in, tagPixelBuffer& out) = 0;
  virtual bool SameAs(const CPixelMove& other) const = 0;
};

// The move a task of the identifier makes through its processor and the
// pool's data; null when it moves nothing now.
struct PixelMoveMaker {
  _FUNCTION_ID id = FUNCTION_ID_UNKNOWN;
  std::shared_ptr<CPixelMove> (*pfnMake)(CBaseTaskProcessor& processor, const CBaseTaskInfo& task,
                                         const CEffectDataPool& pool) = nullptr;
};

// ---- what the image object keeps for a family --------------------------------

// The records an image object is given outside its renders that a family
// keeps in its state, and the releases it asks of a family; each null when
// no family declares it (the image then answers E_NOTIMPL, keeps no
// selection outline and checks nothing before clearing).
struct FamilyRecords {
  // The image object was set up from its master: the family makes what it
  // keeps of the master's picture-wide states (MasterRecords; null when the
  // image has no master) at the image's scale (picture pixels per image
  // pixel). A failure ends the set-up.
  HRESULT (*pfnSetUp)(CFamilyStateStore& states, const CFamilyStateStore* pMaster, float fScale) = nullptr;
  // What must hold before the image's effect information is cleared; a
  // failure ends the clearing with its code.
  HRESULT (*pfnBeforeClear)(const CFamilyStateStore& states) = nullptr;
  // The selection outline of the set's mask, kept at the image's scale
  // (replacing the mask's earlier one); bCompressed also takes the set's
  // scale and inversion.
  HRESULT (*pfnAddSelectionLine)(CFamilyStateStore& states, const tagSelectionLineSet& set, bool bCompressed,
                                 float fScale) = nullptr;
  void (*pfnClearSelectionLines)(CFamilyStateStore& states) = nullptr;
  // The outlines by mask, or null when the state could not be made.
  const std::map<int, tagSelectionLineSet>* (*pfnSelectionLines)(const CFamilyStateStore& states) = nullptr;
  // The selection data the processors and steps work on, or null.
  SelectionData* (*pfnSelections)(const CFamilyStateStore& states) = nullptr;
  // The face feature points of the record (E_INVALIDARG for a record of
  // another kind).
  HRESULT (*pfnAddFeaturePoints)(CFaceRunHost& image, BaseMaskInfo* pInfo) = nullptr;
  // Releases the warp's data caches; the next render generates the field
  // again.
  HRESULT (*pfnReleaseWarpCaches)(IDataCacheAccess* pCaches) = nullptr;
  // Releases the lens blur's buffers and asks for the blur source again.
  HRESULT (*pfnReleaseLensBlur)(IEffectProvider* pEffects, signed char* pReloadBlurSource) = nullptr;
};

// ---- what the master image keeps for a family --------------------------------

// What a master image keeps for a family for the whole picture, in a store
// of its own (the same keyed store as an image object's, with the keys of
// FamilySteps::pMasterStates), and the records of the picture rather than
// of one buffer that the family takes; each null when no family keeps it.
struct MasterRecords {
  // The master was set up on a picture of the size: the family makes its
  // picture-wide state anew. A failure ends the set-up.
  HRESULT (*pfnSetUp)(CFamilyStateStore& master, int nWidth, int nHeight) = nullptr;
  // The picture's warping container, or null (the image objects reach it
  // through the master's store when they are set up).
  std::shared_ptr<CWarpingContainer> (*pfnWarpingContainer)(const CFamilyStateStore& master) = nullptr;
  // Whether the master can take effect information (it answers E_POINTER
  // when not); with bReport the missing state is logged.
  bool (*pfnReady)(const CFamilyStateStore& master, bool bReport) = nullptr;
  // Whether a record, a clear or an identifier of the kind is the picture's
  // (the family's) rather than one buffer's.
  bool (*pfnTakes)(int nKind) = nullptr;
  HRESULT (*pfnAddInfo)(CFamilyStateStore& master, BaseMaskInfo* pInfo) = nullptr;
  HRESULT (*pfnClearInfo)(CFamilyStateStore& master, BaseMaskClearInfo* pInfo) = nullptr;
  HRESULT (*pfnClearById)(CFamilyStateStore& master, _FUNCTION_ID id, void* pParam) = nullptr;
  // Every record of the picture goes.
  void (*pfnClearAll)(CFamilyStateStore& master) = nullptr;
  // The picture's mesh queries.
  HRESULT (*pfnQueryMeshCtrlTable)(CFamilyStateStore& master, MeshTable& table) = nullptr;
  HRESULT (*pfnQueryValidMeshPoint)(CFamilyStateStore& master, int nWarpMaskID, int nRadius,
                                    tagMeshPoint& point) = nullptr;
  HRESULT (*pfnQueryEnableAddMeshPoint)(CFamilyStateStore& master, int nWarpMaskID, int nRadius,
                                        const tagMeshPoint& point, bool& bIsEnable) = nullptr;
};

// ---- data caches -------------------------------------------------------------

// How the cache manager decides before each render whether a cache's data
// still hold.
enum CACHE_CHECK {
  // Released when the render has no task of the identifier; else changed
  // when the render's region or, by the cache's own comparison, the tasks
  // ahead of the effect changed.
  CACHE_CHECK_TASKS,
  // The cache keeps a copy of its task and is changed when the task's
  // setting changed (the cache's IsMaskSettingChanged); a render without
  // the task leaves it as it is.
  CACHE_CHECK_SETTING,
  // Kept as it is: its users check it item by item.
  CACHE_CHECK_ITEMS,
};

// A cache kind a family's processors use: the image's cache manager makes
// one cache of each kind, in ascending order over all families, and hands
// it to the processors of the identifier.
struct DataCacheKind {
  _FUNCTION_ID id = FUNCTION_ID_UNKNOWN;
  int nOrder = 0;
  // Null when the cache could not be made.
  CBaseDataCache* (*pfnMake)(CTaskProcessorFactory* pFactory) = nullptr;
  CACHE_CHECK eCheck = CACHE_CHECK_TASKS;
  // Handed out also while caching is switched off (the effect keeps its
  // working data there).
  bool bWhileDisabled = false;
};

template <class TCache>
CBaseDataCache* MakeDataCache(CTaskProcessorFactory* pFactory) {
  return new (std::nothrow) TCache(pFactory);
}

// A family's steps.
struct FamilySteps {
  const FrontStep* pFront = nullptr;
  size_t nFront = 0;
  const TailStep* pTail = nullptr;
  size_t nTail = 0;
  const TaskScale* pScale = nullptr;
  size_t nScale = 0;
  // Tasks the family runs over the whole source before the blocks through
  // the task runner, with the front tasks no step took.
  const _FUNCTION_ID* pFrontTasks = nullptr;
  size_t nFrontTasks = 0;
  const BlockWidening* pWidening = nullptr;
  size_t nWidening = 0;
  const RenderPreparation* pPreparation = nullptr;
  size_t nPreparation = 0;
  const BlockEffectPool* pEffectPools = nullptr;
  size_t nEffectPools = 0;
  const DetectionFilter* pDetectionFilters = nullptr;
  size_t nDetectionFilters = 0;
  const FamilySearches* pSearches = nullptr;
  const StateHooks* pStateHooks = nullptr;
  const PixelMoveMaker* pPixelMoves = nullptr;
  size_t nPixelMoves = 0;
  const DataCacheKind* pDataCaches = nullptr;
  size_t nDataCaches = 0;
  const FamilyRecords* pRecords = nullptr;
  // The kinds of state the family keeps per master image, and what the
  // master takes for the family.
  const FamilyStateKey* const* pMasterStates = nullptr;
  size_t nMasterStates = 0;
  const MasterRecords* pMasterRecords = nullptr;
  // Makes an image object's mask makers (MaskMakers.h) in one allocation
  // when the image object is made; throws std::bad_alloc when the memory
  // cannot be had. One family declares it.
  IMaskMakers* (*pfnMaskMakers)() = nullptr;
};

template <size_t F>
constexpr FamilySteps MakeFrontSteps(const FrontStep (&front)[F]) {
  return FamilySteps{front, F, nullptr, 0};
}
template <size_t T>
constexpr FamilySteps MakeTailSteps(const TailStep (&tail)[T]) {
  return FamilySteps{nullptr, 0, tail, T};
}
template <size_t F, size_t T>
constexpr FamilySteps MakeSteps(const FrontStep (&front)[F], const TailStep (&tail)[T]) {
  return FamilySteps{front, F, tail, T};
}
// A family's steps with its task scaling.
template <size_t N>
constexpr FamilySteps WithScaling(FamilySteps steps, const TaskScale (&scale)[N]) {
  steps.pScale = scale;
  steps.nScale = N;
  return steps;
}
template <size_t N>
constexpr FamilySteps MakeScaling(const TaskScale (&scale)[N]) {
  return WithScaling(FamilySteps{}, scale);
}
template <size_t N>
constexpr FamilySteps WithFrontTasks(FamilySteps steps, const _FUNCTION_ID (&ids)[N]) {
  steps.pFrontTasks = ids;
  steps.nFrontTasks = N;
  return steps;
}

template <size_t N>
constexpr FamilySteps WithBlockWidening(FamilySteps steps, const BlockWidening (&widening)[N]) {
  steps.pWidening = widening;
  steps.nWidening = N;
  return steps;
}

template <size_t N>
constexpr FamilySteps WithRenderPreparation(FamilySteps steps, const RenderPreparation (&preparation)[N]) {
  steps.pPreparation = preparation;
  steps.nPreparation = N;
  return steps;
}

template <size_t N>
constexpr FamilySteps WithBlockEffectPools(FamilySteps steps, const BlockEffectPool (&pools)[N]) {
  steps.pEffectPools = pools;
  steps.nEffectPools = N;
  return steps;
}

template <size_t N>
constexpr FamilySteps WithDetectionFilters(FamilySteps steps, const DetectionFilter (&filters)[N]) {
  steps.pDetectionFilters = filters;
  steps.nDetectionFilters = N;
  return steps;
}

// The searches or the records with one more answer.
template <class T, class TFn>
constexpr T Answering(TFn T::*pMember, TFn pfn, T answers = {}) {
  answers.*pMember = pfn;
  return answers;
}

constexpr FamilySteps WithSearches(FamilySteps steps, const FamilySearches& searches) {
  steps.pSearches = &searches;
  return steps;
}

template <size_t N>
constexpr FamilySteps WithPixelMoves(FamilySteps steps, const PixelMoveMaker (&moves)[N]) {
  steps.pPixelMoves = moves;
  steps.nPixelMoves = N;
  return steps;
}

template <size_t N>
constexpr FamilySteps WithDataCaches(FamilySteps steps, const DataCacheKind (&caches)[N]) {
  steps.pDataCaches = caches;
  steps.nDataCaches = N;
  return steps;
}

constexpr FamilySteps WithRecords(FamilySteps steps, const FamilyRecords& records) {
  steps.pRecords = &records;
  return steps;
}

template <size_t N>
constexpr FamilySteps WithMaster(FamilySteps steps, const FamilyStateKey* const (&states)[N],
                                 const MasterRecords& records) {
  steps.pMasterStates = states;
  steps.nMasterStates = N;
  steps.pMasterRecords = &records;
  return steps;
}

constexpr FamilySteps WithStateHooks(FamilySteps steps, const StateHooks& hooks) {
  steps.pStateHooks = &hooks;
  return steps;
}

constexpr FamilySteps WithMaskMakers(FamilySteps steps, IMaskMakers* (*pfnMake)()) {
  steps.pfnMaskMakers = pfnMake;
  return steps;
}

// Every family's steps in their order.
const std::vector<const FrontStep*>& AllFrontSteps();
const std::vector<const TailStep*>& AllTailSteps();
const std::vector<const RenderPreparation*>& AllRenderPreparations();
// The records over every family: of each, the first family's that keeps it
// (the set-up excepted: every family's runs, through SetUpFamilyStates).
const FamilyRecords& AllFamilyRecords();
// Every family's set-up of its state, in the families' order: the first
// failure, else S_OK.
HRESULT SetUpFamilyStates(CFamilyStateStore& states, const CFamilyStateStore* pMaster, float fScale);
// The master records over every family: of each, the first family's that
// keeps it (the set-up excepted: every family's runs, through
// SetUpMasterFamilyStates).
const MasterRecords& AllMasterRecords();
// Makes the state of every family's master keys in a master image's store.
HRESULT CreateMasterFamilyStates(CFamilyStateStore& master);
// Every family's master set-up, in the families' order: the first failure,
// else S_OK.
HRESULT SetUpMasterFamilyStates(CFamilyStateStore& master, int nWidth, int nHeight);
// An image object's mask makers from the family that makes them (its
// std::bad_alloc passes through; std::logic_error when no family does).
IMaskMakers* CreateMaskMakers();
// Every family's cache kinds in their order.
const std::vector<const DataCacheKind*>& AllDataCacheKinds();
// Every family's block effect pools, in the families' order.
const std::vector<const BlockEffectPool*>& AllBlockEffectPools();
// The identifiers a search of the kind leaves out, over every family, in
// their order.
const std::vector<_FUNCTION_ID>& DetectionFilterIds(DETECTION_KIND eKind);
// The searches over every family: of each, the first family's that answers it.
const FamilySearches& AllSearches();
// Every family's state hooks: whether a render runs inside some family's
// own pass, a block's source (the last family in the families' order that
// gives one: a later pass renders from what the earlier ones give; S_FALSE
// when none does) and every new processor's links.
bool InFamilyOwnPass(const CFamilyStateStore& states);
HRESULT FamilyBlockSource(const CFamilyStateStore& states, const tagVxRECT& rect, BlockSource& source);
void LinkFamilyStates(CBaseTaskProcessor& processor, IProcessorSite& site);
// Every family's step before a render, in the families' order: the first
// failure ends them and is the answer, else S_OK.
HRESULT RunFamilyPasses(CFaceRunHost& image, const tagROI& roi, TaskInfoList& tasks);
// Every family's render start, in the families' order: the hooks whose end
// must follow the render.
std::vector<const StateHooks*> StartFamilyRenders(const TaskInfoList& tasks);
// Their ends, in the same order.
void EndFamilyRenders(const std::vector<const StateHooks*>& started, IEffectProvider* pEffects,
                      signed char* pReloadBlurSource);
// Every family's trim of a render's block list, in the families' order.
void TrimFamilyBlocks(const CFamilyStateStore& states, TaskInfoList& blockTasks);
// Every family's step after the render of the image's tasks.
void EndFamilyPasses(const CFamilyStateStore& states);
// Every family's mark move, in ascending order.
const std::vector<const MarkMove*>& AllMarkMoves();
// The mark moves in their order (a render inside a family's own pass runs
// only those that move in it): the first failure, else S_OK.
HRESULT MoveFamilyMarks(IRenderStepSite& site, RenderMarks& marks, bool bOwnPass);
// The scaling of a task of the identifier over every family, or null when
// the task keeps its values at any scale.
const TaskScale* FindTaskScale(_FUNCTION_ID id);
// The maker of the pixel move of a task of the identifier, or null when
// such a task moves no pixels.
const PixelMoveMaker* FindPixelMove(_FUNCTION_ID id);
// The widening a task of the identifier is told, or null.
const BlockWidening* FindBlockWidening(_FUNCTION_ID id);
// A task some family runs before the blocks (by a step or as a front task).
bool IsFamilyFrontTask(_FUNCTION_ID id);
// A task some family's tail step takes: with bWriters, only the crop and
// the steps that write the output after it.
bool IsFamilyTailTask(_FUNCTION_ID id, bool bWriters);
