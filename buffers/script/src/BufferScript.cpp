#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "buffers/BufferScript.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

#include "buffers/ImageBuffer.h"

namespace {

// The blocks `aligned_malloc` made and nobody freed yet. One registry serves
// the whole process, so that a block made through one module may be freed
// through another: the first carrier to need it publishes it as a capsule
// on a runtime module of its own, as the wrapper runtime shares its type
// table. It lives until the process ends.
struct AlignedBlocks {
  std::mutex mutex;
  std::unordered_set<void*> blocks;
};

constexpr char kRuntimeModule[] = "vx_bufferscript_runtime";
constexpr char kCapsuleName[] = "vx_bufferscript_runtime.aligned_blocks";

// Requires the interpreter lock; null (with no error left pending) only when
// the interpreter itself is out of memory.
AlignedBlocks* Registry() {
  static AlignedBlocks* s_pRegistry = nullptr;
  if (s_pRegistry) return s_pRegistry;
  PyObject* pModule = PyImport_AddModule(kRuntimeModule);  // borrowed
  if (!pModule) {
    PyErr_Clear();
    return nullptr;
  }
  PyObject* pCapsule = PyObject_GetAttrString(pModule, "aligned_blocks");
  if (!pCapsule) {
    PyErr_Clear();
    AlignedBlocks* pNew = new (std::nothrow) AlignedBlocks();
    pCapsule = pNew ? PyCapsule_New(pNew, kCapsuleName, nullptr) : nullptr;
    if (!pCapsule || PyObject_SetAttrString(pModule, "aligned_blocks", pCapsule) != 0) {
      PyErr_Clear();
      Py_XDECREF(pCapsule);
      delete pNew;
      return nullptr;
    }
  }
  s_pRegistry = static_cast<AlignedBlocks*>(PyCapsule_GetPointer(pCapsule, kCapsuleName));
  if (!s_pRegistry) PyErr_Clear();
  Py_DECREF(pCapsule);
  return s_pRegistry;
}

}  // namespace

IEncodeBuffer* VxScriptCreateEncodeBuffer(unsigned int nSize) { return CreateEncodeBuffer(nSize); }

IImageBuffer* CreateImageBuffer(unsigned int nWidth, unsigned int nHeight,
                                unsigned int nBytesPerPixel) {
  CImageBuffer* pBuffer = new (std::nothrow) CImageBuffer();
  if (pBuffer && !pBuffer->Allocate(nWidth, nHeight, nBytesPerPixel)) {
    pBuffer->Release();
    pBuffer = nullptr;
  }
  return pBuffer;
}

void* VxScriptAlignedMalloc(int nSize, int nAlignment) {
  AlignedBlocks* pRegistry = Registry();
  // posix_memalign's own rule, checked first: some allocators treat a bad
  // alignment as a fatal error rather than a result.
  const size_t nAlign = nAlignment > 0 ? size_t(nAlignment) : 0;
  if (!pRegistry || nSize < 0 || nAlign == 0 || (nAlign & (nAlign - 1)) != 0 ||
      nAlign % sizeof(void*) != 0)
    return nullptr;
  void* pBlock = nullptr;
  if (posix_memalign(&pBlock, nAlign, size_t(nSize)) != 0 || !pBlock) return nullptr;
  try {
    std::lock_guard<std::mutex> lock(pRegistry->mutex);
    pRegistry->blocks.insert(pBlock);
  } catch (const std::bad_alloc&) {
    std::free(pBlock);
    return nullptr;
  }
  return pBlock;
}

bool VxScriptAlignedFree(void* pBlock) {
  if (!pBlock) return true;
  AlignedBlocks* pRegistry = Registry();
  if (!pRegistry) return false;
  {
    std::lock_guard<std::mutex> lock(pRegistry->mutex);
    if (pRegistry->blocks.erase(pBlock) == 0) return false;
  }
  std::free(pBlock);
  return true;
}
