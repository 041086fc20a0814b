/*
 * Picks corner points out of an image by building two float maps and reading candidates from them.
 * Work holds or creates the maps and Build fills them step by step; Maps then hands out the pixels
 * that are peaks, and Widen does so for rings outside a search area. Both public functions sort
 * what was collected by response and accept points greedily, testing each against the points
 * already in its list. The second one builds the maps once and reuses them for every rectangle, so
 * Build must succeed before anything is collected.
 */
#include "engutil/features/CornerFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>

#include "engutil/image/ImagePrimitiveCalls.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

using Candidates = std::vector<QvCornerFeature>;

// Half-open pixel ranges [x0, x1) x [y0, y1).
struct Area {
  int x0, y0, x1, y1;
};

// The thresholded response map and its 3 x 3 maximum.
struct Maps {
  // Borrowed pointers: the images must outlive this view, so a Work has to stay alive while its
  // maps are in use.
  const QvImage* response;
  const QvImage* dilated;

  const float* Row(const QvImage* image, int y) const {
    // The stride counts bytes, so the offset is added before the cast to float; y is widened first
    // so that the product cannot overflow int.
    return reinterpret_cast<const float*>(image->imageData + ptrdiff_t(y) * image->rowStride);
  }
  // Appends the candidates of [x0, x1) x [y0, y1) in row order; `sink`
  // chooses the list of each.
  template <typename Sink>
  void Collect(const Area& area, Sink&& sink) const {
    for (int y = area.y0; y < area.y1; ++y) {
      const float* r = Row(response, y);
      const float* d = Row(dilated, y);
      // Exact float equality is enough because the dilated map holds copies of response values.
      // The test against 0 drops thresholded flat areas, where 0 equals its own maximum. A NaN
      // response fails the equality and never reaches the sort. Neighbours that tie for the
      // maximum both become candidates.
      for (int x = area.x0; x < area.x1; ++x)
        if (r[x] != 0 && r[x] == d[x]) sink(QvCornerFeature{x, y, r[x]});
    }
  }
};

// Scans ring after ring around `area` while `wanting()` holds; see the header
// for the strips.
template <typename Sink, typename Wanting>
void Widen(const Maps& maps, const Area& area, int width, int height, Sink&& sink, Wanting&& wanting) {
  // The condition is tested only between rings, so a started ring is always finished and may bring
  // more candidates than were wanted.
  for (int64_t s = 1; wanting(); ++s) {
    // For rows [10, 20) and s = 1, top is 9 and bottom is 20, the rows just outside the area. 64
    // bits keep the sums from overflowing near the int limits.
    const int64_t top = area.y0 - s, bottom = area.y1 + s - 1, left = area.x0 - s, right = area.x1 + s - 1;
    const int cx0 = int(std::max<int64_t>(left, 0)), cx1 = int(std::min<int64_t>(right + 1, width));
    // The side columns leave out the top and bottom rows, whose strips already cover the ring's
    // corners; otherwise corner pixels would be collected twice.
    const int ry0 = int(std::max<int64_t>(top + 1, 0)), ry1 = int(std::min<int64_t>(bottom, height));
    bool any = false;
    // The top strip stops before row 0.
    if (top >= 1 && cx0 < cx1) {
      maps.Collect(Area{cx0, int(top), cx1, int(top) + 1}, sink);
      any = true;
    }
    if (bottom < height && cx0 < cx1) {
      maps.Collect(Area{cx0, int(bottom), cx1, int(bottom) + 1}, sink);
      any = true;
    }
    if (left >= 0 && ry0 < ry1) {
      maps.Collect(Area{int(left), ry0, int(left) + 1, ry1}, sink);
      any = true;
    }
    if (right < width && ry0 < ry1) {
      maps.Collect(Area{int(right), ry0, int(right) + 1, ry1}, sink);
      any = true;
    }
    // Ends the loop once the ring has outgrown the image, even if too few candidates exist. An
    // area that already covers the image returns here at the first step.
    if (!any) return;
  }
}

// round(minDistance^2) in single precision, halves to even.
int64_t SquaredDistanceLimit(float minDistance) {
  // A distance of 2.5 gives 6.25 and so a limit of 6; 0.5 gives 0.25 and a limit of 0, which
  // rejects nothing.
  const float rounded = std::nearbyint(minDistance * minDistance);
  // Beyond the integers' range (or NaN) no second point can be far enough.
  if (!(rounded < 9.2e18f)) return INT64_MAX;
  return static_cast<int64_t>(rounded);
}

bool FarEnough(const std::vector<QvPoint>& points, const QvCornerFeature& c, int64_t limit) {
  // An empty list accepts any candidate, so the strongest one gets in whatever the limit is.
  for (const QvPoint& p : points) {
    const int64_t dx = int64_t(c.x) - p.x, dy = int64_t(c.y) - p.y;
    if (dx * dx + dy * dy < limit) return false;
  }
  return true;
}

// The comparison looks at the response alone, and std::sort is not stable, so ties may come out in
// either order.
void SortStrongestFirst(Candidates& list) { std::sort(list.begin(), list.end(), std::greater<>()); }

// The working images and buffer: the caller's, or made for the call and
// released with it.
class Work {
 public:
  Work(const QvImage* image, QvImage* response, QvImage* dilated)
      : m_ownResponse(response ? nullptr : qvCreateImage(qvGetSize(image), 32, image->channels)),
        m_ownDilated(dilated ? nullptr : qvCreateImage(qvGetSize(image), 32, image->channels)),
        m_pResponse(response ? response : m_ownResponse.get()),
        m_pDilated(dilated ? dilated : m_ownDilated.get()) {}

  // The maps of the image; false when an image is missing or a step fails.
  bool Build(const QvImage* image, float qualityLevel, unsigned char* buffer) {
    // A failed image creation in the constructor shows up here as a null pointer.
    if (!m_pResponse || !m_pDilated) return false;
    const IppiSize size{image->width, image->height};
    float* response = reinterpret_cast<float*>(m_pResponse->imageData);
    {
      // A buffer made here lives only until the eigenvalue step is done; the later steps do not
      // need it.
      std::unique_ptr<Ipp8u[]> own;
      if (!buffer) {
        int bytes = 0;
        if (ippiMinEigenValGetBufferSize_8u32f_C1R(size, 3, 3, &bytes) != ippStsNoErr) return false;
        own.reset(new (std::nothrow) Ipp8u[size_t(std::max(bytes, 1))]);
        if (!own) return false;
        buffer = own.get();
      }
      if (ippiMinEigenVal_8u32f_C1R(image->imageData, image->rowStride, response, m_pResponse->rowStride, size,
                                    ippKernelSobel, 3, 3, buffer) != ippStsNoErr)
        return false;
    }
    float maximum = 0;
    // The maximum must be read before thresholding, since the cut is relative to it: quality 0.01
    // and a maximum of 500 set everything below 5 to 0. The dilation comes last so that it sees
    // the thresholded values.
    if (ippiMax_32f_C1R(response, m_pResponse->rowStride, size, &maximum) != ippStsNoErr) return false;
    if (ippiThreshold_LTVal_32f_C1IR(response, m_pResponse->rowStride, size, qualityLevel * maximum, 0.0f) !=
        ippStsNoErr)
      return false;
    return ippiSafeDilate(response, m_pResponse->rowStride, reinterpret_cast<float*>(m_pDilated->imageData),
                          m_pDilated->rowStride, size, 3) >= 0;
  }

  Maps maps() const { return Maps{m_pResponse, m_pDilated}; }

 private:
  // The owning pointers must stay declared before the raw ones: members are initialised in
  // declaration order, and the raw pointers are taken from them.
  QvImagePtr m_ownResponse;
  QvImagePtr m_ownDilated;
  QvImage* m_pResponse;
  QvImage* m_pDilated;
};

bool FitsMap(const QvImage* map, const QvImage* image) {
  return !map || (map->depth == 32 && map->width == image->width && map->height == image->height);
}

bool CommonArguments(const QvImage* image, int maxCount, const QvImage* response, const QvImage* dilated) {
  return image && maxCount > 0 && image->channels == 1 && FitsMap(response, image) && FitsMap(dilated, image);
}

bool Inside(const QvRect& r, const QvImage* image) {
  // A negative width or height passes this test, so callers handle it themselves.
  return r.x >= 0 && r.y >= 0 && int64_t(r.x) + r.width <= image->width && int64_t(r.y) + r.height <= image->height;
}

}  // namespace

bool qvGoodFeaturesToTrack(const QvImage* image, std::vector<QvPoint>& corners, int maxCount,
                           float qualityLevel, float minDistance, const QvRect* region, QvImage* eigImage,
                           QvImage* dilateImage, unsigned char* buffer, bool expand) {
  if (!CommonArguments(image, maxCount, eigImage, dilateImage)) return false;
  if (region && !Inside(*region, image)) return false;
  corners.clear();
  Work work(image, eigImage, dilateImage);
  if (!work.Build(image, qualityLevel, buffer)) return false;

  const Maps maps = work.maps();
  // A negative size becomes an empty area, which yields no candidates itself but can still be
  // widened.
  const Area area = region ? Area{region->x, region->y, region->x + std::max(region->width, 0),
                                  region->y + std::max(region->height, 0)}
                           : Area{0, 0, image->width, image->height};
  Candidates candidates;
  auto keep = [&](const QvCornerFeature& c) { candidates.push_back(c); };
  maps.Collect(area, keep);
  if (expand && candidates.empty())
    Widen(maps, area, image->width, image->height, keep, [&] { return candidates.size() < 3; });

  SortStrongestFirst(candidates);
  const int64_t limit = SquaredDistanceLimit(minDistance);
  for (const QvCornerFeature& c : candidates) {
    if (int64_t(corners.size()) >= maxCount) break;
    if (FarEnough(corners, c, limit)) corners.push_back(QvPoint{c.x, c.y});
  }
  return true;
}

bool qvGoodFeaturesToTrack(const QvImage* image, std::vector<std::vector<QvPoint>>& corners, int maxCount,
                           const std::vector<QvRect>& regions, float qualityLevel, float minDistance,
                           QvImage* eigImage, QvImage* dilateImage, unsigned char* buffer, bool expand) {
  if (!CommonArguments(image, maxCount, eigImage, dilateImage) || corners.size() != regions.size()) return false;
  for (std::vector<QvPoint>& list : corners) list.clear();
  Work work(image, eigImage, dilateImage);
  if (!work.Build(image, qualityLevel, buffer)) return false;

  const Maps maps = work.maps();
  const int64_t limit = SquaredDistanceLimit(minDistance);
  for (size_t i = 0; i < regions.size(); ++i) {
    const QvRect& r = regions[i];
    const QvRect rect = r.width > 0 && r.height > 0 && Inside(r, image) ? r : QvRect{0, 0, image->width, image->height};
    const Area area{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    // For x = 10 and width 30 the central columns are 20 to 30, both included. A width below 3
    // makes the third 0, leaving only the first column central.
    const int cx0 = rect.x + rect.width / 3, cx1 = rect.x + 2 * (rect.width / 3);
    const int cy0 = rect.y + rect.height / 3, cy1 = rect.y + 2 * (rect.height / 3);

    Candidates central, outer;
    maps.Collect(area, [&](const QvCornerFeature& c) {
      const bool centre = c.x >= cx0 && c.x <= cx1 && c.y >= cy0 && c.y <= cy1;
      (centre ? central : outer).push_back(c);
    });
    if (expand && outer.empty() && central.size() + outer.size() < 3)
      Widen(maps, area, image->width, image->height, [&](const QvCornerFeature& c) { outer.push_back(c); },
            [&] { return central.size() + outer.size() < 3; });

    std::vector<QvPoint>& list = corners[i];
    SortStrongestFirst(central);
    // Seven central candidates give a limit of 3. One gives 0, but the limit is checked only after
    // a candidate has been handled, so the first is still taken.
    const size_t centralLimit = std::min(central.size() / 2, size_t(maxCount));
    Candidates rest;
    size_t next = 0;
    for (; next < central.size(); ++next) {
      const QvCornerFeature& c = central[next];
      if (FarEnough(list, c, limit))
        list.push_back(QvPoint{c.x, c.y});
      else
        rest.push_back(c);
      if (list.size() >= centralLimit) {
        // Steps past the candidate just handled; without this the insertion below would add it a
        // second time.
        ++next;
        break;
      }
    }
    rest.insert(rest.end(), central.begin() + ptrdiff_t(next), central.end());
    // Rejected central candidates get another try here, but fail again because the list only
    // grows.
    outer.insert(outer.end(), rest.begin(), rest.end());
    SortStrongestFirst(outer);
    for (const QvCornerFeature& c : outer) {
      if (int64_t(list.size()) >= maxCount) break;
      if (FarEnough(list, c, limit)) list.push_back(QvPoint{c.x, c.y});
    }
  }
  return true;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
