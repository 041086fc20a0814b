#include "buffers/EncodeBuffer.h"

#include "platform/MachineMemory.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

// The live buffers of this copy. Never destroyed: buffers may end after
// the static objects of the process have gone.
struct LiveBuffers {
  std::mutex lock;
  std::unordered_set<const CEncodeBuffer*> buffers;
};

LiveBuffers& Live() {
  static LiveBuffers* s_pLive = new LiveBuffers();
  return *s_pLive;
}

}  // namespace

CEncodeBuffer::CEncodeBuffer() : m_lRefCount(1), m_nSize(0), m_pData(nullptr) {
  LiveBuffers& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  try {
    live.buffers.insert(this);
  } catch (const std::bad_alloc&) {
    // Unknown to the check, so never taken by address; otherwise sound.
  }
}

CEncodeBuffer::~CEncodeBuffer() {
  {
    LiveBuffers& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    live.buffers.erase(this);
  }
  m_csLock.Lock();
  std::free(m_pData);
  m_pData = nullptr;
  m_nSize = 0;
  m_lRefCount.store(-1);
  m_csLock.Unlock();
}

long CEncodeBuffer::AddRef() { return m_lRefCount.Add(); }

bool CEncodeBuffer::AddRefIfAlive() { return m_lRefCount.AddIfAlive(); }

IEncodeBuffer* VxAcquireLiveEncodeBuffer(uintptr_t address) {
  LiveBuffers& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  // Only a known address is ever used as a buffer; the lock keeps the
  // buffer's memory from being freed until its count is checked.
  auto found = live.buffers.find(reinterpret_cast<const CEncodeBuffer*>(address));
  if (found == live.buffers.end()) return nullptr;
  CEncodeBuffer* pBuffer = const_cast<CEncodeBuffer*>(*found);
  return pBuffer->AddRefIfAlive() ? pBuffer : nullptr;
}

long CEncodeBuffer::Release() { return m_lRefCount.Release(this); }

bool CEncodeBuffer::Lock(void*& pData, unsigned int& nSize) {
  m_csLock.Lock();
  pData = m_pData;
  nSize = m_nSize;
  return true;
}

bool CEncodeBuffer::Unlock() {
  m_csLock.Unlock();
  return true;
}

unsigned int CEncodeBuffer::GetSize() { return m_nSize; }
void* CEncodeBuffer::GetBuffer() { return m_pData; }

bool CEncodeBuffer::Allocate(unsigned int nSize) {
  KAutoLock lock(&m_csLock);
  std::free(m_pData);
  // A size beyond the machine's memory is not asked for: the overcommitted
  // block would be granted, and the codec filling it would have the process
  // ended by the system when memory runs out. The bytes come
  // zeroed, which a large block gets from fresh pages without touching them:
  // a buffer only partly written costs only what was written.
  m_pData = nSize <= vxsys::MachineMemoryBytes() ? static_cast<BYTE*>(std::calloc(nSize ? nSize : 1, 1)) : nullptr;
  m_nSize = m_pData ? nSize : 0;
  return m_pData != nullptr;
}

CEncodeBuffer* CreateEncodeBuffer(unsigned int nSize) {
  CEncodeBuffer* pBuffer = new (std::nothrow) CEncodeBuffer();
  if (pBuffer && !pBuffer->Allocate(nSize)) {
    delete pBuffer;
    pBuffer = nullptr;
  }
  return pBuffer;
}
