// The mask tools: the overlay of one mask (every version from 3) and the
// internal task that makes the brush masks, which no record builds.
#include <algorithm>
#include <cmath>
#include <new>

#include "definitions/SelectionLineSettings.h"
#include "retouch/effect/masks/SelectionTool.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/MaskToolMakers.h"
#include "retouch/tasks/MaskToolProcessors.h"
#include "retouch/tasks/RenderSteps.h"

namespace {

// The image's selection outlines, at the image's scale, and the tool that
// makes their masks. An outline's points are the state's own.
struct SelectionState : CFamilyState {
  ~SelectionState() override { ClearLines(); }
  void ClearLines() {
    for (auto& entry : data.m_selectionLineSet) delete[] entry.second.selectionLine;
    data.m_selectionLineSet.clear();
  }
  SelectionData data;
};

constexpr StateKey<SelectionState> kSelections = MakeStateKey<SelectionState>("selection outlines");

const FamilyStateKey* const kMaskToolStates[] = {&kSelections.key};

// One field of a run at the image's scale: c / scale + 0.5, truncated toward
// zero. A negative coordinate stays negative however small the scale makes
// it, so that drawing the runs still refuses it (it would otherwise become a
// run at column or row 0).
short ScaledRunField(short v, float fScale) {
  const double d = static_cast<double>(static_cast<float>(v) / fScale);
  if (!(d == d)) return 0;
  const double rounded = std::trunc(d + 0.5);
  const double kept = v < 0 ? std::min(rounded, -1.0) : rounded;
  // Held within 16 bits: a wrapped coordinate would land elsewhere in the picture.
  return static_cast<short>(std::clamp(kept, -32768.0, 32767.0));
}

HRESULT AddSelectionLine(CFamilyStateStore& states, const tagSelectionLineSet& set, bool bCompressed,
                         float fScale) {
  SelectionState* pState = states.Get(kSelections);
  if (!pState) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] m_pSelectionData is nullptr!");
    return E_OUTOFMEMORY;
  }
  tagSelectionLineSet& entry = pState->data.m_selectionLineSet[set.nMaskID];
  entry.nMaskID = set.nMaskID;
  entry.nLength = set.nLength;
  entry.nFeather = set.nFeather;
  if (bCompressed) {
    entry.nScale = set.nScale;
    entry.bInverse = set.bInverse;
  }
  entry.bChanged = true;
  delete[] entry.selectionLine;
  entry.selectionLine = nullptr;
  // A negative length describes no points; the entry keeps none. A length
  // of 0 keeps an empty array, so that the set draws as an empty selection
  // (a null array is refused when the mask is drawn).
  const int n = set.nLength > 0 ? set.nLength : 0;
  if (set.nLength >= 0) {
    entry.selectionLine = new (std::nothrow) tagSelectionLine[n]();
    if (!entry.selectionLine) {
      entry.nLength = 0;
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] selectionLine is nullptr!");
      return E_OUTOFMEMORY;
    }
  } else {
    entry.nLength = 0;
  }
  if (bCompressed)
    DebugMsg("[MaskInfo] Compressed Mask ID: (%d) (%d, %d)", set.nMaskID, set.nLength, set.nFeather);
  if (n > 0 && !set.selectionLine) return S_OK;  // nothing to copy: the points stay zero
  for (int i = 0; i < n; ++i) {
    const tagSelectionLine& in = set.selectionLine[i];
    tagSelectionLine& out = entry.selectionLine[i];
    // The end marker is kept as it is: scaled, it would become a run at (0, 0).
    if (in.nX == -1 && in.nY == -1 && in.nLength == -1) {
      out = in;
      continue;
    }
    out.nX = ScaledRunField(in.nX, fScale);
    out.nY = ScaledRunField(in.nY, fScale);
    out.nLength = ScaledRunField(in.nLength, fScale);
  }
  return S_OK;
}

void ClearSelectionLines(CFamilyStateStore& states) {
  if (SelectionState* pState = states.Get(kSelections)) pState->ClearLines();
}

const std::map<int, tagSelectionLineSet>* SelectionLines(const CFamilyStateStore& states) {
  const SelectionState* pState = states.Get(kSelections);
  return pState ? &pState->data.m_selectionLineSet : nullptr;
}

SelectionData* Selections(const CFamilyStateStore& states) {
  SelectionState* pState = states.Get(kSelections);
  return pState ? &pState->data : nullptr;
}

// Every processor may make selection masks.
void LinkSelections(CBaseTaskProcessor& processor, IProcessorSite& site) {
  processor.SetSelectionMaker(Selections(site.States()));
}

const FamilyRow kMaskToolRows[] = {
    {FUNCTION_SET_SHOW_MASK, 3, &BuildSetting<CShowMaskSetting, &tagTaskInfo::tagShowMaskSetting>,
     &MakeEffect<CMaskEffectAdjustment>,
     {&CreateProcessor<CSetShowMask>, &Attach<TheEffect, InputMasks>}, {}},
    {FUNCTION_INTERNAL_CREATE_BRUSH, 3, nullptr, nullptr,
     {&CreateProcessor<CInternalCreateBrush>, &Attach<Nothing, InputMasks>}, {}},
};

// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kMaskToolDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_SET_ADD_BRUSH_POINT, 120},
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_CREATE_BRUSH, 200},
    {DETECTION_KIND_REDEYE, FUNCTION_SET_GRADIENT, 50},
    {DETECTION_KIND_REDEYE, FUNCTION_SET_BRUSH, 60},
};

constexpr FamilyRecords kMaskToolRecords =
    Answering(&FamilyRecords::pfnAddSelectionLine, &AddSelectionLine,
              Answering(&FamilyRecords::pfnClearSelectionLines, &ClearSelectionLines,
                          Answering(&FamilyRecords::pfnSelectionLines, &SelectionLines,
                                    Answering(&FamilyRecords::pfnSelections, &Selections))));

const StateHooks kMaskToolStateHooks{nullptr, {}, nullptr, &LinkSelections};

const FamilySteps kMaskToolSteps = WithMaskMakers(
    WithRecords(WithStateHooks(WithDetectionFilters(FamilySteps{}, kMaskToolDetectionFilters), kMaskToolStateHooks),
                kMaskToolRecords),
    &CreateMaskToolMakers);

}  // namespace

extern const EffectFamily kMaskToolFamily = MakeFamily("mask tools", kMaskToolRows, kMaskToolStates, kMaskToolSteps);
