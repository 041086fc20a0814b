// The query and mesh calls. Until they are built they give the answer
// of a call the core cannot serve: no object (None) or false.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ModuleLog.h"
#include "PyRetouchBridge.h"

namespace {

PyObject* Absent() { Py_RETURN_NONE; }

}  // namespace

#define VX_ABSENT_OBJECT(signature) \
  PyObject* PyRetouchBridge::signature { return Absent(); }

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

