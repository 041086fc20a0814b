// What the tools over the panorama engine share beside the host image
// callbacks: their entry and end lines, the pixel rows an engine renders
// into, and handing a render to the script as a new buffer.
#pragma once

#include <cstdint>
#include <string>
#include <initializer_list>
#include <utility>
#include <vector>

#include "panorama/include/BurstShotRecords.h"
#include "panorama/include/CinemaGraphRecords.h"
#include "platform/VxInterfaceId.h"
#include "platform/VxResult.h"
#include "support/AssertLine.h"
#include "support/DebugLog.h"
#include "edittool/ToolHolders.h"
#include "support/PyCallback.h"

class CQELImageBuffer;
class IBufferAllocator;
class IPanorama;
class PyCallback;
typedef struct _object PyObject;

namespace edittool {

// "FUNCTION : <name>() entry" when made and "... () end" when it goes, in
// the debug log.
class FunctionLog {
 public:
  explicit FunctionLog(const char* szName);
  ~FunctionLog();
  FunctionLog(const FunctionLog&) = delete;
  FunctionLog& operator=(const FunctionLog&) = delete;

 private:
  const char* m_szName;
};

// Rows of `nHeight` x `nStride` bytes for a render, or null (a size that is
// not positive, or no memory).
unsigned char* NewRenderRows(int32_t nHeight, int32_t nStride);

// A new buffer from the allocator, locked, and its row table; null (the
// failure logged under the tool's name) when none was made. The caller
// unlocks it.
CQELImageBuffer* NewLockedBuffer(IBufferAllocator* pAllocator, int32_t nWidth, int32_t nHeight, uint32_t nBpp,
                                 int nAllocateType, const char* szTool, unsigned char**& ppRows);

// The bytes-per-pixel and format fields of the engine's render requests,
// which name them differently.
inline int32_t& ChannelsOf(Burst_Shot_Render_Data& r) { return r.bpp; }
inline int32_t& ChannelsOf(Burst_Shot_Gif_Render_Data& r) { return r.bpp; }
inline int32_t& ChannelsOf(Cinema_Graph_Render_Data& r) { return r.channel; }
inline int32_t& FormatOf(Burst_Shot_Render_Data& r) { return r.reserved; }
inline int32_t& FormatOf(Burst_Shot_Gif_Render_Data& r) { return r.reserved; }
inline int32_t& FormatOf(Cinema_Graph_Render_Data& r) { return r.fmt; }

// A render request sized from the engine's output record, with new rows
// for it; E_OUTOFMEMORY, `szNoMemory` logged, when there are none.
template <class Render, class Output>
HRESULT SizeRender(Render& render, const Output& output, const char* szNoMemory) {
  render.width = output.width;
  render.height = output.height;
  ChannelsOf(render) = output.bpp;
  render.stride = output.stride;
  FormatOf(render) = output.reserved;
  render.p_data = NewRenderRows(output.height, output.stride);
  if (render.p_data) return S_OK;
  dprintf("%s", szNoMemory);
  return E_OUTOFMEMORY;
}

// The pixels at `pData` (rows `nStride` bytes apart, `nChannels` bytes per
// pixel) as a new 4-byte-per-pixel buffer from the allocator (allocation
// type 1): 4 channels copied row by row, 3 channels with a fourth byte of
// 255, any other count not copied. Null (logged under the tool's name) when
// no buffer was made. The size must be positive.
CQELImageBuffer* NewBgraCopy(IBufferAllocator* pAllocator, int32_t nWidth, int32_t nHeight, int32_t nChannels,
                             int32_t nStride, const unsigned char* pData, const char* szTool);

// The render in `pData` as NewBgraCopy makes it. The rows are freed and
// `pData` cleared once handed out. Null, with a line naming the tool and
// its render target, without rows, with a size that is not positive,
// without an allocator or a buffer.
CQELImageBuffer* HandOutRender(IBufferAllocator* pAllocator, int32_t nWidth, int32_t nHeight, int32_t nChannels,
                               int32_t nStride, unsigned char*& pData, const char* szTool, const char* szTarget);

// One path of a script: the bytes of a bytes item or the UTF-8 of a str
// item, read whole. False for an item of another kind or a path holding a
// zero byte, which the engine would cut short. Requires the interpreter
// lock; leaves no script error behind.
bool ReadPath(PyObject* pItem, std::string& strPath);

// The paths of a script's list, each as ReadPath reads it. False (nothing read) for an item of another
// kind or a path holding a zero byte, which the engine would cut short.
// Requires the interpreter lock; a missing item is skipped.
bool ReadPathList(PyObject* pList, std::vector<std::string>& paths);

// Zero-terminated copies of `paths` in a new array, or null (nothing left
// behind) when memory runs out; FreePathArray frees `nCount` of them and
// clears the pointer.
char** NewPathArray(const std::vector<std::string>& paths);
void FreePathArray(char**& ppPaths, int32_t nCount);

// The engine object from the library's CreatePanoramaObject and its
// interface `iid`; an object made before whose interface was refused is
// asked again. E_NOTIMPL without the export.
HRESULT CreateEngineObject(void* hLib, const VxInterfaceId& iid, IPanorama*& pObject, void*& pInterface);
// ReleasePanoramaObject on the object, with the interpreter lock given up:
// the release joins the engine's worker, which may be waiting for the lock
// in a callback. E_NOTIMPL (nothing released) without the export; the
// pointer is cleared otherwise.
HRESULT ReleaseEngineObject(void* hLib, IPanorama*& pObject);

// A tool's engine object and its interface, made on first use; without the
// library `szNotLoaded` is logged and E_POINTER returned.
template <class Interface>
HRESULT LoadEngine(void* hLib, const VxInterfaceId& iid, IPanorama*& pObject, Interface*& pInterface,
                   const char* szNotLoaded) {
  if (pInterface) return S_OK;
  if (!hLib) {
    dprintf("%s", szNotLoaded);
    return E_POINTER;
  }
  void* pFound = nullptr;
  const HRESULT hr = CreateEngineObject(hLib, iid, pObject, pFound);
  pInterface = static_cast<Interface*>(pFound);
  return hr;
}

// Gives the engine object back (ReleaseEngineObject) and clears both
// pointers; without the library `szNotLoaded` is logged and E_POINTER
// returned, without the export nothing changes.
template <class Interface>
HRESULT GiveBackEngine(void* hLib, IPanorama*& pObject, Interface*& pInterface, const char* szNotLoaded) {
  if (!hLib) {
    dprintf("%s", szNotLoaded);
    return E_POINTER;
  }
  const HRESULT hr = ReleaseEngineObject(hLib, pObject);
  if (hr == E_NOTIMPL) return hr;
  pInterface = nullptr;
  pObject = nullptr;
  return hr;
}

// An engine slot called with the interpreter lock given up: the engine's
// slots that wait for a running stage, whose worker may be waiting for the
// lock in a callback. No script object is touched meanwhile.
template <class Engine, class Owner, class... Params, class... Args>
HRESULT CallUnlocked(Engine* pEngine, HRESULT (Owner::*pfnSlot)(Params...), Args&&... args) {
  PyAutoUnlock unlock;
  return (pEngine->*pfnSlot)(std::forward<Args>(args)...);
}

// Whether every holder of a tool is there (an allocation may have failed),
// and the callables stored into them in order.
bool HoldersPresent(std::initializer_list<PyCallback*> holders);
void StoreCallables(std::initializer_list<std::pair<PyCallback*, PyObject*>> callables);

// Leaves the calling operation with E_POINTER, and the null-pointer line
// naming the member, when the tool holds no engine interface `pEngine`.
#define EDITTOOL_NEEDS_ENGINE(pEngine)     \
  do {                                     \
    if (!(pEngine)) {                      \
      VxPrintNullPointer(#pEngine);        \
      return E_POINTER;                    \
    }                                      \
  } while (0)

// Deletes a tool's callable holders.
inline void DeleteHolders(std::initializer_list<PyCallback*> holders) {
  for (PyCallback* pHolder : holders) DeleteToolHolder(pHolder);
}

// The engine side of a production tool over the panorama engine (the burst
// shot, the cinemagraph): the tool's engine object and interface members,
// the interface's identifier and end of production, and the lines that
// name them. A tool makes one bound to its members where it needs it.
template <class Interface>
struct ProductionEngine {
  IPanorama*& pObject;
  Interface*& pEngine;
  const VxInterfaceId& iid;
  HRESULT (Interface::*pfnEndProduction)();
  const char* szEngine;            // the interface member's name
  const char* szLoadNotLoaded;     // the library-missing line of the load
  const char* szReleaseNotLoaded;  // and of the give-back

  HRESULT Load(void* hLib) const { return LoadEngine(hLib, iid, pObject, pEngine, szLoadNotLoaded); }
  HRESULT GiveBack(void* hLib) const { return GiveBackEngine(hLib, pObject, pEngine, szReleaseNotLoaded); }

  // The give-back of a tool that must hold the interface: E_POINTER, with
  // the null-pointer line, when it does not.
  HRESULT Release(void* hLib) const {
    if (!pEngine) {
      VxPrintNullPointer(szEngine);
      return E_POINTER;
    }
    return GiveBack(hLib);
  }

  // Ends a production left open (the engine keeps a pointer to the
  // production data until the production ends, so it ends before the data
  // goes) and gives the engine object back, silently when there is none.
  void EndAndGiveBack(void* hLib, bool bProductionOpen) const {
    if (pEngine && bProductionOpen) CallUnlocked(pEngine, pfnEndProduction);
    if (pObject) GiveBack(hLib);
  }

  // The tool's initialisation: E_FAIL when a holder is missing or no
  // interface was made (the null-pointer line), otherwise the callables
  // stored in their holders and the engine's initialisation slot called
  // with `args`, the interpreter lock given up.
  template <class Owner, class... Params, class... Args>
  HRESULT Initialize(void* hLib, std::initializer_list<std::pair<PyCallback*, PyObject*>> callables,
                     HRESULT (Owner::*pfnInitialize)(Params...), Args&&... args) const {
    for (const auto& held : callables)
      if (!held.first) return E_FAIL;
    Load(hLib);
    if (!pEngine) {
      VxPrintNullPointer(szEngine);
      return E_FAIL;
    }
    StoreCallables(callables);
    return CallUnlocked(pEngine, pfnInitialize, std::forward<Args>(args)...);
  }
};

// A tool's names for the codes of its notification or its progress stages:
// `szNames[code - nFirst]`, and the line for any other code ("%d" the code).
struct CodeNames {
  int32_t nFirst;
  const char* const* szNames;
  int32_t nCount;
  const char* szUnexpected;
};
// Whether `nCode` is one of the named codes.
inline bool NamesCode(const CodeNames& names, int32_t nCode) {
  return nCode >= names.nFirst && nCode - names.nFirst < names.nCount;
}
// Calls the notification callable with the code's name, or logs the code;
// takes the interpreter lock. A null holder calls nothing.
void NotifyByName(PyCallback* pCallable, int32_t nCode, const CodeNames& names);
// Calls the progress callable with the stage's name and the progress.
void ReportProgressByName(PyCallback* pCallable, int32_t nStage, float fProgress, const CodeNames& names);

}  // namespace edittool
