// The undo and redo queue the engines' objects derive from: recorded actions,
// oldest first, and a cursor on the current one (-1 while the queue is
// empty). The queue knows nothing of what a record means; it calls the two
// abstract operations of the derived object to apply one (redo) or to go
// back (undo). Pushing never runs a record.
//
// The policy decides what a record stands for:
// - UndoRevertsStep: each record is a step that can be reverted. Undo
//   reverts the record under the cursor and moves the cursor back only when
//   that worked; nothing is left to undo at cursor -1.
// - UndoRestoresState: each record is a whole state, the first one being the
//   state the queue was started with. Undo moves the cursor back first and
//   restores the state now under it; the cursor stays moved back when the
//   restore fails. Nothing is left to undo at cursor 0.
// Redo is the same for both: the cursor moves on, the record under it is
// applied, and the cursor moves back when that failed.
//
// One recursive lock guards the list and the cursor for a whole push, step
// (the DoAction or UnDoAction call included) or clear. A derived object
// that must keep a clear and its own follow-up work together takes the lock
// through HoldActionQueue; ApplyAndRecord keeps a record's first run and its
// push together. Lock order: the queue lock before any lock the replays
// take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <vector>

namespace engutil {

struct UndoRevertsStep {
  static bool IsBegin(int32_t cursor) { return cursor < 0; }
  // `revert(i)` reverts record i; nonzero when done.
  template <class Revert>
  static bool Backward(int32_t& cursor, Revert&& revert) {
    if (cursor < 0) return false;
    if (!revert(cursor)) return false;
    --cursor;
    return true;
  }
};

struct UndoRestoresState {
  static bool IsBegin(int32_t cursor) { return cursor <= 0; }
  // `restore(i)` puts the state of record i back; nonzero when done.
  template <class Restore>
  static bool Backward(int32_t& cursor, Restore&& restore) {
    if (cursor <= 0) return false;
    --cursor;
    return restore(cursor) != 0;
  }
};

template <class Record, class Policy>
class TActionManager {
 public:
  TActionManager() = default;
  virtual ~TActionManager() = default;
  TActionManager(const TActionManager&) = delete;
  TActionManager& operator=(const TActionManager&) = delete;

  // Nonzero when the record was applied (redo) or undone.
  virtual int32_t DoAction(const Record& action) = 0;
  virtual int32_t UnDoAction(const Record& action) = 0;

  // Drops the redo side, appends a copy and makes it the current record.
  void PushElementIntoActionQueue(const Record& action) {
    std::lock_guard<std::recursive_mutex> hold(m_actionLock);
    m_vecActionQueue.resize(size_t(m_nActionCursor + 1));
    m_vecActionQueue.push_back(action);
    m_nActionCursor = int32_t(m_vecActionQueue.size()) - 1;
  }
  // Runs the record for the first time and, when that worked, pushes it,
  // both under the lock; answers DoAction's result.
  int32_t ApplyAndRecord(const Record& action) {
    std::lock_guard<std::recursive_mutex> hold(m_actionLock);
    const int32_t done = DoAction(action);
    if (done) PushElementIntoActionQueue(action);
    return done;
  }
  bool ForwardInActionQueue() {
    std::lock_guard<std::recursive_mutex> hold(m_actionLock);
    const int32_t next = m_nActionCursor + 1;
    if (size_t(next) >= m_vecActionQueue.size()) return false;
    m_nActionCursor = next;
    if (!DoAction(m_vecActionQueue[size_t(next)])) {
      m_nActionCursor = next - 1;
      return false;
    }
    return true;
  }
  bool BackwardInActionQueue() {
    std::lock_guard<std::recursive_mutex> hold(m_actionLock);
    return Policy::Backward(m_nActionCursor,
                            [this](int32_t i) { return UnDoAction(m_vecActionQueue[size_t(i)]); });
  }
  // The forms that also report which record was applied or reverted: on
  // success the element takes its nType, nPersonID and nSrcPersonID; on
  // failure it is left alone. Only for records that are steps.
  template <class Element>
  bool ForwardInActionQueue(Element& element) {
    static_assert(std::is_same<Policy, UndoRevertsStep>::value, "element forms are for reverted steps only");
    std::lock_guard<std::recursive_mutex> hold(m_actionLock);
    if (!ForwardInActionQueue()) return false;
    FillElement(element, m_vecActionQueue[size_t(m_nActionCursor)]);
    return true;
  }
  template <class Element>
  bool BackwardInActionQueue(Element& element) {
    static_assert(std::is_same<Policy, UndoRevertsStep>::value, "element forms are for reverted steps only");
    std::lock_guard<std::recursive_mutex> hold(m_actionLock);
    if (!BackwardInActionQueue()) return false;
    FillElement(element, m_vecActionQueue[size_t(m_nActionCursor + 1)]);
    return true;
  }
  bool IsActionQueueBegin() const {
    std::lock_guard<std::recursive_mutex> hold(m_actionLock);
    return m_vecActionQueue.empty() || Policy::IsBegin(m_nActionCursor);
  }
  bool IsActionQueueEnd() const {
    std::lock_guard<std::recursive_mutex> hold(m_actionLock);
    return size_t(m_nActionCursor + 1) >= m_vecActionQueue.size();
  }
  // Drops every record; nothing is reverted.
  void ClearActionQueue() {
    std::lock_guard<std::recursive_mutex> hold(m_actionLock);
    m_vecActionQueue.clear();
    m_nActionCursor = -1;
  }

  // The records, unlocked: for looking while no other thread steps the
  // queue.
  const std::vector<Record>& ActionQueue() const { return m_vecActionQueue; }
  int32_t ActionCursor() const {
    std::lock_guard<std::recursive_mutex> hold(m_actionLock);
    return m_nActionCursor;
  }

 protected:
  // The queue lock, for work that must not come between two queue steps
  // (for example a clear and the clean-up that follows it).
  std::unique_lock<std::recursive_mutex> HoldActionQueue() const {
    return std::unique_lock<std::recursive_mutex>(m_actionLock);
  }

 private:
  template <class Element>
  static void FillElement(Element& element, const Record& action) {
    element.nType = action.nType;
    element.nPersonID = action.nPersonID;
    element.nSrcPersonID = action.nSrcPersonID;
  }

  mutable std::recursive_mutex m_actionLock;
  std::vector<Record> m_vecActionQueue;
  int32_t m_nActionCursor = -1;
};

}  // namespace engutil
