// The tools' frames. Each tool's own operations come with the tool; until
// then a tool holds no engine object and its release hook has nothing to do.
#include "edittool/CAFWrapper.h"
#include "edittool/CloneWrapper.h"
#include "edittool/FaceSwapWrapper.h"
#include "edittool/MHDR.h"
#include "edittool/SkinBeautifyWrapper.h"
#include "support/AssertLine.h"

CAFWrapper::CAFWrapper() = default;
CAFWrapper::~CAFWrapper() = default;

HRESULT CAFWrapper::ReleaseFillImage() {
  if (!m_pContentAwareFill) {
    VxPrintNullPointer("m_pContentAwareFill");
    return E_POINTER;
  }
  return S_OK;
}

MHDR::MHDR() = default;
MHDR::~MHDR() = default;

HRESULT MHDR::ReleaseMutiFrameHDR() {
  if (!m_pMultiFrameHDR) {
    VxPrintNullPointer("m_pMultiFrameHDR");
    return E_POINTER;
  }
  return S_OK;
}

FaceSwapWrapper::FaceSwapWrapper() = default;
FaceSwapWrapper::~FaceSwapWrapper() = default;
void FaceSwapWrapper::m_fnReleaseEngineObjects() {}

SkinBeautifyWrapper::SkinBeautifyWrapper() = default;
SkinBeautifyWrapper::~SkinBeautifyWrapper() = default;
void SkinBeautifyWrapper::m_fnReleaseEngineObjects() {}

CloneWrapper::CloneWrapper() = default;
CloneWrapper::~CloneWrapper() = default;
void CloneWrapper::m_fnReleaseEngineObjects() {}
