// The undo and redo queue under both policies, with records whose apply and
// undo answers are scripted and whose calls are logged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engutil/ActionQueue.h"

namespace {

struct Step {
  std::string name;
  int32_t doResult = 1;
  int32_t undoResult = 1;
};

template <class Policy>
class ScriptedQueue final : public engutil::TActionManager<Step, Policy> {
 public:
  std::vector<std::string> calls;
  int32_t DoAction(const Step& s) override {
    calls.push_back("do " + s.name);
    return s.doResult;
  }
  int32_t UnDoAction(const Step& s) override {
    calls.push_back("undo " + s.name);
    return s.undoResult;
  }
  // The calls since the last look.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Step& s : this->ActionQueue()) out.push_back(s.name);
    return out;
  }
};

using Strings = std::vector<std::string>;

TEST(ActionQueue, EmptyQueueHasNothingToUndoOrRedo) {
  ScriptedQueue<engutil::UndoRestoresState> states;
  ScriptedQueue<engutil::UndoRevertsStep> steps;
  EXPECT_TRUE(states.IsActionQueueBegin() && states.IsActionQueueEnd());
  EXPECT_TRUE(steps.IsActionQueueBegin() && steps.IsActionQueueEnd());
  EXPECT_FALSE(states.BackwardInActionQueue() || states.ForwardInActionQueue());
  EXPECT_FALSE(steps.BackwardInActionQueue() || steps.ForwardInActionQueue());
  EXPECT_TRUE(states.calls.empty() && steps.calls.empty());
  EXPECT_EQ(states.ActionCursor(), -1);
}

// Each record a whole state, the first one the starting state: undo
// restores the state before the current one.
TEST(ActionQueue, RestoringStatesWalksTheHistory) {
  ScriptedQueue<engutil::UndoRestoresState> q;
  for (const char* name : {"S0", "S1", "S2", "S3"}) q.PushElementIntoActionQueue(Step{name});
  EXPECT_TRUE(q.calls.empty());  // pushing runs nothing
  EXPECT_EQ(q.ActionCursor(), 3);
  EXPECT_TRUE(q.IsActionQueueEnd());

  EXPECT_TRUE(q.BackwardInActionQueue());
  EXPECT_TRUE(q.BackwardInActionQueue());
  EXPECT_TRUE(q.ForwardInActionQueue());
  EXPECT_EQ(q.Take(), (Strings{"undo S2", "undo S1", "do S2"}));
  EXPECT_EQ(q.ActionCursor(), 2);
  EXPECT_FALSE(q.IsActionQueueEnd());

  // A new record drops the redo side.
  q.PushElementIntoActionQueue(Step{"S4"});
  EXPECT_EQ(q.Names(), (Strings{"S0", "S1", "S2", "S4"}));
  EXPECT_EQ(q.ActionCursor(), 3);
  EXPECT_TRUE(q.IsActionQueueEnd());
  EXPECT_FALSE(q.ForwardInActionQueue());

  // Down to the starting state, which cannot be undone.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.BackwardInActionQueue());
  EXPECT_EQ(q.Take(), (Strings{"undo S2", "undo S1", "undo S0"}));
  EXPECT_TRUE(q.IsActionQueueBegin());
  EXPECT_FALSE(q.BackwardInActionQueue());
  EXPECT_TRUE(q.calls.empty());
  EXPECT_EQ(q.ActionCursor(), 0);

  q.ClearActionQueue();
  EXPECT_EQ(q.ActionCursor(), -1);
  EXPECT_TRUE(q.ActionQueue().empty());
}

// A failed apply moves the cursor back; a failed restore leaves it moved.
TEST(ActionQueue, RestoringStatesOnFailures) {
  ScriptedQueue<engutil::UndoRestoresState> q;
  q.PushElementIntoActionQueue(Step{"S0", 1, 0});
  q.PushElementIntoActionQueue(Step{"S1", 0, 1});
  EXPECT_FALSE(q.BackwardInActionQueue());
  EXPECT_EQ(q.ActionCursor(), 0);
  EXPECT_FALSE(q.ForwardInActionQueue());
  EXPECT_EQ(q.ActionCursor(), 0);
  EXPECT_EQ(q.Take(), (Strings{"undo S0", "do S1"}));
}

// Each record a step: undo reverts the current one and moves back only when
// that worked; every record down to the first can be undone.
TEST(ActionQueue, RevertingStepsWalksTheHistory) {
  ScriptedQueue<engutil::UndoRevertsStep> q;
  for (const char* name : {"A", "B", "C"}) q.PushElementIntoActionQueue(Step{name});
  EXPECT_TRUE(q.BackwardInActionQueue());
  EXPECT_TRUE(q.BackwardInActionQueue());
  EXPECT_TRUE(q.ForwardInActionQueue());
  EXPECT_EQ(q.Take(), (Strings{"undo C", "undo B", "do B"}));
  EXPECT_EQ(q.ActionCursor(), 1);

  q.PushElementIntoActionQueue(Step{"D"});
  EXPECT_EQ(q.Names(), (Strings{"A", "B", "D"}));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.BackwardInActionQueue());
  EXPECT_EQ(q.Take(), (Strings{"undo D", "undo B", "undo A"}));
  EXPECT_EQ(q.ActionCursor(), -1);
  EXPECT_TRUE(q.IsActionQueueBegin());
  EXPECT_FALSE(q.BackwardInActionQueue());
  EXPECT_TRUE(q.calls.empty());

  // A step that cannot be reverted stays current; one that cannot be
  // applied is not made current.
  q.ClearActionQueue();
  q.PushElementIntoActionQueue(Step{"E", 0, 0});
  EXPECT_FALSE(q.BackwardInActionQueue());
  EXPECT_EQ(q.ActionCursor(), 0);
  q.PushElementIntoActionQueue(Step{"F", 0, 1});
  EXPECT_TRUE(q.BackwardInActionQueue());
  EXPECT_FALSE(q.ForwardInActionQueue());
  EXPECT_EQ(q.ActionCursor(), 0);
  EXPECT_EQ(q.Take(), (Strings{"undo E", "undo F", "do F"}));
}

}  // namespace
