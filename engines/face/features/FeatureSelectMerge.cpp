// The feature extractor's comparisons of face lists by geometry: the merge of
// detected faces with named metadata faces by overlap, and the two list
// comparisons by edges.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "face/base/EngineServices.h"
#include "face/features/AbnormalExit.h"
#include "face/features/FeatureSelect.h"

namespace face {
inline namespace VX_FACE_NS {

namespace {

constexpr int kMergeLengthsLine = 557;

// The share both faces must have of their common part, percent.
constexpr int64_t kOverlapPercent = 40;
// The largest edge difference that still matches, pixels.
constexpr int64_t kEdgeTolerance = 3;

struct Edges {
  int64_t left, top, right, bottom;
};

Edges EdgesOf(const FR_Face& f) {
  return Edges{f.x, f.y, int64_t(f.x) + f.width, int64_t(f.y) + f.height};
}

// Whether the common part of the two is at least 40 % of each (whole
// percent, truncated; an area of 0 counts as 1).
bool Overlaps(const FR_Face& d, const FR_Face& m) {
  const Edges a = EdgesOf(d), b = EdgesOf(m);
  const int64_t ix0 = std::max(a.left, b.left), ix1 = std::min(a.right, b.right);
  const int64_t iy0 = std::max(a.top, b.top), iy1 = std::min(a.bottom, b.bottom);
  if (ix1 <= ix0 || iy1 <= iy0) return false;
  const int64_t p = (ix1 - ix0) * (iy1 - iy0) * 100;
  int64_t areaD = int64_t(d.width) * d.height, areaM = int64_t(m.width) * m.height;
  if (areaD == 0) areaD = 1;
  if (areaM == 0) areaM = 1;
  return p / areaD >= kOverlapPercent && p / areaM >= kOverlapPercent;
}

bool EdgesMatch(const FR_Face& a, const FR_Face& b) {
  const Edges x = EdgesOf(a), y = EdgesOf(b);
  return std::llabs(x.left - y.left) <= kEdgeTolerance && std::llabs(x.top - y.top) <= kEdgeTolerance &&
         std::llabs(x.right - y.right) <= kEdgeTolerance && std::llabs(x.bottom - y.bottom) <= kEdgeTolerance;
}

}  // namespace

void CFeatureSelect::MergeDetectedFacesAndExifFaces(std::vector<FR_Face>& outFaces,
                                                    std::vector<AuxTagInfo>& outTags,
                                                    const std::vector<FR_Face>& detected,
                                                    const std::vector<FR_Face>& metaFaces,
                                                    const std::vector<AuxTagInfo>& metaTags) {
  // Lists of different lengths are a caller's mistake. It gets the fatal
  // check's report, but the process goes on: ending the host would lose
  // the editor's unsaved work, where reading only the faces that have a tag
  // keeps every read inside both lists.
  if (metaFaces.size() != metaTags.size()) {
    ReportFeatureSelectFault(kMergeLengthsLine);
  }
  const size_t metaCount = std::min(metaFaces.size(), metaTags.size());
  std::vector<FR_Face> named;
  std::vector<AuxTagInfo> namedTags;
  for (size_t i = 0; i < metaCount; ++i) {
    if (metaTags[i].name.empty()) continue;
    named.push_back(metaFaces[i]);
    namedTags.push_back(metaTags[i]);
  }
  std::vector<FR_Face> faces;
  std::vector<AuxTagInfo> tags;
  for (const FR_Face& face : detected) {
    const bool covered =
        std::any_of(named.begin(), named.end(), [&face](const FR_Face& m) { return Overlaps(face, m); });
    if (covered) continue;
    faces.push_back(face);
    tags.emplace_back();
  }
  faces.insert(faces.end(), named.begin(), named.end());
  tags.insert(tags.end(), namedTags.begin(), namedTags.end());
  outFaces = std::move(faces);
  outTags = std::move(tags);
}

bool CFeatureSelect::IsTwoFaceListExactlyTheSame(const std::vector<FR_Face>& a, const std::vector<FR_Face>& b) {
  if (a.size() != b.size()) return false;
  std::vector<FR_Face> unpaired = b;
  for (const FR_Face& face : a) {
    const auto match =
        std::find_if(unpaired.begin(), unpaired.end(), [&face](const FR_Face& f) { return EdgesMatch(face, f); });
    if (match == unpaired.end()) return false;
    unpaired.erase(match);
  }
  return true;
}

bool CFeatureSelect::IsTwoFaceListPartiallyTheSame(const std::vector<FR_Face>& a, const std::vector<FR_Face>& b) {
  for (const FR_Face& x : a) {
    for (const FR_Face& y : b) {
      if (EdgesMatch(x, y)) return true;
    }
  }
  return false;
}

}  // namespace VX_FACE_NS
}  // namespace face
