#include "buffers/QELImageBuffer.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/MachineMemory.h"
#include "support/DebugLog.h"
#include "buffers/PixelBlock.h"
#include "pixels/RowBands.h"

// Addresses in the debug lines are written with %p: %x of a 64-bit pointer
// is undefined and would print only half of it.
CQELImageBuffer::CQELImageBuffer()
    : m_lRefCount(1),
      m_nWidth(0),
      m_nHeight(0),
      m_nBytesPerPixel(0),
      m_nAllocateType(BUFFER_ALLOCATE_TYPE_BYTE),
      m_pData(nullptr),
      m_ppStrideTable(nullptr),
      m_ppPlanarBuffer(nullptr),
      m_pProfile(nullptr),
      m_pRawSrcInfo(nullptr) {
  d_initEx("CQELImageBuffer", L"CQELImageBuffer");
  dprintf("[  ctor  ] m_lRefCount=%03ld, %p", m_lRefCount.load(), static_cast<void*>(this));
  m_pProfile = new (std::nothrow) VxColorProfile();
  m_pRawSrcInfo = new (std::nothrow) tagRawSrcInfo();  // value-initialised: all zero
}

CQELImageBuffer::~CQELImageBuffer() {
  m_csLock.Lock();
  m_fnFreePixels();
  delete[] m_ppPlanarBuffer;
  m_ppPlanarBuffer = nullptr;
  delete m_pRawSrcInfo;
  m_pRawSrcInfo = nullptr;
  delete m_pProfile;
  m_pProfile = nullptr;
  m_lRefCount.store(-1);
  dprintf("[  dtor  ] m_lRefCount=%03ld, %p", -1L, static_cast<void*>(this));
  m_csLock.Unlock();
}

// The count's lines read the pixels' address and geometry outside the
// buffer's lock, which a re-make on another thread may hold: read only when
// the lines are written.
long CQELImageBuffer::AddRef() {
  if (d_enabled())
    dprintf("[ AddRef ] m_lRefCount=%03ld, %p, (%p)", m_lRefCount.load() + 1,
            static_cast<void*>(this), static_cast<void*>(m_pData));
  return m_lRefCount.Add();
}

long CQELImageBuffer::Release() {
  // The fields are read before the count drops: once it has, another
  // thread's release may delete the object. The last release names the
  // geometry, the others only the count left.
  if (!d_enabled()) return m_lRefCount.Release(this);
  void* const pSelf = this;
  void* const pData = m_pData;
  const uint nWidth = m_nWidth, nHeight = m_nHeight, nBpp = m_nBytesPerPixel;
  return m_lRefCount.Release(this, [&](long nLeft) {
    if (nLeft == 0)
      dprintf("[ Release] m_lRefCount=%03ld, %p, (%p), (w,h,bpp)=(%d,%d,%d) ", 0L, pSelf, pData,
              int(nWidth), int(nHeight), int(nBpp));
    else
      dprintf("[ Release] m_lRefCount=%03ld, %p, (%p)", nLeft, pSelf, pData);
  });
}

bool CQELImageBuffer::Lock(void*& pData, uint& nWidth, uint& nHeight) {
  m_csLock.Lock();
  pData = m_pData;
  nWidth = m_nWidth;
  nHeight = m_nHeight;
  return true;
}

bool CQELImageBuffer::Unlock() {
  m_csLock.Unlock();
  return true;
}

uint CQELImageBuffer::GetWidth() { return m_nWidth; }
uint CQELImageBuffer::GetHeight() { return m_nHeight; }
uint CQELImageBuffer::GetBytesPerPixel() { return m_nBytesPerPixel; }
void* CQELImageBuffer::GetData() { return m_pData; }

void CQELImageBuffer::m_fnFreePixels() {
  // The block's size follows from the geometry it was made for.
  uint64_t nBytes = 0;
  if (m_pData && VxPixelBlockBytes(m_nWidth, m_nHeight, m_nBytesPerPixel, nBytes))
    VxFreePixelBlock(m_pData, nBytes);
  m_pData = nullptr;
  delete[] m_ppStrideTable;
  m_ppStrideTable = nullptr;
}

bool CQELImageBuffer::Allocate(uint nWidth, uint nHeight, uint nBytesPerPixel,
                               int /*nAllocateType*/) {
  KAutoLock lock(&m_csLock);
  // A buffer whose allocation failed holds nothing: no stale sizes and no
  // row table into a freed block.
  m_fnFreePixels();
  m_nWidth = m_nHeight = m_nBytesPerPixel = 0;

  uint64_t nBytes = 0;
  int nError = EINVAL;
  BYTE* pBlock = nullptr;
  // Only the pixel sizes of the known layouts are made (1, 2, 3, 4, 6, 8):
  // the conversions, rotations and tools that read a buffer's pixels choose
  // their layout by its bytes per pixel and have none for another size, so
  // such a buffer could only be misread by them.
  if (VxPixelBlockBytes(nWidth, nHeight, nBytesPerPixel, nBytes)) {
    // The block and its row table are held to the machine's memory before
    // either is asked for: a size a script chose is never granted and
    // filled beyond it.
    uint64_t nWorking = 0;
    nError = ENOMEM;
    if (!__builtin_add_overflow(nBytes, uint64_t(nHeight) * sizeof(BYTE*), &nWorking) &&
        nWorking <= vxsys::MachineMemoryBytes()) {
      pBlock = VxAllocatePixelBlock(nBytes);
      if (pBlock) nError = 0;
    }
  }
  if (!pBlock) {
    dprintf("[Allocate] fail %d, size: %d * %d * %d", nError, int(nWidth), int(nHeight),
            int(nBytesPerPixel));
    return false;
  }

  BYTE** ppRows = new (std::nothrow) BYTE*[nHeight];
  if (!ppRows) {
    VxFreePixelBlock(pBlock, nBytes);
    return false;
  }
  const size_t nStride = size_t(nWidth) * nBytesPerPixel;
  for (uint i = 0; i < nHeight; ++i) ppRows[i] = pBlock + i * nStride;

  m_pData = pBlock;
  m_ppStrideTable = ppRows;
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_nBytesPerPixel = nBytesPerPixel;
  m_nAllocateType = BUFFER_ALLOCATE_TYPE_BYTE;
  dprintf("[Allocate] %d x %d x %d, %p, (%p)", int(nWidth), int(nHeight), int(nBytesPerPixel),
          static_cast<void*>(this), static_cast<void*>(pBlock));
  return true;
}

bool CQELImageBuffer::FileMappingAllocate(uint nWidth, uint nHeight, uint nBytesPerPixel,
                                          int nAllocateType) {
  return Allocate(nWidth, nHeight, nBytesPerPixel, nAllocateType);
}

bool CQELImageBuffer::ClearData() {
  KAutoLock lock(&m_csLock);
  const size_t nRowBytes = size_t(m_nWidth) * m_nBytesPerPixel;
  switch (m_nAllocateType) {
    case BUFFER_ALLOCATE_TYPE_BYTE:
      if (m_pData) std::memset(m_pData, 0, nRowBytes * m_nHeight);
      return true;
    case BUFFER_ALLOCATE_TYPE_CHUNK:
      if (m_ppStrideTable)
        for (uint i = 0; i < m_nHeight; ++i) std::memset(m_ppStrideTable[i], 0, nRowBytes);
      return true;
    case BUFFER_ALLOCATE_TYPE_PLANAR: {
      if (!m_ppPlanarBuffer) return true;
      size_t nPlanes = 0, nSampleBytes = 0;
      switch (m_nBytesPerPixel) {
        case 3: case 4: nPlanes = m_nBytesPerPixel; nSampleBytes = 1; break;
        case 6: nPlanes = 3; nSampleBytes = 2; break;
        case 8: nPlanes = 4; nSampleBytes = 2; break;
        default: return false;
      }
      const size_t nPlaneBytes = nSampleBytes * m_nWidth * m_nHeight;
      for (size_t i = 0; i < nPlanes; ++i) std::memset(m_ppPlanarBuffer[i], 0, nPlaneBytes);
      return true;
    }
    default:
      return true;
  }
}

bool CQELImageBuffer::CopyBuffer(BYTE*& pData, int nOffset, unsigned long long nSize,
                                 bool bToCaller) {
  if (!pData) return false;
  KAutoLock lock(&m_csLock);
  if (!m_pData) return false;
  const uint64_t nTotal = uint64_t(m_nWidth) * m_nHeight * m_nBytesPerPixel;
  if (nOffset < 0 || uint64_t(nOffset) > nTotal) return false;
  const uint64_t nCount = nSize <= nTotal - nOffset ? nSize : nTotal - nOffset;
  BYTE* pTo = bToCaller ? pData : m_pData + nOffset;
  const BYTE* pFrom = bToCaller ? m_pData + nOffset : pData;
  // Large copies are split over the cores as the pixel operations are, in
  // pieces of a fixed size treated as rows.
  constexpr uint64_t kPiece = 4096;
  const int64_t nPieces = int64_t((nCount + kPiece - 1) / kPiece);
  vxpx::ForEachRowBand(nPieces, int64_t(kPiece), [&](int64_t p0, int64_t p1) {
    const uint64_t nStart = uint64_t(p0) * kPiece;
    const uint64_t nEnd = std::min<uint64_t>(uint64_t(p1) * kPiece, nCount);
    std::memcpy(pTo + nStart, pFrom + nStart, size_t(nEnd - nStart));
  });
  return true;
}

void CQELImageBuffer::SetProfileContext(VxColorProfile* pProfile) {
  if (!m_pProfile || !pProfile || pProfile == m_pProfile) return;
  std::lock_guard<std::mutex> hold(m_csRecords);
  *m_pProfile = *pProfile;
}

bool CQELImageBuffer::GetBGamma() { return m_pProfile ? m_pProfile->bGamma : true; }

int CQELImageBuffer::GetColorSpace() { return m_pProfile ? m_pProfile->nSpaceType : 1; }

void CQELImageBuffer::SetRawSrcInfo(tagRawSrcInfo* pRawSrcInfo) {
  if (!m_pRawSrcInfo || !pRawSrcInfo || pRawSrcInfo == m_pRawSrcInfo) return;
  std::lock_guard<std::mutex> hold(m_csRecords);
  *m_pRawSrcInfo = *pRawSrcInfo;
}

bool CQELImageBuffer::CopyProfileContext(VxColorProfile& out) {
  if (!m_pProfile) return false;
  std::lock_guard<std::mutex> hold(m_csRecords);
  out = *m_pProfile;
  return true;
}

bool CQELImageBuffer::CopyRawSrcInfo(tagRawSrcInfo& out) {
  if (!m_pRawSrcInfo) return false;
  std::lock_guard<std::mutex> hold(m_csRecords);
  out = *m_pRawSrcInfo;
  return true;
}

void CQELImageBuffer::CopyRecordsFrom(CQELImageBuffer* pFrom) {
  if (!pFrom || pFrom == this) return;
  VxColorProfile profile;
  if (pFrom->CopyProfileContext(profile)) SetProfileContext(&profile);
  tagRawSrcInfo raw;
  if (pFrom->CopyRawSrcInfo(raw)) SetRawSrcInfo(&raw);
}

void CQELImageBuffer::GetBufferContent() {
  // One line per byte: only worth walking when the lines are written.
  if (!d_enabled() || !m_pData || m_nHeight == 0) return;
  for (uint r = 0; r < m_nHeight; ++r)
    for (uint c = 0; c < m_nWidth; ++c)
      for (uint k = 0; k < m_nBytesPerPixel; ++k)
        dprintf("[CQELImageBuffer][%d][%d] %x", int(c), int(r),
                m_pData[(size_t(r) * m_nWidth + c) * m_nBytesPerPixel + k]);
}

WCHAR* CQELImageBuffer::GetFMOName() { return nullptr; }
int CQELImageBuffer::GetFileMapSize() { return 0; }
int CQELImageBuffer::GetEachSizePerFileMap() { return 0; }
