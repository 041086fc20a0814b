// The skin maps of the active face over the work rectangle: the face
// polygon map, the skin similarity (probability), the cleaned binary skin,
// the feathered maps with the eyes and mouth cut out, the region mask and
// the band above the eyes that the whitening treats apart; the work
// rectangle itself and the dominant bins of the skin colour model.
//
// Map coordinates are work-rectangle coordinates. Allocation failures are
// reported upwards: a half-built set of maps must never be marked ready.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/draw/QvImageDraw.h"
#include "skin/engine/SkinBeautify.h"

namespace skin {
// Builds the single-channel 8-bit maps that say where the active face has skin and how strongly.
// CreateSkinMaps drives it: it allocates the maps, draws the face polygon, scores the pixels'
// colour with that polygon as a gate, and lets ComputeSkinMaps derive the binary, region,
// feathered and whitening maps from the score. The steps communicate through members, so the work
// rectangle, face rectangle, polygons, eye and mouth quads and YCbCr image must be set beforehand.
// Several maps are copied just before a later step cuts or blurs their source, which makes the
// order of the steps part of the result.
inline namespace VX_SKIN_NS {

namespace {

// The precondition of the helpers below, which dereference their maps unchecked. A null pointer,
// an empty image or a colour image is refused here.
bool IsMap(const QvImage* map) {
  return map != nullptr && map->imageData != nullptr && map->channels == 1 && map->depth == 8 && map->width > 0 &&
         map->height > 0;
}

// Works row by row because the stride may exceed the width; bytes after the last pixel of a row
// stay untouched. The offset is formed in 64 bits so that stride times row cannot overflow an int.
void Clear(QvImage* map) {
  for (int y = 0; y < map->height; ++y)
    std::memset(map->imageData + int64_t(map->rowStride) * y, 0, size_t(map->width));
}

// The rectangle clipped to the map, filled with `value`; an empty or
// negative rectangle fills nothing.
void FillRect(QvImage* map, int64_t x, int64_t y, int64_t width, int64_t height, uint8_t value) {
  if (width <= 0 || height <= 0) return;
  // The end is taken from the unclipped start, so a rectangle hanging over the left edge shrinks
  // instead of moving: x = -5 with width 20 fills columns 0 to 14.
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(x + width, map->width), y1 = std::min<int64_t>(y + height, map->height);
  // A rectangle wholly beside the map gives x1 <= x0; without the test the negative length would
  // become a huge size_t.
  for (int64_t row = y0; row < y1; ++row)
    if (x1 > x0) std::memset(map->imageData + int64_t(map->rowStride) * row + x0, value, size_t(x1 - x0));
}

// The source gives the dimensions, so the target must be at least as large; the strides may
// differ.
void CopyMap(const QvImage* src, QvImage* dst) {
  for (int y = 0; y < src->height; ++y)
    std::memcpy(dst->imageData + int64_t(dst->rowStride) * y, src->imageData + int64_t(src->rowStride) * y,
                size_t(src->width));
}

// dst &= src or dst |= src, pixel by pixel (maps of one size).
void AndInto(const QvImage* src, QvImage* dst) {
  ippiAnd_8u_C1IR(src->imageData, src->rowStride, dst->imageData, dst->rowStride, IppiSize{dst->width, dst->height});
}
void OrInto(const QvImage* src, QvImage* dst) {
  ippiOr_8u_C1IR(src->imageData, src->rowStride, dst->imageData, dst->rowStride, IppiSize{dst->width, dst->height});
}

bool SameSize(const QvImage* a, const QvImage* b) { return a->width == b->width && a->height == b->height; }

// The prefix of a dump name: "/x_y_width_height_".
std::string DumpPrefix(const QvRect& r) {
  return "/" + std::to_string(r.x) + "_" + std::to_string(r.y) + "_" + std::to_string(r.width) + "_" +
         std::to_string(r.height) + "_";
}

}  // namespace

// ---- the work rectangle and the face polygon map ----

namespace {

// One axis of the clipped enlargement (qvEnlargeROI without keeping the
// size) in 64-bit arithmetic: the face's fields come from the caller and
// may lie near the integer limits. The result lies in [0, limit].
void GrowAxis(int64_t start, int64_t length, int64_t before, int64_t after, int64_t limit, int32_t& newStart,
              int32_t& newLength) {
  // Both ends are clamped separately, so what is cut off at one edge is not added at the other.
  // With start 10, length 100, margins of 30 and limit 120 the ends are 0 and 120, not -20 and
  // 140. The limit must not be negative, as std::clamp needs ordered bounds.
  const int64_t s = std::clamp<int64_t>(start - before, 0, limit);
  const int64_t e = std::clamp<int64_t>(start + length + after, 0, limit);
  newStart = int32_t(s);
  // A negative input length could put the end before the start; it then counts as empty.
  newLength = int32_t(std::max<int64_t>(e - s, 0));
}

// The margin `factor` x side, formed and rounded as qvEnlargeROI forms it.
int64_t Margin(int32_t side, float factor) { return int64_t(std::nearbyint(factor * float(side))); }

}  // namespace

// Besides returning the work rectangle this sets m_skin_region_rect and m_skin_region_margin,
// which the similarity and the feathering read later. A 200 x 200 face at (100, 100) in a 1000 x
// 1000 image gives the region x 40, y 0, 320 x 560, the margin 880 / 40 = 22, and the work
// rectangle x 18, y 0, 364 x 582.
QvRect SkinBeautify::EnlargeFaceROI(const QvRect& face, const QvSize& imageSize) {
  QvRect& r = m_skin_region_rect;
  GrowAxis(face.x, face.width, Margin(face.width, 0.3f), Margin(face.width, 0.3f), imageSize.width, r.x, r.width);
  GrowAxis(face.y, face.height, Margin(face.height, 0.5f), Margin(face.height, 1.3f), imageSize.height, r.y,
           r.height);
  // The sum is widened before it is formed. The floor of 2 keeps a border around small faces.
  m_skin_region_margin = std::max(2, int((int64_t(r.width) + r.height) / 40));
  const int64_t m = m_skin_region_margin;
  QvRect work{};
  GrowAxis(r.x, r.width, m, m, imageSize.width, work.x, work.width);
  GrowAxis(r.y, r.height, m, m, imageSize.height, work.y, work.height);
  return work;
}

// Joining 14 points draws 13 segments and none leads from the last point back to the first, so the
// polygon must arrive closed or the flood fill would run out of it. The fill's seed comes from
// m_face_contour_polygon, which therefore has to be set as well.
bool SkinBeautify::GetBaseFaceMap() {
  if (!IsMap(m_skin_similarity_map)) return false;
  return DrawAndFillOutline(m_skin_similarity_map, m_face_region_polygon, 14);
}

// ---- the similarity ----

void SkinBeautify::ImageToSkinSimilarityMap(QvImage* ycbcr, QvImage* target, const SB_FaceAlignData&) {
  if (!IsMap(target)) return;
  // The scoring writes only inside the skin region, so the margin around it keeps the 0 set here.
  Clear(target);
  m_fnBuildSimilarityTables();
  // From image to map coordinates: a region at x 40 in a work rectangle at x 18 starts at map
  // column 22.
  const QvRect rect{m_skin_region_rect.x - m_work_rect.x, m_skin_region_rect.y - m_work_rect.y,
                    m_skin_region_rect.width, m_skin_region_rect.height};
  MultiThreadYCbCrToSimilarity(ycbcr, target, rect, kSkinSimilarityParameter);
}

namespace {

// `rect` cut to the target and the YCbCr image (and the gate, when given);
// false when nothing is left.
bool ClipToImages(const QvImage* ycbcr, const QvImage* target, const QvImage* gate, QvRect& rect) {
  if (ycbcr == nullptr || ycbcr->imageData == nullptr || ycbcr->channels < 3 || !IsMap(target)) return false;
  // The far ends use the original origin and 64-bit sums. The rectangle {-4, 0, 10, 10} ends at
  // column 6 and becomes 6 wide once its origin is raised to 0.
  int64_t x1 = std::min<int64_t>(int64_t(rect.x) + rect.width, std::min(ycbcr->width, target->width));
  int64_t y1 = std::min<int64_t>(int64_t(rect.y) + rect.height, std::min(ycbcr->height, target->height));
  if (gate != nullptr) {
    x1 = std::min<int64_t>(x1, gate->width);
    y1 = std::min<int64_t>(y1, gate->height);
  }
  const int32_t x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
  if (x1 <= x0 || y1 <= y0) return false;
  // The caller's rectangle changes only on success; from here on it can index the images and the
  // gate without further checks.
  rect = QvRect{x0, y0, int32_t(x1 - x0), int32_t(y1 - y0)};
  return true;
}

}  // namespace

// Scores one rectangle from three lookup tables indexed by the Y, Cb and Cr bytes. The parameter
// record is not read here; YCbCrToSimilarityDebug is the variant that evaluates the formula from
// it.
void SkinBeautify::YCbCrToSimilarity(const QvImage* ycbcr, QvImage* target, const QvImage* gate, const QvRect& rect,
                                     const SkinSimilarityParameter&) {
  QvRect r = rect;
  // An unusable gate is treated as no gate, and then the whole rectangle follows the stricter rule
  // for pixels outside the polygon.
  if (gate != nullptr && !IsMap(gate)) gate = nullptr;
  if (!ClipToImages(ycbcr, target, gate, r)) return;
  const float* const yTable = m_similarity_y_table;
  const float* const cbTable = m_similarity_cb_table;
  const float* const crTable = m_similarity_cr_table;
  const int channels = ycbcr->channels;
  for (int32_t y = r.y; y < r.y + r.height; ++y) {
    const uint8_t* p = ycbcr->imageData + int64_t(ycbcr->rowStride) * y + int64_t(channels) * r.x;
    uint8_t* out = target->imageData + int64_t(target->rowStride) * y;
    const uint8_t* g = gate != nullptr ? gate->imageData + int64_t(gate->rowStride) * y : nullptr;
    for (int32_t x = r.x; x < r.x + r.width; ++x, p += channels) {
      const float c = cbTable[p[1]] * crTable[p[2]];
      // Chroma adds at most 76.5 when c is at most 1, and the luma entry is added as it stands.
      // With c = 0.05 and a luma entry of 150 the sum is 153: inside the polygon it is kept,
      // outside it drops to 0 because luma alone must not make skin.
      int s = int(76.5f * c + yTable[p[0]]);
      // Outside the face polygon only chroma near the skin's keeps its
      // similarity.
      if ((g == nullptr || g[x] == 0) && c < 0.06f) s = 0;
      out[x] = uint8_t(std::clamp(s, 0, 255));
    }
  }
}

void SkinBeautify::Proc_YCbCrToSimilarity(SB_TParam_YCbCrToSimilarity* p) {
  // A band without rows is skipped; otherwise the record is unpacked into the same routine a
  // single thread would use.
  if (p->height > 0) YCbCrToSimilarity(p->src, p->dst, p->gate, QvRect{p->x, p->y, p->width, p->height}, p->param);
}

void SkinBeautify::MultiThreadYCbCrToSimilarity(const QvImage* ycbcr, QvImage* target, const QvRect& rect,
                                                const SkinSimilarityParameter& param) {
  // At this stage m_skin_similarity_map holds the filled face polygon from GetBaseFaceMap, not a
  // similarity. That is why it serves as the gate and must not be the target.
  const QvImage* gate = IsMap(m_skin_similarity_map) ? m_skin_similarity_map : nullptr;
  QvRect r = rect;
  // Clipping comes before the split, so the rows shared out among the bands are rows that really
  // exist.
  if (!ClipToImages(ycbcr, target, gate, r)) return;
  // The rule cannot fail; bands a failed worker may have left are done here.
  RunRowBands(
      GetMultiThreadCount(r.height, 150), kTaskYCbCrToSimilarity, r.height,
      SB_TParam_YCbCrToSimilarity{ycbcr, target, gate, r.x, r.y, r.width, r.height, param},
      [&](SB_TParam_YCbCrToSimilarity& band, int32_t top, int32_t rows) {
        // The image pointers stay those of the whole images and the band's row is absolute. Bands
        // write disjoint rows of the target and merely read the source and the gate.
        band.y = r.y + top;
        band.height = rows;
      },
      [this](SB_TParam_YCbCrToSimilarity* band) { Proc_YCbCrToSimilarity(band); }, true);
}

// Computes the score directly from the Gaussians and the luma histogram, without the tables, and
// can save the separate terms as pictures. nameRect goes into the file names and nothing else.
void SkinBeautify::YCbCrToSimilarityDebug(const QvImage* ycbcr, QvImage* target, const QvRect& rect,
                                          const SkinSimilarityParameter& p, const QvRect& nameRect) {
  const QvImage* gate = IsMap(m_skin_similarity_map) ? m_skin_similarity_map : nullptr;
  QvRect r = rect;
  if (!ClipToImages(ycbcr, target, gate, r)) return;
  // The four views, all 0 outside the rectangle; without dumps none is made.
  engutil::QvImagePtr views[4];
  const QvSize size{ycbcr->width, ycbcr->height};
  if (m_dump_skin_map)
    for (engutil::QvImagePtr& view : views) {
      // A view that cannot be allocated stays null; put and the saving loop skip it, so the target
      // map is still completed.
      view = engutil::QvImagePtr(engutil::qvCreateImage(size, 8, 1));
      if (view) Clear(view.get());
    }
  // The value must lie in 0 to 1, since a larger one would not fit the byte after scaling by 255.
  auto put = [&](int which, int x, int y, float value) {
    QvImage* view = views[which].get();
    if (view != nullptr) view->imageData[int64_t(view->rowStride) * y + x] = uint8_t(255.0f * value);
  };
  // Values beyond the histogram land in its end bins. With offset 16 and scale 0.1, a value of 100
  // gives 8.4 and so bin 8, and 200 gives 18.4 and so bin 15.
  auto bin = [](float v, float offset, float scale) { return std::clamp(int((v - offset) * scale), 0, 15); };
  for (int32_t y = r.y; y < r.y + r.height; ++y) {
    const uint8_t* px = ycbcr->imageData + int64_t(ycbcr->rowStride) * y + int64_t(ycbcr->channels) * r.x;
    uint8_t* out = target->imageData + int64_t(target->rowStride) * y;
    const uint8_t* g = gate != nullptr ? gate->imageData + int64_t(gate->rowStride) * y : nullptr;
    for (int32_t x = r.x; x < r.x + r.width; ++x, px += ycbcr->channels) {
      const float Y = px[0], Cb = px[1], Cr = px[2];
      const float dy = Y - m_skin_y, dcb = Cb - m_skin_cb, dcr = Cr - m_skin_cr;
      const float yGauss = std::exp(-p.yGaussCoeff * dy * dy);
      const float c = std::exp(-(p.cbGaussCoeff * dcb * dcb + p.crGaussCoeff * dcr * dcr));
      const float yWeight = m_y_distribution[bin(Y, p.yOffset, p.yBinScale)];
      // Cb selects the row and Cr the column of the 16 x 16 histogram, the layout
      // FindDominantCbCrBin also assumes.
      const int cell = bin(Cb, p.cbOffset, p.cbBinScale) * 16 + bin(Cr, p.crOffset, p.crBinScale);
      // The weights add up to 255, so two full terms give exactly the byte maximum. The luma
      // Gaussian and the chroma histogram do not enter the score; they are just shown in the
      // views.
      int s = int(76.5f * c + 178.5f * yWeight);
      if ((g == nullptr || g[x] == 0) && c < 0.06f) s = 0;
      out[x] = uint8_t(std::clamp(s, 0, 255));
      put(0, x, y, yGauss);
      put(1, x, y, yWeight);
      put(2, x, y, c);
      put(3, x, y, m_cbcr_distribution[cell]);
    }
  }
  if (!m_dump_skin_map) return;
  const std::string stem = m_dump_folder + DumpPrefix(nameRect);
  const char* names[4] = {"y_dominant.jpg", "y_histogram.jpg", "cbcr_dominant.jpg", "cbcr_histogram.jpg"};
  for (int i = 0; i < 4; ++i)
    if (views[i]) engutil::qvSaveImage((stem + names[i]).c_str(), views[i].get());
}

// ---- the dominant bins ----

void SkinBeautify::FindDominantYBin(const float* h, int& bin) {
  // Scores a bin together with its neighbours, so a broad peak beats a lone spike. With 0.3, 0.1,
  // 0.3 in bins 4 to 6 and zeros elsewhere, bin 5 wins with 0.7 although it is itself the smallest
  // of the three. Ties keep the lower bin, and an empty histogram gives bin 0.
  bin = 0;
  float best = std::max(h[0] + h[1], 0.0f);
  for (int k = 1; k < 16; ++k) {
    const float score = h[k - 1] + h[k] + (k < 15 ? h[k + 1] : 0.0f);
    if (score > best) best = score, bin = k;
  }
}

// The same idea in two dimensions: a cell is scored with its four direct neighbours. The first of
// equal scores wins, and without a positive score both bins stay 0.
void SkinBeautify::FindDominantCbCrBin(const float* h, int& cbBin, int& crBin) {
  cbBin = crBin = 0;
  float best = 0;
  for (int k = 0; k < 256; ++k) {
    // Row and column are tested separately because index arithmetic alone would wrap: cell 16 is
    // row 1, column 0, and cell 15 before it is the far end of row 0, not a neighbour.
    const int row = k / 16, col = k % 16;
    float score = h[k];
    if (row > 0) score += h[k - 16];
    if (row < 15) score += h[k + 16];
    if (col > 0) score += h[k - 1];
    if (col < 15) score += h[k + 1];
    if (score > best) best = score, cbBin = row, crBin = col;
  }
}

// ---- the map pipeline ----

bool SkinBeautify::ComputeSkinBinaryMap(const QvImage* probability, QvImage* binary) {
  if (!IsMap(probability) || !IsMap(binary) || !SameSize(probability, binary)) return false;
  const IppiSize size{binary->width, binary->height};
  for (int y = 0; y < size.height; ++y) {
    const uint8_t* in = probability->imageData + int64_t(probability->rowStride) * y;
    uint8_t* out = binary->imageData + int64_t(binary->rowStride) * y;
    // The threshold is strict: 70 becomes 0 and 71 becomes 255.
    for (int x = 0; x < size.width; ++x) out[x] = in[x] > 70 ? 255 : 0;
  }
  // The four passes alternate between the map and this scratch image, so the even count leaves the
  // result in `binary`. Opening drops small specks, closing then fills small gaps. After a failed
  // pass the map holds an intermediate state and the caller must discard it.
  engutil::QvImagePtr scratch(engutil::qvCreateImage({size.width, size.height}, 8, 1));
  if (!scratch) return false;
  uint8_t* const b = binary->imageData;
  uint8_t* const t = scratch->imageData;
  const int bs = binary->rowStride, ts = scratch->rowStride;
  // Opening, then closing.
  return engutil::ippiSafeErode(b, bs, t, ts, size, 5) == 0 && engutil::ippiSafeDilate(t, ts, b, bs, size, 5) == 0 &&
         engutil::ippiSafeDilate(b, bs, t, ts, size, 5) == 0 && engutil::ippiSafeErode(t, ts, b, bs, size, 5) == 0;
}

void SkinBeautify::CheckAlignPointsBoundary(QvPoint* points, const QvSize& size) {
  // The floor of 0 keeps the clamp bounds ordered for an empty size. In a map 100 wide, x = 120
  // becomes 99.
  const int maxX = std::max(size.width - 1, 0), maxY = std::max(size.height - 1, 0);
  for (int i = 0; i < kFaceLandmarkCount; ++i)
    points[i] = {std::clamp(points[i].x, 0, maxX), std::clamp(points[i].y, 0, maxY)};
}

// Clears areas where skin-coloured pixels are not wanted. It may also hit the face itself, because
// ComputeSkinMaps puts the face polygon back right afterwards.
void SkinBeautify::EraseNotSkinRegion(QvImage* map, const QvRect& workRect, const QvPoint* p,
                                      const QvSize& size) const {
  if (!IsMap(map)) return;
  const int W = size.width, H = size.height;
  const QvRect& face = m_active_face_rect;
  // A third of the face height above the face, in map rows: face y 100, work y 0 and height 200
  // give 100 - 66 = 34, so rows 0 to 33 are cleared.
  const int top =
      int(std::clamp<int64_t>(int64_t(face.y) - workRect.y - face.height / 3, 0, std::max(H - 1, 0)));
  const int left = std::clamp(std::min({p[29].x, p[30].x, p[31].x, p[32].x}), 0, std::max(W - 1, 0));
  const int right = std::clamp(std::max({p[33].x, p[34].x, p[35].x, p[36].x}), 0, std::max(W - 1, 0));
  const int low = std::min(p[31].y, p[35].y);
  const int high = std::max(p[29].y, p[33].y);
  FillRect(map, 0, 0, W, top, 0);
  // The strips left and right of the landmarks, from `top` down to `low`. If `low` lies above
  // `top` the height is negative and FillRect does nothing.
  FillRect(map, 0, top, left, int64_t(low) - top, 0);
  FillRect(map, right, top, int64_t(W) - right, int64_t(low) - top, 0);
  // Clears the full width between the two landmark heights; when `low` is not below `high` nothing
  // is cleared.
  FillRect(map, 0, high, workRect.width, int64_t(low) - high, 0);
}

// The quad gives the ellipse's axes: points 0 and 2 are the ends of one, 1 and 3 of the other, so
// the order of the points matters. The centre is their mean, and the direction from it to point 0
// gives the tilt.
void SkinBeautify::DrawEllipse(QvImage* image, const QvPoint* q, int value) {
  const float a = 0.5f * std::hypot(float(q[2].x - q[0].x), float(q[2].y - q[0].y));
  const float b = 0.5f * std::hypot(float(q[3].x - q[1].x), float(q[3].y - q[1].y));
  const QvPoint c{int(std::nearbyint(0.25f * float(q[0].x + q[1].x + q[2].x + q[3].x))),
                  int(std::nearbyint(0.25f * float(q[0].y + q[1].y + q[2].y + q[3].y)))};
  // Larger ellipses get more segments: half axes of 100 and 60 give 20, and small ones keep at
  // least 16.
  const int count = std::max(16, int(std::nearbyint((a + b) * 0.125f)));
  const float step = 6.283185f / float(count);
  const float theta = std::atan2(float(q[0].y - c.y), float(q[0].x - c.x));
  const float cosT = std::cos(theta), sinT = std::sin(theta);
  QvPoint previous{};
  // One step more than the segment count returns to the starting angle and closes the outline. The
  // first pass just sets `previous`; later ones fill a triangle to the centre, so the ellipse is
  // painted as a fan.
  for (int i = 0; i <= count; ++i) {
    const float t = float(i) * step;
    const float u = std::nearbyint(std::cos(t) * a), w = std::nearbyint(std::sin(t) * b);
    const QvPoint point{c.x + int(cosT * u - sinT * w), c.y + int(w * cosT + u * sinT)};
    if (i >= 1) {
      const QvPoint triangle[3] = {previous, point, c};
      engutil::qvFillConvexPoly(image, triangle, 3, value);
    }
    previous = point;
  }
}

// On entry `feather` holds the masked skin and m_face_feather_map the region mask, both still with
// eyes and mouth. Both leave feathered and with the features softly cut out, while m_face_mask
// receives the feathered skin before that cut. After a failure these maps may be partly rewritten.
bool SkinBeautify::ComputeSkinFeatherMap(QvImage* feather, const QvPoint* eyeA, const QvPoint* eyeB,
                                         const QvPoint* mouth) {
  if (!IsMap(feather) || !IsMap(m_face_feather_map) || !IsMap(m_face_mask) || !SameSize(feather, m_face_feather_map) ||
      !SameSize(feather, m_face_mask))
    return false;
  const int W = feather->width, H = feather->height;
  int w = W, h = H;
  const bool scaling = engutil::tq_NeedScale(w, h, 800, 800);
  // Full-size pixels per working pixel. For a map 1600 wide worked on at 800 the factor is 2, and
  // a quad point at x 300 is drawn at 150.
  const float scaleX = float(W) / float(w), scaleY = float(H) / float(h);

  // The weight maps are sized by this run's working size, so those of an earlier run are released
  // before the pointers are overwritten.
  engutil::qvReleaseImage(&m_feather_weight_map);
  engutil::qvReleaseImage(&m_feather_weight_map_small);
  m_feather_weight_map = engutil::qvCreateImage({w, h}, 8, 1);
  m_feather_weight_map_small = engutil::qvCreateImage({w, h}, 8, 1);
  if (m_feather_weight_map == nullptr || m_feather_weight_map_small == nullptr) return false;
  Clear(m_feather_weight_map);
  Clear(m_feather_weight_map_small);

  engutil::QvImagePtr reducedF, reducedG;
  QvImage* F = feather;
  QvImage* G = m_face_feather_map;
  if (scaling) {
    reducedF = engutil::QvImagePtr(engutil::qvCreateImage({w, h}, 8, 1));
    reducedG = engutil::QvImagePtr(engutil::qvCreateImage({w, h}, 8, 1));
    // Nearest-neighbour sampling creates no new grey values, so the softening comes from the
    // feathering alone.
    if (!reducedF || !reducedG || !ResizeImage(feather, reducedF.get(), AMBREL_RESIZE_NEAREST) ||
        !ResizeImage(m_face_feather_map, reducedG.get(), AMBREL_RESIZE_NEAREST))
      return false;
    F = reducedF.get();
    G = reducedG.get();
  }
  const IppiSize small{w, h};
  const int64_t faceSum = int64_t(m_active_face_rect.width) + m_active_face_rect.height;

  // Radii are divided by the scale to keep the soft edge equally wide in the full-size map: a
  // margin of 22 at scale 2 gives 11.
  const int r1 = std::max(2, int(std::nearbyint(float(m_skin_region_margin) / scaleX)));
  // Source and target may be the same image because FeatherMask first copies the source into a
  // padded buffer.
  if (!FeatherMask(F->imageData, F->rowStride, F->imageData, F->rowStride, small, r1)) return false;
  // Taken now, before the eyes and mouth are cut out of F below.
  CopyMap(F, m_feather_weight_map_small);
  if (scaling) {
    if (!ResizeImage(F, m_face_mask, AMBREL_RESIZE_BILINEAR)) return false;
  } else {
    CopyMap(F, m_face_mask);
  }

  // A face of 200 x 200 has a side sum of 400, hence 20, or 10 at scale 2.
  const int r2 = std::max(2, int(std::nearbyint(float(std::max<int64_t>(2, faceSum / 20)) / scaleX)));
  // An odd window has a centre pixel, so the erosion does not shift the mask: 10 becomes 11.
  // Shrinking before the blur limits how far the soft edge spreads outwards.
  const int k = r2 % 2 == 1 ? r2 : r2 + 1;
  engutil::QvImagePtr eroded(engutil::qvCreateImage({w, h}, 8, 1));
  if (!eroded ||
      engutil::ippiSafeErode(G->imageData, G->rowStride, eroded->imageData, eroded->rowStride, small, k) != 0 ||
      !FeatherMask(eroded->imageData, eroded->rowStride, G->imageData, G->rowStride, small, r2))
    return false;

  // The feature mask: both eye ellipses and the mouth quad.
  QvImage* M = m_feather_weight_map;
  auto scaled = [&](const QvPoint* quad, QvPoint* out) {
    for (int i = 0; i < 4; ++i)
      out[i] = scaling ? QvPoint{int(std::nearbyint(float(quad[i].x) / scaleX)),
                                 int(std::nearbyint(float(quad[i].y) / scaleY))}
                       : quad[i];
  };
  QvPoint q[4];
  scaled(eyeA, q);
  DrawEllipse(M, q, 255);
  scaled(eyeB, q);
  DrawEllipse(M, q, 255);
  scaled(mouth, q);
  // Split along the diagonal from point 0 to point 2, because a triangle is always convex while a
  // mouth quad need not be.
  const QvPoint first[3] = {q[0], q[1], q[2]}, second[3] = {q[2], q[3], q[0]};
  engutil::qvFillConvexPoly(M, first, 3, 255);
  engutil::qvFillConvexPoly(M, second, 3, 255);
  // Softened so that the cut fades out; a working size of 800 x 600 gives a radius of 14.
  if (!FeatherMask(M->imageData, M->rowStride, M->imageData, M->rowStride, small, std::max(2, (w + h) / 100)))
    return false;

  for (int y = 0; y < h; ++y) {
    const uint8_t* m = M->imageData + int64_t(M->rowStride) * y;
    uint8_t* f = F->imageData + int64_t(F->rowStride) * y;
    uint8_t* g = G->imageData + int64_t(G->rowStride) * y;
    for (int x = 0; x < w; ++x)
      if (m[x] > 0) {
        // The minimum can lower a weight but never raise it. With a feature value of 200 at most
        // 55 is kept: 180 drops to 55, and 30 stays 30.
        const uint8_t keep = uint8_t(255 - m[x]);
        f[x] = std::min(f[x], keep);
        g[x] = std::min(g[x], keep);
      }
  }
  // Bilinear on the way up, so that the enlarged soft edges show no steps.
  if (scaling)
    return ResizeImage(F, feather, AMBREL_RESIZE_BILINEAR) &&
           ResizeImage(G, m_face_feather_map, AMBREL_RESIZE_BILINEAR);
  return true;
}

// Derives the remaining maps from the similarity in m_skin_probability_map and the polygon in
// m_skin_similarity_map; both must be filled before the call. It returns false at the first failed
// step and leaves the clean-up to CreateSkinMaps.
bool SkinBeautify::ComputeSkinMaps(const QvRect& workRect, const SB_FaceAlignData& landmarks) {
  QvImage* const maps[] = {m_skin_probability_map, m_skin_binary_map, m_skin_feather_map, m_face_mask,
                           m_skin_similarity_map,  m_skin_region_mask, m_face_feather_map, m_whitening_map};
  // The combining steps below run over one map's size and index the others with it, so one missing
  // or differently sized map would mean access outside its pixels.
  for (const QvImage* map : maps)
    if (!IsMap(map) || !SameSize(map, m_skin_probability_map)) return false;
  const int W = m_skin_probability_map->width, H = m_skin_probability_map->height;
  const QvRect& face = m_active_face_rect;

  if (!ComputeSkinBinaryMap(m_skin_probability_map, m_skin_binary_map)) return false;

  QvPoint p[kFaceLandmarkCount];
  for (int i = 0; i < kFaceLandmarkCount; ++i)
    p[i] = {RoundSaturated(landmarks.points[i].x) - workRect.x, RoundSaturated(landmarks.points[i].y) - workRect.y};
  CheckAlignPointsBoundary(p, {W, H});

  // Must come before the polygon is added, or the erasing would cut into the face.
  EraseNotSkinRegion(m_skin_binary_map, workRect, p, {W, H});
  // The face polygon is skin whatever its colour.
  OrInto(m_skin_similarity_map, m_skin_binary_map);
  {
    int bytes = 0;
    ippiFloodFillGetSize(IppiSize{W, H}, &bytes);
    // At least one byte is requested, since malloc(0) may return null and would look like a
    // failure.
    Ipp8u* buffer = static_cast<Ipp8u*>(std::malloc(size_t(std::max(bytes, 1))));
    if (buffer == nullptr) return false;
    // Background that is not connected to the border turns into skin, so eyes or shadows enclosed
    // by skin no longer leave holes.
    const bool filled = FillHoleBinaryByIPPFloodFill(m_skin_binary_map, buffer);
    std::free(buffer);
    if (!filled) return false;
  }
  // The filled map holds 0 and 255 only, so the bitwise AND acts as a mask: a similarity under 255
  // stays as it is, one under 0 is cleared.
  AndInto(m_skin_binary_map, m_skin_probability_map);
  // Copied before the eyes and mouth are cut hard out of the binary map below; the feather map
  // gets its own soft cut in ComputeSkinFeatherMap.
  CopyMap(m_skin_binary_map, m_skin_feather_map);

  CopyMap(m_skin_similarity_map, m_skin_region_mask);
  // Adds the columns between the two landmarks from the top of the map down to the lower of them.
  // The AND that follows keeps just the part that is skin.
  FillRect(m_skin_region_mask, p[29].x, 0, int64_t(p[33].x) - p[29].x, std::max(p[29].y, p[33].y), 255);
  AndInto(m_skin_binary_map, m_skin_region_mask);
  // Taken before the hard cuts for the same reason as the skin feather map.
  CopyMap(m_skin_region_mask, m_face_feather_map);

  DrawEllipse(m_skin_region_mask, m_left_eye_quad, 0);
  DrawEllipse(m_skin_region_mask, m_right_eye_quad, 0);
  DrawHexagonByQuadRegion(m_skin_region_mask, m_mouth_quad[0], m_mouth_quad[1], m_mouth_quad[2], m_mouth_quad[3],
                          0.1f, std::max(1, face.width / 80), 0);

  DrawEllipse(m_skin_binary_map, m_left_eye_quad, 0);
  DrawEllipse(m_skin_binary_map, m_right_eye_quad, 0);
  {
    const QvPoint* m = m_mouth_quad;
    // Points 1 and 3 are moved halfway towards their midpoint, so the cut is half as tall as the
    // quad: y 0 and 40 have the midpoint 20 and become 10 and 30.
    const QvPoint mid = (m[1] + m[3]) / 2;
    DrawHexagonByQuadRegion(m_skin_binary_map, m[0], (m[1] + mid) / 2, m[2], (mid + m[3]) / 2, 0.15f, 0, 0);
  }

  if (!ComputeSkinFeatherMap(m_skin_feather_map, m_left_eye_quad, m_right_eye_quad, m_mouth_quad)) return false;

  // The band above the eyes, where the whitening keeps dark features dark.
  const int eyeHeight = p[7].y - p[5].y;
  // The band ends a fifth of the eye height above the lower of the two points and is two eye
  // heights tall. With p[5].y 100, p[7].y 130 and p[14].y 105 the eye height is 30, the bottom 99
  // and the top 39. A zero or negative eye height leaves the band empty.
  const int bottom = int(float(std::max(p[5].y, p[14].y)) - 0.2f * float(eyeHeight));
  const int bandTop = std::max(0, bottom - 2 * eyeHeight);
  Clear(m_whitening_map);
  FillRect(m_whitening_map, p[29].x, bandTop, int64_t(p[33].x) - p[29].x, int64_t(bottom) - bandTop, 255);
  // A face whose sides sum to less than 100 gives radius 0 and keeps a hard-edged band; 200 x 200
  // gives 4.
  const int r = int((int64_t(face.width) + face.height) / 100);
  if (r >= 1 && !FeatherMask(m_whitening_map->imageData, m_whitening_map->rowStride, m_whitening_map->imageData,
                             m_whitening_map->rowStride, IppiSize{W, H}, r))
    return false;
  return true;
}

// Also covers the two weight maps, which ComputeSkinFeatherMap allocates, not CreateSkinMaps; that
// is why this list is longer than the one used for allocating.
void SkinBeautify::ReleaseSkinMaps() {
  for (QvImage** map : {&m_skin_binary_map, &m_skin_probability_map, &m_skin_feather_map, &m_skin_region_mask,
                        &m_face_feather_map, &m_whitening_map, &m_face_mask, &m_skin_similarity_map,
                        &m_feather_weight_map, &m_feather_weight_map_small})
    engutil::qvReleaseImage(map);
}

// The maps are sized by m_work_rect; the rectangle argument is not used. The previous set is
// released first, so a failure leaves no older maps to fall back on.
bool SkinBeautify::CreateSkinMaps(const QvRect&, const SB_FaceAlignData& landmarks) {
  ReleaseSkinMaps();
  const QvSize size{m_work_rect.width, m_work_rect.height};
  bool ok = size.width > 0 && size.height > 0;
  // After the first failed allocation `ok` is false and the remaining maps are not attempted.
  for (QvImage** map : {&m_skin_binary_map, &m_skin_probability_map, &m_skin_feather_map, &m_skin_region_mask,
                        &m_face_feather_map, &m_whitening_map, &m_face_mask, &m_skin_similarity_map})
    if (ok) ok = (*map = engutil::qvCreateImage(size, 8, 1)) != nullptr;
  // The polygon has to be drawn before the similarity is computed, which reads it as its gate.
  ok = ok && GetBaseFaceMap();
  if (ok) {
    ImageToSkinSimilarityMap(m_work_ycbcr_image, m_skin_probability_map, landmarks);
    ok = ComputeSkinMaps(m_work_rect, landmarks);
  }
  // Any failure ends here: the partial set is released and the rectangle emptied, so it cannot
  // describe maps that are gone.
  if (!ok) {
    ReleaseSkinMaps();
    m_skin_map_rect = QvRect{};
    return false;
  }
  // Written after the last step that can fail, so a filled rectangle stands for a complete set.
  // The dumps below do not influence the return value.
  m_skin_map_rect = m_work_rect;
  if (m_dump_skin_map) {
    const std::string stem = m_dump_folder + DumpPrefix(m_work_rect);
    engutil::qvSaveImage((stem + "skin_binary.jpg").c_str(), m_skin_binary_map);
    engutil::qvSaveImage((stem + "skin_probability.jpg").c_str(), m_skin_probability_map);
    engutil::qvSaveImage((stem + "skin_feather.jpg").c_str(), m_skin_feather_map);
  }
  return true;
}

}  // namespace VX_SKIN_NS
}  // namespace skin
