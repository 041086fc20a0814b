/* Test-only helpers of the title binding tests: holders of the opaque and
 * primitive types the engine functions take, over storage the kit owns for
 * the life of the process; zero-filled records of the classes scripts
 * cannot construct; the engines of the title modules (through the
 * factories each module exports) and a recording engine over one. */
%include "TitleBinding.i"
%include "TitleTypes.i"
%include "TitleRecords.i"
%include "TitleStringAttr2.i"

%{
#include <dlfcn.h>

#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

#include "KitRecordingManager.h"
#include "KitRecordingTitle.h"
#include "titles/IJexTitle3.h"

namespace {
std::deque<std::vector<unsigned char>>& KitBlocks() {
  static std::deque<std::vector<unsigned char>> s_blocks;
  return s_blocks;
}
/* n zero bytes (at least one value of T) the kit keeps. */
template <class T>
T* KitStore(size_t n = sizeof(T)) {
  auto& block = KitBlocks().emplace_back(n < sizeof(T) ? sizeof(T) : n, 0);
  return reinterpret_cast<T*>(block.data());
}
template <class T>
T* KitHolder(T value) {
  T* p = KitStore<T>();
  *p = value;
  return p;
}
PyObject* KitBytesOf(const void* p, int n) {
  if (!p || n < 0) Py_RETURN_NONE;
  return PyBytes_FromStringAndSize(static_cast<const char*>(p), n);
}
/* The engines the kit made, released by their modules at exit. */
struct KitEngines {
  std::vector<std::pair<IJex_Title2*, HRESULT (*)(IJex_Title2*)>> made;
  ~KitEngines() {
    for (auto& engine : made) engine.second(engine.first);
  }
};
IJex_Title2* KitFactory(const char* szModuleFile) {
  static KitEngines s_engines;
  void* pModule = szModuleFile ? dlopen(szModuleFile, RTLD_NOW | RTLD_NOLOAD) : nullptr;
  auto* pMake = pModule ? reinterpret_cast<IJex_Title2* (*)()>(dlsym(pModule, "GetTitleHost")) : nullptr;
  auto* pRelease = pModule ? reinterpret_cast<HRESULT (*)(IJex_Title2*)>(dlsym(pModule, "ReleaseTitleHost")) : nullptr;
  IJex_Title2* pTitle = pMake && pRelease ? pMake() : nullptr;
  if (pTitle) s_engines.made.emplace_back(pTitle, pRelease);
  if (pModule) dlclose(pModule);
  return pTitle;
}
std::deque<KitRecordingTitle>& KitRecorders() {
  static std::deque<KitRecordingTitle> s_recorders;
  return s_recorders;
}

/* A panorama title object that writes what each slot received to one log
 * and answers S_OK; it owns nothing, so freeing its storage alone ends it. */
std::vector<std::string>& KitTitle3Log() {
  static std::vector<std::string> s_log;
  return s_log;
}
template <class... A>
HRESULT KitNote3(const char* szFormat, A... args) {
  char line[256];
  std::snprintf(line, sizeof line, szFormat, args...);
  KitTitle3Log().emplace_back(line);
  return S_OK;
}
const char* KitIs(const void* p) { return p ? "set" : "null"; }
class KitRecordingTitle3 final : public IJex_Title3 {
 public:
  HRESULT SetPanoramaPlaneInfo(PTitlePanoramaPlaneInfo pInfo) override {
    return KitNote3("SetPanoramaPlaneInfo %s", KitIs(pInfo));
  }
  HRESULT GetPanoramaPlaneInfo(PTitlePanoramaPlaneInfo pInfo) override {
    return KitNote3("GetPanoramaPlaneInfo %s", KitIs(pInfo));
  }
  HRESULT UpdatePanoramaPlaneSrc(FLOAT value) override { return KitNote3("UpdatePanoramaPlaneSrc %.9g", value); }
  HRESULT GetCharacterPanoramaQuad(INT nString, INT nIndex, TitlePanoramaViewerInfo& viewer, PFloatQuad pQuad,
                                   BOOL bWithEffect) override {
    return KitNote3("GetCharacterPanoramaQuad %d %d %s %d", nString, nIndex, KitIs(pQuad), int(bWithEffect));
  }
  HRESULT GetLinePanoramaQuad(INT nString, INT nLine, TitlePanoramaViewerInfo& viewer, PFloatQuad pQuad) override {
    return KitNote3("GetLinePanoramaQuad %d %d %s", nString, nLine, KitIs(pQuad));
  }
  HRESULT GetMovePointPanoramaViewerInfo(FLOAT x, FLOAT y, TitlePanoramaViewerInfo& viewer, PFLOAT pX,
                                         PFLOAT pY) override {
    return KitNote3("GetMovePointPanoramaViewerInfo %.9g %.9g %s %s", x, y, KitIs(pX), KitIs(pY));
  }
  HRESULT SetUIStringAttr2(PStringAttr2 pAttr) override { return KitNote3("SetUIStringAttr2 %s", KitIs(pAttr)); }
  HRESULT ChangeToUIStringAttr2(INT nString) override { return KitNote3("ChangeToUIStringAttr2 %d", nString); }
  HRESULT GetCurrentStringAttr2(INT nString, PStringAttr2 pAttr) override {
    return KitNote3("GetCurrentStringAttr2 %d %s", nString, KitIs(pAttr));
  }
  HRESULT AddStringKeyframe2(UINT nString, FLOAT keyTime, PStringAttr2 pAttr, TitleKeyframeOption option,
                             TitleInterpolationMethod method, PTitleEase pEase) override {
    return KitNote3("AddStringKeyframe2 %u %.9g %s %d %d %s", nString, keyTime, KitIs(pAttr), int(option),
                    int(method), KitIs(pEase));
  }
  HRESULT GetStringKeyframe2(UINT nString, UINT nIndex, PFLOAT pKeyTime, PStringAttr2 pAttr,
                             TitleInterpolationMethod& method, TitleKeyframeOption option, PTitleEase pEase) override {
    return KitNote3("GetStringKeyframe2 %u %u %s %s %d %d %s", nString, nIndex, KitIs(pKeyTime), KitIs(pAttr),
                    int(method), int(option), KitIs(pEase));
  }
  HRESULT GetInterpolatedStringKeyframe2(UINT nString, FLOAT keyTime, PStringAttr2 pAttr,
                                         TitleKeyframeOption option) override {
    return KitNote3("GetInterpolatedStringKeyframe2 %u %.9g %s %d", nString, keyTime, KitIs(pAttr), int(option));
  }
  HRESULT Get2DTitleViewInfo(FLOAT x, FLOAT y, CTitle360PlaneView* pView) override {
    return KitNote3("Get2DTitleViewInfo %.9g %.9g %s", x, y, KitIs(pView));
  }
  HRESULT Get360Title2DPosition(CTitle360PlaneView& view, PFLOAT pX, PFLOAT pY) override {
    return KitNote3("Get360Title2DPosition %s %s", KitIs(pX), KitIs(pY));
  }
  HRESULT SetPanoramaPlaneVisible(BOOL bVisible) override {
    return KitNote3("SetPanoramaPlaneVisible %d", int(bVisible));
  }
  HRESULT GetStringQuadEx(Jex_ImageUtility::FPoint** ppPoints, INT nString, TitleFPointType* pKinds,
                          UINT uFlags) override {
    return KitNote3("GetStringQuadEx %s %d %s %u", KitIs(ppPoints), nString, KitIs(pKinds), uFlags);
  }
  HRESULT GetStringPanoramaQuad(Jex_ImageUtility::FPoint** ppPoints, BOOL** ppVisible, INT nString,
                                TitlePanoramaViewerInfo& viewer, TitleFPointType* pKinds, UINT uFlags) override {
    return KitNote3("GetStringPanoramaQuad %s %s %d %s %u", KitIs(ppPoints), KitIs(ppVisible), nString,
                    KitIs(pKinds), uFlags);
  }
};
static_assert(std::is_trivially_destructible<KitRecordingTitle3>::value, "freed as storage only");
}  // namespace

/* Recording interpolator managers, kept for the process. */
static std::deque<KitRecordingManager>& KitManagers() {
  static std::deque<KitRecordingManager> s_managers;
  return s_managers;
}
static KitRecordingManager* KitManagerOf(IInterpolatorManager* p) {
  for (auto& manager : KitManagers())
    if (&manager == p) return &manager;
  return nullptr;
}
static PyObject* KitStrings(const std::vector<std::string>& lines) {
  PyObject* pList = PyList_New(0);
  for (const auto& line : lines) {
    PyObject* pLine = PyUnicode_FromString(line.c_str());
    PyList_Append(pList, pLine);
    Py_XDECREF(pLine);
  }
  return pList;
}
/* A new recording manager. */
static IInterpolatorManager* KitInterpolatorManager() { return &KitManagers().emplace_back(); }
/* Its log since the last call. */
static PyObject* KitManagerLog(IInterpolatorManager* p) {
  KitRecordingManager* pManager = KitManagerOf(p);
  if (!pManager) return PyList_New(0);
  PyObject* pList = KitStrings(pManager->log);
  pManager->log.clear();
  return pList;
}
/* One clock time on its active list: the answers of CalValue in list order. */
static PyObject* KitManagerTick(IInterpolatorManager* p, DWORD now, bool bActive) {
  KitRecordingManager* pManager = KitManagerOf(p);
  PyObject* pList = PyList_New(0);
  if (!pManager) return pList;
  for (bool answer : pManager->Tick(now, bActive)) PyList_Append(pList, answer ? Py_True : Py_False);
  return pList;
}
/* How many interpolators the list holds. */
static int KitManagerListed(IInterpolatorManager* p) {
  KitRecordingManager* pManager = KitManagerOf(p);
  return pManager ? int(pManager->active.size()) : -1;
}
/* Takes an interpolator off the list before a script destroys it. */
static void KitManagerForget(IInterpolatorManager* p, IInterpolator* pInterpolator) {
  if (KitRecordingManager* pManager = KitManagerOf(p)) pManager->Forget(pInterpolator);
}
/* The interface address a capsule holds, 0 for anything else. */
static unsigned long long KitCapsuleAddress(PyObject* pCapsule) {
  if (!PyCapsule_CheckExact(pCapsule)) return 0;
  void* p = PyCapsule_GetPointer(pCapsule, PyCapsule_GetName(pCapsule));
  if (!p) PyErr_Clear();
  return reinterpret_cast<uintptr_t>(p);
}
/* The address a pointer object holds. */
static unsigned long long KitAddress(IInterpolator* p) { return reinterpret_cast<uintptr_t>(p); }

/* The engine of the loaded module file, made by its GetTitleHost; it lives
 * until the process ends. */
static IJex_Title2* KitTitleHost(const char* szModuleFile) { return KitFactory(szModuleFile); }
/* A recording engine over an engine of that module. */
static IJex_Title2* KitRecordingEngine(const char* szModuleFile) {
  IJex_Title2* pInner = KitFactory(szModuleFile);
  if (!pInner) return nullptr;
  return &KitRecorders().emplace_back(pInner);
}
/* The recording engine's log since the last call. */
static PyObject* KitTakeLog(IJex_Title2* pTitle) {
  PyObject* pList = PyList_New(0);
  for (auto& recorder : KitRecorders()) {
    if (&recorder != pTitle) continue;
    for (const auto& line : recorder.log) {
      PyObject* pLine = PyUnicode_FromString(line.c_str());
      PyList_Append(pList, pLine);
      Py_XDECREF(pLine);
    }
    recorder.log.clear();
  }
  return pList;
}

static PBYTE* KitBytes(int n) { return KitHolder<PBYTE>(n > 0 ? KitStore<BYTE>(size_t(n)) : nullptr); }
static PyObject* KitBytesRead(PBYTE* p, int n) { return KitBytesOf(p ? *p : nullptr, n); }
static PDWORD* KitPixels(int nBytes) {
  return KitHolder<PDWORD>(nBytes > 0 ? KitStore<DWORD>(size_t(nBytes)) : nullptr);
}
static PyObject* KitPixelsRead(PDWORD* p, int nBytes) { return KitBytesOf(p ? *p : nullptr, nBytes); }
static PVOID* KitVoid(int nBytes) { return KitHolder<PVOID>(nBytes > 0 ? KitStore<BYTE>(size_t(nBytes)) : nullptr); }
static unsigned long long KitVoidAddress(PVOID* p) { return p ? reinterpret_cast<uintptr_t>(*p) : 0; }
static PINT* KitIntPointer(INT value) { return KitHolder<PINT>(KitHolder<INT>(value)); }
static INT KitIntPointerRead(PINT* p) { return p && *p ? **p : -1; }
static PFLOAT* KitFloatPointer(FLOAT value) { return KitHolder<PFLOAT>(KitHolder<FLOAT>(value)); }
static DOUBLE KitFloatPointerRead(PFLOAT* p) { return p && *p ? **p : -1.0; }
static PCHAR* KitChars(const char* szText) {
  size_t n = szText ? std::strlen(szText) + 1 : 0;
  char* p = n ? KitStore<char>(n) : nullptr;
  if (p) std::memcpy(p, szText, n);
  return KitHolder<PCHAR>(p);
}
static LPRECT* KitRect() { return KitHolder<LPRECT>(KitStore<RECT>()); }
static S3DViewerDisType* KitDisType(INT value) { return KitHolder<S3DViewerDisType>(value); }
static int* KitInt(int value) { return KitHolder<int>(value); }
static int KitIntRead(int* p) { return p ? *p : -1; }
static float* KitFloat(float value) { return KitHolder<float>(value); }
static double KitFloatRead(float* p) { return p ? *p : -1.0; }
static double* KitDouble(double value) { return KitHolder<double>(value); }
static double KitDoubleRead(double* p) { return p ? *p : -1.0; }
static TitleInterpolationMethod* KitMethod(INT value) { return KitHolder(TitleInterpolationMethod(value)); }
static INT KitMethodRead(TitleInterpolationMethod* p) { return p ? INT(*p) : -1; }
/* A returned path text holder's text. */
static PyObject* KitPathText(LPCSTR* p) {
  if (!p || !*p) Py_RETURN_NONE;
  return PyUnicode_FromString(*p);
}

/* A recording panorama title object the script owns (delete_IJex_Title3
 * frees it), and the slots' log since the last call. */
static IJex_Title3* KitNewTitle3() { return new KitRecordingTitle3(); }
static PyObject* KitTakeLog3() {
  PyObject* pList = PyList_New(0);
  for (const auto& line : KitTitle3Log()) {
    PyObject* pLine = PyUnicode_FromString(line.c_str());
    PyList_Append(pList, pLine);
    Py_XDECREF(pLine);
  }
  KitTitle3Log().clear();
  return pList;
}
static Jex_ImageUtility::FPoint** KitPoints() { return KitStore<Jex_ImageUtility::FPoint*>(); }
static TitleFPointType* KitPointKinds() { return KitStore<TitleFPointType>(4 * sizeof(TitleFPointType)); }
static BOOL** KitFlagPointers() { return KitStore<BOOL*>(); }
static tagTitlePanoramaViewerInfo* KitNewViewerInfo() { return KitStore<tagTitlePanoramaViewerInfo>(); }
static tagTitlePanoramaPlaneInfo* KitNewPlaneInfo() { return KitStore<tagTitlePanoramaPlaneInfo>(); }
static TitleProgressInterpolationMethod* KitProgressMethods() { return KitStore<TitleProgressInterpolationMethod>(); }
static tagTitleAttr* KitNewTitleAttr() { return KitStore<tagTitleAttr>(); }
static tagCharAttr* KitNewCharAttr() { return KitStore<tagCharAttr>(); }
static tagParagraphAttr* KitNewParagraphAttr() { return KitStore<tagParagraphAttr>(); }
static tagTitleEase* KitNewTitleEase() { return KitStore<tagTitleEase>(); }
static tagStringAttr2* KitNewStringAttr2() { return KitStore<tagStringAttr2>(); }
static tagPathAttr* KitNewPathAttr() { return KitStore<tagPathAttr>(); }
%}

class IInterpolatorManager;
class IInterpolator;
IInterpolatorManager* KitInterpolatorManager();
PyObject* KitManagerLog(IInterpolatorManager* p);
PyObject* KitManagerTick(IInterpolatorManager* p, DWORD now, bool bActive);
int KitManagerListed(IInterpolatorManager* p);
void KitManagerForget(IInterpolatorManager* p, IInterpolator* pInterpolator);
unsigned long long KitCapsuleAddress(PyObject* pCapsule);
unsigned long long KitAddress(IInterpolator* p);
IJex_Title2* KitTitleHost(const char* szModuleFile);
IJex_Title2* KitRecordingEngine(const char* szModuleFile);
PyObject* KitTakeLog(IJex_Title2* pTitle);
PBYTE* KitBytes(int n);
PyObject* KitBytesRead(PBYTE* p, int n);
PDWORD* KitPixels(int nBytes);
PyObject* KitPixelsRead(PDWORD* p, int nBytes);
PVOID* KitVoid(int nBytes);
unsigned long long KitVoidAddress(PVOID* p);
PINT* KitIntPointer(INT value);
INT KitIntPointerRead(PINT* p);
PFLOAT* KitFloatPointer(FLOAT value);
DOUBLE KitFloatPointerRead(PFLOAT* p);
PCHAR* KitChars(const char* szText);
LPRECT* KitRect();
S3DViewerDisType* KitDisType(INT value);
int* KitInt(int value);
int KitIntRead(int* p);
float* KitFloat(float value);
double KitFloatRead(float* p);
double* KitDouble(double value);
double KitDoubleRead(double* p);
TitleInterpolationMethod* KitMethod(INT value);
INT KitMethodRead(TitleInterpolationMethod* p);
PyObject* KitPathText(LPCSTR* p);
%newobject KitNewTitle3;
IJex_Title3* KitNewTitle3();
PyObject* KitTakeLog3();
Jex_ImageUtility::FPoint** KitPoints();
TitleFPointType* KitPointKinds();
BOOL** KitFlagPointers();
TitlePanoramaViewerInfo* KitNewViewerInfo();
TitlePanoramaPlaneInfo* KitNewPlaneInfo();
TitleProgressInterpolationMethod* KitProgressMethods();
TitleAttr* KitNewTitleAttr();
CharAttr* KitNewCharAttr();
ParagraphAttr* KitNewParagraphAttr();
TitleEase* KitNewTitleEase();
StringAttr2* KitNewStringAttr2();
PathAttr* KitNewPathAttr();
