#include "engutil/segmentation/MaxFlowProcessor.h"

#include "engutil/segmentation/TickClock.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// A measured distance this large or larger rejects the candidate.
constexpr int32_t kInfiniteDistance = 1000000000;

// u when u < w, else w: a NaN on the left gives w, a NaN on the right NaN.
inline float PathMin(float u, float w) { return u < w ? u : w; }

}  // namespace

void MaxFlowProcessor::Initialize(Node* nodes, int width, int height) {
  m_pNodes = nodes;
  m_nWidth = width;
  m_nHeight = height;
  m_nStride = width;
  Prepare();
}

void MaxFlowProcessor::Prepare() {
  m_nTime = 0;
  m_fFlow = 0;
  m_activeQueue[0].Clear();
  m_activeQueue[1].Clear();
  m_nRemainTime = kUnlimitedTime;
}

bool MaxFlowProcessor::HaveTime() const {
  return HaveBudgetTime(m_nStartTime, m_nRemainTime);
}

int MaxFlowProcessor::GetActiveNode() {
  for (;;) {
    int32_t node = -1;
    if (!m_activeQueue[m_nPopQueue].Pop(&node)) {
      const int32_t pop = m_nPopQueue;
      m_nPopQueue = m_nPushQueue;
      m_nPushQueue = pop;
      if (!m_activeQueue[m_nPopQueue].Pop(&node)) return -1;
    }
    Node& taken = m_pNodes[node];
    taken.bActive = false;
    // A node set free while it waited has nothing left to grow.
    if (taken.nParent != kFreeParent) return node;
  }
}

template <int32_t kTree>
void MaxFlowProcessor::GrowTree(int node) {
  Node& v = m_pNodes[node];
  for (int32_t d = 0; d < 8; ++d) {
    const int32_t n = v.nNeighbor[d];
    if (n == kNoNeighbor) continue;
    Node& neighbor = m_pNodes[n];
    const int32_t back = OppositeDirection(d);
    // The arc in the tree's direction of flow; NaN counts as usable.
    const float capacity = kTree == kSourceTree ? v.fCapacity[d] : neighbor.fCapacity[back];
    if (capacity == 0.0f) continue;
    if (neighbor.nParent == kFreeParent) {
      neighbor.nParentDirection = back;
      SetTree(neighbor, kTree);
      neighbor.nParent = node;
      neighbor.nTimestamp = v.nTimestamp;
      neighbor.nDistance = v.nDistance + 1;
      SetActiveNode(n);
    } else if (neighbor.nTree != kTree) {
      if (kTree == kSourceTree) {
        m_nBridgeNode = node;
        m_nBridgeArc = d;
      } else {
        m_nBridgeNode = n;
        m_nBridgeArc = back;
      }
      return;
    }
  }
}

void MaxFlowProcessor::DoGrowthStage(int node) {
  m_nBridgeNode = -1;
  m_nBridgeArc = -1;
  const int32_t tree = m_pNodes[node].nTree;
  if (tree == kSourceTree)
    GrowTree<kSourceTree>(node);
  else if (tree == kSinkTree)
    GrowTree<kSinkTree>(node);
}

void MaxFlowProcessor::MakeOrphan(int node) {
  // Queued first: if the queue cannot grow, the node keeps its parent.
  m_orphanQueue.Push(node);
  m_pNodes[node].nParent = kOrphanParent;
  m_pNodes[node].nParentDirection = kOrphanParent;
}

float MaxFlowProcessor::DoAugmentStage() {
  Node* nodes = m_pNodes;
  const int32_t a = m_nBridgeNode;
  const int32_t d = m_nBridgeArc;
  const int32_t b = nodes[a].nNeighbor[d];

  float m = nodes[a].fCapacity[d];
  int32_t x = a;
  for (; nodes[x].nParent != kTerminalParent; x = nodes[x].nParent)
    m = PathMin(m, nodes[nodes[x].nParent].fCapacity[OppositeDirection(nodes[x].nParentDirection)]);
  m = PathMin(m, nodes[x].fTerminal);
  int32_t y = b;
  for (; nodes[y].nParent != kTerminalParent; y = nodes[y].nParent)
    m = PathMin(m, nodes[y].fCapacity[nodes[y].nParentDirection]);
  m = PathMin(m, -nodes[y].fTerminal);

  nodes[a].fCapacity[d] -= m;
  nodes[b].fCapacity[OppositeDirection(d)] += m;

  // Flow runs from parent to child in the source tree.
  for (x = a; nodes[x].nParent != kTerminalParent;) {
    Node& child = nodes[x];
    const int32_t parent = child.nParent;
    const int32_t up = child.nParentDirection;
    child.fCapacity[up] += m;
    float& down = nodes[parent].fCapacity[OppositeDirection(up)];
    if (down == m) {
      down = 0;
      MakeOrphan(x);
    } else {
      down -= m;
    }
    x = parent;
  }
  if (nodes[x].fTerminal == m) {
    nodes[x].fTerminal = 0;
    MakeOrphan(x);
  } else {
    nodes[x].fTerminal -= m;
  }

  // And from child to parent in the sink tree.
  for (y = b; nodes[y].nParent != kTerminalParent;) {
    Node& child = nodes[y];
    const int32_t parent = child.nParent;
    const int32_t up = child.nParentDirection;
    nodes[parent].fCapacity[OppositeDirection(up)] += m;
    if (child.fCapacity[up] == m) {
      child.fCapacity[up] = 0;
      MakeOrphan(y);
    } else {
      child.fCapacity[up] -= m;
    }
    y = parent;
  }
  if (-nodes[y].fTerminal == m) {
    nodes[y].fTerminal = 0;
    MakeOrphan(y);
  } else {
    nodes[y].fTerminal += m;
  }

  m_fFlow += m;
  return m_fFlow;
}

template <int32_t kTree>
void MaxFlowProcessor::AdoptOrphan(int orphan) {
  Node* nodes = m_pNodes;
  Node& o = nodes[orphan];
  int32_t best = -1;
  int32_t bestArc = -1;
  int32_t bestDistance = kInfiniteDistance;
  for (int32_t d = 0; d < 8; ++d) {
    const int32_t n = o.nNeighbor[d];
    if (n == kNoNeighbor) continue;
    Node& candidate = nodes[n];
    // The arc the candidate would carry flow on; NaN is not greater than 0.
    const float capacity = kTree == kSourceTree ? candidate.fCapacity[OppositeDirection(d)] : o.fCapacity[d];
    if (!(capacity > 0.0f) || candidate.nTree != kTree || candidate.nParent == kFreeParent) continue;

    // Arcs to the terminal, walked up until a node measured in this clock
    // period or the root; a path through an orphan is being rebuilt.
    int32_t distance = 0;
    bool rejected = false;
    for (int32_t j = n;;) {
      Node& walked = nodes[j];
      if (walked.nTimestamp == m_nTime) {
        distance += walked.nDistance;
        break;
      }
      ++distance;
      if (walked.nParent == kTerminalParent) {
        walked.nTimestamp = m_nTime;
        walked.nDistance = 1;
        break;
      }
      if (walked.nParent == kOrphanParent) {
        rejected = true;
        break;
      }
      j = walked.nParent;
    }
    if (rejected || distance >= kInfiniteDistance) continue;
    if (distance < bestDistance) {
      best = n;
      bestArc = d;
      bestDistance = distance;
    }
    // The walked nodes count down to the one the walk stopped at.
    for (int32_t j = n, value = distance; nodes[j].nTimestamp != m_nTime; j = nodes[j].nParent, --value) {
      nodes[j].nDistance = value;
      nodes[j].nTimestamp = m_nTime;
    }
  }

  if (best >= 0) {
    o.nParent = best;
    o.nParentDirection = bestArc;
    o.nTimestamp = m_nTime;
    o.nDistance = bestDistance + 1;
    return;
  }
  o.nParent = kFreeParent;
  o.nParentDirection = kFreeParent;
  o.nTimestamp = 0;
  for (int32_t d = 0; d < 8; ++d) {
    const int32_t n = o.nNeighbor[d];
    if (n == kNoNeighbor) continue;
    Node& neighbor = nodes[n];
    if (neighbor.nTree != kTree || neighbor.nParent == kFreeParent) continue;
    const float capacity = kTree == kSourceTree ? neighbor.fCapacity[OppositeDirection(d)] : o.fCapacity[d];
    if (capacity > 0.0f) SetActiveNode(n);
    if (neighbor.nParent == orphan) MakeOrphan(n);
  }
}

void MaxFlowProcessor::ProcessOrphanSource(int orphan) { AdoptOrphan<kSourceTree>(orphan); }
void MaxFlowProcessor::ProcessOrphanSink(int orphan) { AdoptOrphan<kSinkTree>(orphan); }

void MaxFlowProcessor::DoAdoptionStage() {
  int32_t orphan = -1;
  while (m_orphanQueue.Pop(&orphan)) {
    const int32_t tree = m_pNodes[orphan].nTree;
    if (tree == kSourceTree)
      ProcessOrphanSource(orphan);
    else if (tree == kSinkTree)
      ProcessOrphanSink(orphan);
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
