#include "retouch/exec/OclMemoryPool.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "ocl/OclBuffer.h"
#include "imaging/common/RetouchDebug.h"

namespace {

// Best fit: the smallest free object of that alignment and flag that holds
// the size; the earliest wins a tie. Removed from the list when found.
MemoryObj* TakeBestFit(std::vector<MemoryObj*>& list, int size, int alignment, bool allowHostOnly) {
  auto best = list.end();
  for (auto it = list.begin(); it != list.end(); ++it) {
    MemoryObj* obj = *it;
    if (obj->nAlignment != alignment || obj->bAllowHostOnly != allowHostOnly || obj->nSize < size)
      continue;
    if (best == list.end() || obj->nSize < (*best)->nSize) best = it;
  }
  if (best == list.end()) return nullptr;
  MemoryObj* obj = *best;
  list.erase(best);
  return obj;
}

void DropAll(MemoryPoolLists& lists, std::vector<MemoryObj*>& list) {
  std::lock_guard<std::recursive_mutex> lock(lists.m_mutex);
  std::vector<MemoryObj*> objects;
  objects.swap(list);
  for (MemoryObj* obj : objects) obj->Release();
}

// Gives an object back to the lists that hold it; an object they no longer
// list (emptied meanwhile) loses its last reference.
void GiveBack(MemoryPoolLists& lists, std::vector<MemoryObj*>& used, std::vector<MemoryObj*>& free,
              MemoryObj* obj) {
  std::lock_guard<std::recursive_mutex> lock(lists.m_mutex);
  auto it = std::find(used.begin(), used.end(), obj);
  if (it != used.end())
    used.erase(it);
  else if (std::find(free.begin(), free.end(), obj) != free.end())
    return;  // given back twice: the pool's own reference stays
  if (obj->Release() > 0) free.push_back(obj);
}

}  // namespace

bool MemoryObj::AllocateOclMemObj(int size, int alignment, bool allowHostOnly) {
  if (pHostMem || pClMemObj || size < 0) return false;
  nSize = size;
  nAlignment = alignment;
  bAllowHostOnly = allowHostOnly;
  pHostMem = malloc(static_cast<size_t>(size) ? static_cast<size_t>(size) : 1);
  if (pHostMem)
    pClMemObj = ocl::oclBuf::create(static_cast<uint8_t*>(pHostMem), static_cast<cl_uint>(size),
                                    CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
  if (pHostMem && (pClMemObj || allowHostOnly)) {
    nRefCount = 1;
    return true;
  }
  if (pClMemObj) clReleaseMemObject(pClMemObj);
  free(pHostMem);
  pClMemObj = nullptr;
  pHostMem = nullptr;
  return false;
}

int MemoryObj::Release() {
  const int left = --nRefCount;
  if (left == 0) {
    if (pClMemObj) clReleaseMemObject(pClMemObj);
    free(pHostMem);
    delete this;
  }
  return left;
}

EffectMemPoolInfo::~EffectMemPoolInfo() {
  for (cl_mem& mem : pMemObj)
    if (mem) clReleaseMemObject(mem);
}

CMemoryPool::CMemoryPool() : m_lists(std::make_shared<MemoryPoolLists>()) {}

CMemoryPool::~CMemoryPool() {
  FreeMemPool();
  ReleaseEffectMemPool();
}

namespace {

using ObjectList = std::vector<MemoryObj*> MemoryPoolLists::*;

// A host-memory object: its block from the C allocator, count 1.
bool FillHostObject(MemoryObj& obj, int size, int alignment) {
  obj.nSize = size;
  obj.nAlignment = alignment;
  obj.pHostMem = size >= 0 ? malloc(size ? static_cast<size_t>(size) : 1) : nullptr;
  if (!obj.pHostMem) return false;
  obj.nRefCount = 1;
  return true;
}

// The best fit from the free list or a new object made by `fill`; either way
// listed as taken and handed out with the user's reference, also when its
// memory could not be made.
template <typename Fill>
HRESULT Take(const std::shared_ptr<MemoryPoolLists>& lists, ObjectList freeList, ObjectList usedList,
             int size, int alignment, bool allowHostOnly, MemoryObj*& pMemObj, Fill fill) {
  std::lock_guard<std::recursive_mutex> lock(lists->m_mutex);
  HRESULT hr = S_OK;
  MemoryObj* obj = TakeBestFit((*lists).*freeList, size, alignment, allowHostOnly);
  if (!obj) {
    obj = new (std::nothrow) MemoryObj;
    if (!obj) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pMemObj is nullptr!");
      return E_OUTOFMEMORY;
    }
    obj->home = lists;
    if (!fill(*obj)) hr = E_OUTOFMEMORY;
  }
  ((*lists).*usedList).push_back(obj);
  ++obj->nRefCount;
  pMemObj = obj;
  return hr;
}

// Gives an object back to the pool it came from, whichever pool it is handed
// to; when that pool is gone the user's reference was the last.
HRESULT GiveBackHome(MemoryObj* obj, ObjectList usedList, ObjectList freeList) {
  if (!obj) return S_OK;
  std::shared_ptr<MemoryPoolLists> home = obj->home.lock();
  if (home)
    GiveBack(*home, (*home).*usedList, (*home).*freeList, obj);
  else
    obj->Release();
  return S_OK;
}

}  // namespace

HRESULT CMemoryPool::AllocateOclMemObj(MemoryObj*& pMemObj, int nSize, int nAlignment,
                                       bool bAllowHostOnly) {
  return Take(m_lists, &MemoryPoolLists::m_vecFreeOclMemObj, &MemoryPoolLists::m_vecUsedOclMemObj,
              nSize, nAlignment, bAllowHostOnly, pMemObj, [&](MemoryObj& obj) {
                return obj.AllocateOclMemObj(nSize, nAlignment, bAllowHostOnly);
              });
}

HRESULT CMemoryPool::AllocateMemObj(MemoryObj*& pMemObj, int nSize, int nAlignment) {
  return Take(m_lists, &MemoryPoolLists::m_vecFreeMemObj, &MemoryPoolLists::m_vecUsedMemObj, nSize,
              nAlignment, false, pMemObj,
              [&](MemoryObj& obj) { return FillHostObject(obj, nSize, nAlignment); });
}

HRESULT CMemoryPool::ReleaseOclMemObj(MemoryObj*& pMemObj) {
  return GiveBackHome(pMemObj, &MemoryPoolLists::m_vecUsedOclMemObj,
                      &MemoryPoolLists::m_vecFreeOclMemObj);
}

HRESULT CMemoryPool::ReleaseMemObj(MemoryObj*& pMemObj) {
  return GiveBackHome(pMemObj, &MemoryPoolLists::m_vecUsedMemObj, &MemoryPoolLists::m_vecFreeMemObj);
}

HRESULT CMemoryPool::InitMemPool(const std::vector<MemInfo>& vecMemInfo) {
  MemoryPoolLists& lists = *m_lists;
  // The free lists grown here are the ones the take and give-back operations
  // change under this lock from the owner's tile threads; grown without it, a
  // give-back of a threaded render still finishing would race the append.
  std::lock_guard<std::recursive_mutex> lock(lists.m_mutex);
  for (const MemInfo& info : vecMemInfo) {
    if (info.nMemType != 0 && info.nMemType != 1) {
      DebugMsg("[CMemoryPool] InitMemPool() not support mem type(%d)", info.nMemType);
      continue;
    }
    for (int i = 0; i < info.nCount; ++i) {
      std::unique_ptr<MemoryObj> obj(new (std::nothrow) MemoryObj);
      if (!obj) return E_OUTOFMEMORY;
      obj->home = m_lists;
      if (info.nMemType == 0) {
        if (!FillHostObject(*obj, info.nSize, info.nAlignment)) return E_OUTOFMEMORY;
        lists.m_vecFreeMemObj.push_back(obj.release());
      } else {
        if (!obj->AllocateOclMemObj(info.nSize, info.nAlignment, info.bAllowHostOnly))
          return E_OUTOFMEMORY;
        lists.m_vecFreeOclMemObj.push_back(obj.release());
      }
    }
  }
  return S_OK;
}

HRESULT CMemoryPool::FreeMemPool() {
  MemoryPoolLists& lists = *m_lists;
  DropAll(lists, lists.m_vecFreeMemObj);
  DropAll(lists, lists.m_vecUsedMemObj);
  DropAll(lists, lists.m_vecFreeOclMemObj);
  DropAll(lists, lists.m_vecUsedOclMemObj);
  return S_OK;
}

HRESULT CMemoryPool::InitEffectMemPool(int nBufLen, int nEffect) {
  if (nEffect != EFFECT_FILL_LIGHT) return S_OK;
  EffectMemPoolInfo& info = m_mapEffect2MemPool[nEffect];
  if (info.num_pMemObj != 0) return S_OK;
  info.num_pMemObj = 5;
  info.nSize = nBufLen;
  const cl_uint count = nBufLen > 0 ? static_cast<cl_uint>(nBufLen) : 0;
  const cl_mem_flags flags = CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR;
  info.pMemObj[0] = ocl::oclBuf::create<uint16_t>(nullptr, count, flags);
  for (int i = 1; i < 5; ++i) info.pMemObj[i] = ocl::oclBuf::create<int32_t>(nullptr, count, flags);
  return S_OK;
}

cl_mem CMemoryPool::GetMemObjFromEffectMemPool(int nEffect, int nMemObjIdx) {
  auto it = m_mapEffect2MemPool.find(nEffect);
  const int count = it == m_mapEffect2MemPool.end() ? 0 : it->second.num_pMemObj;
  if (it != m_mapEffect2MemPool.end() && nMemObjIdx >= 0 && nMemObjIdx < count)
    return it->second.pMemObj[nMemObjIdx];
  DebugMsg(" nMemObjIdx = %d, m_mapEffect2MemPool[%d].num_pMemObj = %d \n", nMemObjIdx, nEffect,
           count);
  return nullptr;
}

HRESULT CMemoryPool::ReleaseEffectMemPool() {
  m_mapEffect2MemPool.clear();  // each record releases its buffers
  return S_OK;
}

std::vector<size_t> CMemoryPool::ListSizes() const {
  std::lock_guard<std::recursive_mutex> lock(m_lists->m_mutex);
  return {m_lists->m_vecFreeMemObj.size(), m_lists->m_vecUsedMemObj.size(),
          m_lists->m_vecFreeOclMemObj.size(), m_lists->m_vecUsedOclMemObj.size()};
}
