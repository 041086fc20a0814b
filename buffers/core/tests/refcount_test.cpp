// The count the buffer classes share, and the owning helpers built on it.
#include <gtest/gtest.h>

#include "buffers/BufferRef.h"
#include "buffers/EncodeBuffer.h"
#include "buffers/VxRefCount.h"

namespace {

struct Counted {
  explicit Counted(int* deletions) : m_pDeletions(deletions) {}
  ~Counted() { ++*m_pDeletions; }
  long AddRef() { return m_lRefCount.Add(); }
  long Release() { return m_lRefCount.Release(this); }
  int* m_pDeletions;
  VxRefCount m_lRefCount;
};

TEST(RefCount, LastReleaseDeletesOnce) {
  int deletions = 0;
  auto* p = new Counted(&deletions);
  EXPECT_EQ(p->AddRef(), 2);
  EXPECT_EQ(p->Release(), 1);
  EXPECT_EQ(deletions, 0);
  EXPECT_EQ(p->Release(), 0);
  EXPECT_EQ(deletions, 1);
  // A count that is already spent is never deleted a second time.
  int again = 0;
  auto* q = new Counted(&again);
  q->m_lRefCount.store(0);
  EXPECT_EQ(q->Release(), -1);
  EXPECT_EQ(again, 0);
  delete q;
}

TEST(RefCount, BufferRefAddsOnCopyAndGivesBackOnEnd) {
  int deletions = 0;
  auto* p = new Counted(&deletions);
  {
    auto a = BufferRef<Counted>::Adopt(p);  // takes the first reference
    {
      BufferRef<Counted> b = a;  // copies add one
      EXPECT_EQ(p->m_lRefCount.load(), 2);
      BufferRef<Counted> c = std::move(b);  // moves add none
      EXPECT_EQ(p->m_lRefCount.load(), 2);
    }
    EXPECT_EQ(p->m_lRefCount.load(), 1);
    Counted* kept = a.Detach();  // the caller keeps it
    EXPECT_EQ(kept, p);
    EXPECT_FALSE(a);
  }
  EXPECT_EQ(deletions, 0);
  BufferRef<Counted>::Adopt(p);  // a temporary that gives it back at once
  EXPECT_EQ(deletions, 1);
}

TEST(RefCount, EncodeBufferCountsThroughIt) {
  CEncodeBuffer* buffer = CreateEncodeBuffer(16);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->AddRef(), 2);
  EXPECT_EQ(buffer->Release(), 1);
  EXPECT_EQ(buffer->Release(), 0);
}

}  // namespace
