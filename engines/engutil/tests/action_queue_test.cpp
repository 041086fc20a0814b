// The undo and redo queue under both policies, with records whose apply and
// undo answers are scripted and whose calls are logged; the element forms,
// the first run with its push, and a clear with its clean-up racing steps.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engutil/undo/ActionQueue.h"

namespace actionqueuetest {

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

// A step record with the fields the element forms report.
struct Tagged {
  int32_t nType = -1;
  int32_t nPersonID = -1;
  int32_t nSrcPersonID = -1;
  int32_t doResult = 1;
  int32_t undoResult = 1;
};

struct Element {
  int32_t nType;
  int32_t nPersonID;
  int32_t nSrcPersonID;
};

class TaggedQueue final : public engutil::TActionManager<Tagged, engutil::UndoRevertsStep> {
 public:
  std::vector<std::string> calls;
  int32_t DoAction(const Tagged& t) override {
    calls.push_back("do " + std::to_string(t.nType));
    return t.doResult;
  }
  int32_t UnDoAction(const Tagged& t) override {
    calls.push_back("undo " + std::to_string(t.nType));
    return t.undoResult;
  }
};

std::vector<int32_t> Fields(const Element& e) { return {e.nType, e.nPersonID, e.nSrcPersonID}; }

// The element takes the reverted or applied record's three fields on
// success and is left alone on every failure.
TEST(ActionQueue, ElementFormsReportTheRecord) {
  const std::vector<int32_t> sentinel = {99, 99, 99};
  TaggedQueue q;
  Element e{99, 99, 99};
  EXPECT_FALSE(q.BackwardInActionQueue(e));
  EXPECT_FALSE(q.ForwardInActionQueue(e));
  EXPECT_EQ(Fields(e), sentinel);
  EXPECT_TRUE(q.calls.empty());

  q.PushElementIntoActionQueue(Tagged{1, 4, -1});
  q.PushElementIntoActionQueue(Tagged{2, 9, 7});
  EXPECT_TRUE(q.calls.empty());
  EXPECT_TRUE(q.BackwardInActionQueue(e));
  EXPECT_EQ(Fields(e), (std::vector<int32_t>{2, 9, 7}));
  EXPECT_TRUE(q.BackwardInActionQueue(e));
  EXPECT_EQ(Fields(e), (std::vector<int32_t>{1, 4, -1}));
  EXPECT_TRUE(q.IsActionQueueBegin());
  e = Element{99, 99, 99};
  EXPECT_FALSE(q.BackwardInActionQueue(e));
  EXPECT_EQ(Fields(e), sentinel);
  EXPECT_TRUE(q.ForwardInActionQueue(e));
  EXPECT_EQ(Fields(e), (std::vector<int32_t>{1, 4, -1}));
  EXPECT_TRUE(q.ForwardInActionQueue(e));
  EXPECT_EQ(Fields(e), (std::vector<int32_t>{2, 9, 7}));
  e = Element{99, 99, 99};
  EXPECT_FALSE(q.ForwardInActionQueue(e));
  EXPECT_EQ(Fields(e), sentinel);
  EXPECT_EQ(q.calls, (Strings{"undo 2", "undo 1", "do 1", "do 2"}));

  // A step that cannot be reverted keeps the cursor and can still be
  // undone; one that cannot be applied can still be redone.
  q.ClearActionQueue();
  EXPECT_TRUE(q.IsActionQueueBegin() && q.IsActionQueueEnd());
  q.PushElementIntoActionQueue(Tagged{3, 5, 6, 0, 0});
  EXPECT_FALSE(q.BackwardInActionQueue(e));
  EXPECT_EQ(Fields(e), sentinel);
  EXPECT_EQ(q.ActionCursor(), 0);
  EXPECT_FALSE(q.IsActionQueueBegin());
  q.ClearActionQueue();
  q.PushElementIntoActionQueue(Tagged{3, 5, 6, 0, 1});
  EXPECT_TRUE(q.BackwardInActionQueue());
  EXPECT_FALSE(q.ForwardInActionQueue(e));
  EXPECT_EQ(Fields(e), sentinel);
  EXPECT_EQ(q.ActionCursor(), -1);
  EXPECT_FALSE(q.IsActionQueueEnd());
}

// The first run pushes only what it applied, and drops the redo side like a
// push.
TEST(ActionQueue, ApplyAndRecordPushesWhatRan) {
  TaggedQueue q;
  EXPECT_EQ(q.ApplyAndRecord(Tagged{1, 1, 1}), 1);
  EXPECT_EQ(q.ApplyAndRecord(Tagged{2, 2, 2, 7}), 7);
  EXPECT_EQ(q.ApplyAndRecord(Tagged{3, 3, 3, 0}), 0);
  EXPECT_EQ(q.ActionQueue().size(), 2u);
  EXPECT_EQ(q.ActionCursor(), 1);
  EXPECT_TRUE(q.BackwardInActionQueue());
  EXPECT_EQ(q.ApplyAndRecord(Tagged{4, 4, 4}), 1);
  ASSERT_EQ(q.ActionQueue().size(), 2u);
  EXPECT_EQ(q.ActionQueue()[1].nType, 4);
  EXPECT_TRUE(q.IsActionQueueEnd());
  EXPECT_EQ(q.calls, (Strings{"do 1", "do 2", "do 3", "undo 2", "do 4"}));
}

// Records stand for rows their first run made; a purge after a clear
// removes every row made so far. A replay of a purged record would change
// rows that are gone.
class PurgeSpy final : public engutil::TActionManager<int, engutil::UndoRevertsStep> {
 public:
  int32_t DoAction(const int& id) override { return Replay(id, true); }
  int32_t UnDoAction(const int& id) override { return Replay(id, false); }
  // The clear and the clean-up as one holder.
  void ResetAndPurge() {
    const auto hold = HoldActionQueue();
    ClearActionQueue();
    std::lock_guard<std::mutex> spy(lock_);
    purged_.insert(ran_.begin(), ran_.end());
  }
  int Violations() {
    std::lock_guard<std::mutex> spy(lock_);
    return violations_;
  }

 private:
  int32_t Replay(int id, bool apply) {
    std::lock_guard<std::mutex> spy(lock_);
    if (apply && ran_.insert(id).second) return 1;  // the first run
    if (purged_.count(id)) ++violations_;
    return 1;
  }
  std::mutex lock_;
  std::set<int> ran_;
  std::set<int> purged_;
  int violations_ = 0;
};

TEST(ActionQueue, ClearAndPurgeNeverComeBetweenRunAndPush) {
  PurgeSpy q;
  std::thread steps([&q] {
    for (int id = 0; id < 3000; ++id) {
      q.ApplyAndRecord(id);
      q.BackwardInActionQueue();
      q.ForwardInActionQueue();
      if (id % 3 == 0) q.BackwardInActionQueue();
    }
  });
  std::thread resets([&q] {
    for (int i = 0; i < 1000; ++i) {
      q.ResetAndPurge();
      std::this_thread::yield();
    }
  });
  steps.join();
  resets.join();
  EXPECT_EQ(q.Violations(), 0);
  // Whatever is left was made after the last purge and still replays.
  q.ResetAndPurge();
  q.ApplyAndRecord(5000);
  EXPECT_TRUE(q.BackwardInActionQueue() && q.ForwardInActionQueue());
  EXPECT_EQ(q.Violations(), 0);
}

}  // namespace actionqueuetest
