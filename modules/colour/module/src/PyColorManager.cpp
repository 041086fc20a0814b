/*
 * Turns script dictionaries and the main display's ICC profile into colour profile records, and
 * converts buffers, regions and single pixels between them through a colour library opened at run
 * time. Script calls store a record and get back its index; a conversion takes that index, copies
 * the record under a mutex, gives up the interpreter lock and calls the library's manager. Buffer
 * conversions take the source profile from the source buffer itself and, on success, store the
 * target profile in the result. The constructor has to have found both library and manager, or
 * conversions refuse; teardown destroys the manager before closing the library.
 */
#include "PyColorManager.h"

#include <Python.h>

#include <algorithm>
#include <cstring>

#include "platform/DisplayProfile.h"
#include "buffers/BufferLock.h"
#include "buffers/QELImageBuffer.h"
#include "colour/ColorManagerPlugin.h"
#include "colour/FunctionLines.h"
#include "support/DebugLog.h"
#include "support/KThread.h"
#include "support/PyCallback.h"

using vxcolourlog::FunctionLines;

namespace {

// A script list's numbers as 64-bit floats; other items are skipped.
std::vector<double> NumbersOf(PyObject* list) {
  // A skipped item leaves no gap, so the result can be shorter than the list: nine items with one
  // text among them give eight numbers, and a caller that needs nine refuses them. Python's bool
  // is a kind of int, so True counts as 1.0.
  std::vector<double> out;
  const Py_ssize_t n = PyList_Size(list);
  for (Py_ssize_t i = 0; i < n; ++i) {
    // PyList_GetItem gives a borrowed reference, so nothing is released here.
    PyObject* item = PyList_GetItem(list, i);
    if (PyFloat_Check(item) || PyLong_Check(item)) {
      const double v = PyFloat_Check(item) ? PyFloat_AsDouble(item) : PyLong_AsDouble(item);
      if (PyErr_Occurred()) {
        PyErr_Clear();  // an integer too large for a double
        continue;
      }
      out.push_back(v);
    }
  }
  return out;
}

// A script text as a wide string; empty when it cannot be converted.
std::wstring WideOf(PyObject* text) {
  Py_ssize_t size = 0;
  // Asking for the size lets a text with zero characters inside come through whole; the string is
  // then built from that length, not up to the first zero.
  wchar_t* wide = PyUnicode_AsWideCharString(text, &size);
  if (!wide) {
    PyErr_Clear();
    return std::wstring();
  }
  std::wstring out(wide, static_cast<size_t>(size));
  // Python allocated this array, so its own allocator has to free it, after the copy is made.
  PyMem_Free(wide);
  return out;
}

// Gives a pointer into the map, or null when the key is absent. It is valid while the map lives,
// and unlike operator[] the search adds no entry.
template <class Map>
const typename Map::mapped_type* Find(const Map& map, const char* key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

PyColorManager::PyColorManager(bool bEnableOpenCL) {
  d_initEx("PyColorManager", L"PyColorManager");
  FunctionLines lines("PyColorManager::PyColorManager");
  std::string path = m_fnGetModulePath();
  // A processor level of 5 or more takes the SSE4 build, a lower one the SSE2 build.
  if (GetSSEInfo() < 5) {
    path += colourplugin::kSse2Path;
    dprintf("Load VxColorManagement optimized forSSE2");
  } else {
    path += colourplugin::kSse4Path;
    dprintf("Load VxColorManagement optimized for SSE4");
  }
  m_hColorLib = colourplugin::Open(path.c_str());
  if (m_hColorLib) {
    // The manager stays null when the library has no factory export or the factory gives none; the
    // conversions test for that before they call it.
    if (auto create = colourplugin::Factory(m_hColorLib)) m_pManager = create(bEnableOpenCL);
    if (m_pManager) dprintf("[funcCreateVxColorManager][OK]");
  } else {
    dprintf("[PyColorManager] cannot open %s", path.c_str());
  }
  // The allocator serves the region conversion, which makes its own result buffer. The other
  // conversions work without it.
  if (m_allocator)
    dprintf("Buffer Allocator has existed");
  else
    m_allocator.OpenFromModule();
}

PyColorManager::~PyColorManager() { Uninitialize(); }

// Ends the native side, from the destructor or on a script's call. With m_pManager null
// afterwards, conversions and the OpenCL switch answer with a refusal.
bool PyColorManager::Uninitialize() {
  FunctionLines lines("PyColorManager::Uninitialize");
  m_allocator.Reset();
  if (m_hColorLib) {
    auto destroy = colourplugin::Deleter(m_hColorLib);
    if (m_pManager && destroy) {
      // The manager's code lives in the library, so it has to be destroyed while the library is
      // still open.
      destroy(m_pManager);
      m_pManager = nullptr;
    }
    colourplugin::Close(m_hColorLib);
  }
  // A manager whose library had no deleting export is not used again.
  m_pManager = nullptr;
  return true;
}

int PyColorManager::CreateColorProfileContextByMonitorProfile() {
  FunctionLines lines("PyColorManager::CreateColorProfileContextByMonitorProfile");
  VxColorProfile profile;
  {
    // The display is read without the interpreter lock so that other script threads can run; the
    // braces end that before the record is stored.
    PyAutoUnlock unlock;
    // This call reports no failure: when the display profile cannot be read, the record keeps its
    // default values and is stored all the same.
    m_fnSetContextFieldByDevice(0, &profile);
  }
  return m_fnAddProfile(profile);
}

// The append and the size are taken under one lock, so two threads adding at once get different
// indices. The first record gets 0, the second 1, and since records are not removed an index stays
// good.
int PyColorManager::m_fnAddProfile(const VxColorProfile& profile) {
  std::lock_guard<std::mutex> hold(m_csProfiles);
  m_vecProfiles.push_back(profile);
  return static_cast<int>(m_vecProfiles.size() - 1);
}

// Gives a copy, not a pointer, because a later append may move the vector's storage while a
// conversion is still using the record.
bool PyColorManager::m_fnCopyProfile(unsigned int nIndex, VxColorProfile& out) const {
  std::lock_guard<std::mutex> hold(m_csProfiles);
  // The unsigned index needs no test for negative values: -1 taken as unsigned is 4294967295, past
  // the end of the list.
  if (nIndex >= m_vecProfiles.size()) return false;
  out = m_vecProfiles[nIndex];
  return true;
}

std::vector<VxColorProfile> PyColorManager::Profiles() const {
  std::lock_guard<std::mutex> hold(m_csProfiles);
  return m_vecProfiles;
}

// On both early returns the record is left as the caller passed it.
void PyColorManager::m_fnSetContextFieldByDevice(int nDevice, VxColorProfile* pProfile) {
  if (nDevice != 0) {
    dprintf("[m_fnSetContextFieldByDevice]no match device : %d", nDevice);
    return;
  }
  std::vector<uint8_t> icc;
  if (!vxdisplay::CopyMainDisplayICCProfile(icc)) {
    dprintf("[Failure] CGColorSpaceRef CAN NOT be obtained  !!! ");
    return;
  }
  FillProfileFromICC(icc, *pProfile);
}

HRESULT PyColorManager::m_fnSetContextFieldByProfilePath(const wchar_t*, VxColorProfile*) { return S_OK; }

// Sorts a dictionary's entries into one map for each value type. Keys have to be bytes, b"nIntent"
// and not "nIntent"; entries with other keys or value types are passed over. The caller must hold
// the interpreter lock, and the references PyDict_Next gives are borrowed.
void PyColorManager::m_fnParseMapPyObject(PyObject* pDict, mapObj& out) {
  if (!pDict || !PyDict_Check(pDict)) return;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  while (PyDict_Next(pDict, &pos, &key, &value)) {
    if (!PyBytes_Check(key)) continue;
    const std::string name(PyBytes_AsString(key), static_cast<size_t>(PyBytes_Size(key)));
    if (PyBool_Check(value)) {
      out.mapInt[name] = value == Py_True ? 1 : 0;
    } else if (PyLong_Check(value)) {
      int overflow = 0;
      // This form flags an integer too large for 64 bits in `overflow` and raises nothing, so no
      // script error is left behind. 2147483648 fits in 64 bits but fails the range test, and its
      // key then counts as absent.
      const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
      // A value beyond the 32-bit range is not a field value.
      if (!overflow && v >= INT32_MIN && v <= INT32_MAX) out.mapInt[name] = static_cast<int>(v);
    } else if (PyBytes_Check(value)) {
      out.mapString[name] = std::string(PyBytes_AsString(value), static_cast<size_t>(PyBytes_Size(value)));
    } else if (PyUnicode_Check(value)) {
      out.mapWString[name] = WideOf(value);
    } else if (PyFloat_Check(value)) {
      out.mapFloat[name] = static_cast<float>(PyFloat_AsDouble(value));
    } else if (PyList_Check(value)) {
      out.mapLstDouble[name] = NumbersOf(value);
    }
  }
}

// A refused dictionary answers -1, not 0: 0 is the index of the first
// stored record, so a script could not tell a refusal from that record and
// would convert with a profile it never made.
constexpr int kRefusedProfile = -1;

// Starts from a default record and overwrites the fields the dictionary gives. A number outside
// its range is ignored, so an nIntent of 4 leaves the default, while a matrix or white point of
// the wrong length refuses the whole dictionary. An empty dictionary stores a default record.
int PyColorManager::CreateBuiltInColorProfileContext(PyObject* pDict) {
  FunctionLines lines("PyColorManager::CreateBuiltInColorProfileContext");
  if (!pDict || pDict == Py_None) return kRefusedProfile;
  mapObj map;
  m_fnParseMapPyObject(pDict, map);
  VxColorProfile profile;
  if (const int* v = Find(map.mapInt, "nOrderType"))
    if (*v == 0 || *v == 1) profile.nOrderType = *v;
  if (const int* v = Find(map.mapInt, "nIntent"))
    if (*v >= 0 && *v <= 3) profile.nIntent = *v;
  if (const int* v = Find(map.mapInt, "bGamma")) profile.bGamma = *v != 0;
  if (const int* v = Find(map.mapInt, "nGammaDataType"))
    if (*v == 0 || *v == 1) profile.nGammaDataType = *v;
  // The lookup goes by type as well as name: a gamma has to be a script float, since an integer 2
  // is filed in mapInt and not found here.
  if (const float* v = Find(map.mapFloat, "fGammaR")) profile.fGammaR = *v;
  if (const float* v = Find(map.mapFloat, "fGammaG")) profile.fGammaG = *v;
  if (const float* v = Find(map.mapFloat, "fGammaB")) profile.fGammaB = *v;
  if (const auto* v = Find(map.mapLstDouble, "lstGammaR")) profile.lstGammaR = *v;
  if (const auto* v = Find(map.mapLstDouble, "lstGammaG")) profile.lstGammaG = *v;
  if (const auto* v = Find(map.mapLstDouble, "lstGammaB")) profile.lstGammaB = *v;
  if (const int* v = Find(map.mapInt, "nColorSpaceType"))
    if (*v >= 0 && *v <= 7) profile.nSpaceType = *v;
  if (const auto* v = Find(map.mapLstDouble, "lstColorSpaceMAT")) {
    // Refusing here comes before the record is stored, so no index is used up.
    if (v->size() != 9) return kRefusedProfile;
    // The nine numbers run row by row: item 5 goes to row 1, column 2.
    for (int i = 0; i < 9; ++i) profile.ColorMatrix[i / 3][i % 3] = (*v)[i];
  }
  if (const auto* v = Find(map.mapLstDouble, "lstWhitePoints")) {
    if (v->size() == 3) {
      profile.WhiteColorX = (*v)[0];
      profile.WhiteColorY = (*v)[1];
      profile.WhiteColorZ = (*v)[2];
    } else if (v->size() == 2) {
      profile.WhiteColorX = (*v)[0];
      profile.WhiteColorY = (*v)[1];
      // Two numbers are read as x and y of a chromaticity, whose three parts add up to 1: 0.3127
      // and 0.3290 give 0.3583.
      profile.WhiteColorZ = 1.0 - (*v)[0] - (*v)[1];
    } else {
      return kRefusedProfile;
    }
  }
  dprintf("[profile.nSpaceType]%d", profile.nSpaceType);
  return m_fnAddProfile(profile);
}

namespace {

// A context over a buffer's rows, laid out as the buffer is.
bool ContextOf(CQELImageBuffer* pBuffer, const VxColorProfile& profile, VxImageContext& ctx) {
  BYTE** ppRows = nullptr;
  pBuffer->GetStrideTable(ppRows);
  ctx.nHeight = pBuffer->GetHeight();
  ctx.nWidth = pBuffer->GetWidth();
  ctx.nBytesPerPixel = pBuffer->GetBytesPerPixel();
  // The stride counts pixel bytes without padding: 64 pixels of 4 bytes make 256.
  ctx.nStride = ctx.nWidth * ctx.nBytesPerPixel;
  ctx.ppRows = ppRows;
  ctx.profile = profile;
  return ppRows != nullptr;
}

}  // namespace

// Converts the whole of pSrc into pDst, which may be the same buffer, from the source's own
// profile to stored record nIndex.
bool PyColorManager::ApplyColorTransformEx(CQELImageBuffer* pSrc, CQELImageBuffer* pDst, unsigned int nIndex) {
  FunctionLines lines("PyColorManager::ApplyColorTransformEx");
  // From here to the return the interpreter lock is given up, so no Python call may be added
  // below.
  PyAutoUnlock unlock;
  VxColorProfile target;
  if (!pSrc || !pDst || !m_hColorLib || !m_pManager || !m_fnCopyProfile(nIndex, target)) return false;
  // The copying loop further down walks both buffers by the source's size, so a smaller
  // destination would be overrun.
  if (pSrc->GetWidth() != pDst->GetWidth() || pSrc->GetHeight() != pDst->GetHeight()) return false;
  // The library writes the destination with the source's pixel layout: the
  // two must agree, as 8-bit or 16-bit BGRA.
  const uint nBpp = pSrc->GetBytesPerPixel();
  if (nBpp != pDst->GetBytesPerPixel() || (nBpp != 4 && nBpp != 8)) return false;
  VxColorProfile source;
  if (!pSrc->CopyProfileContext(source)) return false;
  // Two conversions that share a buffer run one after the other: both
  // buffers are held, in one order whatever the call names them.
  const BufferPairLock<CQELImageBuffer> hold(pSrc, pDst);
  VxImageContext in, out;
  // Stays a failure when either buffer has no rows, and the library is then not called.
  HRESULT hr = E_POINTER;
  if (ContextOf(pSrc, source, in) && ContextOf(pDst, target, out))
    hr = m_pManager->ApplyColorTransform(&in, &out, false, false);
  // The library writes only the colour channels, and between spaces it takes
  // for equal (the same space and gamma switch, not a custom space) it
  // writes nothing. A destination of its own would keep the alpha it had
  // before the call, or all of its pixels: the source's alpha is copied
  // over, or between equal spaces the source's pixels.
  if ((hr >= 0) && pSrc != pDst && in.ppRows && out.ppRows) {
    const bool bEqual = target.nSpaceType == source.nSpaceType && target.bGamma == source.bGamma &&
                        source.nSpaceType != COLOR_SPACE_Custom;
    // One byte for 4-byte pixels, two for 8-byte ones.
    const size_t nChannel = nBpp / 4;
    for (uint i = 0; i < in.nHeight; ++i) {
      if (bEqual) {
        memcpy(out.ppRows[i], in.ppRows[i], size_t{in.nWidth} * nBpp);
        continue;
      }
      // Alpha is the fourth channel. With 8-byte pixels, pixel 2 has its alpha at byte 2 * 8 + 3 *
      // 2 = 22, two bytes long.
      for (size_t x = 0; x < in.nWidth; ++x)
        memcpy(out.ppRows[i] + x * nBpp + 3 * nChannel, in.ppRows[i] + x * nBpp + 3 * nChannel, nChannel);
    }
  }
  if ((hr >= 0)) {
    // The pixels are now in the target space, so a later conversion from pDst must start from this
    // profile. After a failure the old one stays.
    pDst->SetProfileContext(&target);
    tagRawSrcInfo raw;
    if (pSrc->CopyRawSrcInfo(raw)) pDst->SetRawSrcInfo(&raw);
  }
  return (hr >= 0);
}

// Makes a new buffer with the region's pixels, still in the source's colours. The caller must have
// checked that the region lies inside the source, as the row copy does not, and owns the buffer
// returned.
CQELImageBuffer* PyColorManager::m_fnCreateROIImageBuffer(CQELImageBuffer* pSrc, UINT x, UINT y, UINT nWidth,
                                                          UINT nHeight) {
  if (pSrc->GetAllocateType() == 2) {
    dprintf("Planar does not support to create roi");
    return nullptr;
  }
  const uint nBpp = pSrc->GetBytesPerPixel();
  CQELImageBuffer* pNew = nullptr;
  const HRESULT hr = m_allocator ? m_allocator->allocateImageBuffer(pNew, nWidth, nHeight, nBpp,
                                                                    pSrc->GetAllocateType())
                                 : E_POINTER;
  if ((hr < 0) || !pNew) {
    dprintf("[m_fnCreateROIImageBuffer][FAIL] allocateImageBuffer, HR = %x", static_cast<unsigned>(hr));
    return nullptr;
  }
  void* pData = nullptr;
  uint w = 0, h = 0;
  // Both locks are taken for the copy; the pointer and sizes they give are not used, because the
  // rows come from the stride tables.
  pSrc->Lock(pData, w, h);
  pNew->Lock(pData, w, h);
  pNew->CopyRecordsFrom(pSrc);
  BYTE** ppSrc = nullptr;
  BYTE** ppNew = nullptr;
  pSrc->GetStrideTable(ppSrc);
  pNew->GetStrideTable(ppNew);
  if (ppSrc && ppNew && nBpp != 0)
    for (UINT i = 0; i < nHeight; ++i)
      memcpy(ppNew[i], ppSrc[y + i] + size_t{x} * nBpp, size_t{nWidth} * nBpp);
  pNew->Unlock();
  pSrc->Unlock();
  return pNew;
}

// Copies the region into a new buffer and converts it there, leaving the source's pixels as they
// are. The caller gets the buffer to release, or null.
CQELImageBuffer* PyColorManager::ApplyColorTransformROI(CQELImageBuffer* pSrc, UINT x, UINT y, UINT nWidth,
                                                        UINT nHeight, unsigned int nIndex) {
  FunctionLines lines("PyColorManager::ApplyColorTransformROI");
  PyAutoUnlock unlock;
  VxColorProfile target;
  if (!pSrc || !m_hColorLib || !m_pManager || !m_fnCopyProfile(nIndex, target)) return nullptr;
  // The sums are made in 64 bits: x = 4294967295 with a width of 2 would wrap to 1 in 32 bits and
  // pass.
  if (uint64_t{x} + nWidth > pSrc->GetWidth() || uint64_t{y} + nHeight > pSrc->GetHeight()) return nullptr;
  CQELImageBuffer* pNew = m_fnCreateROIImageBuffer(pSrc, x, y, nWidth, nHeight);
  if (!pNew) return nullptr;
  void* pData = nullptr;
  uint w = 0, h = 0;
  // The helper gave up its locks on return, so both buffers are locked again for the conversion.
  pSrc->Lock(pData, w, h);
  pNew->Lock(pData, w, h);
  VxImageContext in, out;
  HRESULT hr = E_FAIL;
  VxColorProfile source;
  // Both contexts lie over the new buffer's rows, so the conversion runs in place. The region's
  // alpha is already there from the copy and needs no step of its own.
  if (m_hColorLib && pSrc->CopyProfileContext(source) && ContextOf(pNew, source, in) &&
      ContextOf(pNew, target, out))
    hr = m_pManager->ApplyColorTransform(&in, &out, false, false);
  if ((hr >= 0)) {
    pNew->SetProfileContext(&target);
    tagRawSrcInfo raw;
    if (pSrc->CopyRawSrcInfo(raw)) pNew->SetRawSrcInfo(&raw);
  }
  pSrc->Unlock();
  pNew->Unlock();
  if ((hr < 0)) {
    // The caller sees just null, so the new buffer has to be released here.
    pNew->Release();
    return nullptr;
  }
  return pNew;
}

// Converts one colour between two stored records, with no buffer involved.
PyObject* PyColorManager::ApplyPixelColorTransform(int nRed, int nGreen, int nBlue, unsigned int nSrcIndex,
                                                   unsigned int nDstIndex) {
  FunctionLines lines("PyColorManager::ApplyPixelColorTransform");
  VxColorProfile source, target;
  if (!m_hColorLib || !m_pManager || !m_fnCopyProfile(nSrcIndex, source) || !m_fnCopyProfile(nDstIndex, target))
    return nullptr;
  // Channel values are 16-bit: a negative one is taken as 0.
  const VxPixel in{static_cast<uint32_t>(std::max(nRed, 0)), static_cast<uint32_t>(std::max(nGreen, 0)),
                   static_cast<uint32_t>(std::max(nBlue, 0))};
  VxPixel out;
  HRESULT hr;
  {
    // The lock is given up for the library call alone, since building the answer below needs the
    // interpreter again.
    PyAutoUnlock unlock;
    hr = m_pManager->ApplyPixelColorTransform(&in, &source, &out, &target);
  }
  if ((hr < 0)) return nullptr;
  return Py_BuildValue("{s:I,s:I,s:I}", "R", out.nRed, "G", out.nGreen, "B", out.nBlue);
}

PyObject* PyColorManager::EnumPrinterColorProfiles() { return PyList_New(0); }

PyObject* PyColorManager::EnumMonitorCustomColorProfileInfo() { return nullptr; }

bool PyColorManager::ConfigOpenCLCapability(bool bEnable) {
  FunctionLines lines("PyColorManager::ConfigOpenCLCapability");
  if (!m_pManager) return false;
  PyAutoUnlock unlock;
  // A failing HRESULT is negative, so a refused switch answers false.
  return m_pManager->SetEnableOpenCL(bEnable) >= 0;
}
