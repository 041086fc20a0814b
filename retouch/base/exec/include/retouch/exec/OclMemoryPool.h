// The working memory of OpenCL renders: memory objects (a host block, with an
// OpenCL buffer over it for the OpenCL kind) taken for a tile and given back,
// smallest fitting free object first; and per-effect sub-pools of scratch
// device buffers.
//
// Counting: the pool holds one reference to each object it lists and a user
// one more, so a free object counts 1 and a taken one 2.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ocl/OclDevice.h"
#include "platform/VxResult.h"

struct MemoryPoolLists;

struct MemoryObj {
  int nSize = 0;
  // Recorded and compared on reuse; not applied to the host block.
  int nAlignment = 0;
  std::atomic<int> nRefCount{0};
  void* pHostMem = nullptr;
  cl_mem pClMemObj = nullptr;
  bool bAllowHostOnly = false;

  // Fills an empty object: a host block and, over it, a read-write OpenCL
  // buffer; with bAllowHostOnly the host block alone is enough.
  bool AllocateOclMemObj(int size, int alignment, bool allowHostOnly);
  // Drops one reference; at zero the buffer and block are freed and the
  // object deleted. Returns the count after the decrement.
  int Release();

  // The pool that lists the object, so that an object given back through
  // another owner's pool still returns to its own.
  std::weak_ptr<MemoryPoolLists> home;
};

struct MemInfo {
  int nMemType = 0;  // 0 host memory, 1 OpenCL memory
  int nSize = 0;
  int nAlignment = 0;
  int nCount = 0;
  bool bAllowHostOnly = false;
};

struct EffectMemPoolInfo {
  int nSize = 0;
  int num_pMemObj = 0;
  int nMaxMemObj = 5;
  cl_mem pMemObj[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};

  EffectMemPoolInfo() = default;
  ~EffectMemPoolInfo();
  EffectMemPoolInfo(const EffectMemPoolInfo&) = delete;
  EffectMemPoolInfo& operator=(const EffectMemPoolInfo&) = delete;
};

// Effect keys of the sub-pools.
constexpr int EFFECT_FILL_LIGHT = 1;

struct MemoryPoolLists {
  std::recursive_mutex m_mutex;
  std::vector<MemoryObj*> m_vecFreeMemObj;
  std::vector<MemoryObj*> m_vecUsedMemObj;
  std::vector<MemoryObj*> m_vecFreeOclMemObj;
  std::vector<MemoryObj*> m_vecUsedOclMemObj;
};

class CMemoryPool {
 public:
  CMemoryPool();
  ~CMemoryPool();
  CMemoryPool(const CMemoryPool&) = delete;
  CMemoryPool& operator=(const CMemoryPool&) = delete;

  // The take operations hand out an object and list it as taken even when
  // its memory could not be made (E_OUTOFMEMORY).
  HRESULT AllocateOclMemObj(MemoryObj*& pMemObj, int nSize, int nAlignment, bool bAllowHostOnly);
  HRESULT ReleaseOclMemObj(MemoryObj*& pMemObj);
  HRESULT AllocateMemObj(MemoryObj*& pMemObj, int nSize, int nAlignment);
  HRESULT ReleaseMemObj(MemoryObj*& pMemObj);

  HRESULT InitMemPool(const std::vector<MemInfo>& vecMemInfo);
  HRESULT FreeMemPool();

  HRESULT InitEffectMemPool(int nBufLen, int nEffect);
  cl_mem GetMemObjFromEffectMemPool(int nEffect, int nMemObjIdx);
  HRESULT ReleaseEffectMemPool();

  // For tests and diagnostics: sizes of the four lists (free host, taken
  // host, free OpenCL, taken OpenCL).
  std::vector<size_t> ListSizes() const;

 private:
  std::shared_ptr<MemoryPoolLists> m_lists;
  std::map<int, EffectMemPoolInfo> m_mapEffect2MemPool;
};
