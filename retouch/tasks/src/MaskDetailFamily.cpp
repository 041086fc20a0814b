// The masked detail and blur family: blur and skin smoothing through one
// mask, sharpening and clarity through several (every version from 3), the
// mean blur through several masks and the lens blur (from 7), whose engine
// is handed the image's source once per render before the blocks.
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/BufferCaches.h"
#include "retouch/tasks/FaceRunHost.h"
#include "retouch/tasks/OutputBufferSetting.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/effect/masks/MaskBlurAdjuster.h"
#include "retouch/effect/masks/MaskClarityAdjuster.h"
#include "retouch/effect/masks/MaskSharpnessAdjuster.h"
#include "retouch/effect/masks/MaskSkinSmoothAdjuster.h"
#include "retouch/effect/masks/v7/MaskLensBlurAdjuster.h"
#include "retouch/tasks/MaskDetailProcessors.h"

namespace {

// The lens blur's per-block setting, and before it the source preparation
// the front step runs once per render.
std::shared_ptr<CBaseTaskInfo> BuildLensBlur(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                             TaskInfoList&) {
  info.eFunctionID = FUNCTION_INTERNAL_BLUR_INFO;
  tasks.push_back(std::make_shared<CMaskBlurInfoSetting>(r.MaskLensBlurSetting, info));
  return std::make_shared<CMaskLensBlurSetting>(r.MaskLensBlurSetting);
}

const FamilyRow kMaskDetailRows[] = {
    {FUNCTION_SET_BLUR_MASK,
     3,
     &BuildSetting<CMaskBlurSetting, &tagTaskInfo::MaskBlurSetting>,
     &MakeEffect<CBlurControl>,
     MaskedEntry<CSetBlurMask>(),
     {}},
    {FUNCTION_SET_SHARP_MASK,
     3,
     &BuildSetting<CMaskSharpnessSettingArray, &tagTaskInfo::tagMaskSharpnessSettingArray>,
     &MakeEffect<CMaskSharpnessAdjuster>,
     MaskedEntry<CSetSharpnessMask>(),
     {}},
    {FUNCTION_SET_CLARITY_MASK,
     3,
     &BuildSetting<CMaskClaritySettingArray, &tagTaskInfo::tagMaskClaritySettingArray>,
     &MakeEffect<CMaskClarityAdjuster>,
     MaskedEntry<CSetClarityMask>(),
     {}},
    {FUNCTION_SET_SKINSMOOTH,
     3,
     &BuildSetting<CSkinSmoothSetting, &tagTaskInfo::tagSkinSmoothSetting>,
     &MakeEffect<CMaskSkinSmoothAdjuster>,
     MaskedEntry<CSetSkinSmooth>(),
     {}},
    {FUNCTION_SET_MEAN_BLUR_MASK,
     7,
     &BuildSetting<CMaskBlurSettingArray, &tagTaskInfo::tagMaskBlurSettingArray>,
     &MakeEffect<CBlurControl>,
     MaskedEntry<CSetMeanBlurMask>(),
     {}},
    {FUNCTION_SET_LENS_BLUR_MASK,
     7,
     &BuildLensBlur,
     &MakeEffect<CLensBlurControl>,
     MaskedEntry<CSetLensBlurMask>(),
     {}},
    // The front step's source preparation calls the effect directly.
    {FUNCTION_INTERNAL_BLUR_INFO, 7, nullptr, &MakeEffect<CLensBlurControl>, {}, {}},
};

// The callers check the handler and the control, each with its message.
CLensBlurControl* LensBlurControl(IEffectProvider* m_pEffectHandler) {
  if (!m_pEffectHandler) return nullptr;
  void* pEffect = m_pEffectHandler->GetEffectByID(FUNCTION_SET_LENS_BLUR_MASK, EFFECT_VERSION_7);
  return dynamic_cast<CLensBlurControl*>(static_cast<CBaseEffect*>(pEffect));
}

// ---- the picture the engine's blurs start from -------------------------------
//
// The blur mixes each block, as the tasks ahead of it left it, with the
// engine's blur of the whole picture; that blur must start from the same
// picture, or the area it covers loses every adjustment ahead of it. When
// tasks ahead change the picture, a render of them over the whole image at
// this image's ratio is made before the render and kept: a render whose
// tasks ahead and mask information are unchanged reuses it, one where
// either changed makes it again. Without such tasks the engine takes the
// registered source. The render's blocks start from the same picture: the
// tasks ahead that it holds leave their list, so that each runs once.
struct BlurSourceState : CFamilyState {
  std::vector<PIXEL> pixels;  // 16-bit BGRA in the working space, whole rows
  tagBufferData picture;      // over `pixels`; pBuffer null while none is kept
  TaskInfoList ahead;         // copies of the tasks that rendered it
  const void* pSource = nullptr;
  uint64_t nMaskInfo = 0;  // the image's mask information it was rendered with
  // What the engine was handed last changed: the bokeh source must be sent
  // again whatever the owner's flag says.
  bool bChanged = false;
  // The picture is this render's (made or kept before it), and the blocks
  // of this render read it.
  bool bOffered = false;
  bool bFeeding = false;

  void Drop() {
    if (picture.pBuffer) bChanged = true;
    std::vector<PIXEL>().swap(pixels);
    picture = tagBufferData();
    ahead.clear();
    pSource = nullptr;
    bOffered = bFeeding = false;
  }
  void Reset() override { Drop(); }
};

constexpr StateKey<BlurSourceState> kBlurSource = MakeStateKey<BlurSourceState>("lens-blur source");
const FamilyStateKey* const kMaskDetailStates[] = {&kBlurSource.key};

bool IsEngineBlur(const CBaseTaskInfo& task) {
  if (task.eFunctionID != FUNCTION_SET_LENS_BLUR_MASK) return false;
  const auto* pSetting = dynamic_cast<const CMaskLensBlurSetting*>(&task);
  return pSetting && pSetting->eBlurType >= BLUR_TYPE_BOKEH && pSetting->eBlurType <= BLUR_TYPE_MOTION &&
         !CLensBlurControl::IsNoEffect(*pSetting);
}

// The tasks of the render's sorted list that make the picture the blur
// sees: those ahead of it, without its own source preparation, the
// detections and the getters that only report (information tasks stay:
// the adjustments after them read what they find).
TaskInfoList TasksAhead(const TaskInfoList& tasks, size_t nBlur) {
  TaskInfoList ahead;
  for (size_t i = 0; i < nBlur; ++i) {
    const auto& task = tasks[i];
    if (!task || task->eFunctionID == FUNCTION_INTERNAL_BLUR_INFO) continue;
    const int category = FunctionCategory(task->eFunctionID);
    if (category == 4 || (category == 3 && !task->bInfoTask)) continue;
    ahead.push_back(task);
  }
  return ahead;
}

// Whether any of them changes pixels (brush stamps and internal tasks only
// prepare what others use).
bool ChangesPixels(const TaskInfoList& ahead) {
  for (const auto& task : ahead) {
    const int category = FunctionCategory(task->eFunctionID);
    if ((category == 1 || category == 2 || category == 7 || category == 8) &&
        task->eFunctionID != FUNCTION_SET_ADD_BRUSH_POINT)
      return true;
  }
  return false;
}

bool SameTasks(const TaskInfoList& kept, const TaskInfoList& now) {
  if (kept.size() != now.size()) return false;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i] || !now[i] || kept[i]->eFunctionID != now[i]->eFunctionID) return false;
    // An information task finds what the tasks ahead of it leave: equal
    // when they are.
    if (!now[i]->bInfoTask && !now[i]->IsEqual(kept[i].get())) return false;
  }
  return true;
}

TaskInfoList Copies(const TaskInfoList& tasks) {
  TaskInfoList copies;
  for (const auto& task : tasks) {
    std::shared_ptr<CBaseTaskInfo> copy(task->DeepCopy());
    copies.push_back(copy ? copy : task);
  }
  return copies;
}

// A render keeps the masks of its tasks' keys and drops the others with
// their strokes; the render of the tasks ahead must not drop those of the
// tasks after the blur. A blur setting without effect carries their keys
// (those no task ahead uses: a brush keeps the inversion its own tasks
// give it) and leaves the render when its tasks are thinned.
std::shared_ptr<CBaseTaskInfo> MaskKeeper(const TaskInfoList& tasks, size_t nBlur, const TaskInfoList& ahead) {
  std::set<std::pair<int, int>> kept;
  std::vector<std::pair<int, int>> keys;
  for (const auto& task : ahead) {
    if (task->eSettingClass != SETTING_CLASS_MASK_ARRAY) continue;
    keys.clear();
    static_cast<const CBaseMaskSettingArray*>(task.get())->GetMaskKey(keys);
    kept.insert(keys.begin(), keys.end());
  }
  auto keeper = std::make_shared<CMaskLensBlurSetting>();
  for (size_t i = nBlur; i < tasks.size(); ++i) {
    if (!tasks[i] || tasks[i]->eSettingClass != SETTING_CLASS_MASK_ARRAY) continue;
    keys.clear();
    static_cast<const CBaseMaskSettingArray*>(tasks[i].get())->GetMaskKey(keys);
    for (const auto& key : keys) {
      if (!kept.insert(key).second) continue;
      keeper->m_vecMaskType.push_back(key.first);
      keeper->m_vecMaskID.push_back(key.second);
    }
  }
  if (keeper->m_vecMaskID.empty()) return nullptr;
  return keeper;
}

// Before every render: the picture ahead of an engine blur, made or kept.
HRESULT RenderBlurSource(CFaceRunHost& image, const tagROI&, TaskInfoList& tasks) {
  BlurSourceState* pState = image.GetFamilyStates().Get(kBlurSource);
  if (!pState) return S_OK;
  pState->bOffered = pState->bFeeding = false;
  size_t nBlur = tasks.size();
  for (size_t i = 0; i < tasks.size() && nBlur == tasks.size(); ++i)
    if (tasks[i] && IsEngineBlur(*tasks[i])) nBlur = i;
  TaskInfoList ahead = nBlur < tasks.size() ? TasksAhead(tasks, nBlur) : TaskInfoList();
  if (!ChangesPixels(ahead)) {
    pState->Drop();
    return S_OK;
  }
  const bool bChunk = image.IsChunk();
  const void* pSource = bChunk ? static_cast<const void*>(image.GetBufferDataChunk().ppBuffer)
                               : static_cast<const void*>(image.GetBufferData().pBuffer);
  const int w = image.SourceWidth(), h = image.SourceHeight();
  const uint64_t nMaskInfo = image.GetMaskInfoRevision();
  if (pState->picture.pBuffer && pState->pSource == pSource && pState->nMaskInfo == nMaskInfo &&
      pState->picture.nWidth == w && pState->picture.nHeight == h && SameTasks(pState->ahead, ahead)) {
    pState->bOffered = true;
    return S_OK;
  }
  pState->Drop();
  if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * 8 > INT32_MAX) return E_INVALIDARG;
  try {
    pState->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  auto output = std::make_shared<COutputBufferSetting>();
  output->eFunctionID = FUNCTION_GET_BUFFER;
  output->pBuffer = reinterpret_cast<BYTE*>(pState->pixels.data());
  output->nWidth = w;
  output->nHeight = h;
  output->nStride = w * 8;
  output->ePixelFormat = PIXEL_ARGB64;
  output->eColorSpace = bChunk ? image.GetBufferDataChunk().eColorSpace : image.GetBufferData().eColorSpace;
  // The render's copies: a render changes the list and may change the
  // tasks it holds.
  TaskInfoList render = Copies(ahead);
  render.push_back(output);
  if (auto keeper = MaskKeeper(tasks, nBlur, ahead)) render.push_back(keeper);
  const HRESULT hr = image.RunAllTaskBlock(tagROI{0, 0, 0, 0, 0.0f}, render);
  if (hr < 0) {
    DebugMsg("[Assert] RunAllTaskBlock( roiWhole, vecTasksAhead ) , Error! hr=%x", static_cast<unsigned>(hr));
    pState->Drop();
    return hr;
  }
  tagBufferData& picture = pState->picture;
  picture.pBuffer = output->pBuffer;
  picture.nWidth = w;
  picture.nHeight = h;
  picture.nStride = w * 8;
  picture.nColorDepth = 16;
  picture.nChannelBoundary = 65535;
  picture.ePixelFormat = PIXEL_ARGB64;
  picture.eColorSpace = output->eColorSpace;
  pState->ahead = Copies(ahead);
  pState->pSource = pSource;
  pState->nMaskInfo = nMaskInfo;
  pState->bChanged = true;
  pState->bOffered = true;
  return S_OK;
}

// What the picture ahead of the blur holds of a render's block list: the
// tasks ahead of the first engine blur that change pixels, with the
// information tasks that served them. Tasks that prepare for the tasks
// after the blur (the brushes' masks) stay. A getter or detection ahead
// reports on the picture at its own place, and a cache task keeps it:
// with one of them the blocks run the whole list as they would without
// the picture.
bool HeldByPicture(const CBaseTaskInfo& task) {
  const int category = FunctionCategory(task.eFunctionID);
  return category == 1 || category == 2 || category == 8 || (category == 3 && task.bInfoTask);
}

bool ReportsAtItsPlace(const CBaseTaskInfo& task) {
  const int category = FunctionCategory(task.eFunctionID);
  return (category == 3 && !task.bInfoTask) || category == 4 || task.eFunctionID == FUNCTION_INTERNAL_CACHE_BUFFER;
}

void TrimBlurBlocks(const CFamilyStateStore& states, TaskInfoList& block) {
  BlurSourceState* pState = states.Get(kBlurSource);
  if (!pState) return;
  pState->bFeeding = false;
  if (!pState->bOffered || !pState->picture.pBuffer) return;
  size_t nBlur = block.size();
  for (size_t i = 0; i < block.size() && nBlur == block.size(); ++i)
    if (block[i] && IsEngineBlur(*block[i])) nBlur = i;
  if (nBlur == block.size()) return;
  for (size_t i = 0; i < nBlur; ++i)
    if (block[i] && ReportsAtItsPlace(*block[i])) return;
  block.erase(std::remove_if(block.begin(), block.begin() + static_cast<ptrdiff_t>(nBlur),
                             [](const std::shared_ptr<CBaseTaskInfo>& task) { return task && HeldByPicture(*task); }),
              block.begin() + static_cast<ptrdiff_t>(nBlur));
  pState->bFeeding = true;
}

// The blocks of a trimmed render read the picture, in the image's
// coordinates.
HRESULT BlurPictureSource(const CFamilyStateStore& states, const tagVxRECT& rect, BlockSource& source) {
  const BlurSourceState* pState = states.Get(kBlurSource);
  if (!pState || !pState->bFeeding || !pState->picture.pBuffer) return S_FALSE;
  const tagBufferData& picture = pState->picture;
  if (rect.left < 0 || rect.top < 0 || rect.right > picture.nWidth || rect.bottom > picture.nHeight) {
    DebugMsg("[Lens blur] block (%d, %d, %d, %d) outside the picture ahead (%d x %d)", static_cast<int>(rect.left),
             static_cast<int>(rect.top), static_cast<int>(rect.right), static_cast<int>(rect.bottom),
             picture.nWidth, picture.nHeight);
    return E_FAIL;
  }
  source.pBuffer = &picture;
  source.pChunk = nullptr;
  source.rect = rect;
  return S_OK;
}

void EndBlurPass(const CFamilyStateStore& states) {
  if (BlurSourceState* pState = states.Get(kBlurSource)) pState->bOffered = pState->bFeeding = false;
}

// Renders with an engine blur under way, over every image object (their
// blur control may be one and the same): the engine's blur buffers (the
// bokeh levels, the radial blurs' pictures, the focus weights: tens of MB a
// picture) go at the end of the last of them, never under another's
// blocks, and the bokeh source is sent again by the next render (the other
// types are sent by every render); kept, they would lie under every later
// render's peak.
std::mutex g_blurRenderLock;
int g_nBlurRenders = 0;

bool StartBlurRender(const TaskInfoList& tasks) {
  const bool bEngineBlur = std::any_of(tasks.begin(), tasks.end(), [](const std::shared_ptr<CBaseTaskInfo>& task) {
    return task && task->eFunctionID == FUNCTION_SET_LENS_BLUR_MASK;
  });
  if (!bEngineBlur) return false;
  std::lock_guard<std::mutex> lock(g_blurRenderLock);
  ++g_nBlurRenders;
  return true;
}

void EndBlurRender(IEffectProvider* pEffects, signed char* pReloadBlurSource) {
  std::lock_guard<std::mutex> lock(g_blurRenderLock);
  if (--g_nBlurRenders != 0) return;
  const HRESULT hr = ReleaseLensBlurBuffers(pEffects, pReloadBlurSource);
  if (hr < 0) DebugMsg("[Assert] ReleaseLensBlurBuffers() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
}

const StateHooks kMaskDetailStateHooks{
    nullptr,         {},          &BlurPictureSource, nullptr, &RenderBlurSource, &StartBlurRender, &EndBlurRender,
    &TrimBlurBlocks, &EndBlurPass};

// The engine's lens blurs are handed their source once per render, before
// any block asks for its region: the picture the tasks ahead rendered when
// one is kept, else the image's own.
HRESULT GenerateBlurInfo(IRenderStepSite& site, const CBaseTaskInfo* pTaskInfo) {
  IEffectProvider* m_pEffectHandler = site.Effects();  // named as the check's message names it
  _ChkPtrRtn_(m_pEffectHandler);
  const auto* pBlurInfoSetting = dynamic_cast<const CMaskBlurInfoSetting*>(pTaskInfo);
  _ChkPtrRtn_(pBlurInfoSetting);
  CLensBlurControl* pBlurControl = LensBlurControl(m_pEffectHandler);
  _ChkPtrRtn_(pBlurControl);
  signed char* pReload = site.BlurReloadFlag();
  BlurSourceState* pState = site.States().Get(kBlurSource);
  if (pState && pState->bChanged) {
    if (pReload) *pReload = 1;
    pState->bChanged = false;
  }
  // The engine makes its work pictures for the source (tens of MB) when it
  // is handed it: deferred to the first block's blur, they come after the
  // blocks' earlier tasks (the noise reduction's working set among them)
  // have given theirs back.
  if (pState && pState->picture.pBuffer) {
    const tagBufferData& picture = pState->picture;
    if (pBlurInfoSetting->eBlurType == BLUR_TYPE_BOKEH)
      return pBlurControl->DeferBlurSrcImage(picture, picture, pBlurInfoSetting, pReload);
    // The other blurs read only the master's size (a motion trail is as
    // long at every ratio).
    tagBufferData masterSize;
    masterSize.nWidth = site.IsChunk() ? site.MasterImageChunk().nWidth : site.MasterImage().nWidth;
    masterSize.nHeight = site.IsChunk() ? site.MasterImageChunk().nHeight : site.MasterImage().nHeight;
    return pBlurControl->DeferBlurSrcImage(picture, masterSize, pBlurInfoSetting, pReload);
  }
  return site.IsChunk() ? pBlurControl->DeferBlurSrcImage(site.ImageChunk(), site.MasterImageChunk(),
                                                          pBlurInfoSetting, pReload)
                        : pBlurControl->DeferBlurSrcImage(site.Image(), site.MasterImage(), pBlurInfoSetting, pReload);
}

HRESULT PrepareBlurSource(IRenderStepSite& site, const std::shared_ptr<CBaseTaskInfo>& task, const TaskInfoList&,
                          const tagVxRECT&) {
  return GenerateBlurInfo(site, task.get());
}

const FrontStep kMaskDetailFront[] = {{FUNCTION_INTERNAL_BLUR_INFO, 30, &PrepareBlurSource}};

// The radial blurs' centres are in pixels of the photo.
HRESULT ScaleLensBlur(CBaseTaskInfo& task, float fScale) {
  auto* pSetting = dynamic_cast<LensBlurParameters*>(&task);
  _ChkPtrRtn_(pSetting);
  if (pSetting->eBlurType == BLUR_TYPE_ZOOM) {
    pSetting->settingZoom.fCenterX /= fScale;
    pSetting->settingZoom.fCenterY /= fScale;
  } else if (pSetting->eBlurType == BLUR_TYPE_CIRCULAR) {
    pSetting->settingCircular.fCenterX /= fScale;
    pSetting->settingCircular.fCenterY /= fScale;
  }
  return S_OK;
}

// The sharpening radii are in pixels of the photo; a preview never sharpens
// finer than 1.6 pixels.
HRESULT ScaleMaskSharpness(CBaseTaskInfo& task, float fScale) {
  auto* pSetting = dynamic_cast<CMaskSharpnessSettingArray*>(&task);
  _ChkPtrRtn_(pSetting);
  for (MaskSharpnessSetting& entry : pSetting->vecMaskSharpnessSetting) {
    entry.fSharpnessRadius /= fScale;
    if (entry.fSharpnessRadius < 1.6f) entry.fSharpnessRadius = 1.6f;
  }
  return S_OK;
}

const TaskScale kMaskDetailScale[] = {
    {FUNCTION_INTERNAL_BLUR_INFO, &ScaleLensBlur},
    {FUNCTION_SET_SHARP_MASK, &ScaleMaskSharpness},
    {FUNCTION_SET_LENS_BLUR_MASK, &ScaleLensBlur},
};
// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kMaskDetailDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_BLUR_INFO, 60},
    {DETECTION_KIND_REDEYE, FUNCTION_INTERNAL_BLUR_INFO, 40},
};

const DataCacheKind kMaskDetailDataCaches[] = {
    {FUNCTION_SET_LENS_BLUR_MASK, 120, &MakeDataCache<CMaskBlurDataCache>, CACHE_CHECK_TASKS},
};

constexpr FamilyRecords kMaskDetailRecords = Answering(&FamilyRecords::pfnReleaseLensBlur, &ReleaseLensBlurBuffers);

const FamilySteps kMaskDetailSteps = WithStateHooks(
    WithRecords(WithDataCaches(WithDetectionFilters(WithScaling(MakeFrontSteps(kMaskDetailFront), kMaskDetailScale),
                                                    kMaskDetailDetectionFilters),
                               kMaskDetailDataCaches),
                kMaskDetailRecords),
    kMaskDetailStateHooks);

}  // namespace

HRESULT ReleaseLensBlurBuffers(IEffectProvider* m_pEffectHandler, signed char* pReloadBlurSource) {
  _ChkPtrRtn_(m_pEffectHandler);
  CLensBlurControl* pBlurControl = LensBlurControl(m_pEffectHandler);
  _ChkPtrRtn_(pBlurControl);
  const HRESULT hr = pBlurControl->ReleaseLensBlurBuffers();
  if (pReloadBlurSource) *pReloadBlurSource = 1;
  return hr;
}

extern const EffectFamily kMaskDetailFamily =
    MakeFamily("masked detail", kMaskDetailRows, kMaskDetailStates, kMaskDetailSteps);
