/*
 * Checks the encode buffer's size, locking and reference count, its look-up by address, the
 * refusals of the block buffer, and the per-thread error cell. The encode buffers live on the heap
 * and go away through Release, so each test has to balance its references. The block buffer and
 * the error store are locals, cleaned up by their destructors.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <thread>
#include <vector>

#include "EncodeBuffer.h"
#include "TLSErrorCode.h"
#include "VxBlockBuffer.h"

namespace {

TEST(CEncodeBuffer, CreateLockAndCount) {
  CEncodeBuffer* pBuffer = CreateEncodeBuffer(1000);
  ASSERT_NE(pBuffer, nullptr);
  EXPECT_EQ(pBuffer->GetSize(), 1000u);
  void* pData = nullptr;
  unsigned int nSize = 0;
  ASSERT_TRUE(pBuffer->Lock(pData, nSize));
  EXPECT_EQ(pData, pBuffer->GetBuffer());
  EXPECT_EQ(nSize, 1000u);
  static_cast<char*>(pData)[999] = 'x';  // every byte is the caller's
  EXPECT_TRUE(pBuffer->Unlock());

  // A new buffer starts with one reference, the creator's, which is why the first AddRef answers
  // 2.
  EXPECT_EQ(pBuffer->AddRef(), 2);
  EXPECT_EQ(pBuffer->Release(), 1);
  EXPECT_EQ(pBuffer->Release(), 0);
}

TEST(CEncodeBuffer, AllocateReplacesOrEmpties) {
  CEncodeBuffer* pBuffer = new CEncodeBuffer();
  EXPECT_EQ(pBuffer->GetSize(), 0u);
  EXPECT_EQ(pBuffer->GetBuffer(), nullptr);
  ASSERT_TRUE(pBuffer->Allocate(16));
  ASSERT_TRUE(pBuffer->Allocate(100));
  // The second size stands alone: 100, not 16 + 100.
  EXPECT_EQ(pBuffer->GetSize(), 100u);
  pBuffer->Release();
}

TEST(CEncodeBuffer, CountFromManyThreads) {
  CEncodeBuffer* pBuffer = CreateEncodeBuffer(8);
  constexpr int kThreads = 6;
  // The creator's reference plus these five make six, one for each thread to give up at the end.
  for (int i = 0; i < kThreads - 1; ++i) pBuffer->AddRef();
  std::atomic<int> nZeros{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      // Each thread still holds its own reference here, so the count cannot reach zero inside the
      // loop, however the threads interleave.
      for (int i = 0; i < 5000; ++i) {
        pBuffer->AddRef();
        pBuffer->Release();
      }
      if (pBuffer->Release() == 0) ++nZeros;
    });
  for (auto& t : threads) t.join();
  // Exactly one thread may see zero: two would mean a double destruction, none a lost decrement.
  EXPECT_EQ(nZeros, 1);
}

TEST(VxBlockBuffer, ReportsNothingAndCreatesNothing) {
  VxBlockBuffer block;
  EXPECT_EQ(block.GetRegularPixelPerBlock(), 0);
  EXPECT_EQ(block.GetRegularHeightPerBlock(), 0);
  EXPECT_EQ(block.GetRegularBytePerBlock(), 0);
  EXPECT_EQ(block.GetLastPixelPerBlock(), 0);
  EXPECT_EQ(block.GetLastHeightPerBlock(), 0);
  EXPECT_EQ(block.GetLastBytePerBlock(), 0);
  EXPECT_EQ(block.GetFileMapSize(), 0);
  EXPECT_EQ(block.GetEachSizePerFileMap(), 0);
  ASSERT_NE(block.GetFMOName(), nullptr);
  EXPECT_EQ(std::wcslen(block.GetFMOName()), 0u);

  BYTE* pTable = nullptr;
  // The create calls take the table pointer by reference, so they need a named variable rather
  // than &pTable itself.
  BYTE** ppTable = &pTable;
  EXPECT_FALSE(block.CreateBuffer(16, 16, 4, ppTable));
  EXPECT_FALSE(block.CreateFileMap(16, 16, 4, ppTable));
  BYTE bytes[8] = {};
  EXPECT_FALSE(block.CopyTo(bytes, 0, 8));
  EXPECT_FALSE(block.FillIn(bytes, 0, 8));
  block.RotatePixel(bytes, 90, 0, 8);
  block.ReleaseBuffer();
  // The second call meets null tables, and the destructor makes a third.
  block.ReleaseBuffer();
}

TEST(ThreadLastError, OneCellPerThread) {
  VxThreadLastError lastError;
  EXPECT_EQ(lastError.Get(), 0);
  EXPECT_EQ(lastError.Set(HRESULT(0x81000003)), S_OK);
  EXPECT_EQ(lastError.Get(), HRESULT(0x81000003));
  std::thread([&] {
    // This thread has no cell yet, so Get answers 0 and not the value the main thread stored.
    EXPECT_EQ(lastError.Get(), 0);
    lastError.Set(5);  // freed when the thread ends
    EXPECT_EQ(lastError.Get(), 5);
  }).join();
  EXPECT_EQ(lastError.Get(), HRESULT(0x81000003));
  lastError.Free();
  // Free drops the cell itself, so Get falls back to S_OK; the second Free then has only a null to
  // free.
  EXPECT_EQ(lastError.Get(), 0);
  lastError.Free();
}

}  // namespace

TEST(EncodeBuffer, OnlyLiveBuffersAreFoundByAddress) {
  CEncodeBuffer* pBuffer = CreateEncodeBuffer(4);
  ASSERT_NE(pBuffer, nullptr);
  // Kept as a number so the last look-up can use it after the buffer is gone without touching the
  // dead object.
  const uintptr_t address = reinterpret_cast<uintptr_t>(pBuffer);
  IEncodeBuffer* pFound = VxAcquireLiveEncodeBuffer(address);
  ASSERT_EQ(pFound, static_cast<IEncodeBuffer*>(pBuffer));
  EXPECT_EQ(pFound->Release(), 1);  // the reference the look-up took
  int notABuffer = 0;
  EXPECT_EQ(VxAcquireLiveEncodeBuffer(reinterpret_cast<uintptr_t>(&notABuffer)), nullptr);
  // Only the exact address of a buffer matches, not one a few bytes further on.
  EXPECT_EQ(VxAcquireLiveEncodeBuffer(address + 8), nullptr);
  EXPECT_EQ(VxAcquireLiveEncodeBuffer(0), nullptr);
  EXPECT_EQ(pBuffer->Release(), 0);
  EXPECT_EQ(VxAcquireLiveEncodeBuffer(address), nullptr);
}
