#include "buffers/QELGifBuffer.h"

#include <atomic>
#include <new>

#include "support/DebugLog.h"
#include "buffers/TickCount.h"

namespace {

std::atomic<CQELGifBuffer::TickSource> g_pfnTick{nullptr};

uint32_t Tick() {
  CQELGifBuffer::TickSource pfn = g_pfnTick.load(std::memory_order_relaxed);
  return pfn ? pfn() : GetTickCount();
}

}  // namespace

void CQELGifBuffer::SetTickSource(TickSource pfnTick) { g_pfnTick.store(pfnTick); }

// Addresses in the debug lines are written with %p, as the image buffer's.
CQELGifBuffer::CQELGifBuffer()
    : m_lRefCount(1),
      m_nWidth(0),
      m_nHeight(0),
      m_nBytesPerPixel(0),
      m_nDelay(33),
      m_nCurrentIndex(-1),
      m_nFrameCount(0),
      m_bPlaying(false),
      m_nStartTime(0),
      m_nStartIndex(0) {
  dprintf("[Gif][  ctor  ] m_lRefCount=%03d, %p", 1, static_cast<void*>(this));
}

CQELGifBuffer::~CQELGifBuffer() {
  dprintf("[Gif][  dtor  ] m_lRefCount=%03ld, %p", m_lRefCount.load(), static_cast<void*>(this));
  m_lRefCount.store(-1);
  ReleaseBufferList();
}

long CQELGifBuffer::AddRef() {
  dprintf("[Gif][ AddRef ] m_lRefCount=%03ld, %p", m_lRefCount.load() + 1,
          static_cast<void*>(this));
  return m_lRefCount.Add();
}

long CQELGifBuffer::Release() {
  // Read before the count drops, as the image buffer's release does.
  if (!d_enabled()) return m_lRefCount.Release(this);
  void* const pSelf = this;
  const uint nWidth = m_nWidth, nHeight = m_nHeight, nBpp = m_nBytesPerPixel;
  return m_lRefCount.Release(this, [&](long nLeft) {
    if (nLeft == 0)
      dprintf("[Gif][ Release] m_lRefCount=%03ld, %p, (w,h,bpp)=(%d,%d,%d) ", 0L, pSelf, int(nWidth),
              int(nHeight), int(nBpp));
    else
      dprintf("[Gif][ Release] m_lRefCount=%03ld, %p", nLeft, pSelf);
  });
}

bool CQELGifBuffer::Lock(void*& pData, uint& nWidth, uint& nHeight) {
  m_csLock.Lock();
  if (!m_pFrames || m_nFrameCount < 1) {
    m_csLock.Unlock();
    return false;
  }
  // The start index may come from an earlier, longer list: it is taken
  // modulo the frame count like the playing position.
  int64_t nDue = m_nStartIndex;
  if (m_bPlaying) {
    // The tick wraps at 32 bits and follows the wall clock: the elapsed time
    // is taken modulo 2^32, so a wrapped or stepped-back clock still gives a
    // frame of the list.
    const uint32_t nElapsed = Tick() - uint32_t(m_nStartTime);
    nDue += nElapsed / uint32_t(m_nDelay);
  }
  nDue %= m_nFrameCount;
  const auto slot = m_pFrames->find(int(nDue));
  if (nDue == m_nCurrentIndex || slot == m_pFrames->end() || !slot->second) {
    m_csLock.Unlock();
    return false;
  }
  m_nCurrentIndex = int(nDue);
  pData = slot->second->GetData();
  nWidth = m_nWidth;
  nHeight = m_nHeight;
  dprintf("[Gif][Lock] %d (%p)", m_nCurrentIndex, static_cast<void*>(this));
  return true;
}

bool CQELGifBuffer::Unlock() {
  m_csLock.Unlock();
  return true;
}

uint CQELGifBuffer::GetWidth() { return m_nWidth; }
uint CQELGifBuffer::GetHeight() { return m_nHeight; }
uint CQELGifBuffer::GetBytesPerPixel() { return m_nBytesPerPixel; }

bool CQELGifBuffer::SetDelayTime(int nDelay) {
  dprintf("[Gif][SetDelayTime] %d", nDelay);
  if (nDelay < 33 || nDelay > 10000) return false;
  m_nDelay = nDelay;
  return true;
}

bool CQELGifBuffer::InitBufferList(int nCount) {
  if (nCount < 1 || m_pFrames) return false;
  m_pFrames.reset(new (std::nothrow) std::map<int, CQELImageBuffer*>());
  if (!m_pFrames) return false;
  m_nFrameCount = nCount;
  dprintf("[Gif][InitBufferList] %d", nCount);
  return true;
}

bool CQELGifBuffer::SetBufferList(int nIndex, CQELImageBuffer* pFrame) {
  if (!pFrame || !m_pFrames || nIndex < 0 || nIndex >= m_nFrameCount) return false;
  try {
    (*m_pFrames)[nIndex] = pFrame;
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_nWidth = pFrame->GetWidth();
  m_nHeight = pFrame->GetHeight();
  m_nBytesPerPixel = pFrame->GetBytesPerPixel();
  dprintf("[Gif][SetBufferList] %d (w,h,bpp)=(%d,%d,%d)", nIndex, int(m_nWidth), int(m_nHeight),
          int(m_nBytesPerPixel));
  return true;
}

bool CQELGifBuffer::ReleaseBufferList() {
  KAutoLock lock(&m_csLock);
  dprintf("[Gif][ReleaseBufferList]");
  m_nCurrentIndex = -1;
  m_nFrameCount = 0;
  m_pFrames.reset();
  return true;
}

bool CQELGifBuffer::PlayGif() {
  if (m_bPlaying || !m_pFrames) return false;
  m_nStartIndex = m_nCurrentIndex == -1 ? 0 : m_nCurrentIndex;
  m_nStartTime = Tick();
  m_bPlaying = true;
  dprintf("[Gif][PlayGif] %d", m_nStartIndex);
  return true;
}

bool CQELGifBuffer::PauseGif() {
  if (!m_bPlaying) return false;
  m_bPlaying = false;
  // Held on the frame shown last. With none shown yet (-1) a Lock hands out
  // nothing until PrevFrame, NextFrame or PlayGif picks a frame.
  m_nStartIndex = m_nCurrentIndex;
  dprintf("[Gif][PauseGif] %d", m_nStartIndex);
  return true;
}

bool CQELGifBuffer::PrevFrame() {
  if (m_nFrameCount < 1) return false;
  m_nStartIndex = (m_nCurrentIndex + m_nFrameCount - 1) % m_nFrameCount;
  dprintf("[Gif][PreFrame] %d", m_nStartIndex);
  return true;
}

bool CQELGifBuffer::NextFrame() {
  if (m_nFrameCount < 1) return false;
  m_nStartIndex = (m_nCurrentIndex + 1) % m_nFrameCount;
  dprintf("[Gif][NextFrame] %d", m_nStartIndex);
  return true;
}
