// The image records' k-d tree: OpenCV's FLANN index over the shared
// descriptor distance, and the two-nearest walk of its nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engutil/features/DescriptorL2.h"
#include "panorama/include/PanoramaRecords.h"

namespace panorama {

using engutil::DescriptorL2;
using DescriptorTree = cvflann::Index<DescriptorL2>;

// A branch the two-nearest walk has left for later: the node it resumes at
// (an index into the walk's node list) and the distance bound below it.
struct TreeBranch {
  int32_t node;
  float mindist;
};

// The walk's branch queue: a binary heap on the lowest `mindist` that makes
// the standard library's moves step for step (push_heap and pop_heap with
// "a after b when b.mindist < a.mindist", as the index's own heap calls
// them), so branches of equal distance leave in the index's order; only
// the choice between two children is taken without a jump, and the storage
// is kept from search to search.
class BranchQueue {
 public:
  // Empty, with room for `capacity` branches (the index's heap holds as
  // many as the tree has rows).
  void Reset(size_t capacity) {
    queued_ = 0;
    capacity_ = capacity;
    if (heap_.size() < capacity) heap_.resize(capacity);
  }
  size_t Size() const { return queued_; }
  bool Full() const { return queued_ >= capacity_; }

  // Queues `branch`; the queue must not be full.
  void Push(TreeBranch branch) {
    const size_t hole = queued_++;
    RiseFrom(hole, branch);
  }

  // The nearest queued branch, taken off; the queue must not be empty.
  TreeBranch PopNearest() {
    TreeBranch* heap = heap_.data();
    const TreeBranch nearest = heap[0];
    const size_t len = --queued_;
    if (len == 0) return nearest;
    // The last entry refills the root's hole: the hole first sinks to the
    // bottom along the nearer child (the right one on equal distances),
    // then the entry rises from there.
    const TreeBranch last = heap[len];
    size_t hole = 0, child = 0;
    const size_t inner = (len - 1) / 2;
    // Two levels a step while both are whole: the four grandchildren are
    // read with the two children, so the second choice waits on no load.
    while (2 * child + 2 < inner) {
      const size_t right = 2 * child + 2;
      const float l = heap[right - 1].mindist, r = heap[right].mindist;
      const float g0 = heap[2 * right - 1].mindist, g1 = heap[2 * right].mindist;
      const float g2 = heap[2 * right + 1].mindist, g3 = heap[2 * right + 2].mindist;
      const bool left = l < r;
      child = right - size_t(left);
      heap[hole] = heap[child];
      hole = child;
      const float cl = left ? g0 : g2, cr = left ? g1 : g3;
      child = 2 * (child + 1) - size_t(cl < cr);
      heap[hole] = heap[child];
      hole = child;
    }
    while (child < inner) {
      child = 2 * (child + 1);
      child -= size_t(heap[child - 1].mindist < heap[child].mindist);
      heap[hole] = heap[child];
      hole = child;
    }
    if ((len & 1) == 0 && child == (len - 2) / 2) {
      child = 2 * (child + 1);
      heap[hole] = heap[child - 1];
      hole = child - 1;
    }
    RiseFrom(hole, last);
    return nearest;
  }

 private:
  // Places `entry` at the free place `hole` or above it: each parent
  // beyond it moves down into the hole.
  void RiseFrom(size_t hole, TreeBranch entry) {
    TreeBranch* heap = heap_.data();
    while (hole > 0) {
      const size_t parent = (hole - 1) / 2;
      if (!(entry.mindist < heap[parent].mindist)) break;
      heap[hole] = heap[parent];
      hole = parent;
    }
    heap[hole] = entry;
  }

  std::vector<TreeBranch> heap_;
  size_t queued_ = 0;
  size_t capacity_ = 0;
};

// The two nearest rows of `indexed` to each row of `queries` by the one-tree
// index `tree` built over `indexed`, at most `checks` rows checked: the
// index's knnSearch(queries, ..., 2, SearchParams(checks, 0, sorted)) to the
// bit, two entries a query (-1 and infinity where none), by a walk of the
// index's nodes without its per-query set-up.
void SearchTwoNearest(DescriptorTree& tree, const DescriptorMatrix& indexed, const DescriptorMatrix& queries,
                      int checks, int* indices, float* dists);

}  // namespace panorama
