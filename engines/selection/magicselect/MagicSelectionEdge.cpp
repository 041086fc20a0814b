// The magic selection's edge structures, built once per bound source at
// full resolution and only read by the stroke steps afterwards: the encoded
// edge map (bit 7 a thinned Canny edge pixel, bits 0-6 the gradient's
// direction code in 15 degree steps over a half turn), the gradient
// magnitude |dX| + |dY| in strips of at most 50 MiB, and the thick-edge
// band map (0/255) along dense, well-connected edges such as hair or fur.
//
// Large images are worked in blocks of about 2200 x 2200 so that the
// detector's buffers stay bounded; the thick-edge blocks run on up to four
// workers, each block enlarged by the band kernel's margin and held
// bit-packed until the merge.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engutil/colour/ColorConverter.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "selection/magicselect/MagicSelection.h"
#include "platform/VxBandSplit.h"

namespace kelto {

using engutil::QvImagePtr;

unsigned char MagicSelection::mp_dxdy_orient_table[64][64];

namespace {

constexpr int64_t kSingleBlockPixels = 4840000;
constexpr int64_t kTwoBlockPixels = 9680000;
constexpr int kBlockSide = 2200;
constexpr int64_t kStripBytes = 52428800;
// Band blocks are built by at most this many workers at once, each with a
// detector and three images of a whole enlarged block.
constexpr int kMaxBandWorkers = 4;
// Band components whose box is below this in both sides are noise.
constexpr int kBandComponentSize = 11;
constexpr int kColourGradientLimit = 200;

// Filled when the library is loaded, before any object can exist.
[[maybe_unused]] const bool g_orientTableReady = MagicSelection::InitializeOrientTable();

int RoundHalfAway(float v) { return int(v < 0.0f ? v - 0.5f : v + 0.5f); }

// Boundary k of n equal parts of `extent`, in single precision.
int PartBoundary(int k, int extent, int n) { return vxplatform::HalfAwayEdge(k, extent, n); }

short SaturatedMagnitude(short ax, short ay) { return short(std::min(int(ax) + int(ay), int(SHRT_MAX))); }

// The block grown by the band kernel's margin, cut to the image.
QvRect EnlargedBlock(const QvRect& b, int kernel, int width, int height) {
  const int margin = (kernel + 1) / 2;
  const int x = std::max(b.x - margin, 0);
  const int y = std::max(b.y - margin, 0);
  const int w = int(std::min<int64_t>(int64_t(b.width) + kernel + 1, int64_t(width) - x));
  const int h = int(std::min<int64_t>(int64_t(b.height) + kernel + 1, int64_t(height) - y));
  return QvRect{x, y, w, h};
}

// The source the band map is built from: the three planes or the image.
bool HasSource(const MagicSelection& m) {
  return m.m_bPlanarSource ? (m.m_pSourcePlaneR && m.m_pSourcePlaneG && m.m_pSourcePlaneB)
                           : m.m_pSourceImage != nullptr;
}

// The edge builders' block list (count set), or null without memory.
std::unique_ptr<QvRect[]> EdgeDetectBlocks(const MagicSelection& m, int& count) {
  QvRect* list = nullptr;
  try {
    m.DetermineEdgeDetectBlocks(count, list);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return std::unique_ptr<QvRect[]>(list);
}

// A block-queue task on the first n workers, or on the calling thread when
// n is 1 or no worker runs; the workers' failures are thrown here.
template <class Record>
void RunQueueTask(MagicSelection& m, int n, MSThreadTaskType task, Record* record,
                  void (MagicSelection::*proc)(Record*)) {
  if (n <= 1 || !m.m_pThreads || !m.m_pThreadParams) {
    (m.*proc)(record);
    return;
  }
  for (int i = 0; i < n; ++i) {
    m.m_pThreadParams[i].nTaskType = task;
    m.m_pThreadParams[i].pTaskParam = record;
  }
  m.DoMultiThreadProcess(n);
}

// A header over `rect` of an 8-bit image (its pixels stay the image's).
QvImage* HeaderOver(const QvImage* image, const QvRect& rect) {
  QvImage* header = engutil::qvCreateImageHeader(QvSize{rect.width, rect.height}, 8, image->channels);
  if (!header) return nullptr;
  unsigned char* first =
      image->imageData + ptrdiff_t(rect.y) * image->rowStride + ptrdiff_t(rect.x) * image->channels;
  if (engutil::qvSetImageData(header, first, image->rowStride) != 0) engutil::qvReleaseImageHeader(&header);
  return header;
}

// The texture level of a block's derivatives; 0 or less: too flat or too
// weakly textured for bands.
float TextureLevel(const CannyEdgeDetector& d) {
  const int64_t n = int64_t(d.m_nWidth) * d.m_nHeight;
  int64_t sum = 0;
  int64_t zeros = 0;
  for (int64_t i = 0; i < n; ++i) {
    sum += std::abs(int(d.m_pDx[i])) + std::abs(int(d.m_pDy[i]));
    zeros += (d.m_pDx[i] == 0) + (d.m_pDy[i] == 0);
  }
  const int64_t nonZero = 2 * n - zeros;
  if (nonZero == 0) return -1.0f;
  const float meanAll = float(sum) / float(n);
  const float meanNonZero = float(sum) / float(nonZero);
  float m = std::min(meanAll, 166.0f) * 0.5f;
  if (3.0f * m > meanNonZero) {
    if (meanNonZero < 40.0f)
      m = -1.0f;
    else if (2.0f * m > meanNonZero && m < 30.0f)
      m = -1.0f;
  }
  return m;
}

// Deletes whatever the block arrays still hold.

// A packed copy of a 0/255 image, or null without memory.
EncodedBinaryMap* Encode(const QvImage* image) {
  std::unique_ptr<EncodedBinaryMap> map(new (std::nothrow) EncodedBinaryMap(image->width, image->height));
  if (!map || !map->m_pBits) return nullptr;
  map->EncodeROIImage(0, 0, image);
  return map.release();
}

}  // namespace

// ---- geometry ----

bool MagicSelection::InitializeOrientTable() {
  constexpr float kCodesPerRadian = 3.8197186f;  // 12 / pi
  mp_dxdy_orient_table[0][0] = 0;
  for (int b = 1; b < 64; ++b) mp_dxdy_orient_table[0][b] = 6;
  for (int a = 1; a < 64; ++a)
    for (int b = 0; b < 64; ++b)
      mp_dxdy_orient_table[a][b] =
          static_cast<unsigned char>(RoundHalfAway(std::atan2(float(b), float(a)) * kCodesPerRadian));
  return true;
}

unsigned char MagicSelection::DirectionCode(int dX, int dY) {
  if (dX == 0 && dY == 0) return 0;
  int a = std::abs(dX);
  int b = std::abs(dY);
  // Halving both until each is below 64 is one shift by the bits the larger
  // has above six.
  const int bits = 32 - __builtin_clz(unsigned(a | b));
  if (bits > 6) {
    a >>= bits - 6;
    b >>= bits - 6;
  }
  int c = mp_dxdy_orient_table[a][b];
  // The table covers the first quadrant; the second mirrors it.
  if (dX != 0 && dY != 0 && (dX < 0) != (dY < 0) && c > 0) c = 12 - c;
  return static_cast<unsigned char>(c);
}

void MagicSelection::DetermineEdgeDetectBlocks(int& count, QvRect*& blocks) const {
  const int w = m_nWidth;
  const int h = m_nHeight;
  const int64_t pixels = int64_t(w) * h;
  count = 0;
  blocks = nullptr;
  if (pixels <= kSingleBlockPixels) {
    blocks = new QvRect[1]{QvRect{0, 0, w, h}};
    count = 1;
    return;
  }
  if (pixels <= kTwoBlockPixels) {
    if (w < h)
      blocks = new QvRect[2]{QvRect{0, 0, w, h / 2}, QvRect{0, h / 2, w, h - h / 2}};
    else
      blocks = new QvRect[2]{QvRect{0, 0, w / 2, h}, QvRect{w / 2, 0, w - w / 2, h}};
    count = 2;
    return;
  }
  const int columns = int((int64_t(w) + kBlockSide - 1) / kBlockSide);
  const int rows = int((int64_t(h) + kBlockSide - 1) / kBlockSide);
  const int64_t total = int64_t(columns) * rows;
  if (total > INT32_MAX) throw std::bad_alloc();
  blocks = new QvRect[size_t(total)];
  count = int(total);
  for (int i = 0; i < rows; ++i) {
    const int y0 = PartBoundary(i, h, rows);
    const int y1 = PartBoundary(i + 1, h, rows);
    for (int j = 0; j < columns; ++j) {
      const int x0 = PartBoundary(j, w, columns);
      const int x1 = PartBoundary(j + 1, w, columns);
      blocks[int64_t(i) * columns + j] = QvRect{x0, y0, x1 - x0, y1 - y0};
    }
  }
}

int MagicSelection::ThickEdgeBandKernel(int width, int height) {
  const int64_t q = int64_t(width) * height / 3500;
  return std::max(7, int(std::sqrt(float(q))) | 1);
}

int MagicSelection::ThickEdgeSeedKernel(int width, int height) {
  const int64_t q = int64_t(width) * height / 2500;
  return std::max(3, int(std::sqrt(float(q))) | 1);
}

int MagicSelection::GradientStripCount(int width, int height) {
  const int64_t bytes = 2 * int64_t(width) * height;
  if (bytes <= kStripBytes) return 1;
  return int(std::min<int64_t>((bytes + kStripBytes - 1) / kStripBytes, height));
}

int MagicSelection::ThinningRadius(float invScale) { return RoundHalfAway(2.0f * invScale); }

// ---- the encoded edge map ----

bool MagicSelection::PrepareGradientStrips() {
  ScatterArray<short>& strips = m_gradientMagnitude;
  strips.Release();
  const int n = GradientStripCount(m_nWidth, m_nHeight);
  strips.arrays = static_cast<short**>(calloc(size_t(n), sizeof(short*)));
  strips.rects = static_cast<QvRect*>(calloc(size_t(n), sizeof(QvRect)));
  if (!strips.arrays || !strips.rects) {
    strips.Release();
    return false;
  }
  strips.count = n;
  for (int k = 0; k < n; ++k) {
    const int y0 = PartBoundary(k, m_nHeight, n);
    const int y1 = PartBoundary(k + 1, m_nHeight, n);
    strips.rects[k] = QvRect{0, y0, m_nWidth, y1 - y0};
    strips.arrays[k] = reinterpret_cast<short*>(AllocateBytes(size_t(m_nWidth) * size_t(y1 - y0) * sizeof(short)));
    if (!strips.arrays[k]) {
      strips.Release();
      return false;
    }
  }
  return true;
}

bool MagicSelection::StartEdgeMap(const QvImage* grey) {
  // The grey image is read over W x H: a smaller one would be read past
  // its end.
  if (!grey || !grey->imageData || grey->channels != 1 || grey->width < m_nWidth || grey->height < m_nHeight)
    return false;
  m_cannyDetector.m_fLowThreshold = 50.0f;
  m_cannyDetector.m_fHighThreshold = 200.0f;
  engutil::qvReleaseImage(&m_pEdgeMap);
  m_pEdgeMap = engutil::qvCreateImage(QvSize{m_nWidth, m_nHeight}, 8, 1);
  return m_pEdgeMap && PrepareGradientStrips();
}

bool MagicSelection::FinishEdgeMap(bool ran, const std::deque<int>& queue, bool failed) {
  const bool ok = ran && !failed && queue.empty();
  if (ok) RemoveRedundantEncodedEdgePixels(m_pEdgeMap);
  return ok;
}

bool MagicSelection::PrepareEdgeMap(const QvImage* grey) {
  if (!StartEdgeMap(grey)) return false;
  int count = 0;
  const std::unique_ptr<QvRect[]> blocks = EdgeDetectBlocks(*this, count);
  if (!blocks) return false;
  // The blocks do not overlap: each is detected, thinned and encoded on
  // its own, on the workers when there are several, each worker with its
  // own detector and scratch.
  std::deque<int> queue;
  for (int i = 0; i < count; ++i) queue.push_back(i);
  bool failed = false;
  MS_TParam_PrepareEdgeMap record{grey, blocks.get(), &queue, &failed};
  bool ran = true;
  try {
    RunQueueTask(*this, std::min(m_nThreadCount, count), MS_TASK_PREPARE_EDGE_MAP, &record,
                 &MagicSelection::Proc_PrepareEdgeMap);
  } catch (...) {
    ran = false;
  }
  return FinishEdgeMap(ran, queue, failed);
}

bool MagicSelection::PrepareEdgeMaps(const QvImage* grey, QvImage*& thick) {
  thick = nullptr;
  if (!StartEdgeMap(grey)) return false;
  const bool source = HasSource(*this);
  int count = 0;
  const std::unique_ptr<QvRect[]> blocks = EdgeDetectBlocks(*this, count);
  if (!blocks) return false;
  std::unique_ptr<ThickEdgeBlockMaps> maps;
  try {
    maps = std::make_unique<ThickEdgeBlockMaps>(count);
  } catch (const std::bad_alloc&) {
    // The band map is optional; the edge map is built alone.
    return PrepareEdgeMap(grey);
  }
  // The band blocks first (without a source, none), then the edge map's:
  // a worker whose band blocks are done (flat ones are quick) goes on to
  // edge-map blocks.
  std::deque<int> bandQueue, edgeQueue;
  for (int i = 0; i < count; ++i) {
    if (source) bandQueue.push_back(i);
    edgeQueue.push_back(i);
  }
  bool edgeFailed = false, bandFailed = false;
  MS_TParam_PrepareThickEdgeMap bands{blocks.get(), maps->edges.data(), maps->bands.data(), &bandQueue};
  MS_TParam_PrepareEdgeMap edges{grey, blocks.get(), &edgeQueue, &edgeFailed};
  MS_TParam_PrepareEdgeMaps record{&bands, &edges, &bandFailed, kMaxBandWorkers};
  bool ran = true;
  try {
    RunQueueTask(*this, std::min(m_nThreadCount, int(bandQueue.size() + edgeQueue.size())),
                 MS_TASK_PREPARE_EDGE_MAPS, &record, &MagicSelection::Proc_PrepareEdgeMaps);
  } catch (...) {
    ran = false;
  }
  if (source && ran && !bandFailed && bandQueue.empty()) thick = MergeThickEdgeBlocks(blocks.get(), count, *maps);
  return FinishEdgeMap(ran, edgeQueue, edgeFailed);
}

void MagicSelection::Proc_PrepareEdgeMaps(MS_TParam_PrepareEdgeMaps* p) {
  bool band = false;
  {
    engutil::PAutoLock lock(m_lock);
    if (p->nBandSlots > 0) {
      --p->nBandSlots;
      band = true;
    }
  }
  try {
    if (band) Proc_PrepareThickEdgeMap(p->pBands);
  } catch (...) {
    // The band map is optional: the edge map's blocks still get done.
    engutil::PAutoLock lock(m_lock);
    *p->pBandFailed = true;
  }
  Proc_PrepareEdgeMap(p->pEdges);
}

void MagicSelection::Proc_PrepareEdgeMap(MS_TParam_PrepareEdgeMap* p) {
  EdgeBlockScratch scratch;
  scratch.detector.m_fLowThreshold = 50.0f;
  scratch.detector.m_fHighThreshold = 200.0f;
  for (;;) {
    int index = 0;
    {
      engutil::PAutoLock lock(m_lock);
      if (*p->pFailed || p->pQueue->empty()) return;
      index = p->pQueue->front();
      p->pQueue->pop_front();
    }
    bool ok = false;
    try {
      ok = PrepareEdgeMapBlock(p->pGrey, p->pBlocks[index], scratch);
    } catch (...) {
      // Memory, or the detector's library: the block is not built.
    }
    if (!ok) {
      engutil::PAutoLock lock(m_lock);
      *p->pFailed = true;
      return;
    }
  }
}

namespace {

// One row (or, transposed, one column) of the thinning. The candidates are
// given by their positions (ascending) with their magnitudes, as they stood
// before this pass, so a cleared pixel may still be a later window's
// maximum (it stays cleared). In every window of 2 step + 1 pixels starting
// at 0, step, 2 step, ... up to step (trunc((length - 1) / step) - 2), the
// first strongest candidate stays and the window's others are cleared.
// Edges are sparse: windows without a candidate are skipped, not scanned.
template <class Clear>
void ThinLine(const std::vector<int>& position, const std::vector<int>& magnitude, int length, int step,
              Clear clear) {
  const int span = 2 * step + 1;
  const int last = step * ((length - 1) / step - 2);
  const size_t n = position.size();
  size_t first = 0;
  int s = 0;
  while (s <= last && first < n) {
    while (first < n && position[first] < s) ++first;
    if (first == n) break;
    if (position[first] >= s + span) {
      // The first window that reaches the next candidate.
      s = (position[first] - span + 1 + step - 1) / step * step;
      continue;
    }
    size_t best = n;
    int bestMagnitude = 0;
    size_t end = first;
    for (; end < n && position[end] < s + span; ++end)
      if (magnitude[end] > bestMagnitude) {
        bestMagnitude = magnitude[end];
        best = end;
      }
    if (best != n)
      for (size_t i = first; i < end; ++i)
        if (i != best) clear(position[i]);
    s += step;
  }
}

}  // namespace

bool MagicSelection::PrepareEdgeMapBlock(const QvImage* grey, const QvRect& b, EdgeBlockScratch& scratch) {
  const int w = b.width;
  const int h = b.height;
  if (w <= 0 || h <= 0) return true;
  const IppiSize size{w, h};
  const unsigned char* plane = grey->imageData + ptrdiff_t(b.y) * grey->rowStride + b.x;
  const int edgeStep = m_pEdgeMap->rowStride;
  unsigned char* edges = m_pEdgeMap->imageData + ptrdiff_t(b.y) * edgeStep + b.x;

  // Canny writes the block's part of the edge map in place.
  CannyEdgeDetector& detector = scratch.detector;
  if (!detector.AllocateMemory(w, h, false)) return false;
  QvImagePtr blockEdges(HeaderOver(m_pEdgeMap, b));
  if (!blockEdges || !detector.DetectEdge(plane, grey->rowStride, blockEdges.get())) return false;

  const int64_t n = int64_t(w) * h;
  scratch.codes.resize(size_t(n));
  unsigned char* codes = scratch.codes.data();
  short* dX = detector.m_pDx;
  short* dY = detector.m_pDy;
  for (int64_t i = 0; i < n; ++i) codes[i] = DirectionCode(dX[i], dY[i]);
  for (int64_t i = 0; i < n; ++i) {
    dX[i] = short(std::min(std::abs(int(dX[i])), int(SHRT_MAX)));
    dY[i] = short(std::min(std::abs(int(dY[i])), int(SHRT_MAX)));
  }
  for (int k = 0; k < m_gradientMagnitude.count; ++k) {
    const QvRect& r = m_gradientMagnitude.rects[k];
    const int y0 = std::max(b.y, r.y);
    const int y1 = std::min(b.y + h, r.y + r.height);
    if (y1 <= y0) continue;
    short* strip = m_gradientMagnitude.arrays[k] + ptrdiff_t(y0 - r.y) * r.width + b.x;
    const ptrdiff_t offset = ptrdiff_t(y0 - b.y) * w;
    ippiAdd_16s_C1RSfs(dX + offset, 2 * w, dY + offset, 2 * w, strip, 2 * r.width, IppiSize{w, y1 - y0}, 0);
  }

  const int R = ThinningRadius(m_fInvScaleX);
  const int P = 2 * R + 1;
  if (R > 0 && w >= P && h >= P) {
    // Rows: edges whose gradient is mostly horizontal (|dX| > |dY|).
    std::vector<int> position;
    std::vector<int> magnitude;
    position.reserve(size_t(std::max(w, h)));
    magnitude.reserve(size_t(std::max(w, h)));
    for (int y = 0; y < h; ++y) {
      unsigned char* row = edges + ptrdiff_t(y) * edgeStep;
      const short* ax = dX + ptrdiff_t(y) * w;
      const short* ay = dY + ptrdiff_t(y) * w;
      position.clear();
      magnitude.clear();
      for (int x = 0; x < w; ++x)
        if (row[x] != 0 && ax[x] > ay[x]) {
          position.push_back(x);
          magnitude.push_back(SaturatedMagnitude(ax[x], ay[x]));
        }
      ThinLine(position, magnitude, w, R, [&](int x) { row[x] = 0; });
    }
    // Columns, from the transposed state after the row pass.
    scratch.transposed.resize(size_t(n));
    unsigned char* transposed = scratch.transposed.data();
    ippiTranspose_8u_C1R(edges, edgeStep, transposed, h, size);
    for (int x = 0; x < w; ++x) {
      const unsigned char* column = transposed + ptrdiff_t(x) * h;
      position.clear();
      magnitude.clear();
      for (int y = 0; y < h; ++y) {
        if (column[y] == 0) continue;
        const ptrdiff_t i = ptrdiff_t(y) * w + x;
        if (dY[i] > dX[i]) {
          position.push_back(y);
          magnitude.push_back(SaturatedMagnitude(dX[i], dY[i]));
        }
      }
      ThinLine(position, magnitude, h, R, [&](int y) { edges[ptrdiff_t(y) * edgeStep + x] = 0; });
    }
  }

  for (int y = 0; y < h; ++y) {
    unsigned char* row = edges + ptrdiff_t(y) * edgeStep;
    const unsigned char* blockCodes = codes + ptrdiff_t(y) * w;
    for (int x = 0; x < w; ++x) row[x] = static_cast<unsigned char>(blockCodes[x] | (row[x] == 255 ? 0x80 : 0));
  }
  return true;
}

void MagicSelection::RemoveRedundantEncodedEdgePixels(QvImage* map) {
  if (!map || !map->imageData) return;
  RemoveRedundantEdgePixels(QvSize{map->width, map->height}, map->imageData, map->rowStride, 0x80);
}

QvImage* MagicSelection::CreateEdgeOrientDumpImage() const {
  static const unsigned char kLevels[12] = {0, 23, 46, 69, 92, 115, 139, 162, 185, 208, 231, 255};
  if (!m_pEdgeMap || !m_pEdgeMap->imageData) return nullptr;
  QvImage* image = engutil::qvCreateImage(engutil::qvGetSize(m_pEdgeMap), 8, 1);
  if (!image) return nullptr;
  for (int y = 0; y < image->height; ++y) {
    const unsigned char* codes = m_pEdgeMap->imageData + ptrdiff_t(y) * m_pEdgeMap->rowStride;
    unsigned char* row = image->imageData + ptrdiff_t(y) * image->rowStride;
    for (int x = 0; x < image->width; ++x) {
      const int code = codes[x] & 0x7F;
      row[x] = code < 12 ? kLevels[code] : 255;
    }
  }
  return image;
}

// ---- edge colour ----

namespace {
// The same size, 8-bit, the image with three channels or more.
bool ColourAndMask(const QvImage* image, const QvImage* mask) {
  return image && mask && image->imageData && mask->imageData && image->depth == 8 && mask->depth == 8 &&
         image->channels >= 3 && image->width == mask->width && image->height == mask->height;
}
}  // namespace

bool MagicSelection::DetectEdgeColor(const QvImage* image, const QvImage* mask, int& colour, int& tolerance) const {
  colour = -1;
  tolerance = -1;
  if (!ColourAndMask(image, mask)) return false;
  int64_t histogram[3][256] = {};
  bool any = false;
  for (int y = 0; y < image->height; ++y) {
    const unsigned char* m = mask->imageData + ptrdiff_t(y) * mask->rowStride;
    const unsigned char* p = image->imageData + ptrdiff_t(y) * image->rowStride;
    for (int x = 0; x < image->width; ++x) {
      if (m[x] != 255) continue;
      any = true;
      for (int c = 0; c < 3; ++c) ++histogram[c][p[ptrdiff_t(x) * image->channels + c]];
    }
  }
  if (!any) return false;
  int means[3];
  int deviations[3];
  for (int c = 0; c < 3; ++c) {
    const int64_t* h = histogram[c];
    const int64_t half = *std::max_element(h, h + 256) / 2;
    int64_t weighted = 0;
    int64_t kept = 0;
    for (int v = 0; v < 256; ++v)
      if (h[v] >= half) {
        weighted += v * h[v];
        kept += h[v];
      }
    if (weighted == 0 || kept == 0) return false;
    means[c] = RoundHalfAway(float(weighted) / float(kept));
    int64_t squares = 0;
    int64_t total = 0;
    for (int v = 0; v < 256; ++v) {
      squares += int64_t(v - means[c]) * (v - means[c]) * h[v];
      total += h[v];
    }
    if (squares == 0 || total == 0) return false;
    deviations[c] = RoundHalfAway(std::sqrt(float(squares) / float(total)));
  }
  colour = means[0] | means[1] << 8 | means[2] << 16;
  tolerance = deviations[0] | deviations[1] << 8 | deviations[2] << 16;
  return true;
}

void MagicSelection::RemoveFakeEdge(const QvImage* image, QvImage* mask, int colour, int tolerance) const {
  if (!ColourAndMask(image, mask)) return;
  for (int y = 0; y < image->height; ++y) {
    unsigned char* m = mask->imageData + ptrdiff_t(y) * mask->rowStride;
    const unsigned char* p = image->imageData + ptrdiff_t(y) * image->rowStride;
    for (int x = 0; x < image->width; ++x) {
      if (m[x] != 255) continue;
      for (int c = 0; c < 3; ++c) {
        const int expected = (colour >> (8 * c)) & 0xFF;
        const int allowed = (tolerance >> (8 * c)) & 0xFF;
        if (std::abs(expected - int(p[ptrdiff_t(x) * image->channels + c])) > allowed) {
          m[x] = 0;
          break;
        }
      }
    }
  }
}

// ---- the thick-edge map ----

QvImage* MagicSelection::CreateThickEdgeMap() {
  if (!HasSource(*this) || m_nWidth <= 0 || m_nHeight <= 0) return nullptr;
  try {
    int count = 0;
    QvRect* list = nullptr;
    DetermineEdgeDetectBlocks(count, list);
    std::unique_ptr<QvRect[]> blocks(list);
    ThickEdgeBlockMaps maps(count);
    if (!MultiThreadPrepareThickEdgeMap(blocks.get(), count, maps.edges.data(), maps.bands.data())) return nullptr;
    return MergeThickEdgeBlocks(blocks.get(), count, maps);
  } catch (...) {
    // The band map is optional: whatever stopped its build, the binding
    // goes on without the extension.
    return nullptr;
  }
}

QvImage* MagicSelection::MergeThickEdgeBlocks(const QvRect* blocks, int count, ThickEdgeBlockMaps& maps) {
  try {
    QvImagePtr result(engutil::qvCreateImage(QvSize{m_nWidth, m_nHeight}, 8, 1));
    if (!result) return nullptr;
    std::memset(result->imageData, 0, size_t(result->rowStride) * size_t(m_nHeight));
    const int kernel = ThickEdgeBandKernel(m_nWidth, m_nHeight);
    bool contributed = false;
    bool cleaned = true;
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<EncodedBinaryMap> edgeMap(maps.edges[size_t(i)]);
      std::unique_ptr<EncodedBinaryMap> bandMap(maps.bands[size_t(i)]);
      maps.edges[size_t(i)] = maps.bands[size_t(i)] = nullptr;
      if (!edgeMap || !bandMap) continue;
      const QvRect e = EnlargedBlock(blocks[i], kernel, m_nWidth, m_nHeight);
      QvImagePtr edge(edgeMap->CreateDecodedROIImage(0, 0, e.width, e.height));
      QvImagePtr band(bandMap->CreateDecodedROIImage(0, 0, e.width, e.height));
      QvImagePtr header(HeaderOver(result.get(), e));
      if (!edge || !band || !header) {
        cleaned = false;
        continue;
      }
      // Band pixels join the map; the edge pixels themselves never belong
      // to a band.
      for (int y = 0; y < e.height; ++y) {
        unsigned char* out = header->imageData + ptrdiff_t(y) * header->rowStride;
        const unsigned char* b = band->imageData + ptrdiff_t(y) * band->rowStride;
        const unsigned char* d = edge->imageData + ptrdiff_t(y) * edge->rowStride;
        for (int x = 0; x < e.width; ++x)
          out[x] = static_cast<unsigned char>(std::max(int(out[x] | b[x]) - int(d[x]), 0));
      }
      if (!RemoveIsolateBlock(header.get(), kBandComponentSize)) cleaned = false;
      contributed = true;
    }
    AdjustBoundaryMap(result.get());
    if (!contributed || !cleaned) return nullptr;
    return result.release();
  } catch (...) {
    return nullptr;
  }
}

bool MagicSelection::MultiThreadPrepareThickEdgeMap(const QvRect* blocks, int count, EncodedBinaryMap** edgeMaps,
                                                    EncodedBinaryMap** bandMaps) {
  std::deque<int> queue;
  for (int i = 0; i < count; ++i) queue.push_back(i);
  MS_TParam_PrepareThickEdgeMap record{blocks, edgeMaps, bandMaps, &queue};
  int n = m_nThreadCount > 0 ? std::min(m_nThreadCount, std::max(count, 1)) : 1;
  if (n > 1) n = std::min(n, kMaxBandWorkers);
  RunQueueTask(*this, n, MS_TASK_PREPARE_THICK_EDGE_MAP, &record, &MagicSelection::Proc_PrepareThickEdgeMap);
  return queue.empty();
}

bool MagicSelection::ThickEdgeDerivatives(CannyEdgeDetector& detector, const QvRect& e) const {
  if (!detector.AllocateMemory(e.width, e.height, false)) return false;
  if (m_bPlanarSource) {
    QvImagePtr r(HeaderOver(m_pSourcePlaneR, e));
    QvImagePtr g(HeaderOver(m_pSourcePlaneG, e));
    QvImagePtr b(HeaderOver(m_pSourcePlaneB, e));
    return r && g && b && detector.ComputeBestSobelDerivative(r.get(), g.get(), b.get());
  }
  const QvImage* source = m_pSourceImage;
  const unsigned char* first =
      source->imageData + ptrdiff_t(e.y) * source->rowStride + ptrdiff_t(e.x) * source->channels;
  if (!m_bSelectAlpha) {
    QvImagePtr colour(HeaderOver(source, e));
    return colour && detector.ComputeBestSobelDerivative(colour.get());
  }
  if (source->channels == 1) return detector.ComputeSobelDerivative(first, source->rowStride);
  if (source->channels != 4) return false;
  TqAutoPtr<unsigned char> alpha;
  if (!alpha.Allocate(size_t(e.width) * size_t(e.height))) return false;
  engutil::ColorConverter::BGRA32ToAlpha8(first, source->rowStride, alpha.get(), e.width, e.width, e.height);
  return detector.ComputeSobelDerivative(alpha.get(), e.width);
}

void MagicSelection::Proc_PrepareThickEdgeMap(MS_TParam_PrepareThickEdgeMap* p) {
  const int W = m_nWidth;
  const int H = m_nHeight;
  const int bandKernel = ThickEdgeBandKernel(W, H);
  const int seedKernel = ThickEdgeSeedKernel(W, H);
  const int isolateArea = int(std::min<int64_t>(int64_t(W) * H / 25000, 300));
  // The morphology leaves a region smaller than its kernel unwritten.
  const int smallest = std::max(seedKernel, bandKernel + 2);
  for (;;) {
    int index = 0;
    {
      engutil::PAutoLock lock(m_lock);
      if (p->pQueue->empty()) return;
      index = p->pQueue->front();
      p->pQueue->pop_front();
    }
    EncodedBinaryMap*& edgeOut = p->pEdgeMaps[index];
    EncodedBinaryMap*& bandOut = p->pBandMaps[index];
    const QvRect e = EnlargedBlock(p->pBlocks[index], bandKernel, W, H);
    if (e.width < smallest || e.height < smallest) continue;

    CannyEdgeDetector detector;
    bool ok = ThickEdgeDerivatives(detector, e);
    const float m = ok ? TextureLevel(detector) : 0.0f;
    if (ok && m <= 0.0f) continue;

    const QvSize size{e.width, e.height};
    const IppiSize roi{e.width, e.height};
    QvImagePtr a(ok ? engutil::qvCreateImage(size, 8, 1) : nullptr);
    QvImagePtr b(ok ? engutil::qvCreateImage(size, 8, 1) : nullptr);
    ok = a && b;
    if (ok) {
      // Strong edges, grown by k1, select the weak edges near them.
      detector.m_fLowThreshold = std::max(3.0f * m, 200.0f);
      detector.m_fHighThreshold = std::max(6.0f * m, 500.0f);
      ok = detector.DetectEdge(nullptr, 0, a.get()) &&
           engutil::ippiSafeDilate(a->imageData, a->rowStride, b->imageData, b->rowStride, roi, seedKernel) == 0;
    }
    if (ok) {
      detector.m_fLowThreshold = std::min(m, 50.0f);
      detector.m_fHighThreshold = std::min(4.0f * m, 200.0f);
      ok = detector.DetectEdge(nullptr, 0, a.get());
    }
    if (ok) {
      ippiAnd_8u_C1IR(a->imageData, a->rowStride, b->imageData, b->rowStride, roi);
      ok = RemoveIsolate(b.get(), isolateArea);
    }
    if (ok) {
      // Closing by K then a slightly larger erosion: only dense edge areas
      // keep a band.
      QvImagePtr c(engutil::qvCreateImage(size, 8, 1));
      ok = c &&
           engutil::ippiSafeDilate(b->imageData, b->rowStride, c->imageData, c->rowStride, roi, bandKernel) == 0 &&
           engutil::ippiSafeErode(c->imageData, c->rowStride, b->imageData, b->rowStride, roi, bandKernel + 2) == 0;
    }
    std::unique_ptr<EncodedBinaryMap> edgeMap(ok ? Encode(a.get()) : nullptr);
    std::unique_ptr<EncodedBinaryMap> bandMap(ok ? Encode(b.get()) : nullptr);
    if (!edgeMap || !bandMap) {
      // Left for another worker; a block nobody finishes fails the build.
      engutil::PAutoLock lock(m_lock);
      p->pQueue->push_back(index);
      return;
    }
    edgeOut = edgeMap.release();
    bandOut = bandMap.release();
  }
}

// ---- band clean-up ----

bool MagicSelection::StrongColourGradient(int x, int y) const {
  const unsigned char* planes[3] = {nullptr, nullptr, nullptr};
  int step = 0;
  int pixel = 1;
  if (m_bPlanarSource) {
    if (!m_pSourcePlaneR || !m_pSourcePlaneG || !m_pSourcePlaneB) return false;
    planes[0] = m_pSourcePlaneR->imageData;
    planes[1] = m_pSourcePlaneG->imageData;
    planes[2] = m_pSourcePlaneB->imageData;
    step = m_pSourcePlaneB->rowStride;
  } else {
    const QvImage* s = m_pSourceImage;
    if (!s || !s->imageData) return false;
    pixel = s->channels;
    step = s->rowStride;
    for (int c = 0; c < 3; ++c)
      planes[c] = s->imageData + (m_bSelectAlpha ? s->channels - 1 : std::min(c, s->channels - 1));
  }
  auto at = [&](int c, int px, int py) { return int(planes[c][ptrdiff_t(py) * step + ptrdiff_t(px) * pixel]); };
  int gv = 0;
  int gh = 0;
  for (int c = 0; c < 3; ++c) {
    gv += at(c, x, y + 1) - at(c, x, y - 1);
    gh += at(c, x + 1, y) - at(c, x - 1, y);
  }
  return std::max(std::abs(gv), std::abs(gh)) > kColourGradientLimit;
}

void MagicSelection::AdjustBoundaryMap(QvImage* map) const {
  if (!map || !map->imageData) return;
  const int w = map->width;
  const int h = map->height;
  const int step = map->rowStride;
  // The colour test reads the source at the map's pixels: only for a map
  // of the source's size.
  const bool colourTest = w == m_nWidth && h == m_nHeight;
  enum { UL, U, UR, L, R, DL, D, DR };
  auto bit = [](int n) { return 1 << n; };
  auto pair = [&](int a, int b) { return bit(a) | bit(b); };
  static const int kKeptPairs[14] = {
      (1 << UL) | (1 << DR), (1 << UR) | (1 << DL), (1 << U) | (1 << L),  (1 << U) | (1 << R),
      (1 << D) | (1 << L),   (1 << D) | (1 << R),   (1 << UL) | (1 << U), (1 << UL) | (1 << L),
      (1 << UR) | (1 << U),  (1 << UR) | (1 << R),  (1 << DL) | (1 << L), (1 << DL) | (1 << D),
      (1 << DR) | (1 << R),  (1 << DR) | (1 << D)};
  for (int y = 1; y + 1 < h; ++y) {
    unsigned char* row = map->imageData + ptrdiff_t(y) * step;
    const unsigned char* up = row - step;
    const unsigned char* down = row + step;
    for (int x = 1; x + 1 < w; ++x) {
      if (row[x] != 255) continue;
      const unsigned char v[8] = {up[x - 1],   up[x],   up[x + 1],  row[x - 1],
                                  row[x + 1], down[x - 1], down[x], down[x + 1]};
      int zero = 0;
      int full = 0;
      int zeros = 0;
      for (int k = 0; k < 8; ++k) {
        zero |= (v[k] == 0) << k;
        full |= (v[k] == 255) << k;
        zeros += v[k] == 0;
      }
      auto allFull = [&](int set) { return (full & set) == set; };
      auto allZero = [&](int set) { return (zero & set) == set; };
      bool mark = false;
      switch (zeros) {
        case 8: mark = true; break;
        case 6:
          mark = int(full >> UL & 1) + int(full >> UR & 1) + int(full >> DL & 1) + int(full >> DR & 1) >= 2;
          break;
        case 5:
          mark = allFull(bit(UL) | bit(UR) | bit(DL)) || allFull(bit(UL) | bit(DL) | bit(DR)) ||
                 allFull(bit(UR) | bit(DL) | bit(DR)) || (allFull(pair(U, D)) && allZero(pair(L, R))) ||
                 (allZero(pair(U, D)) && allFull(pair(L, R)));
          break;
        case 3:
          if (allZero(pair(U, D)) || allZero(pair(L, R))) {
            row[x] = 0;
            continue;
          }
          if ((allZero(pair(UL, UR)) && allFull(bit(U))) || (allZero(pair(UL, DL)) && allFull(bit(L))) ||
              (allZero(pair(UR, DR)) && allFull(bit(R))) || (allZero(pair(DL, DR)) && allFull(bit(D))) ||
              allZero(pair(UL, DR)) || allZero(pair(UR, DL)))
            mark = colourTest && StrongColourGradient(x, y);
          break;
        case 2:
          mark = std::find(std::begin(kKeptPairs), std::end(kKeptPairs), zero) == std::end(kKeptPairs);
          break;
        default: break;
      }
      if (mark) row[x] = 127;
    }
  }
  ippiThreshold_LTVal_8u_C1IR(map->imageData, step, IppiSize{w, h}, 128, 0);
}

// ---- the dump ----

HRESULT MagicSelection::DumpThickEdgeExtensionMapUnguarded(const char* path) {
  try {
    // The caller's path is where the caller wants the file: written as given.
    engutil::qvSaveImage(path, m_pThickEdgeMap);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace kelto
