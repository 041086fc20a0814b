// The metadata methods of PyCatalogStore.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <new>

#include "catalogue/AsyncQueries.h"
#include "catalogue/CatalogAnswers.h"
#include "catalogue/CatalogValues.h"
#include "catalogue/DBTaskImp.h"
#include "catalogue/PyCatalogStore.h"
#include "catalogue/CatalogScriptValues.h"

namespace {

// Adds entries to a dictionary in the order they are given.
class DictBuilder {
 public:
  // A failed PyDict_New is not tested here: the first Set notices the null pointer, and Take then
  // returns None.
  DictBuilder() : m_pDict(PyDict_New()) {}
  // Frees the dictionary unless Take has handed it out and left null behind.
  ~DictBuilder() { Py_XDECREF(m_pDict); }
  void Int(const char* szKey, int32_t value) { Set(szKey, PyLong_FromLong(value)); }
  void Text(const char* szKey, const std::wstring& value) { Set(szKey, NewUnicode(value)); }
  void Float(const char* szKey, float value) { Set(szKey, PyFloat_FromDouble(value)); }
  // The dictionary (a new reference), or None when one could not be made.
  PyObject* Take() {
    // After a failed entry the half-filled dictionary is not handed out. It stays in m_pDict, and
    // the destructor releases it.
    PyObject* pDict = m_bOk ? m_pDict : nullptr;
    if (!pDict) {
      PyErr_Clear();
      Py_RETURN_NONE;
    }
    // Gives up ownership, without which the destructor would release the caller's reference.
    m_pDict = nullptr;
    return pDict;
  }

 private:
  // Takes over the reference to pValue. The first failure turns m_bOk off for good, and the &&
  // chain then skips further insertions, but the value is still released each time.
  void Set(const char* szKey, PyObject* pValue) {
    m_bOk = m_bOk && m_pDict && pValue && PyDict_SetItemString(m_pDict, szKey, pValue) == 0;
    Py_XDECREF(pValue);
  }
  PyObject* m_pDict;
  bool m_bOk = true;
};

// The keys are the names scripts look up, so renaming a struct member must not change them. One
// entry that fails turns the whole group into None.
PyObject* FileDict(const FileMetadata& m) {
  DictBuilder d;
  d.Text("FileName", m.FileName);
  d.Text("RobustRepresentation", m.RobustRepresentation);
  d.Text("LastModifiedTime", m.LastModifiedTime);
  return d.Take();
}

PyObject* ImageDict(const ImageMetadata& m) {
  DictBuilder d;
  d.Text("CaptureTime", m.CaptureTime);
  d.Int("Orientation", m.Orientation);
  d.Text("PresetCommand", m.PresetCommand);
  d.Int("FileHeight", m.FileHeight);
  d.Int("FileWidth", m.FileWidth);
  d.Int("Colors", m.Colors);
  d.Int("RawSDKMode", m.RawSDKMode);
  d.Text("CopyName", m.CopyName);
  d.Text("FileType", m.FileType);
  d.Int("Angle", m.Angle);
  d.Int("Rating", m.Rating);
  d.Int("Pick", m.Pick);
  d.Text("Colorlabel", m.Colorlabel);
  d.Text("Verbose", m.Verbose);
  d.Int("MasterID", m.MasterID);
  d.Text("Temperature", m.Temperature);
  d.Text("RefreshModifiedTime", m.RefreshModifiedTime);
  d.Int("ShareTo", m.ShareTo);
  d.Int("ThumbOrientation", m.ThumbOrientation);
  d.Int("OriginalColorSpace", m.OriginalColorSpace);
  d.Int("SourceOrientation", m.SourceOrientation);
  d.Int("IsEditedCache", m.IsEditedCache);
  return d.Take();
}

// Three keys drop the prefix of their member: CameraModel, CameraSN and Lens. ExifCameraProfile
// and ExifCameraMaker keep theirs.
PyObject* ExifDict(const ExifMetadata& m) {
  DictBuilder d;
  d.Text("Aperture", m.Aperture);
  d.Text("CameraModel", m.ExifCameraModel);
  d.Text("CameraSN", m.ExifCameraSN);
  d.Int("DateDay", m.DateDay);
  d.Int("DateMonth", m.DateMonth);
  d.Int("DateYear", m.DateYear);
  d.Text("FlashFired", m.FlashFired);
  d.Text("FocalLength", m.FocalLength);
  d.Int("HasGPS", m.HasGPS);
  d.Int("IsoSpeedRating", m.IsoSpeedRating);
  d.Text("Lens", m.ExifLens);
  d.Text("ShutterSpeed", m.ShutterSpeed);
  d.Text("ExposureBias", m.ExposureBias);
  d.Text("ExposureTime", m.ExposureTime);
  d.Text("Fnumber", m.Fnumber);
  d.Text("MeteringMode", m.MeteringMode);
  d.Text("ExposureProg", m.ExposureProg);
  d.Text("SoftwareUsed", m.SoftwareUsed);
  d.Text("WhiteBalance", m.WhiteBalance);
  d.Int("FocusDistance", m.FocusDistance);
  d.Int("LensID", m.LensID);
  d.Int("FocalLengthIn35mm", m.FocalLengthIn35mm);
  d.Text("ExifCameraProfile", m.ExifCameraProfile);
  d.Text("ExifCameraMaker", m.ExifCameraMaker);
  d.Float("SensorFormatFactor", m.SensorFormatFactor);
  d.Int("Resolution", m.Resolution);
  d.Int("ResolutionUnit", m.ResolutionUnit);
  return d.Take();
}

PyObject* IptcDict(const IptcMetadata& m) {
  DictBuilder d;
  d.Text("Copyright", m.Copyright);
  d.Text("IptcCity", m.IptcCity);
  d.Int("CopyrightState", m.CopyrightState);
  d.Text("IptcCountry", m.IptcCountry);
  d.Text("IptcCreator", m.IptcCreator);
  d.Text("IptcJobIdentifier", m.IptcJobIdentifier);
  d.Text("IptcLocation", m.IptcLocation);
  d.Text("IptcState", m.IptcState);
  d.Text("IptcCategory", m.IptcCategory);
  d.Text("IptcOtherCategories", m.IptcOtherCategories);
  d.Text("IptcSource", m.IptcSource);
  d.Text("IptcStatusTitle", m.IptcStatusTitle);
  d.Text("IptcCredit", m.IptcCredit);
  d.Text("IptcDescriptionWriter", m.IptcDescriptionWriter);
  d.Text("IptcISOCountryCode", m.IptcISOCountryCode);
  d.Text("IptcCaption", m.IptcCaption);
  d.Text("IptcJobTitle", m.IptcJobTitle);
  d.Text("IptcInstruction", m.IptcInstruction);
  d.Text("IptcHeadLine", m.IptcHeadLine);
  d.Text("IptcDateCreated", m.IptcDateCreated);
  return d.Take();
}

// Driven by a table: index i selects both the key in XMPField and the text from XMPFieldText, so
// the two must keep the same order.
PyObject* XmpDict(const XMPMetadata& m) {
  DictBuilder d;
  for (size_t i = 0; i < XMPField.size(); ++i) {
    // A named string, so that the pointer from c_str stays valid during the Text call.
    const std::string key(XMPField[i].begin(), XMPField[i].end());
    d.Text(key.c_str(), XMPFieldText(m, i));
  }
  return d.Take();
}

// A dictionary argument of at least one entry as a new map; null otherwise.
mapObj* MapOfNonEmptyDict(PyObject* pDict, bool& bNoMemory) {
  // Null has two meanings: nothing to update, or no memory. bNoMemory separates them. It is only
  // ever set to true here, so one flag can serve several calls in a row.
  if (!pDict || !PyDict_CheckExact(pDict) || PyDict_Size(pDict) == 0) return nullptr;
  auto* pMap = new (std::nothrow) mapObj();
  if (!pMap) {
    bNoMemory = true;
    return nullptr;
  }
  PyCatalogStore::ParseMapPyObject(pDict, *pMap);
  return pMap;
}

// The common path of the four single-group updates, which differ in task name and operation. The
// map and the input are local, so the task must be done with them when RunTask returns. Returns 1
// if the task ran, otherwise 0.
int UpdateGroupMetadata(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, int nImageID,
                        PyObject* pValues) {
  PyCatalogStore::CallScope scope(pStore);
  if (!scope) return 0;
  std::unique_ptr<mapObj> map(new (std::nothrow) mapObj());
  if (!map) return 0;
  PyCatalogStore::ParseMapPyObject(pValues, *map);
  MetadataUpdateInput in(nImageID, map.get());
  DBTaskParam param{};
  param.pDB = pStore->TaskImp()->m_pDB;
  param.pInput = &in;
  return pStore->RunTask(szTask, pfnTask, param) ? 1 : 0;
}

// Declared ahead because the public methods that call it come before its body.
PyObject* ReadTextByImageIDs(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, PyObject* pImageIDs);

// Frees the input together with its three maps. A group that was not given is null, which delete
// accepts. Used for both the queued and the direct update.
void FreeMetadataExUpdate(void* pInput) {
  auto* pIn = static_cast<MetadataExUpdateInput*>(pInput);
  delete pIn->v2;
  delete pIn->v3;
  delete pIn->v4;
  delete pIn;
}

}  // namespace

int PyCatalogStore::UpdateExifMetadata(int nImageID, PyObject* pValues) {
  return UpdateGroupMetadata(this, "UpdateExifMetadata Task", &CDBTaskImp::UpdateExifMetadata, nImageID, pValues);
}

int PyCatalogStore::UpdateIptcMetadata(int nImageID, PyObject* pValues) {
  return UpdateGroupMetadata(this, "UpdateIptcMetadata Task", &CDBTaskImp::UpdateIptcMetadata, nImageID, pValues);
}

int PyCatalogStore::UpdateXMPMetadata(int nImageID, PyObject* pValues) {
  return UpdateGroupMetadata(this, "UpdateXMPMetadata Task", &CDBTaskImp::UpdateXMPMetadata, nImageID, pValues);
}

int PyCatalogStore::UpdateFileInfo(int nImageID, PyObject* pValues) {
  return UpdateGroupMetadata(this, "UpdateFileInfo Task", &CDBTaskImp::UpdateFileInfo, nImageID, pValues);
}

// Updates up to three groups in one task. A group that is null, empty or not exactly a dict is
// passed as null. With bSync the task runs before the method returns; otherwise it is queued and
// the result is that of QueueAsync.
int PyCatalogStore::UpdateMetadataEx(int nImageID, PyObject* pExif, PyObject* pIptc, PyObject* pXmp, bool bSync) {
  CallScope scope(this);
  if (!scope) return 0;
  bool bNoMemory = false;
  std::unique_ptr<mapObj> exif(MapOfNonEmptyDict(pExif, bNoMemory));
  std::unique_ptr<mapObj> iptc(MapOfNonEmptyDict(pIptc, bNoMemory));
  std::unique_ptr<mapObj> xmp(MapOfNonEmptyDict(pXmp, bNoMemory));
  // Checked after all three, so that a map that could not be allocated is not mistaken for a group
  // without changes.
  if (bNoMemory) return 0;
  std::unique_ptr<MetadataExUpdateInput> in(
      new (std::nothrow) MetadataExUpdateInput(nImageID, exif.get(), iptc.get(), xmp.get()));
  if (!in) return 0;
  // From here the input owns the maps. Releasing them earlier would leak them if its allocation
  // failed.
  exif.release();
  iptc.release();
  xmp.release();
  if (!bSync)
    return QueueAsync(this, "UpdateMetadataEx Task", &CDBTaskImp::UpdateMetadataEx, DB_TASK_PRIORITY_NORMAL,
                      DB_ASYNC_METADATA_UPDATE, 0, 0, in.release(), &FreeMetadataExUpdate);
  DBTaskParam param{};
  param.pDB = m_pTaskImp->m_pDB;
  param.pInput = in.get();
  const bool bRan = RunTask("UpdateMetadataEx Task", &CDBTaskImp::UpdateMetadataEx, param);
  // The unique_ptr alone would delete the input but not the maps behind its raw pointers, so the
  // full release is called by hand, whether or not the task succeeded.
  FreeMetadataExUpdate(in.release());
  return bRan ? 1 : 0;
}

// Returns a dictionary with one entry for each group the task left; nGroups is passed on to the
// task as it is. A group without a record has no key, whereas one whose dictionary could not be
// built is present with the value None.
PyObject* PyCatalogStore::GetMetadata(int nImageID, int nGroups) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  MetadataReadInput in(nImageID, nGroups);
  DBTaskParam param{};
  param.pDB = m_pTaskImp->m_pDB;
  param.pInput = &in;
  if (!RunTask("GetMetadata Task", &CDBTaskImp::GetMetadata, param)) Py_RETURN_NONE;
  // FreeMetadataSet is the deleter because the set points to separate group records.
  std::unique_ptr<MetadataSet, void (*)(MetadataSet*)> set(reinterpret_cast<MetadataSet*>(param.ulResult),
                                                           &FreeMetadataSet);
  if (!set) Py_RETURN_NONE;
  PyObject* pDict = PyDict_New();
  if (!pDict) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  // Takes over the reference to the value and releases it after the dictionary has taken its own.
  auto put = [&](const char* szKey, PyObject* pValue) {
    if (pValue) PyDict_SetItemString(pDict, szKey, pValue);
    Py_XDECREF(pValue);
  };
  if (set->v1) put("FileMetadata", FileDict(*set->v1));
  if (set->v2) put("ImageMetadata", ImageDict(*set->v2));
  if (set->v3) put("Exif", ExifDict(*set->v3));
  if (set->v4) put("Iptc", IptcDict(*set->v4));
  if (set->v5) put("XMP", XmpDict(*set->v5));
  return pDict;
}

PyObject* PyCatalogStore::GetMetadataEx(PyObject* pImageIDs, int nGroup, PyObject* pFieldIDs) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pImageIDs) || !IsNonEmptyList(pFieldIDs)) Py_RETURN_NONE;
  std::unique_ptr<std::vector<int32_t>> images(parsePyObj2Vector(pImageIDs));
  std::unique_ptr<std::vector<int32_t>> fields(parsePyObj2Vector(pFieldIDs));
  // Both lists must be readable; one alone gives None without running the task.
  if (!images || !fields) Py_RETURN_NONE;
  MetadataExReadInput in(images.get(), fields.get());
  DBTaskParam param{};
  param.pDB = m_pTaskImp->m_pDB;
  param.pInput = &in;
  // The group number travels in nFlags, not in the input.
  param.nFlags = nGroup;
  if (!RunTask("GetMetadataEx Task", &CDBTaskImp::GetMetadataEx, param)) Py_RETURN_NONE;
  // The image list is passed again, next to the result, so it must still be alive here.
  return parseMetadata(reinterpret_cast<mapMetadata*>(param.ulResult), images.get());
}

PyObject* PyCatalogStore::GetImageInfo(int nImageID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  vx_tuple<int32_t> in(nImageID);
  DBTaskParam param{};
  param.pDB = m_pTaskImp->m_pDB;
  param.pInput = &in;
  if (!RunTask("GetImageInfo Task", &CDBTaskImp::GetImageInfo, param)) Py_RETURN_NONE;
  std::unique_ptr<ImageInfoResult> result(reinterpret_cast<ImageInfoResult*>(param.ulResult));
  if (!result) Py_RETURN_NONE;
  // Taken over before the checks below, so the record is freed even when the name is empty.
  std::unique_ptr<ImageMetadata> record(result->v2);
  if (result->v1.empty() || !record) Py_RETURN_NONE;
  const ImageMetadata& m = *record;
  // A list of 16 values that scripts read by position, so the order is fixed: FileType is at index
  // 2, Rating at 6 and CopyName at 14. The format string and the arguments must change together. N
  // hands the new strings to the list.
  return Py_BuildValue("[NiNiiiiiNNNiiiNi]", NewUnicode(result->v1), m.Orientation, NewUnicode(m.FileType),
                       m.FileHeight, m.FileWidth, m.Angle, m.Rating, m.Pick, NewUnicode(m.Colorlabel),
                       NewUnicode(m.CaptureTime), NewUnicode(m.Verbose), m.MasterID, m.Colors, m.RawSDKMode,
                       NewUnicode(m.CopyName), m.SourceOrientation);
}

PyObject* PyCatalogStore::GetCameraModelByImageIDs(PyObject* pImageIDs) {
  return ReadTextByImageIDs(this, "GetCameraModelByImageIDs Task", &CDBTaskImp::GetCameraModelByImageIDs, pImageIDs);
}

PyObject* PyCatalogStore::GetCameraLensByImageIDs(PyObject* pImageIDs) {
  return ReadTextByImageIDs(this, "GetCameraLensByImageIDs Task", &CDBTaskImp::GetCameraLensByImageIDs, pImageIDs);
}

namespace {

// Returns {image id: text}. A missing scope, an empty list or a failed task gives {}, and so does
// a task that leaves no map.
PyObject* ReadTextByImageIDs(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, PyObject* pImageIDs) {
  PyCatalogStore::CallScope scope(pStore);
  if (!scope || !IsNonEmptyList(pImageIDs)) return PyDict_New();
  IDListInput in(parsePylst2Wstring(pImageIDs));
  DBTaskParam param{};
  param.pDB = pStore->TaskImp()->m_pDB;
  param.pInput = &in;
  if (!pStore->RunTask(szTask, pfnTask, param)) return PyDict_New();
  // Owns the map from here on, so it is freed on the early return as well.
  std::unique_ptr<IDTextMap> map(reinterpret_cast<IDTextMap*>(param.ulResult));
  PyObject* pDict = PyDict_New();
  if (!pDict || !map) return pDict;
  for (const auto& entry : *map) {
    PyObject* pKey = PyLong_FromLong(entry.first);
    PyObject* pValue = NewUnicode(entry.second);
    // The dictionary takes its own references; the two made in this pass are dropped below in
    // either case.
    if (pKey && pValue) PyDict_SetItem(pDict, pKey, pValue);
    Py_XDECREF(pKey);
    Py_XDECREF(pValue);
  }
  return pDict;
}

}  // namespace
