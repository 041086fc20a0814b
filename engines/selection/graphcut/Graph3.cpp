/*
 * Computes a minimum cut on a grid of nodes with up to eight links each, by growing one search
 * tree from the source and one from the sink until they touch. Initialize clears the grid, the
 * builder claims nodes and sets coordinates and costs, CompleteGraph joins neighbours, and
 * CalculateMaxFlow then repeats growth, augmentation and adoption. Growth hands the touching link
 * to augmentation through m_meetNode and m_meetSlot, and augmentation hands cut-off nodes to
 * adoption through m_orphans. When no active node is left, the tree of a node that still has a
 * parent tells its side.
 */
#include "selection/graphcut/Graph3.h"

#include <cstring>
#include <new>

#include "selection/image/SelectionImage.h"

namespace kelto {

namespace {
// Slots run clockwise from the upper left, so the opposite one is four further: slot 2, upper
// right, pairs with slot 6, lower left. The cut's border links use the same numbering.
constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
constexpr int Opposite(int k) { return (k + 4) & 7; }
}  // namespace

NodeManager::~NodeManager() {
  for (Node3* block : m_blocks) delete[] block;
}

void NodeManager::Initialize(int width, int height) {
  m_width = width;
  m_height = height;
  // A negative side counts as 0: cast to size_t it would wrap the cell count.
  const size_t cells = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
  if (m_cells.capacity < cells) {
    delete[] m_cells.allocation;
    m_cells.allocation = m_cells.data = nullptr;
    // Cleared before the allocation, so that a throw leaves an empty map and not a pointer to
    // freed memory.
    m_cells.count = m_cells.capacity = m_cells.size = 0;
    Node3** fresh = new (std::nothrow) Node3*[cells + 1];
    if (!fresh) throw std::bad_alloc();
    m_cells.allocation = m_cells.data = fresh;
    m_cells.count = m_cells.capacity = cells + 1;
  }
  m_cells.size = cells;
  if (cells) std::memset(m_cells.data, 0, cells * sizeof(Node3*));
  // Node blocks are kept between runs and handed out again, so old residuals, neighbour pointers
  // and active flags must be wiped. This leaves parent and tree at 0; CompleteGraph sets them.
  for (Node3* block : m_blocks) zero_memory_sse2_stream(block, unsigned(kBlockNodes * sizeof(Node3)));
  m_used.clear();
}

// Returns the node of a cell, claiming the next unused one on first request. There is no range
// check, so x and y must lie inside the grid. Blocks stay where they are as more are added, which
// keeps handed-out pointers valid.
Node3* NodeManager::NodeAt(int x, int y) {
  Node3*& cell = m_cells.data[size_t(y) * size_t(m_width) + size_t(x)];
  if (cell) return cell;
  const size_t n = m_used.size();
  if (n / kBlockNodes >= m_blocks.size()) {
    // The builder needs a node for every cell it asks for, so a block that
    // cannot be had ends the pass.
    Node3* block = new (std::nothrow) Node3[kBlockNodes];
    if (!block) throw std::bad_alloc();
    for (size_t i = 0; i < kBlockNodes; ++i) {
      Node3& node = block[i];
      std::memset(&node, 0, sizeof(node));
      node.parent = Node3::kFree;
      node.tree = GraphCut::kSink;
      node.x = node.y = -1;
    }
    m_blocks.push_back(block);
  }
  Node3* node = &m_blocks[n / kBlockNodes][n % kBlockNodes];
  m_used.push_back(node);
  cell = node;
  return node;
}

void NodeManager::DbgDumpGraphBMP(const char*) const {}

void Graph3::Initialize(int width, int height) {
  m_width = width;
  m_height = height;
  m_nodes.Initialize(width, height);
}

// Needs x and y set on each claimed node. Neighbour cells that nobody claimed give null, which the
// solver takes as no link.
void Graph3::CompleteGraph() {
  for (Node3* n : m_nodes.m_used) {
    n->parent = Node3::kFree;
    n->tree = GraphCut::kSink;
    for (int k = 0; k < 8; ++k) {
      const int x = n->x + kDx[k], y = n->y + kDy[k];
      if (x < 0 || y < 0 || x >= m_width || y >= m_height) continue;
      n->neighbour[k] = m_nodes.CellNode(x, y);
    }
  }
}

// Drops the dimensions but keeps cell map and blocks for the next Initialize.
void Graph3::Uninitialize() {
  m_width = m_height = 0;
  m_nodes.m_width = m_nodes.m_height = 0;
}

void Graph3::InitializeMaxFlow() {
  m_active[0].clear();
  m_active[1].clear();
  for (Node3* n : m_nodes.m_used) {
    // A node without preference stays free until one of the trees reaches it.
    if (n->terminalResidual == 0.0f) continue;
    n->tree = n->terminalResidual > 0.0f ? GraphCut::kSource : GraphCut::kSink;
    n->parent = Node3::kTerminal;
    n->timestamp = 0;
    n->distance = 0;
    SetActiveNode(n);
  }
  // CalculateMaxFlow raises the clock before the first adoption, so the zero stamps set above
  // count as out of date.
  m_clock = 0;
}

void Graph3::SetActiveNode(Node3* n) {
  if (n->active) return;
  m_active[m_writeQueue].push_back(n);
  n->active = true;
}

// New nodes go to one queue while the other is drained, then the two swap, so the trees grow
// roughly in layers. Nodes that lost their tree while waiting are dropped here.
Node3* Graph3::GetActiveNode() {
  for (;;) {
    if (m_active[m_readQueue].empty()) {
      const int32_t t = m_readQueue;
      m_readQueue = m_writeQueue;
      m_writeQueue = t;
      if (m_active[m_readQueue].empty()) return nullptr;
    }
    Node3* n = m_active[m_readQueue].front();
    m_active[m_readQueue].pop_front();
    n->active = false;
    if (n->parent != Node3::kFree) return n;
  }
}

void Graph3::DoGrowthStage(Node3* n) {
  m_meetNode = nullptr;
  m_meetSlot = -1;
  if (n->tree == GraphCut::kSource) {
    for (int k = 0; k < 8; ++k) {
      Node3* m = n->neighbour[k];
      // The source tree needs capacity from n to m. The sink tree below needs it from m to n,
      // because flow there runs towards the root.
      if (!m || n->residual[k] <= 0.0f) continue;
      if (m->parent == Node3::kFree) {
        m->tree = GraphCut::kSource;
        m->parent = Opposite(k);
        m->timestamp = n->timestamp;
        m->distance = n->distance + 1;
        SetActiveNode(m);
      } else if (m->tree != GraphCut::kSource) {
        // The meeting node is on the source side in both branches, with its slot pointing into the
        // sink tree; DoAugmentStage relies on that.
        m_meetNode = n;
        m_meetSlot = k;
        return;
      }
    }
  } else if (n->tree == GraphCut::kSink) {
    for (int k = 0; k < 8; ++k) {
      Node3* m = n->neighbour[k];
      if (!m || m->residual[Opposite(k)] <= 0.0f) continue;
      if (m->parent == Node3::kFree) {
        m->tree = GraphCut::kSink;
        m->parent = Opposite(k);
        m->timestamp = n->timestamp;
        m->distance = n->distance + 1;
        SetActiveNode(m);
      } else if (m->tree != GraphCut::kSink) {
        m_meetNode = m;
        m_meetSlot = Opposite(k);
        return;
      }
    }
  }
}

// Finds the smallest residual on the path from source root to sink root, then pushes that much.
// With a touching link of 5, a source root of 3 and a sink root of -4, f is 3: the source root
// becomes an orphan and the sink root keeps -1.
void Graph3::DoAugmentStage() {
  Node3* p = m_meetNode;
  const int k = m_meetSlot;
  Node3* q = p->neighbour[k];
  float f = p->residual[k];
  for (Node3* v = p; v->parent != Node3::kTerminal;) {
    Node3* u = v->neighbour[v->parent];
    const float r = u->residual[Opposite(v->parent)];
    if (r < f) f = r;
    v = u;
  }
  for (Node3* v = p;;) {
    if (v->parent == Node3::kTerminal) {
      if (v->terminalResidual < f) f = v->terminalResidual;
      break;
    }
    v = v->neighbour[v->parent];
  }
  for (Node3* v = q;;) {
    if (v->parent == Node3::kTerminal) {
      if (-v->terminalResidual < f) f = -v->terminalResidual;
      break;
    }
    if (v->residual[v->parent] < f) f = v->residual[v->parent];
    v = v->neighbour[v->parent];
  }

  // The touching link belongs to neither tree, so filling it up orphans nobody.
  p->residual[k] -= f;
  q->residual[Opposite(k)] += f;

  // Saturation is exact equality: a link left with float dust keeps its
  // tree link and the next augmentation takes the dust.
  for (Node3* v = p;;) {
    if (v->parent == Node3::kTerminal) {
      // f was copied from one of the residuals on the path, so exact comparison does recognise the
      // bottleneck.
      if (v->terminalResidual == f) {
        v->terminalResidual = 0.0f;
        v->parent = Node3::kOrphan;
        m_orphans.push_back(v);
      } else {
        v->terminalResidual -= f;
      }
      break;
    }
    const int s = v->parent;
    Node3* u = v->neighbour[s];
    v->residual[s] += f;
    float& back = u->residual[Opposite(s)];
    if (back == f) {
      back = 0.0f;
      v->parent = Node3::kOrphan;
      m_orphans.push_back(v);
    } else {
      back -= f;
    }
    v = u;
  }
  for (Node3* v = q;;) {
    if (v->parent == Node3::kTerminal) {
      if (-v->terminalResidual == f) {
        v->terminalResidual = 0.0f;
        v->parent = Node3::kOrphan;
        m_orphans.push_back(v);
      } else {
        v->terminalResidual += f;
      }
      break;
    }
    const int s = v->parent;
    Node3* u = v->neighbour[s];
    u->residual[Opposite(s)] += f;
    if (v->residual[s] == f) {
      v->residual[s] = 0.0f;
      v->parent = Node3::kOrphan;
      m_orphans.push_back(v);
    } else {
      v->residual[s] -= f;
    }
    v = u;
  }
}

template <GraphCut::TerminalType T>
void Graph3::Adoption(Node3* o) {
  int32_t best = Node3::kFree;
  int32_t dmin = 1000000000;
  for (int k = 0; k < 8; ++k) {
    Node3* m = o->neighbour[k];
    if (!m || m->tree != T || m->parent == Node3::kFree) continue;
    const float cap = T == GraphCut::kSource ? m->residual[Opposite(k)] : o->residual[k];
    if (cap <= 0.0f) continue;
    int32_t d = 0;
    bool valid = false;
    for (Node3* j = m;;) {
      // A current stamp means this node's path was already verified in this round, so its stored
      // distance replaces the rest of the walk.
      if (j->timestamp == m_clock) {
        d += j->distance;
        valid = true;
        break;
      }
      d += 1;
      if (j->parent == Node3::kTerminal) {
        j->timestamp = m_clock;
        j->distance = 1;
        valid = true;
        break;
      }
      // A path that ends in another orphan has no root, so m is no candidate for now.
      if (j->parent == Node3::kOrphan) break;
      j = j->neighbour[j->parent];
    }
    if (!valid) continue;
    if (d < dmin) {
      best = k;
      dmin = d;
    }
    // Stores the distances found, so later walks stop early. For m two links from the root, d is
    // 3: m gets 3, the node between gets 2, and the walk ends at the root, already stamped with 1.
    for (Node3* j = m; j->timestamp != m_clock; j = j->neighbour[j->parent]) {
      j->distance = d;
      j->timestamp = m_clock;
      d -= 1;
    }
  }
  o->parent = best;
  if (best != Node3::kFree) {
    o->timestamp = m_clock;
    o->distance = dmin + 1;
    return;
  }
  o->timestamp = 0;
  for (int k = 0; k < 8; ++k) {
    Node3* m = o->neighbour[k];
    if (!m || m->tree != T || m->parent == Node3::kFree) continue;
    const float cap = T == GraphCut::kSource ? m->residual[Opposite(k)] : o->residual[k];
    // These neighbours could grow into the freed node, so they have to be looked at again.
    if (cap > 0.0f && !m->active) SetActiveNode(m);
    if (m->parent == Opposite(k)) {
      m->parent = Node3::kOrphan;
      m_orphans.push_back(m);
    }
  }
}

template void Graph3::Adoption<GraphCut::kSource>(Node3*);
template void Graph3::Adoption<GraphCut::kSink>(Node3*);

void Graph3::DoAdoptionStage() {
  while (!m_orphans.empty()) {
    Node3* o = m_orphans.front();
    m_orphans.pop_front();
    if (o->tree == GraphCut::kSource)
      Adoption<GraphCut::kSource>(o);
    else
      Adoption<GraphCut::kSink>(o);
  }
}

void Graph3::CalculateMaxFlow() {
  InitializeMaxFlow();
  Node3* current = GetActiveNode();
  while (current) {
    DoGrowthStage(current);
    // A new clock value makes the distances of earlier rounds invalid, since paths may have been
    // cut since then.
    ++m_clock;
    if (!m_meetNode) {
      current = GetActiveNode();
      continue;
    }
    // Marked active without being queued, so that adoption does not queue it again. The same node
    // is grown further until it meets nothing more or loses its tree.
    current->active = true;
    DoAugmentStage();
    DoAdoptionStage();
    current->active = false;
    if (current->parent == Node3::kFree) current = GetActiveNode();
  }
}

}  // namespace kelto
