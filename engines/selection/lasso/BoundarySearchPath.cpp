// The live wire: the node grid over a search rectangle, the cost of a step
// and the Dijkstra search with its trace back.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "engutil/core/Common.h"
#include "selection/lasso/BoundarySearch.h"

namespace kelto {

// A step and its reverse sit at k and 7 - k: step 2 is {1, -1} and step 5 is {-1, 1}.
// DirectionClass relies on that pairing, and nodes store indexes into this table, so the order
// cannot change alone.
const NeighborOffset g_neighbor_offset[8] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                             {-1, 0},  {-1, 1}, {0, 1},  {1, 1}};

namespace {

// A downsampled grid holds at most about this many allowed cells.
constexpr int kMaxSearchCells = 12000;
// ComputePath stores only 0 to 7, so this value is never a step; GetPath tests for it before
// indexing g_neighbor_offset.
constexpr uint8_t kNoDirection = 9;
// The smoothing passes of every search.
constexpr int kSmoothPasses = 4;

// Folds a step and its reverse into one class from 0 to 3: step 5 gives 7 - 5 = 2, the class of
// step 2.
int DirectionClass(int step) { return step < 4 ? step : 7 - step; }

}  // namespace

// ---- the queue ----

void NodeHeap::MoveUp(size_t hole, Node* n) {
  while (hole > 0) {
    const size_t parent = (hole - 1) / 2;
    if (!m_after(m_items[parent], n)) break;
    m_items[hole] = m_items[parent];
    hole = parent;
  }
  m_items[hole] = n;
}

void NodeHeap::Push(Node* n) {
  m_items.push_back(n);
  MoveUp(m_items.size() - 1, n);
}

// The queue must not be empty, since front() would be undefined. The hole left at the root sinks
// to a leaf without a look at the last item, and MoveUp then lifts that item from there to its
// place.
Node* NodeHeap::Pop() {
  Node* top = m_items.front();
  Node* last = m_items.back();
  m_items.pop_back();
  const size_t n = m_items.size();
  if (n == 0) return top;
  size_t hole = 0;
  for (;;) {
    const size_t right = 2 * hole + 2;
    size_t child;
    // With n = 4 and the hole at 1, right is 4, so only the left child 3 exists; with the hole at
    // 2 both children are missing and the descent ends.
    if (right < n)
      child = m_after(m_items[right], m_items[right - 1]) ? right - 1 : right;
    else if (right - 1 < n)
      child = right - 1;
    else
      break;
    m_items[hole] = m_items[child];
    hole = child;
  }
  MoveUp(hole, last);
  return top;
}

// ---- checks and the grid ----

bool BoundarySearch::IsPointInSearchRange(const QvPoint& p, const QvRect& r) const {
  return p.x >= r.x && int64_t(p.x) <= int64_t(r.x) + r.width - 1 && p.y >= r.y &&
         int64_t(p.y) <= int64_t(r.y) + r.height - 1;
}

bool BoundarySearch::IsSearchRangeWithinImage(const QvRect& r) const {
  return r.x >= 0 && r.y >= 0 && int64_t(r.x) + r.width <= m_szImage.width &&
         int64_t(r.y) + r.height <= m_szImage.height;
}

// Without a mask the whole area counts, while an empty mask allows nothing. Mask bits are indexed
// by image position, not by position in r: with maskWidth 100, pixel (5, 2) is bit 205.
int BoundarySearch::GetSearchAmount(const QvRect& r, const BitArray* mask, int maskWidth) const {
  if (!mask) return int(std::min<int64_t>(int64_t(r.width) * r.height, INT_MAX));
  if (r.width <= 0 || r.height <= 0 || mask->IsEmpty()) return 0;
  const int64_t bits = mask->GetBitCount();
  int64_t count = 0;
  for (int64_t y = r.y; y < int64_t(r.y) + r.height; ++y)
    for (int64_t x = r.x; x < int64_t(r.x) + r.width; ++x) {
      const int64_t i = y * maskWidth + x;
      count += i >= 0 && i < bits && mask->IsSet(int32_t(i));
    }
  return int(std::min<int64_t>(count, INT_MAX));
}

// The two values must stay reciprocal: AllocateNodes sizes cells by the factor, and NodeOf finds
// them again by multiplying with the scale.
void BoundarySearch::SetDownsamleScale(int factor, float scale) {
  m_nDownsample = factor;
  m_fScale = scale;
}

// A factor f merges f x f pixels into a cell, hence the square root. 48000 pixels give 2; 50000
// give 2.04, rounded up to 3.
int BoundarySearch::DownsampleFactor(int amount) {
  if (amount <= kMaxSearchCells) return 1;
  return int(std::ceil(std::sqrt(float(amount) / float(kMaxSearchCells))));
}

void BoundarySearch::ReleaseNodes() {
  m_pNodes.reset();
  m_nGridWidth = m_nGridHeight = m_nGridStride = 0;
}

// Lays cells of f x f pixels over r with a ring of one extra cell around them. For width 10 and f
// = 3, w is ceil(16 / 3) = 6: columns 1 to 4 cover the pixels, the last of them just one, and 0
// and 5 are the ring.
bool BoundarySearch::AllocateNodes(const QvRect& r, const BitArray* mask, int maskWidth) {
  ReleaseNodes();
  const int f = std::max(m_nDownsample, 1);
  m_nGridLeft = r.x - f;
  m_nGridTop = r.y - f;
  const int64_t w = int64_t(std::ceil(float(int64_t(r.width) + 2 * f) / float(f)));
  const int64_t h = int64_t(std::ceil(float(int64_t(r.height) + 2 * f) / float(f)));
  if (r.width <= 0 || r.height <= 0 || w * h > INT32_MAX / int64_t(sizeof(Node))) return false;
  Node* nodes = static_cast<Node*>(engutil::tq_GetMem1D(int32_t(sizeof(Node)), int32_t(w * h)));
  if (!nodes) return false;
  // The block is raw memory, so the nodes are constructed before any field is assigned.
  std::uninitialized_fill_n(nodes, w * h, Node{});
  m_pNodes.reset(nodes);
  m_nGridWidth = m_nGridStride = int32_t(w);
  m_nGridHeight = int32_t(h);

  const int64_t bits = mask && !mask->IsEmpty() ? mask->GetBitCount() : 0;
  // Pixels outside the cost map (only a caller's rectangle that the map
  // does not cover has any) are never chosen.
  const bool haveCost = m_pCostMap != nullptr;
  const int64_t right = int64_t(r.x) + r.width, bottom = int64_t(r.y) + r.height;
  // Without a cost map these limits drop out of the max and min below, and with every edge cost 0
  // the first allowed pixel represents its cell.
  const int64_t cx0 = haveCost ? m_rcCost.x : INT64_MIN, cy0 = haveCost ? m_rcCost.y : INT64_MIN;
  const int64_t cx1 = haveCost ? int64_t(m_rcCost.x) + m_rcCost.width : INT64_MAX;
  const int64_t cy1 = haveCost ? int64_t(m_rcCost.y) + m_rcCost.height : INT64_MAX;
  for (int q = 1; q + 1 < h; ++q)
    for (int c = 1; c + 1 < w; ++c) {
      Node& node = nodes[int64_t(q) * w + c];
      const int64_t x0 = m_nGridLeft + int64_t(f) * c, y0 = m_nGridTop + int64_t(f) * q;
      const int64_t x1 = std::min(x0 + f, right), y1 = std::min(y0 + f, bottom);
      int best = 255;
      bool found = false;
      for (int64_t y = std::max(y0, cy0); y < std::min(y1, cy1); ++y)
        for (int64_t x = std::max(x0, cx0); x < std::min(x1, cx1); ++x) {
          if (mask) {
            const int64_t i = y * maskWidth + x;
            if (i < 0 || i >= bits || !mask->IsSet(int32_t(i))) continue;
          }
          const int edge = haveCost ? CostAt(int(x), int(y))[0] : 0;
          // The cheapest pixel stands for the cell, which keeps thin edges alive in a coarse grid.
          // On a tie the first in row order stays.
          if (edge < best) {
            best = edge;
            node.x = int32_t(x);
            node.y = int32_t(y);
            found = true;
          }
        }
      node.gridX = c;
      node.gridY = q;
      if (!found) {
        node.x = int32_t(x0);
        node.y = int32_t(y0);
      }
      // A cell with no allowed pixel starts as visited, so ComputePath never steps into it.
      node.visited = found ? 0 : 1;
    }
  InitializeInflatedNodes();
  return true;
}

// Blocks the outer ring. ComputePath reaches neighbours by plain pointer offsets without bounds
// checks, and these visited nodes are what stops it at the grid's edge.
void BoundarySearch::InitializeInflatedNodes() {
  Node* nodes = m_pNodes.get();
  if (!nodes) return;
  const int w = m_nGridWidth, h = m_nGridHeight, stride = m_nGridStride;
  auto block = [&](int c, int q) {
    Node& n = nodes[int64_t(q) * stride + c];
    n.visited = 1;
    n.gridX = c;
    n.gridY = q;
    n.x = n.y = -1;
  };
  for (int c = 0; c < w; ++c) {
    block(c, 0);
    block(c, h - 1);
  }
  for (int q = 0; q < h; ++q) {
    block(0, q);
    block(w - 1, q);
  }
}

// For f = 3 and a grid left of 97, x = 105 gives 8 / 3, so column 2, which covers 103 to 105.
Node* BoundarySearch::NodeOf(const QvPoint& p) const {
  const int c = int(float(p.x - m_nGridLeft) * m_fScale);
  const int q = int(float(p.y - m_nGridTop) * m_fScale);
  if (c < 0 || q < 0 || c >= m_nGridWidth || q >= m_nGridHeight) return nullptr;
  return m_pNodes.get() + int64_t(q) * m_nGridStride + c;
}

// ---- the search ----

int BoundarySearch::GetCost(const Node& from, const Node& to, int direction) const {
  if (!m_pCostMap) return 0;
  const int k = DirectionClass(direction);
  const uint8_t* a = CostAt(from.x, from.y);
  const uint8_t* b = CostAt(to.x, to.y);
  // Each table value is at most 76, so the pair never wraps a byte.
  const int directional = m_dirCost.Cost(a[2], a[1], k) + m_dirCost.Cost(b[2], b[1], k);
  // Only the target's edge cost counts, but the history of both ends is subtracted. The clamp
  // keeps steps from going negative, which Dijkstra's method requires: 60 + 40 - 30 - 80 becomes
  // 0.
  return std::max(0, directional + b[0] - a[3] - b[3]);
}

// Returns false only when the queue cannot grow. A start that cannot be searched returns true and
// leaves the directions unset. There is no early stop at an end point: the search runs until the
// queue is empty.
bool BoundarySearch::ComputePath(const QvPoint& start) {
  Node* s = m_pNodes ? NodeOf(start) : nullptr;
  // Only an interior start has its eight neighbours inside the grid.
  if (!s || !m_pCostMap || s->gridX < 1 || s->gridY < 1 || s->gridX > m_nGridWidth - 2 ||
      s->gridY > m_nGridHeight - 2)
    return true;
  const int64_t stride = m_nGridStride;
  int64_t offset[8];
  for (int k = 0; k < 8; ++k) offset[k] = g_neighbor_offset[k].dy * stride + g_neighbor_offset[k].dx;
  NodeHeap heap;
  try {
    s->cost = 0;
    heap.Push(s);
    while (!heap.Empty()) {
      // A node is pushed again whenever its cost falls, so visited duplicates are skipped. A sole
      // remaining entry is expanded even if visited, which lets a start in a blocked cell still
      // spread.
      Node* n = heap.Pop();
      while (n->visited && !heap.Empty()) n = heap.Pop();
      n->visited = 1;
      for (int k = 0; k < 8; ++k) {
        Node* m = n + offset[k];
        if (m->visited) continue;
        const uint32_t cost = n->cost + uint32_t(GetCost(*n, *m, k));
        if (cost < m->cost) {
          m->cost = cost;
          m->direction = uint8_t(k);
          heap.Push(m);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Follows the stored directions back from end to start. An end that was never reached, or that
// shares the start's cell, gives an empty path.
void BoundarySearch::GetPath(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end) const {
  path.clear();
  const Node* e = m_pNodes ? NodeOf(end) : nullptr;
  const Node* s = m_pNodes ? NodeOf(start) : nullptr;
  if (!e || !s || e->direction == kNoDirection) return;
  const Node* nodes = m_pNodes.get();
  // A chain visits each settled node once; the bound only guards the loop.
  for (int64_t left = int64_t(m_nGridWidth) * m_nGridHeight; left > 0; --left) {
    if (e == s) break;
    path.push_back(QvPoint{e->x, e->y});
    const NeighborOffset& o = g_neighbor_offset[e->direction];
    // The direction is the step that led into e, so its offset is subtracted to get the
    // predecessor.
    e = nodes + int64_t(e->gridY - o.dy) * m_nGridStride + (e->gridX - o.dx);
    if (e->direction == kNoDirection) break;
  }
  std::reverse(path.begin(), path.end());
  // The start was never pushed and the end is now last, so both are left out: a chain start, A, B,
  // end yields A, B.
  if (!path.empty()) path.pop_back();
}

void BoundarySearch::GetDebugSearchRange(QvRect& r, std::vector<QvPoint>& points) const {
  r = m_rcSearchRange;
  points = m_vecDebugPoints;
}

// Returns 1 on a finished search, even if the end was not reached, and 0 otherwise; path is
// replaced only on success.
int BoundarySearch::ComputeBoundary(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end,
                                    const QvRect& rect, const PathHistory& history, const BitArray* mask,
                                    int maskWidth) {
  if (!IsPointInSearchRange(start, rect) || !IsPointInSearchRange(end, rect) || !IsSearchRangeWithinImage(rect))
    return 0;
  // An Allocate that ran out of memory left the search without its inputs.
  if (!m_pGrayImage || m_refineMask.GetBits().IsEmpty()) return 0;
  const QvRect previousRange = m_rcSearchRange;
  m_rcSearchRange = rect;
  // Counting allowed pixels lets a narrow mask keep full resolution: a 400 x 300 rectangle gives f
  // = 4 unmasked, but 1 with 10000 allowed pixels.
  const int amount = GetSearchAmount(rect, mask, maskWidth);
  const int f = DownsampleFactor(amount);
  SetDownsamleScale(f, 1.0f / float(f));
  auto fail = [&] {
    ReleaseNodes();
    ReleaseCostMap();
    SetDownsamleScale(1, 1.0f);
    m_rcSearchRange = previousRange;
    return 0;
  };
  // The path lists grow on the heap: a list that cannot grow fails the
  // search as a buffer that cannot be had does.
  try {
    // The order matters: the map's margin depends on the factor set above, and AllocateNodes and
    // ComputePath read the filled map.
    AllocateCostMap(rect);
    if (!m_pCostMap) return fail();
    ComputeCostMap(history);
    std::vector<QvPoint> found;
    if (!AllocateNodes(rect, mask, maskWidth) || !ComputePath(start)) return fail();
    GetPath(found, start, end);
    ReleaseNodes();
    if (f > 1) {
      // The factor goes back to 1 here, so the refinement receives f as an argument.
      SetDownsamleScale(1, 1.0f);
      RefineDownsampleResult(found, start, end, f);
    }
    SmoothPath(found, start, end, kSmoothPasses);
    ReleaseCostMap();
    path = std::move(found);
    return 1;
  } catch (const std::bad_alloc&) {
    return fail();
  }
}

}  // namespace kelto
