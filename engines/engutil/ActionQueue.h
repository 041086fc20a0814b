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
#pragma once

#include <cstddef>
#include <cstdint>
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
    m_vecActionQueue.resize(size_t(m_nActionCursor + 1));
    m_vecActionQueue.push_back(action);
    m_nActionCursor = int32_t(m_vecActionQueue.size()) - 1;
  }
  bool ForwardInActionQueue() {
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
    return Policy::Backward(m_nActionCursor,
                            [this](int32_t i) { return UnDoAction(m_vecActionQueue[size_t(i)]); });
  }
  bool IsActionQueueBegin() const { return m_vecActionQueue.empty() || Policy::IsBegin(m_nActionCursor); }
  bool IsActionQueueEnd() const { return size_t(m_nActionCursor + 1) >= m_vecActionQueue.size(); }
  void ClearActionQueue() {
    m_vecActionQueue.clear();
    m_nActionCursor = -1;
  }

  const std::vector<Record>& ActionQueue() const { return m_vecActionQueue; }
  int32_t ActionCursor() const { return m_nActionCursor; }

 private:
  std::vector<Record> m_vecActionQueue;
  int32_t m_nActionCursor = -1;
};

}  // namespace engutil
