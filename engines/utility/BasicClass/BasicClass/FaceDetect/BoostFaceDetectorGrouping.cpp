// Raw window hits into faces: same-face groups of one pose, weak groups
// dropped beside strong ones, side poses absorbed by more frontal ones,
// the minimum-neighbours test, and the filtering across orientations.
// Areas and percentages are 32-bit integers with truncating division.
#include <algorithm>

#include "engutil/BasicClass/BasicClass/FaceDetect/BoostFaceDetector.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

int32_t Area(const QvRect& r) { return r.width * r.height; }

int32_t OverlapWidth(const QvRect& a, const QvRect& b) {
  return std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
}

int32_t OverlapHeight(const QvRect& a, const QvRect& b) {
  return std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
}

// Rectangles apart on both axes have two negative extents, whose product would look like a real
// overlap: -10 by -10 would give 100. Either one being negative therefore means 0.
int32_t OverlapArea(const QvRect& a, const QvRect& b) {
  const int32_t w = OverlapWidth(a, b), h = OverlapHeight(a, b);
  return w < 0 || h < 0 ? 0 : w * h;
}

// Overlapping with a positive width and height.
bool Overlaps(const QvRect& a, const QvRect& b) {
  return OverlapWidth(a, b) > 0 && OverlapHeight(a, b) > 0;
}

// 100 x part / whole; 0 for an empty whole.
int32_t Percent(int32_t part, int32_t whole) { return whole != 0 ? 100 * part / whole : 0; }

bool Inside(const QvRect& a, const QvRect& b) {
  return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width &&
         a.y + a.height <= b.y + b.height;
}

}  // namespace

// Two windows are one face when each is covered by more than 60 percent, or when each is covered
// by more than 50 percent and the smaller lies wholly within the larger. A 20x20 window inside a
// 27x27 one gives 100 and 54 and matches; moved one pixel over the edge it gives 95 and 52 and
// does not.
bool IsEqualFace(const QvRect& a, const QvRect& b) {
  const int32_t overlap = OverlapArea(a, b);
  const int32_t pa = Percent(overlap, Area(a)), pb = Percent(overlap, Area(b));
  if (pa > 60 && pb > 60) return true;
  if (pa <= 50 || pb <= 50) return false;
  // Both percentages share one overlap, so the lower one belongs to the larger rectangle.
  return pb < pa ? Inside(a, b) : Inside(b, a);
}

// The pose is overwritten by that of the newest face. RefineDetectResult adds a face only after
// Contains has found the poses equal, so the group's pose stays the same there.
void BoostFaceComponent::AddFace(const BoostFace& face) {
  faces.push_back(face);
  nNeighbors += face.nNeighbors;
  nPose = face.nPose;
}

// One matching member is enough, so a group can grow as a chain whose first and last windows would
// not match each other.
bool BoostFaceComponent::Contains(const BoostFace& face) const {
  if (faces.empty() || face.nPose != nPose) return false;
  for (const BoostFace& member : faces)
    if (IsEqualFace(member.rect, face.rect)) return true;
  return false;
}

// Averages each coordinate with truncation, so x values 10 and 11 give 10, while the neighbour
// count stays the group's total. The group must hold at least one face, since its size is the
// divisor. The orientation is set to upright here, and RefineDetectResult replaces it with the
// searched one.
BoostFace BoostFaceComponent::AvgFace() const {
  int32_t x = 0, y = 0, w = 0, h = 0;
  for (const BoostFace& member : faces) {
    x += member.rect.x;
    y += member.rect.y;
    w += member.rect.width;
    h += member.rect.height;
  }
  const int32_t n = static_cast<int32_t>(faces.size());
  BoostFace avg;
  avg.rect = QvRect{x / n, y / n, w / n, h / n};
  avg.nNeighbors = nNeighbors;
  avg.nPose = nPose;
  avg.nOrientation = kOrientationUpright;
  return avg;
}

void BoostFaceComponent::Reset() {
  nNeighbors = 0;
  nPose = 2;
  faces.clear();
}

// Drops components that are weak beside an overlapping strong one and appends the others to kept
// in their old order. Unlike Contains, the grouping ignores the pose, so a hit of one pose can
// remove a hit of another.
void BoostFaceDetector::FilterOutSmallNeighborRectsFromGroup(
    std::vector<BoostFaceComponent>& kept, const std::vector<BoostFaceComponent>& components,
    BoostOrientation nOrientation) const {
  const size_t n = components.size();
  std::vector<QvRect> avg(n);
  std::vector<int32_t> area(n);
  for (size_t k = 0; k < n; ++k) {
    avg[k] = components[k].AvgFace().rect;
    area[k] = Area(avg[k]);
  }
  std::vector<std::vector<size_t>> groups;
  std::vector<bool> visited(n, false);
  for (size_t k = 0; k < n; ++k) {
    if (visited[k]) continue;
    // A group holds what overlaps its opener k, not what overlaps the other members. A visited
    // component opens no group of its own but can still be drawn into a later one.
    std::vector<size_t> group{k};
    for (size_t l = 0; l < n; ++l) {
      if (l == k) continue;
      const int32_t overlap = OverlapArea(avg[k], avg[l]);
      // Coverage of either side is enough, so a small window inside a large one joins: 20x20
      // inside 40x40 covers 25 percent one way but 100 the other.
      if ((area[k] != 0 && 100 * overlap / area[k] > 60) ||
          (area[l] != 0 && 100 * overlap / area[l] > 60)) {
        visited[l] = true;
        group.push_back(l);
      }
    }
    groups.push_back(std::move(group));
  }
  // Verdicts are only marked here and use the unchanged counts, so a dropped component still
  // counts against others and the order of the pairs does not matter.
  std::vector<bool> keep(n, true);
  for (const std::vector<size_t>& group : groups) {
    if (group.size() < 2) continue;
    for (size_t a : group) {
      for (size_t b : group) {
        if (a == b) continue;
        const int32_t na = components[a].nNeighbors, nb = components[b].nNeighbors;
        // Counts of 2 against 10 give 20 percent and drop the weaker one, provided 10 is above the
        // stronger pose's minimum; 3 against 10 gives 30 and stays. This minimum applies even when
        // RefineDetectResult is told not to use minimum neighbours.
        if (na < nb && (nb == 0 || 100 * na / nb < 30) &&
            nb > m_params[nOrientation][components[b].nPose].nMinNeighbors)
          keep[a] = false;
      }
    }
  }
  for (size_t k = 0; k < n; ++k)
    if (keep[k]) kept.push_back(components[k]);
}

// Groups the raw windows, removes weak groups, lets higher-priority poses absorb lower ones and
// appends the averages of the survivors to faces without clearing it.
void BoostFaceDetector::RefineDetectResult(const std::vector<BoostFace>& rawFaces,
                                           std::vector<BoostFace>& faces,
                                           BoostOrientation nOrientation,
                                           bool bUseMinNeighbors) {
  std::vector<BoostFaceComponent> components;
  for (const BoostFace& raw : rawFaces) {
    bool joined = false;
    // The search does not stop at the first match: a window that fits several components is added
    // to each, and those components stay separate.
    for (BoostFaceComponent& component : components) {
      if (component.Contains(raw)) {
        component.AddFace(raw);
        joined = true;
      }
    }
    if (!joined) components.emplace_back(raw);
  }

  std::vector<BoostFaceComponent> groups;
  FilterOutSmallNeighborRectsFromGroup(groups, components, nOrientation);
  const size_t n = groups.size();
  std::vector<QvRect> avg(n);
  for (size_t k = 0; k < n; ++k) avg[k] = groups[k].AvgFace().rect;

  // With the test switched off the minimum is 0, so a group with a non-negative count passes.
  const auto minNeighbors = [&](int32_t pose) {
    return bUseMinNeighbors ? m_params[nOrientation][pose].nMinNeighbors : 0;
  };
  std::vector<bool> keep(n, true);
  // For an absorbed group this holds the index of the group that took it; it is set wherever keep
  // is cleared.
  std::vector<int64_t> parent(n, -1);
  for (size_t k = 0; k < n; ++k) {
    if (groups[k].nPose == 2) continue;
    const int32_t priority = g_pose_priority[groups[k].nPose];
    int64_t best = -1, bestFrontal = -1;
    int32_t bestArea = 0, bestFrontalArea = 0;
    // The indices below k, then those above, each ascending: plain index order.
    for (size_t j = 0; j < n; ++j) {
      // Only a strictly higher priority can absorb, so parent links climb in priority and cannot
      // form a loop.
      if (j == k || g_pose_priority[groups[j].nPose] <= priority) continue;
      if (!Overlaps(avg[k], avg[j])) continue;
      const int32_t overlap = OverlapArea(avg[k], avg[j]);
      // The first candidate is taken whatever its overlap; after that only a larger overlap
      // replaces it, so ties go to the lower index.
      if (best < 0 || overlap > bestArea) {
        best = static_cast<int64_t>(j);
        bestArea = overlap;
      }
      if (groups[j].nPose == 2 && (bestFrontal < 0 || overlap > bestFrontalArea)) {
        bestFrontal = static_cast<int64_t>(j);
        bestFrontalArea = overlap;
      }
    }
    const int32_t ownArea = Area(avg[k]);
    // More than a quarter of the group's own area must be shared. For an area of 400, an overlap
    // of 103 truncates to 25 and leaves the group alone, while 104 gives 26 and goes on.
    if (best < 0 || ownArea == 0 || 100 * bestArea / ownArea <= 25) continue;
    // The best match may itself have been absorbed already, so the links are followed to a group
    // that is still kept. The overlap is not measured again for that group.
    int64_t host = best;
    while (!keep[static_cast<size_t>(host)]) host = parent[static_cast<size_t>(host)];
    BoostFaceComponent& absorber = groups[static_cast<size_t>(host)];
    // Only groups of pose 2 gain the absorbed neighbours. They are skipped as candidates above, so
    // they are never absorbed themselves.
    if (absorber.nPose == 2) {
      absorber.nNeighbors += groups[k].nNeighbors;
      keep[k] = false;
      parent[k] = host;
    } else if (absorber.nNeighbors < minNeighbors(absorber.nPose)) {
      // The absorber is too weak to pass the final test, so the neighbours go to the best
      // overlapping group of pose 2 instead. Without one that shares enough area, group k stays.
      if (bestFrontal >= 0 && 100 * bestFrontalArea / ownArea > 25) {
        groups[static_cast<size_t>(bestFrontal)].nNeighbors += groups[k].nNeighbors;
        keep[k] = false;
        parent[k] = bestFrontal;
      }
    } else {
      // A side pose strong enough on its own takes the place of group k, whose neighbours are not
      // added to it.
      keep[k] = false;
      parent[k] = host;
    }
  }

  // The minimum is tested after absorption so that gained neighbours count: with a minimum of 3, a
  // group of 2 that absorbed another 2 passes. The rectangle is still the average of the group's
  // own members.
  for (size_t k = 0; k < n; ++k) {
    if (!keep[k] || groups[k].nNeighbors < minNeighbors(groups[k].nPose)) continue;
    BoostFace face = groups[k].AvgFace();
    face.nOrientation = nOrientation;
    faces.push_back(std::move(face));
  }
}

// Works on the list in place: first merges equal faces, then drops those inside another, then
// drops smaller ones mostly covered by a larger one.
void BoostFaceDetector::FilterOutNonFaces(std::vector<BoostFace>& faces) {
  std::vector<BoostFace> merged;
  for (const BoostFace& f : faces) {
    // A face joins the first match only, and a merge can move that entry's rectangle, so the
    // result depends on the input order.
    auto g = std::find_if(merged.begin(), merged.end(),
                          [&](const BoostFace& m) { return IsEqualFace(m.rect, f.rect); });
    if (g == merged.end()) {
      merged.push_back(f);
      continue;
    }
    const int32_t fn = f.nNeighbors, gn = g->nNeighbors, e = fn + gn;
    if (f.nPose == g->nPose) {
      // A group of no neighbours on either side keeps its rectangle.
      if (e != 0) {
        // The mean is weighted by neighbours: x 10 with 3 and x 14 with 1 gives 44 / 4 = 11.
        const auto mean = [&](int32_t fv, int32_t gv) { return (fn * fv + gn * gv) / e; };
        g->rect = QvRect{mean(f.rect.x, g->rect.x), mean(f.rect.y, g->rect.y),
                         mean(f.rect.width, g->rect.width), mean(f.rect.height, g->rect.height)};
      }
    } else if (gn < fn) {
      *g = f;
    }
    // The sum is stored last because replacing the entry with f above also overwrites its count.
    g->nNeighbors = e;
  }

  std::vector<BoostFace> outside;
  for (size_t i = 0; i < merged.size(); ++i) {
    bool inside = false;
    for (size_t j = 0; j < merged.size() && !inside; ++j)
      inside = j != i && Inside(merged[i].rect, merged[j].rect);
    if (!inside) outside.push_back(merged[i]);
  }

  faces.clear();
  for (size_t i = 0; i < outside.size(); ++i) {
    const QvRect& a = outside[i].rect;
    const int32_t area = Area(a);
    bool covered = false;
    for (size_t j = 0; j < outside.size() && !covered; ++j) {
      if (j == i || !Overlaps(a, outside[j].rect) || area == 0) continue;
      const int32_t other = Area(outside[j].rect);
      // A face goes when one other covers more than half of it and it has under 65 percent of that
      // one's area: 400 against 900 is 44 and can go, 400 against 576 is 69 and stays.
      covered = 100 * OverlapArea(a, outside[j].rect) / area > 50 &&
                (other == 0 || 100 * area / other < 65);
    }
    if (!covered) faces.push_back(outside[i]);
  }
}

// Keeps the face of largest area, the earliest one on a tie; lists of fewer than two are left as
// they are.
void BoostFaceDetector::SelectSingleFace(std::vector<BoostFace>& faces) {
  if (faces.size() < 2) return;
  size_t best = 0;
  for (size_t i = 1; i < faces.size(); ++i)
    if (Area(faces[i].rect) > Area(faces[best].rect)) best = i;
  // The copy has to be made before clear destroys the element.
  BoostFace largest = faces[best];
  faces.clear();
  faces.push_back(std::move(largest));
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
