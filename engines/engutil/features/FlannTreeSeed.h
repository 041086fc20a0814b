// The calling thread's OpenCV generator, which a FLANN k-d tree draws its
// split choices from, at seed 0 for the scope's life and as it was
// afterwards: trees built under it, and so their matches, repeat from run to
// run whatever the thread drew before.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class TreeSeedScope {
 public:
  TreeSeedScope() : m_saved(cv::theRNG()) { cvflann::seed_random(0); }
  ~TreeSeedScope() { cv::theRNG() = m_saved; }
  TreeSeedScope(const TreeSeedScope&) = delete;
  TreeSeedScope& operator=(const TreeSeedScope&) = delete;

 private:
  cv::RNG m_saved;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
