// Raw window hits into faces, over any rectangle of int32 x, y, width and
// height and any face record with the fields rect, nNeighbors, nPose and
// nOrientation: the same-face rule, same-pose groups of hits, weak groups
// dropped beside strong ones, side poses absorbed by more frontal ones, the
// minimum-neighbours test and the filtering of a face list. Areas and
// percentages are 32-bit integers with truncating division; a percentage of
// an empty area is 0 (no rectangle overlaps an empty one, so this is the
// answer a divisor of 1 gives too).
//
// The minimum neighbours come from the caller as a callable (pose) -> int32,
// so that each detector passes its own parameter table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// By pose: a face group is absorbed only by an overlapping group of higher
// priority (the frontal pose 2 highest). BoostFaceDetectorRecords.cpp holds it.
extern const int32_t g_pose_priority[5];

namespace grouping {

inline constexpr int32_t kFrontalPose = 2;
inline constexpr int32_t kUprightOrientation = 1;

template <typename Rect>
Rect MakeRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  Rect r;
  r.x = x;
  r.y = y;
  r.width = width;
  r.height = height;
  return r;
}

template <typename Rect>
int32_t Area(const Rect& r) {
  return r.width * r.height;
}

template <typename Rect>
int32_t OverlapWidth(const Rect& a, const Rect& b) {
  return std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
}

template <typename Rect>
int32_t OverlapHeight(const Rect& a, const Rect& b) {
  return std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
}

template <typename Rect>
int32_t OverlapArea(const Rect& a, const Rect& b) {
  const int32_t w = OverlapWidth(a, b), h = OverlapHeight(a, b);
  return w < 0 || h < 0 ? 0 : w * h;
}

// Overlapping with a positive width and height.
template <typename Rect>
bool Overlaps(const Rect& a, const Rect& b) {
  return OverlapWidth(a, b) > 0 && OverlapHeight(a, b) > 0;
}

// 100 x part / whole, truncated; 0 for an empty whole.
inline int32_t Percent(int32_t part, int32_t whole) { return whole != 0 ? 100 * part / whole : 0; }

// All four sides of a within or on those of b.
template <typename Rect>
bool Inside(const Rect& a, const Rect& b) {
  return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width &&
         a.y + a.height <= b.y + b.height;
}

// The same-face rule: the overlap covers more than half of each rectangle,
// and more than 60 % of each unless the one it covers more of lies inside
// the other. Symmetric.
template <typename Rect>
bool IsSameFace(const Rect& a, const Rect& b) {
  const int32_t overlap = OverlapArea(a, b);
  const int32_t pa = Percent(overlap, Area(a)), pb = Percent(overlap, Area(b));
  if (pa > 60 && pb > 60) return true;
  if (pa <= 50 || pb <= 50) return false;
  return pb < pa ? Inside(a, b) : Inside(b, a);
}

// Raw hits of one pose that are taken for the same face.
template <typename Face>
struct FaceComponent {
  FaceComponent() = default;
  explicit FaceComponent(const Face& face) { AddFace(face); }

  void AddFace(const Face& face) {
    faces.push_back(face);
    nNeighbors += face.nNeighbors;
    nPose = face.nPose;
  }
  // Whether the face has this group's pose and is the same face as a member
  // (member first).
  bool Contains(const Face& face) const {
    if (faces.empty() || face.nPose != nPose) return false;
    for (const Face& member : faces)
      if (IsSameFace(member.rect, face.rect)) return true;
    return false;
  }
  // The member average, upright, with the group's support and pose; the
  // group must have members.
  Face AvgFace() const {
    int32_t x = 0, y = 0, w = 0, h = 0;
    for (const Face& member : faces) {
      x += member.rect.x;
      y += member.rect.y;
      w += member.rect.width;
      h += member.rect.height;
    }
    const int32_t n = static_cast<int32_t>(faces.size());
    Face avg;
    avg.rect = MakeRect<decltype(avg.rect)>(x / n, y / n, w / n, h / n);
    avg.nNeighbors = nNeighbors;
    avg.nPose = nPose;
    avg.nOrientation = kUprightOrientation;
    return avg;
  }
  void Reset() {
    nNeighbors = 0;
    nPose = kFrontalPose;
    faces.clear();
  }

  int32_t nPose = kFrontalPose;
  int32_t nNeighbors = 0;  // the members' sum
  std::vector<Face> faces;
};

// Appends to `kept`, in order, the components not overwhelmed by a group
// sharing more than 60 % of one of their average areas: a component goes
// when another of the group has more support, at least 30 / 100 more than
// its own, and more than the minimum neighbours of its pose.
template <typename Component, typename MinNeighbors>
void FilterOutSmallNeighborRects(std::vector<Component>& kept,
                                 const std::vector<Component>& components,
                                 MinNeighbors minNeighbors) {
  using RectT = decltype(components[0].AvgFace().rect);
  const size_t n = components.size();
  std::vector<RectT> avg(n);
  std::vector<int32_t> area(n);
  for (size_t k = 0; k < n; ++k) {
    avg[k] = components[k].AvgFace().rect;
    area[k] = Area(avg[k]);
  }
  std::vector<std::vector<size_t>> groups;
  std::vector<bool> visited(n, false);
  for (size_t k = 0; k < n; ++k) {
    if (visited[k]) continue;
    std::vector<size_t> group{k};
    for (size_t l = 0; l < n; ++l) {
      if (l == k) continue;
      const int32_t overlap = OverlapArea(avg[k], avg[l]);
      if (Percent(overlap, area[k]) > 60 || Percent(overlap, area[l]) > 60) {
        visited[l] = true;
        group.push_back(l);
      }
    }
    groups.push_back(std::move(group));
  }
  std::vector<bool> keep(n, true);
  for (const std::vector<size_t>& group : groups) {
    if (group.size() < 2) continue;
    for (size_t a : group) {
      for (size_t b : group) {
        if (a == b) continue;
        const int32_t na = components[a].nNeighbors, nb = components[b].nNeighbors;
        if (na < nb && (nb == 0 || 100 * na / nb < 30) && nb > minNeighbors(components[b].nPose))
          keep[a] = false;
      }
    }
  }
  for (size_t k = 0; k < n; ++k)
    if (keep[k]) kept.push_back(components[k]);
}

// Groups the sorted raw hits, drops weak groups (with `groupMinNeighbors`),
// folds side-pose groups into overlapping groups of higher priority, and
// appends one average face per group whose support reaches
// `minNeighbors(pose)`, with `orientation`.
// Appends to `components` the same-pose groups of the raw hits: each hit
// joins every group of its pose holding a member that is the same face,
// or starts a group of its own.
template <typename Face>
void GroupHits(std::vector<FaceComponent<Face>>& components, const std::vector<Face>& rawFaces) {
  for (const Face& raw : rawFaces) {
    bool joined = false;
    for (FaceComponent<Face>& component : components) {
      if (component.Contains(raw)) {
        component.AddFace(raw);
        joined = true;
      }
    }
    if (!joined) components.emplace_back(raw);
  }
}

// Appends one average face per group of the raw hits, with `orientation`:
// no filter, no absorption, no minimum.
template <typename Face>
void GroupHitsUnfiltered(const std::vector<Face>& rawFaces, std::vector<Face>& faces,
                         int32_t orientation) {
  std::vector<FaceComponent<Face>> components;
  GroupHits(components, rawFaces);
  for (const FaceComponent<Face>& component : components) {
    Face face = component.AvgFace();
    face.nOrientation = orientation;
    faces.push_back(std::move(face));
  }
}

template <typename Face, typename GroupMinNeighbors, typename MinNeighbors>
void RefineHits(const std::vector<Face>& rawFaces, std::vector<Face>& faces, int32_t orientation,
                GroupMinNeighbors groupMinNeighbors, MinNeighbors minNeighbors) {
  using Component = FaceComponent<Face>;
  using RectT = decltype(rawFaces[0].rect);
  std::vector<Component> components;
  GroupHits(components, rawFaces);

  std::vector<Component> groups;
  FilterOutSmallNeighborRects(groups, components, groupMinNeighbors);
  const size_t n = groups.size();
  std::vector<RectT> avg(n);
  for (size_t k = 0; k < n; ++k) avg[k] = groups[k].AvgFace().rect;

  std::vector<bool> keep(n, true);
  std::vector<int64_t> parent(n, -1);
  for (size_t k = 0; k < n; ++k) {
    if (groups[k].nPose == kFrontalPose) continue;
    const int32_t priority = g_pose_priority[groups[k].nPose];
    int64_t best = -1, bestFrontal = -1;
    int32_t bestArea = 0, bestFrontalArea = 0;
    for (size_t j = 0; j < n; ++j) {
      if (j == k || g_pose_priority[groups[j].nPose] <= priority) continue;
      if (!Overlaps(avg[k], avg[j])) continue;
      const int32_t overlap = OverlapArea(avg[k], avg[j]);
      if (best < 0 || overlap > bestArea) {
        best = static_cast<int64_t>(j);
        bestArea = overlap;
      }
      if (groups[j].nPose == kFrontalPose && (bestFrontal < 0 || overlap > bestFrontalArea)) {
        bestFrontal = static_cast<int64_t>(j);
        bestFrontalArea = overlap;
      }
    }
    const int32_t ownArea = Area(avg[k]);
    if (best < 0 || Percent(bestArea, ownArea) <= 25) continue;
    int64_t host = best;
    while (!keep[static_cast<size_t>(host)]) host = parent[static_cast<size_t>(host)];
    Component& absorber = groups[static_cast<size_t>(host)];
    if (absorber.nPose == kFrontalPose) {
      absorber.nNeighbors += groups[k].nNeighbors;
      keep[k] = false;
      parent[k] = host;
    } else if (absorber.nNeighbors < minNeighbors(absorber.nPose)) {
      if (bestFrontal >= 0 && Percent(bestFrontalArea, ownArea) > 25) {
        groups[static_cast<size_t>(bestFrontal)].nNeighbors += groups[k].nNeighbors;
        keep[k] = false;
        parent[k] = bestFrontal;
      }
    } else {
      keep[k] = false;
      parent[k] = host;
    }
  }

  for (size_t k = 0; k < n; ++k) {
    if (!keep[k] || groups[k].nNeighbors < minNeighbors(groups[k].nPose)) continue;
    Face face = groups[k].AvgFace();
    face.nOrientation = orientation;
    faces.push_back(std::move(face));
  }
}

// The index of the first of faces[0, count) that covers more than 30 % of
// the turned-picture face `turned`, or -1.
template <typename Face>
int64_t FindCoveringFace(const std::vector<Face>& faces, size_t count, const Face& turned) {
  const int64_t area = int64_t{turned.rect.width} * turned.rect.height;
  for (size_t i = 0; i < count; ++i) {
    const Face& u = faces[i];
    const int64_t ow =
        int64_t{std::min(u.rect.x + u.rect.width, turned.rect.x + turned.rect.width)} -
        std::max(u.rect.x, turned.rect.x);
    const int64_t oh =
        int64_t{std::min(u.rect.y + u.rect.height, turned.rect.y + turned.rect.height)} -
        std::max(u.rect.y, turned.rect.y);
    if (ow <= 0 || oh <= 0 || area == 0 || 100 * ow * oh / area <= 30) continue;
    return static_cast<int64_t>(i);
  }
  return -1;
}

// Merges same faces (a mean weighted by support for one pose, the better
// supported face for two), then drops faces inside another and faces
// mostly under a face of more than 100/65 their area.
template <typename Face>
void FilterNonFaces(std::vector<Face>& faces) {
  std::vector<Face> merged;
  for (const Face& f : faces) {
    auto g = std::find_if(merged.begin(), merged.end(),
                          [&](const Face& m) { return IsSameFace(m.rect, f.rect); });
    if (g == merged.end()) {
      merged.push_back(f);
      continue;
    }
    const int32_t fn = f.nNeighbors, gn = g->nNeighbors, e = fn + gn;
    if (f.nPose == g->nPose) {
      // Faces of no support on either side have no mean: the first stays.
      if (e != 0) {
        const auto mean = [&](int32_t fv, int32_t gv) { return (fn * fv + gn * gv) / e; };
        g->rect = MakeRect<decltype(g->rect)>(mean(f.rect.x, g->rect.x), mean(f.rect.y, g->rect.y),
                                              mean(f.rect.width, g->rect.width),
                                              mean(f.rect.height, g->rect.height));
      }
    } else if (gn < fn) {
      *g = f;
    }
    g->nNeighbors = e;
  }

  std::vector<Face> outside;
  for (size_t i = 0; i < merged.size(); ++i) {
    bool inside = false;
    for (size_t j = 0; j < merged.size() && !inside; ++j)
      inside = j != i && Inside(merged[i].rect, merged[j].rect);
    if (!inside) outside.push_back(merged[i]);
  }

  faces.clear();
  for (size_t i = 0; i < outside.size(); ++i) {
    const auto& a = outside[i].rect;
    const int32_t area = Area(a);
    bool covered = false;
    for (size_t j = 0; j < outside.size() && !covered; ++j) {
      if (j == i || !Overlaps(a, outside[j].rect) || area == 0) continue;
      const int32_t other = Area(outside[j].rect);
      covered = 100 * OverlapArea(a, outside[j].rect) / area > 50 &&
                (other == 0 || 100 * area / other < 65);
    }
    if (!covered) faces.push_back(outside[i]);
  }
}

}  // namespace grouping
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
