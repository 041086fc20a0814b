#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "buffers/PixelBlock.h"
#include "buffers/QELImageBuffer.h"

// Refused allocations answer null in the sanitizer build as they do outside it.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

std::atomic<int> g_nDestroyed{0};

// Counts destructions, and can rebuild its pixels as rows or planes of their
// own, which nothing in the allocator makes.
class TestBuffer : public CQELImageBuffer {
 public:
  ~TestBuffer() override { ++g_nDestroyed; }

  BYTE* Slack() { return m_pData + size_t(m_nWidth) * m_nHeight * m_nBytesPerPixel; }

  void MakeChunked(uint nWidth, uint nHeight, uint nBytesPerPixel) {
    ASSERT_TRUE(Allocate(nWidth, nHeight, nBytesPerPixel));
    uint64_t nBytes = 0;
    ASSERT_TRUE(VxPixelBlockBytes(nWidth, nHeight, nBytesPerPixel, nBytes));
    VxFreePixelBlock(m_pData, nBytes);
    m_pData = nullptr;
    m_nAllocateType = BUFFER_ALLOCATE_TYPE_CHUNK;
    m_rows.assign(nHeight, std::vector<BYTE>(size_t(nWidth) * nBytesPerPixel + 4, 0xFF));
    for (uint i = 0; i < nHeight; ++i) m_ppStrideTable[i] = m_rows[i].data();
  }

  void MakePlanar(uint nWidth, uint nHeight, uint nBytesPerPixel, size_t nPlanes,
                  size_t nPlaneBytes) {
    ASSERT_TRUE(Allocate(nWidth, nHeight, nBytesPerPixel));
    m_nAllocateType = BUFFER_ALLOCATE_TYPE_PLANAR;
    m_planes.assign(nPlanes, std::vector<BYTE>(nPlaneBytes + 4, 0xFF));
    m_ppPlanarBuffer = new BYTE*[nPlanes];
    for (size_t i = 0; i < nPlanes; ++i) m_ppPlanarBuffer[i] = m_planes[i].data();
  }

  std::vector<std::vector<BYTE>> m_rows;
  std::vector<std::vector<BYTE>> m_planes;
};

bool AllZero(const BYTE* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

TEST(QELImageBuffer, NewBufferIsEmptyAndLocks) {
  CQELImageBuffer* pBuffer = new CQELImageBuffer();
  void* pData = reinterpret_cast<void*>(1);
  uint w = 7, h = 7;
  EXPECT_TRUE(pBuffer->Lock(pData, w, h));
  EXPECT_EQ(pData, nullptr);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(h, 0u);
  EXPECT_TRUE(pBuffer->Unlock());
  EXPECT_EQ(pBuffer->GetRefCount(), 1);
  BYTE** ppRows = reinterpret_cast<BYTE**>(1);
  pBuffer->GetStrideTable(ppRows);
  EXPECT_EQ(ppRows, nullptr);
  EXPECT_EQ(pBuffer->GetFMOName(), nullptr);
  EXPECT_EQ(pBuffer->GetFileMapSize(), 0);
  EXPECT_TRUE(pBuffer->SwapOut());
  EXPECT_FALSE(pBuffer->HasFileMapObj());
  EXPECT_EQ(pBuffer->Release(), 0);
}

// Every pixel layout: block size, zero fill with slack, alignment and rows.
TEST(QELImageBuffer, AllocateGivesRowTableForEveryLayout) {
  for (uint bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
    for (int type : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "bpp " << bpp << " type " << type);
      TestBuffer* pBuffer = new TestBuffer();
      ASSERT_TRUE(pBuffer->Allocate(3, 2, bpp, type));
      EXPECT_EQ(pBuffer->GetWidth(), 3u);
      EXPECT_EQ(pBuffer->GetHeight(), 2u);
      EXPECT_EQ(pBuffer->GetBytesPerPixel(), bpp);
      EXPECT_EQ(pBuffer->GetAllocateType(), 0);
      BYTE* pData = static_cast<BYTE*>(pBuffer->GetData());
      EXPECT_EQ(reinterpret_cast<uintptr_t>(pData) % 16, 0u);
      EXPECT_TRUE(AllZero(pData, bpp * (3 * 2 + 8)));
      BYTE** ppRows = nullptr;
      pBuffer->GetStrideTable(ppRows);
      ASSERT_NE(ppRows, nullptr);
      EXPECT_EQ(ppRows[0], pData);
      EXPECT_EQ(ppRows[1], pData + 3 * bpp);
      pBuffer->Release();
    }
  }
}

TEST(QELImageBuffer, AllocateEdgeSizes) {
  CQELImageBuffer* pBuffer = new CQELImageBuffer();
  // No rows: an empty row table and a block of the slack alone.
  ASSERT_TRUE(pBuffer->Allocate(10, 0, 4));
  EXPECT_TRUE(AllZero(static_cast<BYTE*>(pBuffer->GetData()), 32));

  // A second allocation replaces the first, tables included.
  ASSERT_TRUE(pBuffer->Allocate(5, 4, 1));
  BYTE** ppRows = nullptr;
  pBuffer->GetStrideTable(ppRows);
  EXPECT_EQ(ppRows[3], static_cast<BYTE*>(pBuffer->GetData()) + 15);

  // Refused sizes leave a buffer with nothing in it, not stale tables.
  struct Case { uint w, h, bpp; };
  // Bad pixel sizes; a size that wraps 64 bits; one past what a process can
  // address; one the heap refuses.
  for (Case c : {Case{4, 4, 5}, Case{4, 4, 0}, Case{4, 4, 16},
                 Case{0xFFFFFFFFu, 0xFFFFFFFFu, 8}, Case{0xFFFFFFFFu, 0xFFFFFFFFu, 1},
                 Case{0x7FFFFFFFu, 0x10000u, 8}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp);
    ASSERT_TRUE(pBuffer->Allocate(2, 2, 4));
    EXPECT_FALSE(pBuffer->Allocate(c.w, c.h, c.bpp));
    EXPECT_EQ(pBuffer->GetData(), nullptr);
    pBuffer->GetStrideTable(ppRows);
    EXPECT_EQ(ppRows, nullptr);
    EXPECT_EQ(pBuffer->GetWidth(), 0u);
    EXPECT_EQ(pBuffer->GetBytesPerPixel(), 0u);
  }
  EXPECT_FALSE(pBuffer->FileMappingAllocate(1, 1, 7));
  EXPECT_TRUE(pBuffer->FileMappingAllocate(1, 1, 3));
  pBuffer->Release();
}

// Small blocks from the C library, large ones mapped on 2 MB boundaries and
// given back when freed; every one zero-filled and writable to its end.
TEST(PixelBlock, LargeBlocksAreMappedAlignedAndGiveTheirPagesBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const bool mapped = false;  // every block from the sanitizer's allocator
#else
  const bool mapped = true;
#endif
  const long page = sysconf(_SC_PAGESIZE);
  for (uint64_t nBytes : {uint64_t(4096), kVxLargePixelBlock - 1, kVxLargePixelBlock,
                          kVxLargePixelBlock * 3 + 12345}) {
    SCOPED_TRACE(nBytes);
    uint8_t* p = VxAllocatePixelBlock(nBytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(uintptr_t(p) % 16, 0u);
    const bool large = mapped && nBytes >= kVxLargePixelBlock;
    if (large) {
      EXPECT_EQ(uintptr_t(p) % kVxLargePixelBlock, 0u);
    }
    EXPECT_TRUE(AllZero(p, size_t(nBytes)));
    p[nBytes - 1] = 1;
    VxFreePixelBlock(p, nBytes);
    if (large) {
      // No longer mapped: the pages went back to the system.
      unsigned char resident = 0;
      EXPECT_EQ(mincore(p, size_t(page), &resident), -1);
      EXPECT_EQ(errno, ENOMEM);
    }
  }
  EXPECT_EQ(VxAllocatePixelBlock(uint64_t(INT64_MAX)), nullptr);
}

TEST(QELImageBuffer, ReferenceCountFromManyThreads) {
  g_nDestroyed = 0;
  constexpr int kThreads = 8;
  TestBuffer* pBuffer = new TestBuffer();
  ASSERT_TRUE(pBuffer->Allocate(64, 64, 4));
  for (int i = 0; i < kThreads; ++i) pBuffer->AddRef();
  EXPECT_EQ(pBuffer->GetRefCount(), kThreads + 1);
  EXPECT_EQ(pBuffer->Release(), kThreads);

  std::atomic<int> nZeros{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        pBuffer->AddRef();
        pBuffer->Release();
      }
      if (pBuffer->Release() == 0) ++nZeros;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(nZeros, 1);
  EXPECT_EQ(g_nDestroyed, 1);
}

TEST(QELImageBuffer, ReleaseReturnsCountLeft) {
  CQELImageBuffer* pBuffer = new CQELImageBuffer();
  EXPECT_EQ(pBuffer->AddRef(), 2);
  EXPECT_EQ(pBuffer->AddRef(), 3);
  EXPECT_EQ(pBuffer->Release(), 2);
  EXPECT_EQ(pBuffer->Release(), 1);
  EXPECT_EQ(pBuffer->Release(), 0);
}

// The lock is recursive for its holder and blocks everyone else.
TEST(QELImageBuffer, LockIsRecursiveAndExclusive) {
  CQELImageBuffer* pBuffer = new CQELImageBuffer();
  void* pData = nullptr;
  uint w = 0, h = 0;
  ASSERT_TRUE(pBuffer->Lock(pData, w, h));
  ASSERT_TRUE(pBuffer->Lock(pData, w, h));
  // The holder may allocate and copy under its own lock.
  ASSERT_TRUE(pBuffer->Allocate(4, 4, 4));
  EXPECT_TRUE(pBuffer->ClearData());

  std::atomic<bool> bEntered{false};
  std::thread other([&] {
    void* p = nullptr;
    uint ow = 0, oh = 0;
    pBuffer->Lock(p, ow, oh);
    bEntered = true;
    EXPECT_EQ(ow, 4u);
    pBuffer->Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(bEntered);
  pBuffer->Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(bEntered);  // one level is still held
  pBuffer->Unlock();
  other.join();
  EXPECT_TRUE(bEntered);
  pBuffer->Release();
}

TEST(QELImageBuffer, ClearDataByLayout) {
  // One block: the pixels are cleared, the slack is not.
  TestBuffer* pBlock = new TestBuffer();
  ASSERT_TRUE(pBlock->Allocate(3, 2, 4));
  std::memset(pBlock->GetData(), 0xFF, 3 * 2 * 4 + 32);
  EXPECT_TRUE(pBlock->ClearData());
  EXPECT_TRUE(AllZero(static_cast<BYTE*>(pBlock->GetData()), 24));
  EXPECT_EQ(pBlock->Slack()[0], 0xFF);
  EXPECT_EQ(pBlock->Slack()[31], 0xFF);
  pBlock->Release();

  // Rows of their own: each row is cleared, nothing past it.
  TestBuffer* pRows = new TestBuffer();
  pRows->MakeChunked(3, 2, 3);
  EXPECT_TRUE(pRows->ClearData());
  for (auto& row : pRows->m_rows) {
    EXPECT_TRUE(AllZero(row.data(), 9));
    EXPECT_EQ(row[9], 0xFF);
  }
  pRows->Release();

  // Planes: as many as the pixel has channels, 1 or 2 bytes per sample.
  struct Case { uint bpp; size_t planes, sampleBytes; };
  for (Case c : {Case{3, 3, 1}, Case{4, 4, 1}, Case{6, 3, 2}, Case{8, 4, 2}}) {
    SCOPED_TRACE(c.bpp);
    TestBuffer* pPlanar = new TestBuffer();
    const size_t nPlaneBytes = c.sampleBytes * 3 * 2;
    pPlanar->MakePlanar(3, 2, c.bpp, c.planes, nPlaneBytes);
    EXPECT_TRUE(pPlanar->ClearData());
    for (auto& plane : pPlanar->m_planes) {
      EXPECT_TRUE(AllZero(plane.data(), nPlaneBytes));
      EXPECT_EQ(plane[nPlaneBytes], 0xFF);
    }
    pPlanar->Release();
  }
  TestBuffer* pGrey = new TestBuffer();
  pGrey->MakePlanar(3, 2, 1, 1, 6);
  EXPECT_FALSE(pGrey->ClearData());
  pGrey->Release();
}

TEST(QELImageBuffer, CopyBufferCutsAtTheEndAndRefusesOutsideOffsets) {
  CQELImageBuffer* pBuffer = new CQELImageBuffer();
  std::vector<BYTE> caller(64, 0xEE);
  BYTE* pCaller = caller.data();
  EXPECT_FALSE(pBuffer->CopyBuffer(pCaller, 0, 4, true));  // no pixels

  ASSERT_TRUE(pBuffer->Allocate(3, 2, 4));  // 24 bytes of pixels
  BYTE* pNull = nullptr;
  EXPECT_FALSE(pBuffer->CopyBuffer(pNull, 0, 4, true));

  std::vector<BYTE> source(64);
  for (size_t i = 0; i < source.size(); ++i) source[i] = BYTE(i + 1);
  BYTE* pSource = source.data();
  // Writing 64 bytes at offset 10 stops at byte 24; the slack stays zero.
  EXPECT_TRUE(pBuffer->CopyBuffer(pSource, 10, 64, false));
  const BYTE* pPixels = static_cast<BYTE*>(pBuffer->GetData());
  EXPECT_TRUE(AllZero(pPixels, 10));
  EXPECT_EQ(pPixels[10], 1);
  EXPECT_EQ(pPixels[23], 14);
  EXPECT_TRUE(AllZero(pPixels + 24, 32));

  // Reading back from offset 20 gives the last 4 bytes only.
  EXPECT_TRUE(pBuffer->CopyBuffer(pCaller, 20, 1000, true));
  EXPECT_EQ(caller[0], 11);
  EXPECT_EQ(caller[3], 14);
  EXPECT_EQ(caller[4], 0xEE);

  EXPECT_TRUE(pBuffer->CopyBuffer(pCaller, 24, 8, true));  // at the end: nothing to copy
  EXPECT_EQ(caller[0], 11);
  EXPECT_FALSE(pBuffer->CopyBuffer(pCaller, 25, 1, true));
  EXPECT_FALSE(pBuffer->CopyBuffer(pCaller, -1, 1, false));
  EXPECT_EQ(pPixels[0], 0);
  pBuffer->Release();
}

TEST(QELImageBuffer, LargeCopiesSplitOverThreadsCopyEveryByteOnce) {
  // 2.8 MB: copied in bands on several threads, the count not a whole
  // number of bands and the offset unaligned.
  CQELImageBuffer* pBuffer = new CQELImageBuffer();
  ASSERT_TRUE(pBuffer->Allocate(1000, 700, 4));
  const size_t nTotal = 1000 * 700 * 4, nOffset = 123, nCount = nTotal - nOffset - 4567;
  std::vector<BYTE> source(nTotal);
  for (size_t i = 0; i < nTotal; ++i) source[i] = BYTE(i * 131 + (i >> 12));
  BYTE* pSource = source.data();
  ASSERT_TRUE(pBuffer->CopyBuffer(pSource, int(nOffset), nCount, false));
  const BYTE* pPixels = static_cast<BYTE*>(pBuffer->GetData());
  EXPECT_TRUE(AllZero(pPixels, nOffset));
  EXPECT_EQ(std::memcmp(pPixels + nOffset, source.data(), nCount), 0);
  EXPECT_TRUE(AllZero(pPixels + nOffset + nCount, nTotal - nOffset - nCount));

  std::vector<BYTE> back(nTotal, 0xEE);
  BYTE* pBack = back.data();
  ASSERT_TRUE(pBuffer->CopyBuffer(pBack, 0, nTotal * 2, true));  // cut at the end
  EXPECT_EQ(std::memcmp(back.data(), pPixels, nTotal), 0);
  pBuffer->Release();
}

TEST(QELImageBuffer, ProfileAndRawSourceAreCopiedByValue) {
  CQELImageBuffer* pBuffer = new CQELImageBuffer();
  EXPECT_TRUE(pBuffer->GetBGamma());
  EXPECT_EQ(pBuffer->GetColorSpace(), 1);

  {
    VxColorProfile profile;
    profile.bGamma = false;
    profile.nSpaceType = COLOR_SPACE_ProPhotoRGB;
    profile.fGammaG = 1.8;
    profile.lstGammaR = {0.0, 0.5, 1.0};
    profile.ColorMatrix[2][2] = 0.75;
    pBuffer->SetProfileContext(&profile);
    profile.lstGammaR[1] = 9.0;
  }
  const VxColorProfile* pOwn = pBuffer->GetProfileContext();
  EXPECT_FALSE(pBuffer->GetBGamma());
  EXPECT_EQ(pBuffer->GetColorSpace(), 2);
  EXPECT_EQ(pOwn->fGammaG, 1.8);
  EXPECT_EQ(pOwn->lstGammaR, (std::vector<double>{0.0, 0.5, 1.0}));
  EXPECT_EQ(pOwn->ColorMatrix[2][2], 0.75);
  pBuffer->SetProfileContext(nullptr);
  EXPECT_EQ(pBuffer->GetColorSpace(), 2);

  const tagRawSrcInfo* pRaw = pBuffer->GetRawSrcInfo();
  EXPECT_EQ(pRaw->nRawSrcType, 0);
  EXPECT_EQ(pRaw->fCameraXYZMatrix[3][2], 0.0f);
  tagRawSrcInfo info{};
  info.nRawSrcType = 3;
  info.wp_y = 1.0f;
  info.fCameraXYZMatrix[3][2] = 0.25f;
  info.fScaleMultiplyMatrix[3] = 2.0f;
  info.bHalfSizeDecode = true;
  pBuffer->SetRawSrcInfo(&info);
  info.nRawSrcType = 4;
  EXPECT_EQ(pRaw->nRawSrcType, 3);
  EXPECT_EQ(pRaw->wp_y, 1.0f);
  EXPECT_EQ(pRaw->fCameraXYZMatrix[3][2], 0.25f);
  EXPECT_EQ(pRaw->fScaleMultiplyMatrix[3], 2.0f);
  EXPECT_TRUE(pRaw->bHalfSizeDecode);
  pBuffer->SetRawSrcInfo(nullptr);
  EXPECT_EQ(pRaw->nRawSrcType, 3);
  pBuffer->Release();
}

}  // namespace
