#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "buffers/QELGifBuffer.h"
#include "buffers/TickCount.h"

namespace {

uint32_t g_nNow = 0;
uint32_t FakeTick() { return g_nNow; }

// An animation over frames of its own, on the injected tick.
class QELGifBuffer : public testing::Test {
 protected:
  void SetUp() override {
    g_nNow = 1000000;
    CQELGifBuffer::SetTickSource(&FakeTick);
    m_pGif = new CQELGifBuffer();
  }
  void TearDown() override {
    EXPECT_EQ(m_pGif->Release(), 0);
    for (CQELImageBuffer* pFrame : m_frames) EXPECT_EQ(pFrame->Release(), 0);
    CQELGifBuffer::SetTickSource(nullptr);
  }

  void Fill(int nCount) {
    ASSERT_TRUE(m_pGif->InitBufferList(nCount));
    for (int i = 0; i < nCount; ++i) {
      m_frames.push_back(new CQELImageBuffer());
      ASSERT_TRUE(m_frames.back()->Allocate(4 + i, 2, 3));
      ASSERT_TRUE(m_pGif->SetBufferList(i, m_frames.back()));
    }
  }

  // The same frames in a new list, as a buffer given them again.
  void Refill() {
    ASSERT_TRUE(m_pGif->ReleaseBufferList());
    ASSERT_TRUE(m_pGif->InitBufferList(int(m_frames.size())));
    for (size_t i = 0; i < m_frames.size(); ++i) ASSERT_TRUE(m_pGif->SetBufferList(int(i), m_frames[i]));
  }

  // The frame index handed out by a Lock now, or -1 for "nothing new".
  int LockedFrame() {
    void* pData = nullptr;
    uint w = 0, h = 0;
    if (!m_pGif->Lock(pData, w, h)) return -1;
    m_pGif->Unlock();
    for (size_t i = 0; i < m_frames.size(); ++i)
      if (m_frames[i]->GetData() == pData) return int(i);
    ADD_FAILURE() << "Lock gave data of no frame";
    return -2;
  }

  CQELGifBuffer* m_pGif = nullptr;
  std::vector<CQELImageBuffer*> m_frames;
};

TEST_F(QELGifBuffer, PlaybackFollowsTheTick) {
  Fill(4);
  ASSERT_TRUE(m_pGif->SetDelayTime(100));
  const uint32_t nStart = g_nNow;
  ASSERT_TRUE(m_pGif->PlayGif());
  g_nNow = nStart + 250;
  EXPECT_EQ(LockedFrame(), 2);
  g_nNow = nStart + 260;
  EXPECT_EQ(LockedFrame(), -1);  // still frame 2
  g_nNow = nStart + 1000;
  EXPECT_EQ(LockedFrame(), -1);  // 10 mod 4 is 2 again
  g_nNow = nStart + 1100;
  EXPECT_EQ(LockedFrame(), 3);
  EXPECT_FALSE(m_pGif->PlayGif());

  // Paused on frame 3; stepping moves around it.
  ASSERT_TRUE(m_pGif->PauseGif());
  EXPECT_FALSE(m_pGif->PauseGif());
  g_nNow += 5000;
  EXPECT_EQ(LockedFrame(), -1);
  ASSERT_TRUE(m_pGif->NextFrame());
  EXPECT_EQ(LockedFrame(), 0);
  ASSERT_TRUE(m_pGif->PrevFrame());
  EXPECT_EQ(LockedFrame(), 3);
}

// Paused before any Lock: the start index is the current one (-1), so no
// frame is handed out until a step or PlayGif picks one.
TEST_F(QELGifBuffer, PausedBeforeAnyLockHandsOutNothingUntilMoved) {
  Fill(4);
  ASSERT_TRUE(m_pGif->PlayGif());
  ASSERT_TRUE(m_pGif->PauseGif());
  g_nNow += 5000;
  EXPECT_EQ(LockedFrame(), -1);
  ASSERT_TRUE(m_pGif->NextFrame());  // (-1 + 1) mod 4
  EXPECT_EQ(LockedFrame(), 0);

  Refill();
  ASSERT_TRUE(m_pGif->PlayGif());
  ASSERT_TRUE(m_pGif->PauseGif());
  ASSERT_TRUE(m_pGif->PrevFrame());  // (-1 + 4 - 1) mod 4
  EXPECT_EQ(LockedFrame(), 2);

  Refill();
  ASSERT_TRUE(m_pGif->PlayGif());
  ASSERT_TRUE(m_pGif->PauseGif());
  ASSERT_TRUE(m_pGif->PlayGif());  // starts again from frame 0
  EXPECT_EQ(LockedFrame(), 0);
}

TEST_F(QELGifBuffer, SteppingANewBuffer) {
  Fill(3);
  EXPECT_EQ(m_pGif->GetWidth(), 6u);  // the last frame put in
  EXPECT_EQ(LockedFrame(), 0);        // a new buffer shows frame 0 first
  ASSERT_TRUE(m_pGif->PrevFrame());
  EXPECT_EQ(LockedFrame(), 2);
  ASSERT_TRUE(m_pGif->NextFrame());
  EXPECT_EQ(LockedFrame(), 0);
}

// A clock that wraps at 32 bits or is set back still gives a frame of the
// list, never an index outside it.
TEST_F(QELGifBuffer, WrappedOrBackwardClockStaysInTheList) {
  Fill(3);
  ASSERT_TRUE(m_pGif->SetDelayTime(33));
  for (uint32_t nStart : {0xFFFFFF00u, 5000u}) {
    SCOPED_TRACE(nStart);
    g_nNow = nStart;
    ASSERT_TRUE(m_pGif->PlayGif());
    for (uint32_t nStep : {100u, 300u, 0x1000u, 0x80000000u, 0xFFFFFF00u}) {
      g_nNow = nStart + nStep;
      const int nFrame = LockedFrame();
      EXPECT_GE(nFrame, -1);
      EXPECT_LT(nFrame, 3);
    }
    g_nNow = nStart - 1000;  // set back behind the start
    const int nFrame = LockedFrame();
    EXPECT_GE(nFrame, -1);
    EXPECT_LT(nFrame, 3);
    ASSERT_TRUE(m_pGif->PauseGif());
  }
  // Across the wrap, elapsed time is counted as it passed: 0x100 + 34 ms.
  ASSERT_TRUE(m_pGif->ReleaseBufferList());
  ASSERT_TRUE(m_pGif->InitBufferList(3));
  for (int i = 0; i < 3; ++i) m_pGif->SetBufferList(i, m_frames[i]);
  g_nNow = 0xFFFFFF00u;
  ASSERT_TRUE(m_pGif->PlayGif());
  g_nNow = 34;  // 256 + 34 ms after the start
  EXPECT_EQ(LockedFrame(), (290 / 33) % 3);
}

TEST_F(QELGifBuffer, RefusalsChangeNothing) {
  EXPECT_FALSE(m_pGif->SetDelayTime(32));
  EXPECT_TRUE(m_pGif->SetDelayTime(33));
  EXPECT_TRUE(m_pGif->SetDelayTime(10000));
  EXPECT_FALSE(m_pGif->SetDelayTime(10001));

  // Without a list: nothing to lock, play or step (no division by zero).
  EXPECT_EQ(LockedFrame(), -1);
  EXPECT_FALSE(m_pGif->PlayGif());
  EXPECT_FALSE(m_pGif->NextFrame());
  EXPECT_FALSE(m_pGif->PrevFrame());
  EXPECT_FALSE(m_pGif->InitBufferList(0));
  EXPECT_FALSE(m_pGif->SetBufferList(0, nullptr));

  Fill(3);
  EXPECT_FALSE(m_pGif->InitBufferList(3));
  EXPECT_FALSE(m_pGif->SetBufferList(3, m_frames[0]));
  EXPECT_FALSE(m_pGif->SetBufferList(-1, m_frames[0]));
  EXPECT_FALSE(m_pGif->SetBufferList(0, nullptr));
}

TEST_F(QELGifBuffer, ListHoldsNoReferences) {
  Fill(2);
  EXPECT_EQ(m_frames[0]->GetRefCount(), 1);
  ASSERT_TRUE(m_pGif->ReleaseBufferList());
  EXPECT_EQ(m_frames[0]->GetRefCount(), 1);
  EXPECT_EQ(LockedFrame(), -1);

  // A new, shorter list after frames further on were shown.
  ASSERT_TRUE(m_pGif->InitBufferList(2));
  EXPECT_EQ(LockedFrame(), -1);  // empty slots are never handed out
  ASSERT_TRUE(m_pGif->SetBufferList(0, m_frames[1]));
  ASSERT_TRUE(m_pGif->SetBufferList(1, m_frames[0]));
  EXPECT_EQ(LockedFrame(), 1);  // slot 0 holds frame 1
}

TEST(TickCount, IsWallClockMilliseconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const uint32_t nExpected = uint32_t(now.tv_sec) * 1000u + uint32_t(now.tv_nsec / 1000000);
  EXPECT_LT(uint32_t(GetTickCount() - nExpected), 1000u);
}

}  // namespace
