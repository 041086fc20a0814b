// The manual spot removal, the automatic removal's fill tasks on the
// workers, the fill of one spot (a membrane from the skin
// colour around it, then a matching texture window pasted seamlessly) and
// the measures they are built on: the skin colour around a marked
// spot, the elliptic structuring mask of the texture search and the masked
// differences of two windows of one BGRA image.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/draw/QvImageDraw.h"
#include "engutil/image/FarynShare.h"
#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

// The mask pointer addresses the pixel at the rectangle's top left corner and is read with its own
// stride, so a caller may point into a larger mask. The colour is written only when true is
// returned; if the band holds no usable pixel, the caller's three bytes stay as they were.
bool SkinBeautify::ComputeAverageSkinColor(const QvRect& rect, int margin, const uint8_t* mask, int maskStride,
                                           uint8_t* colour) {
  if (mask == nullptr || colour == nullptr || rect.width <= 0 || rect.height <= 0 || margin < 0) return false;
  if (m_src_image == nullptr || m_src_image->imageData == nullptr || m_skin_binary_map == nullptr) return false;
  const QvRect& face = m_skin_map_rect;
  // The map is indexed relative to the face rectangle further down, so a map of another size would
  // be read at the wrong pixels or past its end.
  if (m_skin_binary_map->width != face.width || m_skin_binary_map->height != face.height) return false;

  // The band: the mask dilated by a (2 margin + 1) square, less the mask.
  const size_t w = size_t(rect.width), h = size_t(rect.height);
  std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[w * h]);
  if (!ring) return false;
  if (engutil::ippiSafeDilate(mask, maskStride, ring.get(), int(w), IppiSize{rect.width, rect.height},
                              2 * margin + 1) != 0)
    return false;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) ring[y * w + x] ^= mask[int64_t(maskStride) * int64_t(y) + int64_t(x)];

  // The rectangle clipped to the facial region and to the working image.
  const int32_t x0 = std::max({rect.x, face.x, 0}), y0 = std::max({rect.y, face.y, 0});
  // The sums are taken in 64 bits so that a position plus a width cannot overflow. If the three
  // areas do not meet, the loops below do not run and the total stays zero.
  const int64_t x1 = std::min({int64_t(rect.x) + rect.width, int64_t(face.x) + face.width, int64_t(m_src_image->width)});
  const int64_t y1 =
      std::min({int64_t(rect.y) + rect.height, int64_t(face.y) + face.height, int64_t(m_src_image->height)});
  // 64-bit sums: a ring of more than 33000 skin pixels would overflow 32
  // bits at weight 255.
  int64_t weighted[3] = {}, weight = 0, plain[3] = {}, count = 0;
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* band = ring.get() + (y - rect.y) * int64_t(w);
    const uint8_t* skin = m_skin_binary_map->imageData + (y - face.y) * m_skin_binary_map->rowStride;
    const uint8_t* p = m_src_image->imageData + y * m_src_image->rowStride;
    for (int64_t x = x0; x < x1; ++x) {
      if (band[x - rect.x] == 0) continue;
      const int64_t s = skin[x - face.x];
      // Each pixel counts by its value in the skin map: a pixel of 200 at weight 255 beside one of
      // 100 at weight 0 averages to 200. The plain sums are kept alongside for a band in which no
      // pixel has any weight.
      for (int c = 0; c < 3; ++c) weighted[c] += s * p[4 * x + c], plain[c] += p[4 * x + c];
      weight += s, ++count;
    }
  }
  const int64_t* sums = weight > 0 ? weighted : plain;
  const int64_t total = weight > 0 ? weight : count;
  if (total == 0) return false;
  // Adding half the divisor rounds to nearest: a sum of 7 over a total of 2 gives (7 + 1) / 2 = 4,
  // where plain division would give 3.
  for (int c = 0; c < 3; ++c) colour[c] = uint8_t((sums[c] + total / 2) / total);
  return true;
}

namespace {

// Clears whole rows, padding included, and returns null if the image cannot be created. The caller
// owns the result.
QvImage* ZeroedImage(int width, int height, int channels) {
  QvImage* image = engutil::qvCreateImage({width, height}, 8, channels);
  if (image != nullptr) std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(height));
  return image;
}

// Copies a block of BGRA pixels row by row, each image by its own stride. Nothing is clipped here,
// so the block must lie inside both images, and the two must not overlap because rows go through
// memcpy.
void CopyPixels(const QvImage* from, QvPoint at, QvImage* to, QvPoint into, int width, int height) {
  for (int y = 0; y < height; ++y)
    std::memcpy(to->imageData + int64_t(to->rowStride) * (into.y + y) + 4 * int64_t(into.x),
                from->imageData + int64_t(from->rowStride) * (at.y + y) + 4 * int64_t(at.x), 4 * size_t(width));
}

}  // namespace

// Works in three nested rectangles: S is the spot, C adds a border for the clone, and Q adds room
// around C to search for texture. All pixels are changed in a private copy of Q, and only the S
// part is handed back in the patch, so the source image stays untouched and can be read by several
// workers at once. The patch must hold at least S in BGRA.
bool SkinBeautify::FillSpotRegionBySmartClone(const QvRect& S, const uint8_t* colour, const uint8_t* mask,
                                              int maskStride, MeanValueClone* clone, QvImage* patch) {
  if (m_src_image == nullptr || m_src_image->imageData == nullptr || colour == nullptr || mask == nullptr ||
      clone == nullptr || patch == nullptr || S.width <= 0 || S.height <= 0)
    return false;
  const QvSize bounds{m_src_image->width, m_src_image->height};
  // An eighth of the spot on each side, at least 2 pixels: a spot 40 wide gets 5, one 10 wide gets
  // 2. The same numbers set the radii of the ellipse that widens the search mask.
  const int mx = std::max(2, S.width / 8), my = std::max(2, S.height / 8);
  const QvRect C = engutil::qvEnlargeROI(S, bounds, mx, my, mx, my, false);
  const QvRect Q = engutil::qvEnlargeROI(C, bounds, 1.2f, false);
  // Offsets between the nested rectangles. With S.x at 100 and C.x at 95, the spot starts at
  // column 5 of the clone area.
  const QvPoint spotInClone{S.x - C.x, S.y - C.y};
  const QvPoint cloneArea{C.x - Q.x, C.y - Q.y};

  // The cleared border around the spot rows copied in below keeps the mask at zero outside S.
  // Without it the clone would treat stale bytes as part of the spot.
  engutil::QvImagePtr cloneMask(ZeroedImage(C.width, C.height, 1));
  engutil::QvImagePtr searchMask(ZeroedImage(C.width, C.height, 1));
  engutil::QvImagePtr work(engutil::qvCreateImage({Q.width, Q.height}, 8, 4));
  engutil::QvImagePtr source(ZeroedImage(C.width, C.height, 4));
  std::unique_ptr<uint8_t[]> ellipse(new (std::nothrow) uint8_t[size_t(2 * mx + 1) * size_t(2 * my + 1)]);
  if (!cloneMask || !searchMask || !work || !source || !ellipse) return false;
  for (int y = 0; y < S.height; ++y)
    std::memcpy(cloneMask->imageData + int64_t(cloneMask->rowStride) * (spotInClone.y + y) + spotInClone.x,
                mask + int64_t(maskStride) * y, size_t(S.width));
  CopyPixels(m_src_image, {Q.x, Q.y}, work.get(), {0, 0}, Q.width, Q.height);
  for (int y = 0; y < C.height; ++y)
    for (int x = 0; x < C.width; ++x) std::memcpy(source->imageData + int64_t(source->rowStride) * y + 4 * x, colour, 3);

  // The membrane: the colour bent to the skin at the mask's border.
  const QvRect whole{0, 0, C.width, C.height};
  const QvRect area{cloneArea.x, cloneArea.y, C.width, C.height};
  clone->SetImageSize(C.width, C.height);
  clone->ProcessMeanValueCloneBGRA(QvImageToCloneImage(source.get(), whole), QvImageToCloneImage(work.get(), area),
                                   QvImageToCloneMask(cloneMask.get(), whole), engutil::BLENDING_PREVIEW);

  // The texture search over the spot and a ring of skin about it.
  MakeEllipseMask(ellipse.get(), 2 * mx + 1, 2 * my + 1);
  // The ellipse has odd sides, so its anchor at mx, my is its exact centre and the mask grows
  // equally to both sides.
  engutil::ippiSafeDilate(cloneMask->imageData, cloneMask->rowStride, searchMask->imageData, searchMask->rowStride,
                          IppiSize{C.width, C.height}, ellipse.get(), IppiSize{2 * mx + 1, 2 * my + 1},
                          IppiPoint{mx, my});
  // Samples roughly 50 positions or more along each side of a large area: a width of 120 gives a
  // step of 2, and anything below 100 is read at every pixel.
  const int sx = std::max(1, C.width / 50), sy = std::max(1, C.height / 50);
  // Counts the samples on the same grid and with the same test of 255 as the difference measure,
  // so that a sum divided by n is a true mean per sample.
  int64_t n = 0;
  for (int y = 0; y < C.height; y += sy)
    for (int x = 0; x < C.width; x += sx) n += searchMask->imageData[int64_t(searchMask->rowStride) * y + x] == 255;
  const int64_t free = int64_t(Q.width) - C.width, freeRows = int64_t(Q.height) - C.height;
  // The same thinning for the window positions: 200 free columns give a step of 201 / 50 = 4.
  const int stepX = int(std::max<int64_t>(1, (free + 1) / 50)), stepY = int(std::max<int64_t>(1, (freeRows + 1) / 50));
  // About half the mean side of S plus half that of C, the distance at which two discs of those
  // sizes just touch. For S of 40 by 40 and C of 50 by 50 this is 20 + 25 = 45, so a window
  // centred 45 pixels from the spot is refused and one at 46 is tried. This keeps the spot from
  // being matched largely with itself.
  const int64_t D = (int64_t(S.width) + S.height + 1) / 4 + (int64_t(C.width) + C.height + 1) / 4;
  const int64_t spotX = S.x - Q.x + S.width / 2, spotY = S.y - Q.y + S.height / 2;
  // Three channels differ by at most 765 per sample, so 768 lets any first candidate win. With no
  // samples it is zero, no candidate can be lower, and bestAt stays at -1.
  int64_t best = 768 * n;
  QvPoint bestAt{-1, -1};
  for (int py = 0; py <= freeRows; py += stepY)
    for (int px = 0; px <= free; px += stepX) {
      const int64_t dx = px + C.width / 2 - spotX, dy = py + C.height / 2 - spotY;
      if (dx * dx + dy * dy <= D * D) continue;
      const int limit = int(std::min<int64_t>(best, INT_MAX));
      // Each window is compared with the clone area as the membrane left it, not with the original
      // blemish. The best sum so far is the limit: a comparison cut short returns more than that
      // and so cannot win. Among equal sums the first one found is kept.
      const int d = ComputeSubsampleSADWithMask(work.get(), searchMask.get(), sx, sy, {px, py}, cloneArea, limit);
      if (d < best) best = d, bestAt = {px, py};
    }
  // 90 per sample is summed over three channels, a mean difference of 30 levels in each. With 1000
  // samples the best sum must be below 90000; otherwise the membrane alone remains as the fill.
  if (bestAt.x >= 0 && best < 90 * n) {
    CopyPixels(work.get(), bestAt, source.get(), {0, 0}, C.width, C.height);
    clone->ProcessMeanValueCloneBGRA(QvImageToCloneImage(source.get(), whole), QvImageToCloneImage(work.get(), area),
                                     QvImageToCloneMask(cloneMask.get(), whole), engutil::BLENDING_PREVIEW);
  }
  CopyPixels(work.get(), {S.x - Q.x, S.y - Q.y}, patch, {0, 0}, S.width, S.height);
  // The clone is shared from spot to spot, so its buffers are let go once the result has been
  // copied out.
  clone->ReleaseBuffer();
  return true;
}

// Returns S_OK after a fill, S_FALSE with an empty modified rectangle when no marked pixel is
// found near the face, and E_FAIL otherwise. Skin colour and texture are read from the source
// picture, while the result goes into the destination.
HRESULT SkinBeautify::SpotRemovalManual(FY_Image source, FY_MaskImage spotMask, FY_Image destination,
                                        FY_Rect& modified) {
  try {
    if (!m_beautify_ready || m_construction_failed) return E_FAIL;
    if (source.width != destination.width || source.height != destination.height ||
        spotMask.width != source.width || spotMask.height != source.height)
      return E_FAIL;
    // The maps describe the picture the face was prepared from.
    if (source.width != m_prepared_size.width || source.height != m_prepared_size.height) return E_FAIL;
    // The filled pixels go back into the caller's output: without its
    // pixels, or with rows shorter than 8 bytes a pixel, they would be
    // written through null or past its rows.
    if (destination.p_data == nullptr || int64_t(destination.stride & ~1) < 8 * int64_t(destination.width))
      return E_FAIL;

    engutil::qvReleaseImage(&m_src_image);
    engutil::qvReleaseImage(&m_dst_image);
    engutil::qvReleaseImageHeader(&m_spot_mask_image);
    const QvSize size{source.width, source.height};
    m_src_image = engutil::qvCreateImage(size, 8, 4);
    m_dst_image = engutil::qvCreateImage(size, 8, 4);
    // Only a header is created for the mask, which is why it is released by the header call above
    // and not like the two images that have pixels of their own.
    m_spot_mask_image = engutil::qvCreateImageHeader(size, 8, 1);
    if (m_src_image == nullptr || m_dst_image == nullptr || m_spot_mask_image == nullptr ||
        !InputFYImageToQvImage(source, m_src_image) || !InputFYImageToQvImage(destination, m_dst_image) ||
        !InputFYMaskImageToQvImage(spotMask, m_spot_mask_image))
      return E_FAIL;

    const QvRect search = engutil::qvEnlargeROI(m_active_face_rect, size, 0.5f, false);
    // From here B, in image coordinates, is the spot rectangle for the fill, the patch and the
    // reported change. Marks outside the enlarged face rectangle are not considered.
    const QvRect B = engutil::GetMaskBoundingRect(m_spot_mask_image, search);
    if (B.width < 1 || B.height < 1) {
      modified = FY_Rect{0, 0, 0, 0};
      return S_FALSE;
    }
    // A face 300 pixels wide gives 10; widths below 90 give 2 and those from 450 give 15.
    const int margin = std::clamp(m_active_face_rect.width / 30, 2, 15);
    // The mask is dilated by this margin within the rectangle passed on, so the rectangle needs
    // the same margin around the spot or the band of skin would be cut off.
    const QvRect W = engutil::qvEnlargeROI(B, size, margin, margin, margin, margin, false);
    const uint8_t* mask = m_spot_mask_image->imageData;
    const int stride = m_spot_mask_image->rowStride;
    uint8_t colour[3] = {};
    if (!ComputeAverageSkinColor(W, margin, mask + int64_t(stride) * W.y + W.x, stride, colour)) return E_FAIL;
    engutil::QvImagePtr patch(engutil::qvCreateImage({B.width, B.height}, 8, 4));
    // A patch that cannot be made or cloned leaves the spot unfilled: a
    // failure, not a fill reported.
    if (!patch ||
        !FillSpotRegionBySmartClone(B, colour, mask + int64_t(stride) * B.y + B.x, stride, &m_clone, patch.get()))
      return E_FAIL;

    // The patch into the working output, and the pixels it changed into
    // the caller's 16-bit output, whose alpha and other pixels stay.
    std::vector<uint16_t> wide(size_t(B.width) * 4);
    for (int y = 0; y < B.height; ++y) {
      const uint8_t* from = patch->imageData + int64_t(patch->rowStride) * y;
      uint8_t* to = m_dst_image->imageData + int64_t(m_dst_image->rowStride) * (B.y + y) + 4 * int64_t(B.x);
      ConvertSRGBBGRA32ToProPhotoRGBBGRA64(from, reinterpret_cast<unsigned char*>(wide.data()), B.width, 1, 0, 0);
      // Clearing the lowest bit of the stride keeps each row aligned for 16-bit access: 8001 is
      // used as 8000. The size check at the top uses the same rounded value.
      auto* out = reinterpret_cast<uint16_t*>(destination.p_data + int64_t(destination.stride & ~1) * (B.y + y)) +
                  4 * int64_t(B.x);
      // The 8-bit patch is compared with the working output, which still holds the caller's pixels
      // in 8 bits. Equal pixels keep their full 16-bit values instead of a coarser round trip, and
      // the 6 bytes copied are the three colour channels without alpha.
      for (int x = 0; x < B.width; ++x)
        if (std::memcmp(from + 4 * x, to + 4 * x, 3) != 0) std::memcpy(out + 4 * x, &wide[size_t(x) * 4], 6);
      // Must follow the comparison above, which needs the old row.
      std::memcpy(to, from, 4 * size_t(B.width));
    }
    // Right and bottom are exclusive: x of 10 and width of 5 give 10 and 15.
    modified = FY_Rect{B.x, B.y, B.x + B.width, B.y + B.height};
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// Puts pointers to the caller's tasks in one queue that all workers draw from, so a worker with
// small spots simply takes more of them. The task array must stay in place until this returns.
void SkinBeautify::MultiThreadAutoFillSpot(AutoFillSpotTask* tasks, int count, int margin) {
  if (tasks == nullptr || count <= 0) return;  // no spots to fill
  std::deque<AutoFillSpotTask*> queue;
  for (int i = 0; i < count; ++i) queue.push_back(&tasks[i]);
  // Each worker needs a clone of its own: n is held to the clones there are.
  int n = GetMultiThreadCount(count, 3);
  // Counts the clones up to the first null entry, so every index below n is usable.
  int clones = 0;
  while (m_worker_clones != nullptr && clones < m_worker_clone_count && m_worker_clones[clones] != nullptr) ++clones;
  n = std::min(n, clones);
  if (n <= 1) {
    SB_TParam_AutoFillSpot alone{&queue, clones > 0 ? m_worker_clones[0] : &m_clone, margin};
    Proc_AutoFillSpot(&alone);
    return;
  }
  // Sized once up front because the worker tasks keep pointers to its elements; growing it later
  // would move them.
  std::vector<SB_TParam_AutoFillSpot> records(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    records[size_t(i)] = SB_TParam_AutoFillSpot{&queue, m_worker_clones[i], margin};
    m_worker_tasks[i].task = kTaskAutoFillSpot;
    m_worker_tasks[i].param = &records[size_t(i)];
  }
  // Spots a failed worker left in the queue are filled here.
  if (!DoMultiThreadProcess(n)) {
    SB_TParam_AutoFillSpot rest{&queue, &m_clone, margin};
    Proc_AutoFillSpot(&rest);
  }
}

// Runs on the workers and also on the calling thread, until the queue is empty. Tasks run at the
// same time, so each needs a mask and a patch of its own, and each running call a clone of its
// own.
void SkinBeautify::Proc_AutoFillSpot(SB_TParam_AutoFillSpot* p) {
  for (;;) {
    AutoFillSpotTask* task;
    {
      // The lock covers only taking a task, so the slow fill runs in parallel. The test for empty
      // and the pop must share one lock, or two workers could both go for the last task.
      engutil::PAutoLock lock(m_queue_lock);
      if (p->taskQueue->empty()) return;
      task = p->taskQueue->front();
      p->taskQueue->pop_front();
    }
    QvImage* mask = task->mask;
    if (mask == nullptr || mask->imageData == nullptr || task->patch == nullptr) continue;
    std::memset(mask->imageData, 0, size_t(mask->rowStride) * size_t(mask->height));
    const QvRect& s = task->spotRect;
    const QvRect& w = task->workRect;
    // The mask is laid out in coordinates of the work rectangle: with the work area at 90 and the
    // spot at 100, the spot starts at column 10. The whole spot rectangle is marked, not an
    // outline.
    const int ox = s.x - w.x, oy = s.y - w.y;
    for (int y = 0; y < s.height; ++y)
      std::memset(mask->imageData + int64_t(mask->rowStride) * (oy + y) + ox, 255, size_t(s.width));
    uint8_t colour[3] = {0, 0, 0};
    ComputeAverageSkinColor(w, p->margin, mask->imageData, mask->rowStride, colour);
    // The fill expects the mask to start at the spot, unlike the colour measure before it, which
    // starts at the work rectangle; hence the offset with the same stride.
    FillSpotRegionBySmartClone(s, colour, mask->imageData + int64_t(mask->rowStride) * oy + ox, mask->rowStride,
                               p->meanValueClone, task->patch);
  }
}

// The buffer must hold width times height bytes, packed without row padding. If the helper image
// cannot be made, it is left all zero.
void SkinBeautify::MakeEllipseMask(uint8_t* buffer, int width, int height) {
  if (buffer == nullptr || width <= 0 || height <= 0) return;
  std::memset(buffer, 0, size_t(width) * size_t(height));
  // Wraps the caller's buffer as an image without copying, so drawing and resizing write straight
  // into it.
  QvImage target{width, height, 8, 1, width, QvRect{0, 0, width, height}, buffer, true};
  if (width == height) {
    engutil::qvFillCircle(&target, QvPoint{width / 2, height / 2}, width / 2, 255);
    return;
  }
  // An ellipse is made by squeezing a circle: for 11 by 7, a circle of radius 5 is drawn in an 11
  // by 11 square and resized to 7 rows.
  const int k = std::max(width, height);
  engutil::QvImagePtr square(engutil::qvCreateImage({k, k}, 8, 1));
  if (!square) return;
  std::memset(square->imageData, 0, size_t(square->rowStride) * size_t(k));
  engutil::qvFillCircle(square.get(), QvPoint{k / 2, k / 2}, k / 2, 255);
  engutil::ippiResize(square.get(), &target, 1);
}

namespace {

// Only mask values of exactly 255 count, so soft edges are left out. Alpha is ignored, and one
// sample adds at most 3 * 255 = 765.
int RowSAD(const uint8_t* a, const uint8_t* b, const uint8_t* mask, int width, int columnStep) {
  int sum = 0;
  for (int x = 0; x < width; x += columnStep)
    if (mask[x] == 255)
      sum += std::abs(a[4 * x] - b[4 * x]) + std::abs(a[4 * x + 1] - b[4 * x + 1]) +
             std::abs(a[4 * x + 2] - b[4 * x + 2]);
  return sum;
}

}  // namespace

// Both windows have the size of the mask and must lie inside the image, since no bounds are
// checked.
int SkinBeautify::ComputeSubsampleSADWithMask(const QvImage* image, const QvImage* mask, int columnStep, int rowStep,
                                              QvPoint first, QvPoint second, int limit) {
  if (image == nullptr || mask == nullptr || columnStep <= 0 || rowStep <= 0) return 0;
  int64_t sum = 0;
  for (int y = 0; y < mask->height; y += rowStep) {
    const uint8_t* a = image->imageData + int64_t(image->rowStride) * (first.y + y) + 4 * int64_t(first.x);
    const uint8_t* b = image->imageData + int64_t(image->rowStride) * (second.y + y) + 4 * int64_t(second.x);
    sum += RowSAD(a, b, mask->imageData + int64_t(mask->rowStride) * y, mask->width, columnStep);
    // Tested once per row. The sum returned is then partial but already above the limit, which is
    // enough for a caller looking for the smallest.
    if (sum > limit) break;
  }
  return int(std::min<int64_t>(sum, INT_MAX));
}

// The result is a mean over sampled pixels of the three channel differences added up, so it runs
// from 0 to 765. It is also 0 when no sample is marked, which then does not mean a match.
float SkinBeautify::ComputeAverageSADWithMask(const QvImage* image, const QvImage* mask, QvPoint first,
                                              QvPoint second) {
  if (image == nullptr || mask == nullptr) return 0.0f;
  // The same steps go to the sum below; counting on another grid would make the division wrong.
  const int sx = std::max(1, mask->width / 50), sy = std::max(1, mask->height / 50);
  int64_t samples = 0;
  for (int y = 0; y < mask->height; y += sy) {
    const uint8_t* m = mask->imageData + int64_t(mask->rowStride) * y;
    for (int x = 0; x < mask->width; x += sx) samples += m[x] == 255;
  }
  if (samples == 0) return 0.0f;
  return float(ComputeSubsampleSADWithMask(image, mask, sx, sy, first, second, INT_MAX)) / float(samples);
}

int SkinBeautify::ComputeSADWithMaskNeon(const QvImage*, const QvImage*, QvPoint, QvPoint, int) { return 0; }

}  // namespace VX_SKIN_NS
}  // namespace skin
