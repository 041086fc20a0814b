// The memory pool: best fit, reuse, emptying while objects are taken, the
// effect sub-pools, and objects given back through another owner's pool.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "LogCapture.h"
#include "retouch/exec/OclMemoryPool.h"
#include "ocl/OclKernel.h"

namespace {

// Host-only objects need no device, so these cases hold on any machine.
constexpr int kAlign = 4096;

std::vector<MemoryObj*> Take(CMemoryPool& pool, const std::vector<int>& sizes, int align = kAlign) {
  std::vector<MemoryObj*> taken;
  for (int size : sizes) {
    MemoryObj* obj = nullptr;
    EXPECT_EQ(pool.AllocateOclMemObj(obj, size, align, true), S_OK);
    taken.push_back(obj);
  }
  return taken;
}

TEST(MemoryPool, BestFitTakesTheSmallestEarliestFittingObject) {
  CMemoryPool pool;
  std::vector<MemoryObj*> objs = Take(pool, {1000, 600, 600});
  for (MemoryObj*& obj : objs) pool.ReleaseOclMemObj(obj);
  EXPECT_EQ(objs[1]->nRefCount, 1);

  MemoryObj* got = nullptr;
  ASSERT_EQ(pool.AllocateOclMemObj(got, 500, kAlign, true), S_OK);
  EXPECT_EQ(got, objs[1]);
  EXPECT_EQ(got->nRefCount, 2);

  // Nothing free holds 1001 bytes: a new object of exactly that size.
  MemoryObj* bigger = nullptr;
  ASSERT_EQ(pool.AllocateOclMemObj(bigger, 1001, kAlign, true), S_OK);
  EXPECT_NE(bigger, objs[0]);
  EXPECT_EQ(bigger->nSize, 1001);

  // Another alignment or flag never matches, whatever the size.
  MemoryObj* aligned64 = nullptr;
  ASSERT_EQ(pool.AllocateOclMemObj(aligned64, 10, 64, true), S_OK);
  EXPECT_NE(aligned64, objs[0]);
  EXPECT_NE(aligned64, objs[2]);

  // Of two equal free objects the one given back earlier wins.
  pool.ReleaseOclMemObj(got);
  MemoryObj* again = nullptr;
  pool.AllocateOclMemObj(again, 500, kAlign, true);
  EXPECT_EQ(again, objs[2]);
  EXPECT_EQ(pool.ListSizes(), (std::vector<size_t>{0, 0, 2, 3}));
  pool.ReleaseOclMemObj(again);
  pool.ReleaseOclMemObj(bigger);
  pool.ReleaseOclMemObj(aligned64);
}

TEST(MemoryPool, HostMemoryObjectsAndPreallocation) {
  CMemoryPool pool;
  LogCapture log;
  ASSERT_EQ(pool.InitMemPool({{0, 256, kAlign, 2, false}, {7, 1, 1, 1, false}, {1, 128, kAlign, 1, true}}),
            S_OK);
  EXPECT_TRUE(log.Contains("[CMemoryPool] InitMemPool() not support mem type(7)"));
  EXPECT_EQ(pool.ListSizes(), (std::vector<size_t>{2, 0, 1, 0}));
  MemoryObj* host = nullptr;
  ASSERT_EQ(pool.AllocateMemObj(host, 200, kAlign), S_OK);
  EXPECT_EQ(host->nSize, 256);
  EXPECT_NE(host->pHostMem, nullptr);
  pool.ReleaseMemObj(host);
  EXPECT_EQ(pool.ListSizes(), (std::vector<size_t>{2, 0, 1, 0}));

  // Taking, giving back and taking the same size again reuses the object.
  MemoryObj* first = nullptr;
  MemoryObj* second = nullptr;
  pool.AllocateOclMemObj(first, 128, kAlign, true);
  pool.ReleaseOclMemObj(first);
  pool.AllocateOclMemObj(second, 128, kAlign, true);
  EXPECT_EQ(first, second);
  pool.ReleaseOclMemObj(second);
}

TEST(MemoryPool, EmptyingWhileTakenKeepsTheObjectUntilItComesBack) {
  CMemoryPool pool;
  MemoryObj* obj = Take(pool, {64})[0];
  static_cast<char*>(obj->pHostMem)[63] = 1;
  pool.FreeMemPool();
  EXPECT_EQ(obj->nRefCount, 1);
  EXPECT_EQ(static_cast<char*>(obj->pHostMem)[63], 1);
  pool.ReleaseOclMemObj(obj);  // the last reference: freed (checked by the sanitizers)
  EXPECT_EQ(pool.ListSizes(), (std::vector<size_t>{0, 0, 0, 0}));
}

TEST(MemoryPool, ObjectsGoBackToTheirOwnPool) {
  CMemoryPool mine, other;
  MemoryObj* obj = Take(mine, {100})[0];
  std::thread([&] { other.ReleaseOclMemObj(obj); }).join();
  EXPECT_EQ(mine.ListSizes(), (std::vector<size_t>{0, 0, 1, 0}));
  EXPECT_EQ(other.ListSizes(), (std::vector<size_t>{0, 0, 0, 0}));
  // A second give-back does not drop the pool's own reference.
  other.ReleaseOclMemObj(obj);
  EXPECT_EQ(obj->nRefCount, 1);

  // An object that outlives its pool is freed when it comes back.
  MemoryObj* orphan = nullptr;
  {
    CMemoryPool shortLived;
    orphan = Take(shortLived, {32})[0];
  }
  EXPECT_EQ(other.ReleaseOclMemObj(orphan), S_OK);
  EXPECT_EQ(other.ListSizes(), (std::vector<size_t>{0, 0, 0, 0}));
}

TEST(MemoryPool, ManyThreadsTakeAndGiveBack) {
  // Load the OpenCL platforms here rather than on a worker: the platform's
  // compiler installs a signal stack of its own on the thread that loads it,
  // which the address sanitizer then fails to unmap when that thread ends.
  ocl::oclGetPfmCount();
  CMemoryPool pool;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&pool, t] {
      for (int i = 0; i < 200; ++i) {
        MemoryObj* obj = nullptr;
        pool.AllocateOclMemObj(obj, 64 * (1 + (t + i) % 4), kAlign, true);
        static_cast<char*>(obj->pHostMem)[0] = static_cast<char>(t);
        pool.ReleaseOclMemObj(obj);
      }
    });
  for (auto& thread : threads) thread.join();
  const std::vector<size_t> sizes = pool.ListSizes();
  EXPECT_EQ(sizes[3], 0u);
  EXPECT_LE(sizes[2], 32u);
}

TEST(MemoryPool, EffectSubPools) {
  LogCapture log;
  CMemoryPool pool;
  EXPECT_EQ(pool.GetMemObjFromEffectMemPool(2, 0), nullptr);
  EXPECT_TRUE(log.Contains(" nMemObjIdx = 0, m_mapEffect2MemPool[2].num_pMemObj = 0 "));
  EXPECT_EQ(pool.InitEffectMemPool(10, 2), S_OK);  // only the fill-light key makes buffers
  EXPECT_EQ(pool.GetMemObjFromEffectMemPool(2, 0), nullptr);
}

class MemoryPoolOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getenv("VX_EXPECT_NO_OPENCL")) GTEST_SKIP();
    ocl::AcquireOCLResource();
    if (ocl::oclGetDevCount() == 0) GTEST_SKIP() << "no OpenCL device";
    ocl::oclSelDevice(CL_DEVICE_TYPE_ALL, 0);
  }
  void TearDown() override {
    if (!getenv("VX_EXPECT_NO_OPENCL")) ocl::ReleaseOCLResource();
  }
};

TEST_F(MemoryPoolOnDevice, OpenCLObjectsAndFillLightBuffers) {
  CMemoryPool pool;
  MemoryObj* obj = nullptr;
  ASSERT_EQ(pool.AllocateOclMemObj(obj, 4096, kAlign, false), S_OK);
  ASSERT_NE(obj->pClMemObj, nullptr);
  size_t bytes = 0;
  clGetMemObjectInfo(obj->pClMemObj, CL_MEM_SIZE, sizeof bytes, &bytes, nullptr);
  EXPECT_EQ(bytes, 4096u);
  pool.ReleaseOclMemObj(obj);

  ASSERT_EQ(pool.InitEffectMemPool(100, EFFECT_FILL_LIGHT), S_OK);
  ASSERT_EQ(pool.InitEffectMemPool(999, EFFECT_FILL_LIGHT), S_OK);  // the first buffers stay
  for (int i = 0; i < 5; ++i) {
    cl_mem mem = pool.GetMemObjFromEffectMemPool(EFFECT_FILL_LIGHT, i);
    ASSERT_NE(mem, nullptr);
    clGetMemObjectInfo(mem, CL_MEM_SIZE, sizeof bytes, &bytes, nullptr);
    EXPECT_EQ(bytes, i == 0 ? 200u : 400u);
  }
  EXPECT_EQ(pool.GetMemObjFromEffectMemPool(EFFECT_FILL_LIGHT, 5), nullptr);
  pool.ReleaseEffectMemPool();
  EXPECT_EQ(pool.GetMemObjFromEffectMemPool(EFFECT_FILL_LIGHT, 0), nullptr);
}

TEST(MemoryPoolNoDevice, OpenCLObjectsFailWithoutHostOnly) {
  if (!getenv("VX_EXPECT_NO_OPENCL")) GTEST_SKIP();
  CMemoryPool pool;
  MemoryObj* obj = nullptr;
  EXPECT_EQ(pool.AllocateOclMemObj(obj, 64, kAlign, false), E_OUTOFMEMORY);
  ASSERT_NE(obj, nullptr);  // handed out empty and listed as taken
  EXPECT_EQ(obj->pHostMem, nullptr);
  EXPECT_EQ(pool.ListSizes(), (std::vector<size_t>{0, 0, 0, 1}));
  MemoryObj* hostOnly = nullptr;
  EXPECT_EQ(pool.AllocateOclMemObj(hostOnly, 64, kAlign, true), S_OK);
  pool.ReleaseOclMemObj(obj);
  pool.ReleaseOclMemObj(hostOnly);
}

}  // namespace

#include "retouch/exec/RetouchHolders.h"

namespace {

TEST(MemoryPoolHolder, ThreadsOfNoOwnerHaveTheirOwnPoolsAndObjectsGoHome) {
  std::shared_ptr<CMemoryPool> mine = vxretouch::g_MemoryPoolPtr.Get();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(vxretouch::g_MemoryPoolPtr.Get(), mine);
  MemoryObj* obj = nullptr;
  ASSERT_EQ(mine->AllocateOclMemObj(obj, 256, kAlign, true), S_OK);
  std::shared_ptr<CMemoryPool> theirs;
  std::thread([&] {
    theirs = vxretouch::g_MemoryPoolPtr.Get();
    theirs->ReleaseOclMemObj(obj);
  }).join();
  ASSERT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(mine->ListSizes(), (std::vector<size_t>{0, 0, 1, 0}));
  EXPECT_EQ(theirs->ListSizes(), (std::vector<size_t>{0, 0, 0, 0}));
}

}  // namespace
