// Cutting pool work by its size. Every stage of a grid unit is a fork and
// join over the used thread number of shares; a stage on a small plane (the
// coarse levels of a transform, a small unit) costs more in waking and
// joining its workers than in its samples. Such a stage runs on fewer
// shares, at least kMinSamplesPerShare samples each, and one share runs on
// the calling thread without the pool. The shares cut rows of one result,
// so the result does not depend on their number.
#pragma once

#include <algorithm>
#include <cstdint>

#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

constexpr int64_t kMinSamplesPerShare = 65536;

// The shares for `samples` of work, within 1 ... used; an unknown size
// (0 or less) keeps `used`.
inline int32_t SharesFor(int64_t samples, int32_t used) {
  if (used <= 1) return 1;
  if (samples <= 0) return used;
  return int32_t(std::clamp<int64_t>(samples / kMinSamplesPerShare, 1, used));
}

// ForkJoinShares, or runShare(0) on this thread for one share (what it
// throws then leaves from here, as ForkJoinShares would rethrow it).
template <typename RunShare>
void RunShares(PThreadControlShell* shells, int32_t count, RunShare&& runShare) {
  if (count <= 1) {
    runShare(0);
    return;
  }
  ForkJoinShares(shells, count, runShare);
}

// A thread-number member set to a share count for one stage, and back when
// the stage ends, thrown out of or not.
class ShareCountScope {
 public:
  ShareCountScope(int32_t& used, int32_t count) : m_used(used), m_saved(used) { m_used = count; }
  ~ShareCountScope() { m_used = m_saved; }
  ShareCountScope(const ShareCountScope&) = delete;
  ShareCountScope& operator=(const ShareCountScope&) = delete;

 private:
  int32_t& m_used;
  int32_t m_saved;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
