// The engine's undo and redo queue over its own record: records kept as full
// copies, the element the host gets back, and the engine object's undo
// operations (the replays of recorded actions answer 0 for now, so every
// step over a pushed record fails and keeps it) with their debug lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeFaceEmbedEntries.h"
#include "LogLines.h"
#include "face/base/EngineServices.h"
#include "face/engine/ActionManager.h"
#include "face/engine/CFaceRecog.h"

namespace faceundotest {

using face::AM_Batch_Info;
using face::AM_UserAction;
using face::CFaceRecog;

// Tests undo and redo at two levels. SeenQueue replaces the two replay calls with ones that record
// their argument and succeed, so the cursor can move back and forward and the stored records can
// be inspected. The CFaceRecog tests use the object's own replays, which fail, and check the
// flags, the cursor and the debug lines around such steps. Their fixture controls the shared dump
// setting that turns those lines on.
constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);

// Keeps what each replay saw.
class SeenQueue final : public face::CActionManager {
 public:
  // Holds copies, so they can be compared after the queue has moved on.
  std::vector<AM_UserAction> done, undone;
  // Called by a forward step; the nonzero answer makes that step succeed.
  int32_t DoAction(const AM_UserAction& a) override {
    done.push_back(a);
    return 1;
  }
  // Called by a backward step, with the same meaning of the answer.
  int32_t UnDoAction(const AM_UserAction& a) override {
    undone.push_back(a);
    return 1;
  }
};

TEST(FaceUndoQueue, NewRecordIsEmpty) {
  const AM_UserAction a;
  // Round brackets matter in the expected value: (4, -1) is four elements of -1, while braces
  // would give the two elements 4 and -1.
  EXPECT_EQ(std::vector<int32_t>({a.nType, a.nGroupID, a.nPersonID, a.nSrcPersonID}),
            std::vector<int32_t>(4, -1));
  EXPECT_TRUE(a.strOldName.empty() && a.strNewName.empty() && a.vFaceIDs.empty() && a.vRepresentatives.empty() &&
              a.vPhotoIDs.empty() && a.vBatchInfo.empty() && a.vFaceRects.empty());
  EXPECT_EQ(AM_Batch_Info{}.nPersonID, -1);
}

// A pushed record keeps the lists and names it had when pushed.
TEST(FaceUndoQueue, PushedRecordIsAFullCopy) {
  SeenQueue q;
  AM_UserAction a;
  a.nType = AM_RenamePerson;
  a.nPersonID = 9;
  a.strOldName = "Ann";
  a.strNewName = "Anna";
  a.vFaceIDs = {1, 2, 3};
  a.vRepresentatives = {1, 0, 0};
  a.vBatchInfo.push_back(AM_Batch_Info{{4, 5}, {1, 0}, -2});
  a.vFaceRects.push_back(SV_Rect{1, 2, 3, 4});
  q.PushElementIntoActionQueue(a);
  a.strOldName = "changed";
  // Overwriting, growing and clearing the lists after the push would show in the replays if the
  // queue shared anything with this record.
  a.vFaceIDs.assign(100, 7);
  a.vRepresentatives.clear();
  a.vBatchInfo[0].vFaceIDs = {8};
  a.vFaceRects.clear();

  // Backward has to come first: a record just pushed can be undone, and there is nothing to redo
  // until it has been.
  ASSERT_TRUE(q.BackwardInActionQueue());
  ASSERT_TRUE(q.ForwardInActionQueue());
  ASSERT_EQ(q.undone.size(), 1u);
  ASSERT_EQ(q.done.size(), 1u);
  for (const AM_UserAction* seen : {&q.undone[0], &q.done[0]}) {
    EXPECT_EQ(seen->strOldName, "Ann");
    EXPECT_EQ(seen->strNewName, "Anna");
    EXPECT_EQ(seen->vFaceIDs, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(seen->vRepresentatives, (std::vector<int32_t>{1, 0, 0}));
    ASSERT_EQ(seen->vBatchInfo.size(), 1u);
    EXPECT_EQ(seen->vBatchInfo[0].vFaceIDs, (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(seen->vBatchInfo[0].nPersonID, -2);
    ASSERT_EQ(seen->vFaceRects.size(), 1u);
    EXPECT_EQ(seen->vFaceRects[0].bottom, 4);
  }
}

// Faces moved from person 7 to person 9: the element reads (2, 9, 7).
TEST(FaceUndoQueue, ElementOfAFacesMove) {
  SeenQueue q;
  AM_UserAction a;
  a.nType = AM_AddFacesToPerson;
  a.nPersonID = 9;
  a.nSrcPersonID = 7;
  a.vFaceIDs = {11};
  q.PushElementIntoActionQueue(a);
  AM_UserActionElement e{99, 99, 99};
  ASSERT_TRUE(q.BackwardInActionQueue(e));
  EXPECT_EQ(e.nType, 2);
  EXPECT_EQ(e.nPersonID, 9);
  EXPECT_EQ(e.nSrcPersonID, 7);
  // Reset so that the values checked next can only come from the forward step.
  e = AM_UserActionElement{99, 99, 99};
  ASSERT_TRUE(q.ForwardInActionQueue(e));
  EXPECT_EQ(e.nType, 2);
  // Redo reports the same direction as undo: 9 stays the person and 7 the source; they are not
  // swapped.
  EXPECT_EQ(e.nPersonID, 9);
  EXPECT_EQ(e.nSrcPersonID, 7);
}

class FaceUndoObjectTest : public testing::Test {
 protected:
  // The setting is shared by the whole process, so it is saved here and put back in TearDown, even
  // when a test turned it on.
  void SetUp() override {
    saved_ = face::myConfig.m_nDumpInfo;
    face::myConfig.m_nDumpInfo = 0;
  }
  void TearDown() override { face::myConfig.m_nDumpInfo = saved_; }
  static std::vector<bool> Flags(CFaceRecog& r) {
    // Both start true, so a false result proves that the call wrote it. The returned order is
    // undo, then redo.
    bool undo = true, redo = true;
    EXPECT_EQ(r.CanUndo(undo), S_OK);
    EXPECT_EQ(r.CanRedo(redo), S_OK);
    return {undo, redo};
  }
  int saved_ = 0;
};

TEST_F(FaceUndoObjectTest, NewObjectHasNothingToStep) {
  CFaceRecog r;
  EXPECT_EQ(Flags(r), (std::vector<bool>{false, false}));
  EXPECT_EQ(r.Undo(), kFail);
  EXPECT_EQ(r.Redo(), kFail);
  AM_UserActionElement e{99, 99, 99};
  EXPECT_EQ(r.UndoEx(e), kFail);
  EXPECT_EQ(r.RedoEx(e), kFail);
  // A failed step leaves the caller's element untouched, so all three fields are still 99.
  EXPECT_EQ(std::vector<int32_t>({e.nType, e.nPersonID, e.nSrcPersonID}), std::vector<int32_t>(3, 99));
  EXPECT_EQ(r.ClearUndoRedoQueue(), S_OK);
  EXPECT_EQ(Flags(r), (std::vector<bool>{false, false}));
}

// A step whose replay fails keeps the record and the cursor; the clear drops
// both sides.
TEST_F(FaceUndoObjectTest, FailedStepKeepsTheRecord) {
  CFaceRecog r;
  AM_UserAction a;
  a.nType = AM_AddPerson;
  a.nPersonID = 3;
  r.PushElementIntoActionQueue(a);
  EXPECT_EQ(Flags(r), (std::vector<bool>{true, false}));
  AM_UserActionElement e{99, 99, 99};
  EXPECT_EQ(r.UndoEx(e), kFail);
  EXPECT_EQ(e.nType, 99);
  EXPECT_EQ(r.Undo(), kFail);
  // Two failed undos have left the cursor on the only record, at index 0, so CanUndo stays true
  // and CanRedo false.
  EXPECT_EQ(r.ActionCursor(), 0);
  EXPECT_EQ(Flags(r), (std::vector<bool>{true, false}));
  EXPECT_EQ(r.ClearUndoRedoQueue(), S_OK);
  EXPECT_EQ(Flags(r), (std::vector<bool>{false, false}));
  EXPECT_TRUE(r.ActionQueue().empty());
}

TEST_F(FaceUndoObjectTest, DebugLines) {
  CFaceRecog r;
  {
    LogLines quiet;
    bool can = false;
    // With the setting at 0 these calls log nothing. The inner block ends this collector before
    // the second one is made.
    r.Undo();
    r.CanUndo(can);
    EXPECT_TRUE(quiet.lines.empty());
  }
  face::myConfig.m_nDumpInfo = 1;
  LogLines log;
  bool can = false;
  r.Undo();
  r.Redo();
  r.CanUndo(can);
  r.CanRedo(can);
  AM_UserAction a;
  a.nType = AM_AddPerson;
  // The push itself logs no line; it only changes the next CanUndo answer from 0 to 1.
  r.PushElementIntoActionQueue(a);
  r.CanUndo(can);
  const std::vector<std::string> texts = {"Undo", "Redo", "CanUndo: 0", "CanRedo: 0", "CanUndo: 1"};
  // Equal sizes mean one line for each of the five calls. The check also has to stop the test
  // here, since the loop indexes log.lines by the size of texts.
  ASSERT_EQ(log.lines.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_NE(log.lines[i].find(texts[i]), std::string::npos) << log.lines[i];
}

}  // namespace faceundotest
