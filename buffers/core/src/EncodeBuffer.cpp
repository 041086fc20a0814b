#include "buffers/EncodeBuffer.h"

#include <cstdlib>
#include <new>

CEncodeBuffer::CEncodeBuffer() : m_lRefCount(1), m_nSize(0), m_pData(nullptr) {}

CEncodeBuffer::~CEncodeBuffer() {
  m_csLock.Lock();
  std::free(m_pData);
  m_pData = nullptr;
  m_nSize = 0;
  m_lRefCount.store(-1);
  m_csLock.Unlock();
}

long CEncodeBuffer::AddRef() { return m_lRefCount.Add(); }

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
  // malloc(0) may answer null or a unique block; either way it holds no bytes.
  m_pData = static_cast<BYTE*>(std::malloc(nSize ? nSize : 1));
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
