// The tag-writing queue: the ids of the faces whose tags must still be
// written into their photos, each once, taken smallest first. Its lock is
// its own; a caller holding the database lock takes it second, and the
// replays that fill the queue take it after giving the database back.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "engutil/threads/PThreadTool.h"

namespace face {
inline namespace VX_FACE_NS {

class CSyncQueue {
 public:
  void Enqueue(const std::vector<int32_t>& ids) {
    engutil::PAutoLock hold(m_lock);
    m_ids.insert(ids.begin(), ids.end());
  }
  int Size() {
    engutil::PAutoLock hold(m_lock);
    return static_cast<int>(m_ids.size());
  }
  // Takes the smallest id out; false when there is none.
  bool TakeSmallest(int32_t& id) {
    engutil::PAutoLock hold(m_lock);
    if (m_ids.empty()) return false;
    id = *m_ids.begin();
    m_ids.erase(m_ids.begin());
    return true;
  }

 private:
  engutil::PCritSec m_lock;
  std::set<int32_t> m_ids;
};

}  // namespace VX_FACE_NS
}  // namespace face
