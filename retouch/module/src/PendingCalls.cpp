// The mask-information, detection and query calls. Until they are built they
// give the answer of a call the core cannot serve: no object (None), false,
// or E_NOTIMPL; without the core, E_POINTER as every core call.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ModuleLog.h"
#include "PyRetouchBridge.h"

namespace {

PyObject* Absent() { Py_RETURN_NONE; }

}  // namespace

#define VX_ABSENT_OBJECT(signature) \
  PyObject* PyRetouchBridge::signature { return Absent(); }

#define VX_NOT_BUILT_CODE(signature)        \
  HRESULT PyRetouchBridge::signature {      \
    if (!m_pImageRetouch) {                 \
      VX_NULL_LINE("m_pImageRetouch");     \
      return E_POINTER;                     \
    }                                       \
    return E_NOTIMPL;                       \
  }

CQELImageBuffer* PyRetouchBridge::GetOverUnderExposureImage(CQELImageBuffer*, PyObject*, PyObject*, PyObject*) {
  return nullptr;
}

VX_ABSENT_OBJECT(Detect_Redeye(long, long, int, int, int, int))
VX_ABSENT_OBJECT(Detect_CloneHeal(long, long, int, int, int))
VX_ABSENT_OBJECT(Detect_AutoTone(long, long))
VX_ABSENT_OBJECT(Detect_AutoDenoise(long, long))
VX_ABSENT_OBJECT(Detect_AutoWB(long, long, int, int))
VX_ABSENT_OBJECT(Detect_AutoDefringe(long, long))
VX_ABSENT_OBJECT(GetWhitePointValue(double, double, double))
VX_ABSENT_OBJECT(Query_WBDropInfo(long, long, int, int, int, int))
VX_ABSENT_OBJECT(Query_TATMapInfo(long, long, int, int))
VX_ABSENT_OBJECT(Query_ToneTATMapInfo(long, long, int, int))
VX_ABSENT_OBJECT(Query_ToneMapInfo(PyObject*))
VX_ABSENT_OBJECT(Query_AutoCropInfo(int, int, int, int, int, int, int, PyObject*, PyObject*))
VX_ABSENT_OBJECT(Query_WarppedPointSetting(int, int, PyObject*, bool, PyObject*))
VX_ABSENT_OBJECT(Query_FinalFeaturePoints(long, long, int))
VX_ABSENT_OBJECT(Query_OriginalFeaturePoint(int, int, PyObject*, PyObject*, PyObject*, PyObject*))
VX_ABSENT_OBJECT(Mesh_QueryValidMeshPoint(long, PyObject*))
VX_ABSENT_OBJECT(Mesh_QueryMeshTable(long, PyObject*))
VX_ABSENT_OBJECT(Query_CropRotateSetting(long, long, PyObject*))

bool PyRetouchBridge::Mesh_IsEnableAddMeshPoint(long, PyObject*) { return false; }

VX_NOT_BUILT_CODE(Image_AddEffectInfo(long, long, long, PyObject*, BOOL, PyObject*))
VX_NOT_BUILT_CODE(Image_AddEffectInfoByBuffer(long, long, long, PyObject*, CQELImageBuffer*))
VX_NOT_BUILT_CODE(Image_ClearMaskEffectInfo(long, long, long, PyObject*))

// S_OK whatever the core answers, also for a buffer it does not know.
HRESULT PyRetouchBridge::Image_ClearAllEffectInfo(long lImageID, long lBufferID) {
  if (!m_pImageRetouch) {
    VX_NULL_LINE("m_pImageRetouch");
    return E_POINTER;
  }
  const HRESULT hr = m_pImageRetouch->Image_ClearAllEffectInfo(lImageID, lBufferID);
  if (hr < 0) VX_ASSERT_LINE("m_pImageRetouch->Image_ClearAllEffectInfo(lImageID, lBufferID)", hr);
  return S_OK;
}

bool PyRetouchBridge::Image_IsEffectModified(int*, int*, int, int*, int*, int) { return false; }
