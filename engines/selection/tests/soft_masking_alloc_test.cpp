// Soft masking's strokes when memory runs out: the stroke or point is
// dropped with E_OUTOFMEMORY, the history stays as it was, and the points
// of a stroke that could not start go to no stroke. (FailingNew fails one
// chosen operator new of this thread.)
#include <gtest/gtest.h>

#include "FailingNew.h"
#include "selection/tests/SoftMaskingFixture.h"

namespace {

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
