// The detections and the whole-buffer analyses scripts ask for. A call the
// core refuses (a detection whose effect is not built among them) answers
// None: a refused call never passes for a result.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>

#include "AssertLines.h"
#include "PyRetouchBridge.h"
#include "RetouchScriptValues.h"
#include "buffers/BufferLock.h"
#include "definitions/SharedConstants.h"
#include "support/PyCallback.h"

using namespace retouch_module;

namespace {

// Runs the core's detections and two direct analyses for scripts and turns what the core wrote
// into Python tuples and dicts. A detection passes through two helpers: Detect fills a heap
// record, calls the core with the interpreter lock given up and hands the record over, then Answer
// ends the trace, builds the Python value and frees the record. A null record or a failed build
// becomes None. The white point query and the exposure overlay call the core themselves, and the
// overlay answers a buffer or null instead of a Python object.
PyObject* Absent() { Py_RETURN_NONE; }

// The debug log's "FUNCTION : <method>() entry" line when a call on the core
// starts and its "() end" line before the answer is built (or when the call
// leaves early).
class MethodTrace {
 public:
  // Keeps only the pointer, so the name must outlive the trace. The callers pass __func__, which
  // has static storage.
  explicit MethodTrace(const char* szMethod) : m_szMethod(szMethod) {
    dprintf("FUNCTION : %s%s", m_szMethod, "() entry");
  }
  ~MethodTrace() { End(); }
  MethodTrace(const MethodTrace&) = delete;
  MethodTrace& operator=(const MethodTrace&) = delete;
  void End() {
    // Makes End safe to call twice: an early End prints the line, and the destructor then finds
    // the flag set and prints nothing.
    if (m_bEnded) return;
    m_bEnded = true;
    dprintf("FUNCTION : %s%s", m_szMethod, "() end");
  }

 private:
  const char* m_szMethod;
  bool m_bEnded = false;
};

using Detection = HRESULT (IImageRetouch3::*)(long, long, tagTaskInfo&);

// Runs one detection on a record of `eFunctionID` that `prepare` filled;
// null when the core refused it (its line printed).
template <class Prepare>
tagTaskInfo* Detect(IImageRetouch3* pCore, Detection call, long lImageID, long lBufferID, _FUNCTION_ID eFunctionID,
                    const char* szLine, Prepare prepare) {
  // The record is owned here until it is returned; after that Answer frees it. An allocation
  // failure gives the same null as a refusal, but prints no line.
  tagTaskInfo* record = new (std::nothrow) tagTaskInfo();
  if (!record) return nullptr;
  record->functionId = eFunctionID;
  record->effectVersion = EFFECT_VERSION_LATEST;
  // Runs after the function id and version are set and while the interpreter lock is still held.
  // The lambdas capture the caller's arguments by reference, which holds because they run before
  // this call returns.
  prepare(*record);
  HRESULT hr;
  {
    // The inner braces end the unlock as soon as the core returns, so the failure line and the
    // later Python building run with the interpreter lock held again.
    PyAutoUnlock unlock;
    hr = (pCore->*call)(lImageID, lBufferID, *record);
  }
  // Only negative codes count as a refusal. A positive success code such as S_FALSE still hands
  // the record on.
  if (hr < 0) {
    VX_ASSERT_LINE(szLine, hr);
    delete record;
    return nullptr;
  }
  return record;
}

void NoInputs(tagTaskInfo&) {}

// The result built from the record, which is then freed.
template <class Build>
PyObject* Answer(MethodTrace& trace, tagTaskInfo* record, Build build) {
  // Ends the trace before the null test, so the end line comes before the building of the answer
  // on the refused path too.
  trace.End();
  if (!record) return Absent();
  PyObject* result = build(*record);
  // Freed before the result is tested, so a failed build does not leak the record. The built value
  // must therefore hold copies and no pointer into the record.
  delete record;
  if (!result) {
    // None is a normal return value, and Python raises a SystemError when a call returns a value
    // with an exception still set. The pending error is dropped for that reason.
    PyErr_Clear();
    return Absent();
  }
  return result;
}

}  // namespace

PyObject* PyRetouchBridge::Detect_Redeye(long lImageID, long lBufferID, int nLeft, int nTop, int nRight, int nBottom) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  MethodTrace trace(__func__);
  tagTaskInfo* r = Detect(pCore, &IImageRetouch3::Detect_Redeye, lImageID, lBufferID,
                          FUNCTION_DETECT_RED_EYE, "m_pImageRetouch->Detect_Redeye(lImageID, lBufferID, trTaskInfo)",
                          [&](tagTaskInfo& t) {
                            CropRotateSetting& c = t.tagRedEyeDetectionSetting.cropRotateSetting;
                            c.fAngle = 0.0f;
                            c.nLeft = nLeft;
                            c.nTop = nTop;
                            // The script gives edges while the core takes a size. The subtraction
                            // is done in 64 bits because two extreme ints could overflow 32; the
                            // result is then narrowed. Left 100 and right 260 give a width of 160.
                            c.nWidth = int(int64_t(nRight) - nLeft);
                            c.nHeight = int(int64_t(nBottom) - nTop);
                          });
  return Answer(trace, r, [](tagTaskInfo& t) {
    // The request went in through the detection setting, but the answer is read from the recovery
    // setting of the same record. The tuple has no keys, so scripts depend on this order: inner
    // semi-axes, outer semi-axes, centre, confidence.
    const tagRedEyeRecoverySetting& s = t.tagRedEyeRecoverySetting;
    return Py_BuildValue("(iiiiiii)", s.nSemiMajor, s.nSemiMinor, s.nOuterSemiMajor, s.nOuterSemiMinor, s.nCx, s.nCy,
                         s.nConfidenceLevel);
  });
}

PyObject* PyRetouchBridge::Detect_CloneHeal(long lImageID, long lBufferID, int nX, int nY, int nRadius) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  MethodTrace trace(__func__);
  tagTaskInfo* r = Detect(pCore, &IImageRetouch3::Detect_CloneHeal, lImageID, lBufferID,
                          FUNCTION_DETECT_SPOT_REMOVE,
                          "m_pImageRetouch->Detect_CloneHeal(lImageID, lBufferID, trTaskInfo)", [&](tagTaskInfo& t) {
                            // Only the destination and radius are given. The source position,
                            // feather, opacity and style in the answer come from the record after
                            // the call.
                            t.tagSpotRemoveSetting.nDstX = nX;
                            t.tagSpotRemoveSetting.nDstY = nY;
                            t.tagSpotRemoveSetting.nRadius = nRadius;
                          });
  return Answer(trace, r, [](tagTaskInfo& t) {
    const tagSpotRemoveSetting& s = t.tagSpotRemoveSetting;
    // Destination and radius are read back from the record too, so the script sees the values as
    // the core left them, not its own arguments.
    return Py_BuildValue("{s:(ii), s:(ii), s:i, s:i, s:i, s:i}", STR_SPOT_SRC_XY, s.nSrcX, s.nSrcY, STR_SPOT_DST_XY,
                         s.nDstX, s.nDstY, STR_SPOT_RADIUS, s.nRadius, STR_SPOT_FEATHER, s.nFeather, STR_SPOT_OPACITY,
                         s.nOpacity, STR_SPOT_STYLE, s.nStyle);
  });
}

PyObject* PyRetouchBridge::Detect_AutoTone(long lImageID, long lBufferID) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  MethodTrace trace(__func__);
  tagTaskInfo* r = Detect(pCore, &IImageRetouch3::Detect_AutoTone, lImageID, lBufferID,
                          FUNCTION_DETECT_AUTO_TONE, "m_pImageRetouch->Detect_AutoTone(lImageID, lBufferID, trTaskInfo)",
                          NoInputs);
  return Answer(trace, r, [](tagTaskInfo& t) {
    const tagToneSetting& s = t.tagToneSetting;
    // Exposure is the one double, hence the single d. The arguments are variadic and get no type
    // check, so a field whose type changes needs its format letter changed with it.
    return Py_BuildValue("{s:d, s:i, s:i, s:i, s:i, s:i, s:i}", STR_TONE_EXPOSURE, s.dExposure, STR_TONE_BLACKS,
                         s.nBlacks, STR_TONE_RECOVERY, s.nRecovery, STR_TONE_FILLLIGHT, s.nFillLight,
                         STR_TONE_BRIGHTNESS, s.nBrightness, STR_TONE_CONTRAST, s.nContrast, STR_TONE_WHITES,
                         s.nWhites);
  });
}

PyObject* PyRetouchBridge::Detect_AutoDenoise(long lImageID, long lBufferID) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  MethodTrace trace(__func__);
  tagTaskInfo* r = Detect(pCore, &IImageRetouch3::Detect_AutoDenoise, lImageID, lBufferID,
                          FUNCTION_DETECT_AUTO_DENOISE,
                          "m_pImageRetouch->Detect_AutoDenoise(lImageID, lBufferID, trTaskInfo)", NoInputs);
  return Answer(trace, r, [](tagTaskInfo& t) {
    const tagDeNoiseSetting& s = t.tagDeNoiseSetting;
    // The outer keys are the integer effect ids and the inner keys are strings, so one detection
    // answers a separate settings dict for luma and for chroma noise.
    return Py_BuildValue("{i:{s:i, s:i, s:i}, i:{s:i, s:i}}", int(PY_SET_LUMA_NOISE), STR_LNOISE_AMOUNT, s.nLAmount,
                         STR_LNOISE_DETAIL, s.nLDetail, STR_LNOISE_CONTRAST, s.nLContrast, int(PY_SET_CHROMA_NOISE),
                         STR_CNOISE_AMOUNT, s.nCAmount, STR_CNOISE_DETAIL, s.nCDetail);
  });
}

PyObject* PyRetouchBridge::Detect_AutoWB(long lImageID, long lBufferID, int nTemperature, int nTint) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  MethodTrace trace(__func__);
  tagTaskInfo* r = Detect(pCore, &IImageRetouch3::Detect_AutoWB, lImageID, lBufferID,
                          FUNCTION_DETECT_AUTO_WB, "m_pImageRetouch->Detect_AutoWB(lImageID, lBufferID, trTaskInfo)",
                          [&](tagTaskInfo& t) {
                            // The white point goes in through its own two fields; the answer is
                            // read from nTemperature and nTint, which are different fields of the
                            // same setting.
                            t.tagWBSetting.nWhitePointTemperature = nTemperature;
                            t.tagWBSetting.nWhitePointTint = nTint;
                          });
  return Answer(trace, r, [](tagTaskInfo& t) {
    return Py_BuildValue("{s:i, s:i}", STR_WB_TEMPERATURE, t.tagWBSetting.nTemperature, STR_WB_TINT,
                         t.tagWBSetting.nTint);
  });
}

PyObject* PyRetouchBridge::Detect_AutoDefringe(long lImageID, long lBufferID) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  MethodTrace trace(__func__);
  tagTaskInfo* r = Detect(pCore, &IImageRetouch3::Detect_AutoDefringe, lImageID, lBufferID,
                          FUNCTION_DETECT_AUTO_DEFRINGE,
                          "m_pImageRetouch->Detect_AutoDefringe(lImageID, lBufferID, trTaskInfo)", NoInputs);
  return Answer(trace, r, [](tagTaskInfo& t) {
    return Py_BuildValue("{s:i, s:i}", STR_DEFRINGE_AMOUNT, t.tagDefringeSetting.nAmount, STR_DEFRINGE_HIGHLIGHT,
                         t.tagDefringeSetting.nHighLight);
  });
}

PyObject* PyRetouchBridge::GetWhitePointValue(double dX, double dY, double dZ) {
  RETOUCH_CORE_CALL();
  if (!pCore) return Absent();
  MethodTrace trace(__func__);
  const double xyz[3] = {dX, dY, dZ};
  double temperature = 0.0, tint = 0.0;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pCore->GetWhitePointValue(xyz, &temperature, &tint);
  }
  if (hr < 0) {
    VX_ASSERT_LINE("m_pImageRetouch->GetWhitePointValue( dXYZ, &dTemperature, &dTint )", hr);
    return Absent();
  }
  trace.End();
  // The casts cut towards zero and do not round: 5503.9 becomes 5503 and a tint of -2.7 becomes
  // -2.
  return Py_BuildValue("{s:i, s:i}", STR_WB_WPTEMPERATURE, int(temperature), STR_WB_WPTINT, int(tint));
}

CQELImageBuffer* PyRetouchBridge::GetOverUnderExposureImage(CQELImageBuffer* pBuffer, PyObject* pPyoOver,
                                                            PyObject* pPyoUnder, PyObject* pPyoParameter) {
  RETOUCH_CORE_CALL();
  if (!pCore || !pBuffer) return nullptr;
  MethodTrace trace(__func__);
  tagtOvUdExposureSetting setting;
  // Both colours start as black in 16-bit ROMM RGB. The tuples below supply only the three
  // components, so depth and colour space stay as set here.
  for (ColorSpace* c : {&setting.overColor, &setting.underColor}) {
    c->nR = c->nG = c->nB = 0;
    c->eColorDepth = COLOR_DEPTH_16BIT;
    c->eColorSpace = ROMMRGB_SPACE;
  }
  ReadTuple(pPyoOver, setting.overColor.nR, setting.overColor.nG, setting.overColor.nB);
  ReadTuple(pPyoUnder, setting.underColor.nR, setting.underColor.nG, setting.underColor.nB);
  // The lower threshold comes first in this tuple, although the colour arguments come in the order
  // over, under.
  ReadTuple(pPyoParameter, setting.nUnderThreshold, setting.nOverThreshold);
  // Everything read from Python objects is read by now. This is declared after the trace, so it is
  // destroyed first and the end line is printed with the interpreter lock held again.
  PyAutoUnlock unlock;
  const int type = pBuffer->GetAllocateType();
  const int width = int(pBuffer->GetWidth()), height = int(pBuffer->GetHeight());
  const int bpp = int(pBuffer->GetBytesPerPixel());
  if ((type == 0 || type == 1) && !m_fnTakesBytesPerPixel(uint32_t(bpp))) {
    VX_DLOG("Incorrect BPP - (%d)", bpp);
    return nullptr;
  }
  if (type == 0) {
    tagBufferData src;
    if (m_fnImageBufferToBufferDataByBPP(width, height, bpp, src) < 0) VX_DLOG("Incorrect BPP - (%d)", bpp);
    BufferLock<CQELImageBuffer> lock(pBuffer);
    src.pBuffer = lock.Data();
    // The same descriptor is source and destination, so the overlay is written into the script's
    // own pixels.
    const HRESULT hr = pCore->GetOvUdExpsrImage(src, src, setting);
    if (hr < 0) VX_ASSERT_LINE("m_pImageRetouch->GetOvUdExpsrImage(srcBuffer, srcBuffer, sOvUdExposureSetting)", hr);
  } else if (type == 1) {
    tagBufferDataChunk src;
    if (m_fnImageBufferToBufferDataChunkByBPP(width, height, bpp, src) < 0) VX_DLOG("Incorrect BPP - (%d)", bpp);
    BufferLock<CQELImageBuffer> lock(pBuffer);
    // A chunk buffer is described by a table of addresses instead of one pointer. The table is
    // filled while the lock is held, and the lock lasts until the core has returned.
    pBuffer->GetStrideTable(src.ppBuffer);
    const HRESULT hr = pCore->GetOvUdExpsrImageChunk(src, src, setting);
    if (hr < 0)
      VX_ASSERT_LINE("m_pImageRetouch->GetOvUdExpsrImageChunk(srcBuffer, srcBuffer, sOvUdExposureSetting)", hr);
  } else {
    VX_DLOG("unsupported buffer type(%d)", type);
  }
  // The answer is the argument itself: it carries a reference of the
  // script's own, as every buffer a call answers does, so that releasing it
  // gives back that one and never the caller's.
  pBuffer->AddRef();
  return pBuffer;
}
