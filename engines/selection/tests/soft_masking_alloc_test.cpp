// Soft masking's strokes when memory runs out: the stroke or point is
// dropped with E_OUTOFMEMORY, the history stays as it was, and the points
// of a stroke that could not start go to no stroke. (FailingNew fails one
// chosen operator new of this thread.)
#include <gtest/gtest.h>

#include "FailingNew.h"
#include "selection/include/KeltoExports.h"
#include "selection/tests/SoftMaskingFixture.h"

extern "C" HRESULT CreateKeltoObject(const VxInterfaceId& iid, void** out);
extern "C" HRESULT ReleaseKeltoObject(IKeltoBase** pp);

namespace {

// Each allocation of the construction failing in turn: the factory either
// refuses with no object (the object itself or its worker arrays) or makes
// one that works; nothing leaks and no worker is left running.
TEST(SoftMaskingAlloc, ConstructionRefusedOrWhole) {
  int refusals = 0;
  for (int k = 0;; ++k) {
    void* out = reinterpret_cast<void*>(0x1);
    failnew::FailAfter(k);
    const HRESULT hr = CreateKeltoObject(IID_SOFT_MASKING, &out);
    const bool failed = failnew::Failed();
    failnew::FailNone();
    if (hr != S_OK) {
      EXPECT_EQ(hr, E_OUTOFMEMORY) << k;
      EXPECT_EQ(out, nullptr) << k;
      ++refusals;
      continue;
    }
    ASSERT_NE(out, nullptr) << k;
    auto* sm = static_cast<kelto::SoftMasking*>(static_cast<ISoftMasking*>(out));
    EXPECT_NE(sm->m_pInitThreads, nullptr) << k;
    EXPECT_EQ(sm->StartStroke(kelto::STROKE_ADD), S_OK) << k;
    IKeltoBase* base = static_cast<ISoftMasking*>(out);
    EXPECT_EQ(ReleaseKeltoObject(&base), 0);
    if (!failed) break;  // past the last allocation
  }
  EXPECT_GE(refusals, 3);  // at least the object and its two worker arrays
}

TEST(SoftMaskingAlloc, AStrokeThatCannotStartTakesNoPoints) {
  auto sm = softtest::MakeSoftMasking(1);
  const kelto::MaskingStrokeList& list = sm->m_strokes;
  failnew::FailAfter(0);
  EXPECT_EQ(sm->StartStroke(kelto::STROKE_ADD), E_OUTOFMEMORY);
  EXPECT_TRUE(failnew::Failed());
  failnew::FailNone();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(sm->UpdateStroke(3, 3, 2), S_OK);
  EXPECT_EQ(list.Count(), 0);

  // Four strokes fill the list's first room; the fifth must grow it.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(sm->StartStroke(kelto::STROKE_FOREGROUND), S_OK);
    ASSERT_EQ(sm->UpdateStroke(i, i, 2), S_OK);
  }
  ASSERT_EQ(sm->Undo(1), S_OK);  // an undone stroke, kept for redo
  ASSERT_EQ(sm->Redo(1), S_OK);
  failnew::FailAfter(0);
  EXPECT_EQ(sm->StartStroke(kelto::STROKE_BACKGROUND), E_OUTOFMEMORY);
  EXPECT_TRUE(failnew::Failed());
  failnew::FailNone();
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.CurrentIndex(), 3);
  EXPECT_EQ(sm->UpdateStroke(9, 9, 2), S_OK);
  EXPECT_EQ(list.Strokes()[3].vPoints.size(), 1u);  // not the older stroke's point

  // The next stroke starts and takes its points.
  EXPECT_EQ(sm->StartStroke(kelto::STROKE_BACKGROUND), S_OK);
  EXPECT_EQ(sm->UpdateStroke(9, 9, 2), S_OK);
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Strokes()[4].vPoints.size(), 1u);
}

TEST(SoftMaskingAlloc, APointThatCannotBeStoredIsDropped) {
  auto sm = softtest::MakeSoftMasking(1);
  ASSERT_EQ(sm->StartStroke(kelto::STROKE_ADD), S_OK);
  failnew::FailAfter(0);
  EXPECT_EQ(sm->UpdateStroke(1, 2, 3), E_OUTOFMEMORY);
  EXPECT_TRUE(failnew::Failed());
  failnew::FailNone();
  EXPECT_TRUE(sm->m_strokes.Strokes()[0].vPoints.empty());
  EXPECT_EQ(sm->m_nStrokePointCount, 1);
  EXPECT_EQ(sm->UpdateStroke(4, 5, 6), S_OK);
  ASSERT_EQ(sm->m_strokes.Strokes()[0].vPoints.size(), 1u);
  EXPECT_EQ(sm->m_strokes.Strokes()[0].vPoints[0].nX, 4);
}

}  // namespace
