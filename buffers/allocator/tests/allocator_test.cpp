// The plug-in as modules see it: opened by path with local symbols and lazy
// binding, reached only through its exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "buffers/BufferAllocator.h"
#include "definitions/SharedConstants.h"
#include "TestHarness.h"

// The AddressSanitizer runtime, when linked in, calls this at start-up. With this option an
// oversized allocation returns null instead of ending the process, so a refused size can come back
// as an error code.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

const HRESULT kOutOfMemory = PY_VxQEL_E_OUT_OF_MEMORY;

std::string PluginPath() { return vxtest::AppDir() + "/Kernel/Photo/VxBufferAllocator.so"; }

class VxBufferAllocator : public testing::Test {
 protected:
  // A fatal failure here skips the test body but not TearDown, which is why the fields start null
  // and TearDown checks them.
  void SetUp() override {
    m_hLib = dlopen(PluginPath().c_str(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(m_hLib, nullptr) << dlerror();
    m_pfnCreate = reinterpret_cast<VxCreateBufferAllocatorFn>(dlsym(m_hLib, "CreateVxBufferAllocator"));
    m_pfnDelete = reinterpret_cast<VxDeleteBufferAllocatorFn>(dlsym(m_hLib, "DeleteVxBufferAllocator"));
    ASSERT_NE(m_pfnCreate, nullptr);
    ASSERT_NE(m_pfnDelete, nullptr);
    m_pAllocator = m_pfnCreate();
    ASSERT_NE(m_pAllocator, nullptr);
  }
  void TearDown() override {
    // The deleter's code lives in the library, so the allocator has to go before dlclose.
    if (m_pAllocator) m_pfnDelete(m_pAllocator);
    if (m_hLib) dlclose(m_hLib);
  }

  void* m_hLib = nullptr;
  VxCreateBufferAllocatorFn m_pfnCreate = nullptr;
  VxDeleteBufferAllocatorFn m_pfnDelete = nullptr;
  IBufferAllocator* m_pAllocator = nullptr;
};

TEST_F(VxBufferAllocator, ExportsOnlyItsEntryPoints) {
  auto* pSwitch = static_cast<bool*>(dlsym(m_hLib, "g_bEnableChunkAllocate"));
  ASSERT_NE(pSwitch, nullptr);
  EXPECT_TRUE(*pSwitch);
  // dlsym on a handle also searches the libraries the plug-in depends on, so null means none of
  // them exports the name either.
  for (const char* szHidden : {"CreateInstance", "QueryInterface", "_Z15getAllocateTypei",
                               "_ZN15CQELImageBuffer8AllocateEjjji", "_Z18CreateEncodeBufferj",
                               "_Z7dprintfPKcz", "_Z8d_initExPKcPKw"})
    EXPECT_EQ(dlsym(m_hLib, szHidden), nullptr) << szHidden;
}

TEST_F(VxBufferAllocator, ImageBuffersOfEveryType) {
  for (int nType : {0, 1, 2}) {
    for (bool bFileMapping : {false, true}) {
      SCOPED_TRACE(testing::Message() << "type " << nType << " file mapping " << bFileMapping);
      CQELImageBuffer* pBuffer = reinterpret_cast<CQELImageBuffer*>(1);
      const HRESULT hr = bFileMapping
                             ? m_pAllocator->allocateFileMappingBuffer(pBuffer, 3, 2, 4, nType)
                             : m_pAllocator->allocateImageBuffer(pBuffer, 3, 2, 4, nType);
      ASSERT_EQ(hr, S_OK);
      ASSERT_NE(pBuffer, nullptr);
      EXPECT_EQ(pBuffer->GetRefCount(), 1);
      // Types 1 and 2 are accepted, yet the buffer still reports 0, because each one is made as a
      // single block.
      EXPECT_EQ(pBuffer->GetAllocateType(), 0);
      BYTE** ppRows = nullptr;
      pBuffer->GetStrideTable(ppRows);
      // Rows are packed: 3 pixels of 4 bytes put row 1 at byte 12.
      EXPECT_EQ(ppRows[1], static_cast<BYTE*>(pBuffer->GetData()) + 12);
      EXPECT_EQ(pBuffer->Release(), 0);
    }
  }
}

TEST_F(VxBufferAllocator, RefusedImageBufferIsNeverHandedOut) {
  for (uint nBpp : {8u, 5u}) {
    // The pointer starts as a non-null dummy, so the null check below passes only if the failing
    // call itself clears it.
    CQELImageBuffer* pBuffer = reinterpret_cast<CQELImageBuffer*>(1);
    // With 8 bytes per pixel the block size, about 2^67, does not fit in 64 bits; 5 is not a pixel
    // size at all.
    EXPECT_EQ(m_pAllocator->allocateImageBuffer(pBuffer, 0xFFFFFFFFu, 0xFFFFFFFFu, nBpp, 0),
              kOutOfMemory);
    EXPECT_EQ(pBuffer, nullptr);
  }
  CQELImageBuffer* pBuffer = reinterpret_cast<CQELImageBuffer*>(1);
  // This size, just under 2^50 bytes, does fit in 64 bits, so the overflow check alone does not
  // refuse it.
  EXPECT_EQ(m_pAllocator->allocateFileMappingBuffer(pBuffer, 0x7FFFFFFFu, 0x10000u, 8, 0),
            kOutOfMemory);
  EXPECT_EQ(pBuffer, nullptr);
}

TEST_F(VxBufferAllocator, CopyImageBuffer) {
  CQELImageBuffer* pBuffer = nullptr;
  ASSERT_EQ(m_pAllocator->allocateImageBuffer(pBuffer, 2, 2, 1, 0), S_OK);
  BYTE in[4] = {1, 2, 3, 4}, out[8] = {};
  EXPECT_EQ(m_pAllocator->copyImageBuffer(pBuffer, in, 0, 4, false), S_OK);
  // The buffer has 2 x 2 x 1 = 4 bytes, so a read of 100 from offset 1 is cut to 3. It gives 2, 3,
  // 4, and out[3] keeps its zero.
  EXPECT_EQ(m_pAllocator->copyImageBuffer(pBuffer, out, 1, 100, true), S_OK);
  EXPECT_EQ(std::memcmp(out, "\x02\x03\x04\x00", 4), 0);
  EXPECT_EQ(m_pAllocator->copyImageBuffer(pBuffer, nullptr, 0, 4, true), E_POINTER);
  // Offset 5 lies outside the 4 pixel bytes; this is an error, not a shortened copy.
  EXPECT_EQ(m_pAllocator->copyImageBuffer(pBuffer, out, 5, 1, true), E_POINTER);
  CQELImageBuffer* pNone = nullptr;
  EXPECT_EQ(m_pAllocator->copyImageBuffer(pNone, out, 0, 4, true), E_POINTER);
  pBuffer->Release();
}

TEST_F(VxBufferAllocator, EncodeAndGifBuffers) {
  IEncodeBuffer* pEncoded = nullptr;
  ASSERT_EQ(m_pAllocator->allocateEncodeBuffer(pEncoded, 1000), S_OK);
  EXPECT_EQ(pEncoded->GetSize(), 1000u);
  EXPECT_EQ(pEncoded->Release(), 0);

  CQELGifBuffer* pGif = nullptr;
  ASSERT_EQ(m_pAllocator->allocateGifBuffer(pGif), S_OK);
  EXPECT_EQ(pGif->AddRef(), 2);
  // A delay of 10 ms is under the 33 ms minimum.
  EXPECT_FALSE(pGif->SetDelayTime(10));
  EXPECT_EQ(pGif->Release(), 1);
  EXPECT_EQ(pGif->Release(), 0);
}

// One allocator serves many threads; each buffer is its caller's.
TEST_F(VxBufferAllocator, SharedAcrossThreads) {
  std::atomic<int> nFailures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        CQELImageBuffer* pBuffer = nullptr;
        // The order matters: the buffer is touched only after S_OK, and Release comes last because
        // it destroys the buffer.
        if (m_pAllocator->allocateImageBuffer(pBuffer, 16 + t, 8, 4, 0) != S_OK ||
            pBuffer->GetWidth() != uint(16 + t) || pBuffer->Release() != 0)
          ++nFailures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(nFailures, 0);
}

// Buffers outlive the allocator and every handle on the library: their code
// stays mapped.
TEST_F(VxBufferAllocator, BuffersOutliveAllocatorAndLibrary) {
  EXPECT_NO_FATAL_FAILURE(m_pfnDelete(nullptr));
  CQELImageBuffer* pImage = nullptr;
  ASSERT_EQ(m_pAllocator->allocateImageBuffer(pImage, 8, 8, 4, 0), S_OK);
  IEncodeBuffer* pEncoded = nullptr;
  ASSERT_EQ(m_pAllocator->allocateEncodeBuffer(pEncoded, 64), S_OK);
  m_pfnDelete(m_pAllocator);
  // Null keeps TearDown from deleting the allocator a second time; m_hLib is cleared below for the
  // same reason.
  m_pAllocator = nullptr;
  EXPECT_EQ(pImage->AddRef(), 2);
  EXPECT_EQ(pImage->Release(), 1);

  ASSERT_EQ(dlclose(m_hLib), 0);
  m_hLib = nullptr;
  // RTLD_NOLOAD loads nothing: it returns a handle only if the library is still mapped. That
  // handle counts as a new reference, so it is closed again.
  void* hAgain = dlopen(PluginPath().c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  EXPECT_NE(hAgain, nullptr) << "the plug-in was unloaded";
  if (hAgain) dlclose(hAgain);
  void* pData = nullptr;
  uint w = 0, h = 0;
  // Lock, Unlock and Release run plug-in code through the buffer's virtual table, after this test
  // has closed its handle.
  EXPECT_TRUE(pImage->Lock(pData, w, h));
  EXPECT_EQ(w, 8u);
  pImage->Unlock();
  EXPECT_EQ(pImage->Release(), 0);
  EXPECT_EQ(pEncoded->Release(), 0);
}

}  // namespace
