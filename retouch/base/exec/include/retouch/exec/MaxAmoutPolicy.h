// Bounds the per-thread objects of a holder: counts how often each key (a
// thread identity) is used and, when too many keys are known, asks the
// holder to drop the objects of the least used ones. No lock of its own:
// every call comes from the holder with the holder's lock held.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace vxretouch {

template <class K>
class MaxAmoutPolicy {
 public:
  MaxAmoutPolicy() = default;
  virtual ~MaxAmoutPolicy() = default;

  // Asked to drop what the holder keeps for the key: 0 or more when it did.
  // The policy alone keeps nothing and answers -1, so the key stays counted.
  virtual int32_t destroyer_(const K& key) { return -1; }

  // One use of the key; may recycle.
  int32_t Operating(const K& key) {
    int32_t& count = m_mapUseCount[key];
    if (count != 0) {
      if (count < kMaxCount) ++count;
      return count;
    }
    if (m_mapUseCount.size() >= m_nMaxAmount) RecycleIt();
    m_mapUseCount[key] = 1;  // the pass may have removed the key
    return 1;
  }

  void RecycleIt() {
    m_vecRecycle.assign(m_mapUseCount.begin(), m_mapUseCount.end());
    std::sort(m_vecRecycle.begin(), m_vecRecycle.end(), &MaxAmoutPolicy::cmp);
    const size_t n = std::min<size_t>(static_cast<size_t>(m_nRecycleAmount), m_vecRecycle.size());
    for (size_t i = 0; i < n; ++i)
      if (destroyer_(m_vecRecycle[i].first) >= 0) m_mapUseCount.erase(m_vecRecycle[i].first);
    for (auto& entry : m_mapUseCount) entry.second /= 2;
    m_vecRecycle.clear();
  }

  static bool cmp(const std::pair<K, int32_t>& a, const std::pair<K, int32_t>& b) {
    return a.second < b.second;
  }

  // For inspection and for the holder's forgetting of an ended thread.
  const std::map<K, int32_t>& GetUseCounts() const { return m_mapUseCount; }
  void ForgetKey(const K& key) { m_mapUseCount.erase(key); }

 protected:
  static constexpr int32_t kMaxCount = 65535;

  uint64_t m_nMaxAmount = 32;
  uint64_t m_nRecycleAmount = 16;
  std::map<K, int32_t> m_mapUseCount;
  std::vector<std::pair<K, int32_t>> m_vecRecycle;
};

}  // namespace vxretouch
