// The count the buffer classes share, and the owning helpers built on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffers/BufferRef.h"
#include "buffers/EncodeBuffer.h"
#include "buffers/QELGifBuffer.h"
#include "buffers/QELImageBuffer.h"
#include "buffers/VxRefCount.h"
#include "platform/SystemLog.h"
#include "support/DebugLog.h"

namespace {

struct Counted {
  explicit Counted(int* deletions) : m_pDeletions(deletions) {}
  ~Counted() { ++*m_pDeletions; }
  long AddRef() { return m_lRefCount.Add(); }
  long Release() { return m_lRefCount.Release(this); }
  int* m_pDeletions;
  VxRefCount m_lRefCount;
};

// The debug switch on and the log's lines collected while it lives; the
// switch and the earlier sink come back at Stop or at its end, also when an
// assertion leaves the test early.
class DebugLines {
 public:
  DebugLines()
      : m_saved(_check_reg),
        m_previous(vxsys::SetSystemLogSink([this](const std::string& line) { lines.push_back(line); })) {
    _check_reg.m_bEnable = true;
  }
  ~DebugLines() { Stop(); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;
  void Stop() {
    if (!m_bOn) return;
    vxsys::SetSystemLogSink(m_previous);
    _check_reg = m_saved;
    m_bOn = false;
  }
  std::vector<std::string> lines;

 private:
  const _CHECK_REG m_saved;
  const vxsys::LogSink m_previous;
  bool m_bOn = true;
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

// The debug lines of a release: one that leaves references names the count
// left, the last one names the geometry and comes before the destructor's.
TEST(RefCount, ReleaseLinesTellTheLastReleaseApart) {
  DebugLines log;
  std::vector<std::string>& lines = log.lines;
  auto* pImage = new CQELImageBuffer();
  ASSERT_TRUE(pImage->Allocate(3, 2, 4));
  auto* pGif = new CQELGifBuffer();
  ASSERT_TRUE(pGif->InitBufferList(1));
  ASSERT_TRUE(pGif->SetBufferList(0, pImage));
  pGif->AddRef();
  pImage->AddRef();
  lines.clear();
  EXPECT_EQ(pGif->Release(), 1);
  EXPECT_EQ(pGif->Release(), 0);
  EXPECT_EQ(pImage->Release(), 1);
  EXPECT_EQ(pImage->Release(), 0);
  log.Stop();

  auto find = [&](const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return int(i);
    return -1;
  };
  auto ends = [](const std::string& line, const std::string& tail) {
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
  };
  const int gifKept = find("[Gif][ Release] m_lRefCount=001, ");
  const int gifLast = find("[Gif][ Release] m_lRefCount=000, ");
  const int gifEnd = find("[Gif][  dtor  ]");
  ASSERT_GE(gifKept, 0);
  ASSERT_GE(gifLast, 0);
  EXPECT_EQ(lines[gifKept].find("(w,h,bpp)"), std::string::npos) << lines[gifKept];
  EXPECT_TRUE(ends(lines[gifLast], ", (w,h,bpp)=(3,2,4) ")) << lines[gifLast];
  EXPECT_LT(gifLast, gifEnd);
  const int imageKept = find("[CQELImageBuffer][ Release] m_lRefCount=001, ");
  const int imageLast = find("[CQELImageBuffer][ Release] m_lRefCount=000, ");
  const int imageEnd = find("[  dtor  ] m_lRefCount=-01");
  ASSERT_GE(imageKept, 0);
  ASSERT_GE(imageLast, 0);
  EXPECT_EQ(lines[imageKept].find("(w,h,bpp)"), std::string::npos) << lines[imageKept];
  EXPECT_TRUE(ends(lines[imageKept], ")")) << lines[imageKept];
  EXPECT_TRUE(ends(lines[imageLast], ", (w,h,bpp)=(3,2,4) ")) << lines[imageLast];
  EXPECT_LT(imageLast, imageEnd);
}

// The allocation lines: a refused size names the error and the sizes as
// signed numbers, a made one its sizes; a refusal writes one line only.
TEST(RefCount, AllocateLinesNameTheSizes) {
  DebugLines log;
  std::vector<std::string>& lines = log.lines;
  auto* pImage = new CQELImageBuffer();
  lines.clear();
  EXPECT_FALSE(pImage->Allocate(0xFFFFFFFFu, 0xFFFFFFFFu, 8));
  const std::vector<std::string> refused = lines;
  lines.clear();
  EXPECT_TRUE(pImage->Allocate(3, 2, 4));
  const std::vector<std::string> made = lines;
  pImage->Release();
  log.Stop();

  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("[Allocate] fail 22, size: -1 * -1 * 8"), std::string::npos) << refused[0];
  ASSERT_EQ(made.size(), 1u);
  EXPECT_NE(made[0].find("[Allocate] 3 x 2 x 4, "), std::string::npos) << made[0];
}

}  // namespace
