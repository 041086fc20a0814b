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
#include <vector>

#include "KitRecordingTitle.h"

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
IJex_Title2* KitFactory(const char* szModuleFile) {
  void* pModule = szModuleFile ? dlopen(szModuleFile, RTLD_NOW | RTLD_NOLOAD) : nullptr;
  auto* pMake = pModule ? reinterpret_cast<IJex_Title2* (*)()>(dlsym(pModule, "GetTitleHost")) : nullptr;
  IJex_Title2* pTitle = pMake ? pMake() : nullptr;
  if (pModule) dlclose(pModule);
  return pTitle;
}
std::deque<KitRecordingTitle>& KitRecorders() {
  static std::deque<KitRecordingTitle> s_recorders;
  return s_recorders;
}
}  // namespace

/* The engine of the loaded module file, made by its GetTitleHost; it lives
 * as long as the process. */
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

static tagTitleAttr* KitNewTitleAttr() { return KitStore<tagTitleAttr>(); }
static tagCharAttr* KitNewCharAttr() { return KitStore<tagCharAttr>(); }
static tagParagraphAttr* KitNewParagraphAttr() { return KitStore<tagParagraphAttr>(); }
static tagTitleEase* KitNewTitleEase() { return KitStore<tagTitleEase>(); }
static tagStringAttr2* KitNewStringAttr2() { return KitStore<tagStringAttr2>(); }
static tagPathAttr* KitNewPathAttr() { return KitStore<tagPathAttr>(); }
%}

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
TitleAttr* KitNewTitleAttr();
CharAttr* KitNewCharAttr();
ParagraphAttr* KitNewParagraphAttr();
TitleEase* KitNewTitleEase();
StringAttr2* KitNewStringAttr2();
PathAttr* KitNewPathAttr();
