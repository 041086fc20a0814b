// Task records into task objects: the walk over the effect versions and the
// table of which versions know which function identifier; the objects each
// version builds come from the families' descriptors. A record is
// translated by the highest version, not above its own, that knows its
// identifier. Objects whose classes are not built yet have no builder: such
// a record stops the walk there with E_NOTIMPL and yields nothing, rather
// than falling to an older version's objects or being queued as work nobody
// will do.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "retouch/tasks/EffectFamily.h"
#include "retouch/interface/ImageRetouch.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/interface/TaskTranslation.h"

namespace {

// Bit v stands for effect version v: V(3) is 8 and V(9) is 512, so a set of versions fits in one
// unsigned and is tested with a single AND.
constexpr unsigned V(int v) { return 1u << v; }
constexpr unsigned kV3 = V(3);

}  // namespace

// Versions that know each identifier: bit v set for effect version v.
const std::map<int, unsigned>& TranslatedVersions() {
  // Built by the lambda on the first call. C++ lets one thread initialize a function-local static
  // while others wait, and the map is const afterwards, so lookups need no lock.
  static const std::map<int, unsigned> table = [] {
    std::map<int, unsigned> t;
    const int versionThreeOnly[] = {
        FUNCTION_SET_BLACKWHITE, FUNCTION_GET_BUFFER, FUNCTION_SET_REDEYERECOVERY, FUNCTION_GET_HISTOGRAM,
        FUNCTION_GET_LEVEL_HISTOGRAM, FUNCTION_GET_LEVEL_RGB_HISTOGRAM, FUNCTION_GET_TONECURVE_HISTOGRAM,
        FUNCTION_GET_TONECURVE_RGB_HISTOGRAM, FUNCTION_DETECT_RED_EYE, FUNCTION_GET_HSL_TAT_MAP,
        FUNCTION_GET_TONECURVE_TAT_MAP, FUNCTION_DETECT_SPOT_REMOVE, FUNCTION_SET_LEVEL, FUNCTION_SET_HSLCOLOR,
        FUNCTION_SET_SHARP_MASK, FUNCTION_SET_CROPROTATE, FUNCTION_SET_CLARITY, FUNCTION_SET_CLARITY_MASK,
        FUNCTION_SET_SATURATION, FUNCTION_GET_LIGHTING_INFO, FUNCTION_SET_SATURATION_MASK, FUNCTION_SET_SHOW_MASK,
        FUNCTION_SET_LEVEL_RGB, FUNCTION_SET_WHITENTOOTH_MASK, FUNCTION_SET_DODGEBURN_MASK, FUNCTION_SET_TONECURVE,
        FUNCTION_SET_TONECURVE_RGB, FUNCTION_SET_BWTINT, FUNCTION_SET_BLACKWHITE_MASK, FUNCTION_SET_BLUR_MASK,
        FUNCTION_SET_SKINSMOOTH, FUNCTION_SET_HSLCOLOR_MASK, FUNCTION_SET_EXPOSURE_MASK, FUNCTION_SET_COLORREPLACE,
        FUNCTION_SET_COLORREPLACE_MASK, FUNCTION_SET_SPLITTONE, FUNCTION_SET_SPOT, FUNCTION_SET_OBJECTCLONE,
        FUNCTION_SET_WRINKLEREMOVAL, FUNCTION_SET_MESHWARP, FUNCTION_SET_LIQUIFY, FUNCTION_SET_SHARP,
        FUNCTION_SET_VIGNETTE, FUNCTION_SET_LENSCORRECT, FUNCTION_SET_LIGHT};
    // Plain assignment, here and below: an identifier listed in two groups would keep the later
    // group's versions and lose the earlier ones. All bits of one identifier therefore belong in
    // one assignment.
    for (int id : versionThreeOnly) t[id] = kV3;
    for (int id : {FUNCTION_SET_DEHAZE, FUNCTION_SET_DEFRINGE, FUNCTION_SET_MASK_DEFRINGE, FUNCTION_SET_BW_MASK,
                   FUNCTION_SET_COLOR_SPLASH_MASK})
      t[id] = V(9);
    // The mask is 512 + 256 + 64 + 8 = 840, with gaps at 7, 5 and 4. A version 7 record with this
    // identifier is refused at 7 and picked up at 6.
    t[FUNCTION_SET_CAMERACORRECT] = V(9) | V(8) | V(6) | kV3;
    for (int id : {FUNCTION_SET_COLORSPLASH, FUNCTION_SET_COLORSPLASH_MASK, FUNCTION_SET_HUESHIFT}) t[id] = V(8);
    for (int id : {FUNCTION_SET_TONE, FUNCTION_SET_TONE_MASK}) t[id] = V(8) | V(6) | V(4) | kV3;
    for (int id : {FUNCTION_SET_EYEENLARGE, FUNCTION_SET_FACETHINNING, FUNCTION_SET_EYEBAGREMOVAL,
                   FUNCTION_SET_LENS_BLUR_MASK, FUNCTION_SET_BWTINT_MASK, FUNCTION_SET_MEAN_BLUR_MASK})
      t[id] = V(7);
    for (int id : {FUNCTION_SET_SKINTONE, FUNCTION_SET_GRAIN}) t[id] = V(6);
    t[FUNCTION_SET_POST_VIGNETTE] = V(6) | kV3;
    for (int id : {FUNCTION_SET_GOSMER_PROPERTY, FUNCTION_SET_NEW_SEGMENT}) t[id] = V(5);
    for (int id : {FUNCTION_SET_NOISE, FUNCTION_SET_NOISE_MASK}) t[id] = V(5) | V(4) | kV3;
    t[FUNCTION_SET_HDR] = V(5) | kV3;
    for (int id : {FUNCTION_DETECT_AUTO_TONE, FUNCTION_DETECT_AUTO_WB, FUNCTION_SET_WB, FUNCTION_SET_WB_MASK})
      t[id] = V(4) | kV3;
    return t;
  }();
  return table;
}

namespace {

// An identifier missing from the table gives false for every version, so its walk ends with
// E_INVALIDARG.
bool Knows(int id, int version) {
  auto found = TranslatedVersions().find(id);
  return found != TranslatedVersions().end() && (found->second & V(version));
}

// One version function: E_INVALIDARG for an identifier it does not know.
HRESULT TranslateByVersion(int version, const tagTaskInfo& record, bool bVideoMode, TaskInfoList& tasks,
                           TaskInfoList& infoTasks) {
  // This refusal is what lets the walk go on to an older version. It is logged at each step: a
  // version 9 record for an effect known to version 3 alone logs it six times, for 9 down to 4,
  // before version 3 takes it.
  if (!Knows(record.functionId, version)) {
    DebugMsg("[m_fnSourceFilterByVersion<V%d>] Un-expected TaskID %d. Please check it.", version, record.functionId);
    return E_INVALIDARG;
  }
  const FamilyRow* row = FindFamilyRow(static_cast<_FUNCTION_ID>(record.functionId), version);
  // The order of the tests matters: row is checked before it is dereferenced, and pfnNeedsUnbuilt
  // may be null. pfnBuild has not run yet, so both lists are unchanged when E_NOTIMPL goes back.
  if (!row || !row->pfnBuild || (row->pfnNeedsUnbuilt && row->pfnNeedsUnbuilt(record))) {
    DebugMsg("[m_fnSourceFilterByVersion<V%d>] TaskID %d: its effect is not built.", version, record.functionId);
    return E_NOTIMPL;
  }
  CSettingInfo info;
  info.eFunctionID = static_cast<_FUNCTION_ID>(record.functionId);
  // This is the version whose turn it is in the walk, not the record's own: a version 9 record
  // taken at 6 is built with 6 here.
  info.eEffectVersion = version;
  info.eContentType = bVideoMode ? CONTENT_TYPE_VIDEO : CONTENT_TYPE_PICTURE;
  // The builder receives both lists and can append to them itself; the object it returns goes in
  // after anything it added to tasks. A null return still counts as success and appends nothing
  // more.
  std::shared_ptr<CBaseTaskInfo> main = row->pfnBuild(record, info, tasks, infoTasks);
  if (main) tasks.push_back(std::move(main));
  return S_OK;
}

}  // namespace

HRESULT CImageRetouch::m_fnSourceFilter(const tagTaskInfo& taskInfo, TaskInfoList& tasks, TaskInfoList& infoTasks) {
  const bool bVideoMode = GetSetting().bVideoMode;
  // Versions above 9 try nothing until 9: starting there spares a huge
  // version number its walk down.
  for (int v = std::min<int>(taskInfo.effectVersion, 9); v > 3; --v) {
    const HRESULT hr = TranslateByVersion(v, taskInfo, bVideoMode, tasks, infoTasks);
    // Failures other than E_NOTIMPL move on to the next lower version. A FUNCTION_SET_TONE record
    // of version 7 gets E_INVALIDARG at 7 and is then tried at 6.
    if (hr >= 0 || hr == E_NOTIMPL) return hr;
  }
  // Version 3 is the floor and its result is final. Records below 3 skip the loop and land here
  // too, so a version 1 record is translated as version 3.
  return TranslateByVersion(3, taskInfo, bVideoMode, tasks, infoTasks);
}

bool CImageRetouch::IsEffectModified(int* nEffectID_Ori, int* nEffectVer_Ori, int nCountOri, int* nEffectID_New,
                                     int* nEffectVer_New, int nCountNew) {
  // A missing list is logged as a pointer check and counts as modified.
  for (const auto& list : {std::make_pair(nEffectID_Ori, "nEffectID_Ori"), std::make_pair(nEffectVer_Ori, "nEffectVer_Ori"),
                           std::make_pair(nEffectID_New, "nEffectID_New"), std::make_pair(nEffectVer_New, "nEffectVer_New")})
    if (!list.first) {
      DebugMsg("[Assert][_ChkPtrRtn_] %s is nullptr!", list.second);
      return true;
    }
  // Position does not matter in the comparison below, since each new identifier is searched for
  // through the whole original list. Two empty lists with non-null pointers count as unmodified.
  if (nCountOri != nCountNew) return true;
  for (int i = 0; i < nCountNew; ++i) {
    bool bFound = false;
    for (int j = 0; j < nCountOri; ++j) {
      if (nEffectID_Ori[j] != nEffectID_New[i]) continue;
      bFound = true;
      // A version change counts when the new version is above EFFECT_VERSION_6: 6 to 7 and 9 to 8
      // are modifications, 3 to 6 and 9 to 6 are not.
      if (nEffectVer_Ori[j] != nEffectVer_New[i] && nEffectVer_New[i] > EFFECT_VERSION_6) return true;
    }
    if (!bFound) return true;
  }
  return false;
}

// ---- the single-image task list ----

#define VX_ENTRY(phase) DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, phase)

HRESULT CImageRetouch::PushTask(tagTaskInfo taskInfo) {
  VX_ENTRY("() entry");
  TaskInfoList tasks, infoTasks;
  // A refused record leaves tasks empty, so the loop does nothing and the filter's error is
  // returned as it is.
  HRESULT hr = m_fnSourceFilter(taskInfo, tasks, infoTasks);
  for (auto& task : tasks) {
    // OR keeps the sign bit once a push has failed, while later tasks are still pushed. The merged
    // number need not be a real code: the standard E_FAIL 0x80004005 with E_INVALIDARG 0x80070057
    // gives 0x80074057, so callers should test the sign.
    hr = static_cast<HRESULT>(static_cast<unsigned>(hr) | static_cast<unsigned>(m_EffectHandler.PushTask(task)));
    if (hr < 0) DebugMsg("[Assert] hr , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  }
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::PopTask(tagTaskInfo& taskInfo) {
  VX_ENTRY("() entry");
  std::shared_ptr<CBaseTaskInfo> ptrTaskInfo;
  // The result of the pop does not enter hr. Without an object the caller gets S_FALSE, which is a
  // success code, so testing for hr < 0 does not detect an empty list.
  _ChkHrNoRtn_(m_EffectHandler.PopTask(ptrTaskInfo));
  // An empty list hands out nothing: the record is left as it was.
  HRESULT hr = S_FALSE;
  if (ptrTaskInfo) {
    hr = ptrTaskInfo->GetTrTaskInfo(taskInfo);
    if (hr < 0)
      DebugMsg("[Assert] ptrTaskInfo->GetTrTaskInfo(taskInfo) , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  }
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::EraseTask(unsigned int beginIndex, unsigned int endIndex) {
  VX_ENTRY("() entry");
  const HRESULT hr = m_EffectHandler.EraseTask(beginIndex, endIndex);
  if (hr < 0)
    DebugMsg("[Assert] m_EffectHandler.EraseTask(beginIndex, endIndex) , Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::ClearTask() {
  VX_ENTRY("() entry");
  const HRESULT hr = m_EffectHandler.ClearTask();
  if (hr < 0) DebugMsg("[Assert] m_EffectHandler.ClearTask() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::GetTask(unsigned int index, tagTaskInfo& taskInfo) {
  VX_ENTRY("() entry");
  std::shared_ptr<CBaseTaskInfo> ptrTaskInfo;
  HRESULT hr = m_EffectHandler.GetTask(index, ptrTaskInfo);
  // Success with an empty pointer is treated as a failure as well, because the next step
  // dereferences it. It becomes E_FAIL, so the caller does not take an unfilled record for a
  // result.
  if (hr < 0 || !ptrTaskInfo) {
    DebugMsg("[Assert] m_EffectHandler.GetTask(index, ptrTaskInfo) , Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
    VX_ENTRY("() end");
    return hr < 0 ? hr : E_FAIL;
  }
  hr = ptrTaskInfo->GetTrTaskInfo(taskInfo);
  if (hr < 0)
    DebugMsg("[Assert] ptrTaskInfo->GetTrTaskInfo(taskInfo) , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::AddEffectInfo(tagEffectInfo& effectInfo) {
  const HRESULT hr = m_EffectHandler.AddEffectInfo(effectInfo);
  DebugMsg("[Assert] m_EffectHandler.AddEffectInfo( effectInfo ) , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  return hr;
}

HRESULT CImageRetouch::ClearAllEffectInfo() {
  VX_ENTRY("() entry");
  const HRESULT hr = m_EffectHandler.ClearAllEffectInfo();
  DebugMsg("[Assert] m_EffectHandler.ClearAllEffectInfo() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::RunAllTask(const tagBufferData& input, tagBufferData& output) {
  VX_ENTRY("() entry");
  tagPixelBuffer in, out;
  in.nChannelNumber = out.nChannelNumber = 4;
  HRESULT hr = m_fnPreProcessInputBuffer(input, in, true);
  // Remembered before the run, because afterwards in may hold a different pointer. After a failed
  // preparation it is null, which free accepts.
  PIXEL* const pInBlock = hr >= 0 ? in.pBuffer : nullptr;
  if (hr < 0) {
    hr = E_FAIL;
  } else {
    hr = m_EffectHandler.RunAllTask(in, out);
    if (hr < 0)
      DebugMsg("[Assert] m_EffectHandler.RunAllTask(PixelBufferIn, PixelBufferOut) , Error! (No return) hr=%x",
               static_cast<unsigned>(hr));
    // Whatever the output record now describes goes to the caller when it
    // has the output's size; an empty run made nothing to write.
    const bool bSized = out.pBuffer && out.nWidth == output.nWidth && out.nHeight == output.nHeight && output.pBuffer;
    // Stays E_FAIL for a size mismatch or a pixel format other than the two below. It is logged
    // and not returned: the caller gets the run's own result.
    HRESULT hrBack = E_FAIL;
    if (bSized) {
      const int w = output.nWidth, h = output.nHeight;
      // The caller's stride counts bytes, the transform's 16-bit side counts PIXEL elements. An
      // unpadded row of 100 four-channel pixels is 800 bytes, so 400 is passed.
      if (output.ePixelFormat == PIXEL_ARGB64)
        hrBack = ARGB_Transform_ROI<PIXEL, PIXEL>(0, 0, w, h, out.nStride, out.pBuffer, 0, 0, w, h, output.nStride / 2,
                                                  reinterpret_cast<PIXEL*>(output.pBuffer));
      else if (output.ePixelFormat == PIXEL_ARGB32)
        hrBack = ARGB_Transform_ROI<PIXEL, BYTE>(0, 0, w, h, out.nStride, out.pBuffer, 0, 0, w, h, output.nStride,
                                                 output.pBuffer);
    }
    if (hrBack < 0)
      DebugMsg("[Assert] m_fnPostProcessBuffer(input, output, PixelBufferIn, PixelBufferOut) , Error! (No return) "
               "hr=%x",
               static_cast<unsigned>(hrBack));
    // The records may have been exchanged: the handler frees what it made,
    // this call the input copy it made.
    m_EffectHandler.FreeRunBuffer(in);
    m_EffectHandler.FreeRunBuffer(out);
  }
  std::free(pInBlock);
  VX_ENTRY("() end");
  return hr;
}
